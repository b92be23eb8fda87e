/*
 * Loads a plug-in library with dlopen, calls its registration entry points and exposes the first
 * described effect, which must offer both a mono and a stereo component. KwHostInstance then
 * drives one instance of that effect: create lays out an algorithm context from the component's
 * field declarations, and render points that context at each block's buffers before calling the
 * component's process procedure. Controller, Transport and MidiNode answer the instance's requests
 * from the owning KwHostInstance's state. Parameter changes only mark packets dirty, and
 * coefficients are regenerated at the start of the next render. While loadState runs, the module's
 * non-question messages on that thread are queued, then shown or dropped depending on whether the
 * plug-in gave a refusal reason; load must succeed before create, and create before render.
 */
#include "tools/stepweave-host/KwHost.h"

#include "platform/win/KwMessageBox.h"
#include "platform/win/KwTemporaryFiles.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The module's message boxes, shown through the host's own sink (a line on standard error, or a box on the desktop
// while the editor's window is open), except on a thread that holds them while it loads a state: a refusal is
// then one line of the host's that carries the plug-in's reason, and what a taken state made the plug-in say is
// shown after all. A question is never held: its answer is needed now, and only the host's sink can give it.
class KwModuleMessages final : public KwMessageSink
{
  public:
    // any thread
    int show(const char* title, const char* text, unsigned int buttons) override
    {
        // Question boxes skip the holding check entirely, so they reach the sink even in the
        // middle of a load.
        if (!isQuestionBox(buttons))
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Only the thread that called hold has its messages kept; boxes from any other thread
            // still show during the load.
            if (holding && holder == std::this_thread::get_id())
            {
                // A null title or text is stored as an empty string, and IDOK is returned as
                // though the box were dismissed, which fits because no question reaches this
                // point.
                held.push_back({title ? title : "", text ? text : "", buttons});
                return IDOK;
            }
        }
        // The lock's scope has already ended here, so a modal box shown by the sink does not block
        // other threads calling show.
        return currentMessageSink()->show(title, text, buttons);
    }
    // host thread: holds this thread's messages until release, which shows them or lets them go.
    void hold()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        holding = true;
        // A second hold from another thread takes over as holder; messages queued before it stay
        // queued until release.
        holder = std::this_thread::get_id();
    }
    void release(bool showHeld)
    {
        std::vector<Held> messages;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            holding = false;
            // Swapping under the lock leaves the queue empty for the next hold, and the boxes are
            // shown only after the mutex is released.
            messages.swap(held);
        }
        if (showHeld)
            for (const Held& m : messages)
                currentMessageSink()->show(m.title.c_str(), m.text.c_str(), m.buttons);
    }

  private:
    struct Held
    {
        std::string title, text;
        unsigned int buttons;
    };
    std::mutex mutex;
    bool holding = false;
    std::thread::id holder;
    std::vector<Held> held;
};

// Never destroyed: the module, which stays mapped, may show a box until the process ends.
KwModuleMessages& moduleMessages()
{
    static auto* messages = new KwModuleMessages;
    return *messages;
}
} // namespace

namespace
{
// Looks beside the running executable first, then in a sibling lib directory: /opt/x/bin/host
// tries /opt/x/bin/libStepweave.so, then /opt/x/bin/../lib/libStepweave.so. If neither exists, the
// first is returned so that dlopen's error names it; if /proc/self/exe cannot be read, the bare
// name is left to the loader's search path.
std::string moduleBesideExecutable()
{
    char buffer[4096];
    // readlink writes no terminator, so one byte is kept free for the one written below.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "libStepweave.so";
    buffer[n] = 0;
    const std::filesystem::path dir = std::filesystem::path(buffer).parent_path();
    for (const auto& candidate : {dir / "libStepweave.so", dir / ".." / "lib" / "libStepweave.so"})
        if (std::filesystem::exists(candidate))
            return candidate.string();
    return (dir / "libStepweave.so").string();
}

// A missing symbol comes back as null, which every caller tests before use.
template <typename T> T symbol(void* handle, const char* name)
{
    return reinterpret_cast<T>(::dlsym(handle, name));
}
} // namespace

// ---- module ------------------------------------------------------------------------------------------------

KwHostModule::~KwHostModule()
{
    // ACFShutdown is called only if load resolved it; the handle is never passed to dlclose.
    if (handle)
    {
        if (shutdown)
            shutdown(nullptr);
        // The module stays mapped: thread-local and static destructors of its libraries may still run at exit.
    }
}

std::string kwModulePath()
{
    const char* env = std::getenv("STEPWEAVE_MODULE");
    // A set, non-empty STEPWEAVE_MODULE overrides the search beside the executable.
    return env && *env ? env : moduleBesideExecutable();
}

bool KwHostModule::load(std::string* error)
{
    path = kwModulePath();
    // RTLD_NOW makes unresolved symbols fail here rather than at their first call; RTLD_LOCAL
    // keeps the module's symbols out of later symbol lookups.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char* why = ::dlerror();
        *error = "cannot load the module " + path + ": " + (why ? why : "unknown reason");
        return false;
    }
    // The module's writers list their temporary files where the host's signal handler finds them; the module
    // stays mapped to the end, so the list stays shared.
    if (const auto share = symbol<KwShareTemporaryFilesProc>(handle, kKwShareTemporaryFilesSymbol))
        share(&kwTemporaryFiles());
    // Both optional hooks are wired before ACFStartup runs, so anything startup writes or shows
    // already goes through the host's list and sink.
    if (const auto setSink = symbol<KwSetMessageSinkProc>(handle, kKwMessageSinkSymbol))
        setSink(&moduleMessages());
    const auto startup = symbol<ACFStartupProc>(handle, "ACFStartup");
    const auto registerPlugin = symbol<ACFRegisterPluginProc>(handle, "ACFRegisterPlugin");
    const auto registerComponent = symbol<ACFRegisterComponentProc>(handle, "ACFRegisterComponent");
    const auto classFactory = symbol<ACFGetClassFactoryProc>(handle, "ACFGetClassFactory");
    const auto version = symbol<ACFGetSDKVersionProc>(handle, "ACFGetSDKVersion");
    shutdown = symbol<ACFShutdownProc>(handle, "ACFShutdown");
    canUnload = symbol<ACFCanUnloadNowProc>(handle, "ACFCanUnloadNow");
    // All seven entry points are required, and none is called unless every one resolved.
    if (!startup || !registerPlugin || !registerComponent || !classFactory || !version || !shutdown || !canUnload)
    {
        *error = "the module " + path + " lacks a registration entry point";
        return false;
    }
    // Every entry point's result is recorded in call order in entryResults; only the registration
    // result and the effect checks below decide success.
    entryResults.emplace_back("ACFStartup", startup(nullptr));
    entryResults.emplace_back("ACFGetSDKVersion", version(&sdkVersion));
    const AAX_Result r = registerPlugin(nullptr, &registered);
    entryResults.emplace_back("ACFRegisterPlugin", r);
    if (r != AAX_SUCCESS || !registered)
    {
        *error = "the module's registration failed with result " + std::to_string(r);
        return false;
    }
    void* extra = nullptr;
    entryResults.emplace_back("ACFRegisterComponent", registerComponent(nullptr, 0, &extra));
    void* factory = nullptr;
    // With no effects, an empty ID is passed, and the effect check below then fails the load.
    const char* effectID = registered->Effects().empty() ? "" : registered->Effects()[0].id.c_str();
    entryResults.emplace_back("ACFGetClassFactory", classFactory(nullptr, effectID, &factory));
    entryResults.emplace_back("ACFCanUnloadNow", canUnload(nullptr));
    // Both channel variants are demanded here, so create can later rely on component(mono) for
    // either choice.
    if (!effect() || !component(true) || !component(false))
    {
        *error = "the module describes no usable effect";
        return false;
    }
    return true;
}

const AAX_CEffectDescriptor* KwHostModule::effect() const
{
    return registered && !registered->Effects().empty() ? registered->Effects()[0].descriptor : nullptr;
}

const AAX_CComponentDescriptor* KwHostModule::component(bool mono) const
{
    const AAX_CEffectDescriptor* e = effect();
    if (!e)
        return nullptr;
    // Returns the first component whose input stem format matches and that has a process
    // procedure; components lacking either are passed over.
    const int32_t wanted = mono ? AAX_eStemFormat_Mono : AAX_eStemFormat_Stereo;
    for (const AAX_CComponentDescriptor* c : e->Components())
        if (c->ProcessProperties() && c->ProcessProperties()->Get(AAX_eProperty_InputStemFormat) == wanted &&
            c->ProcessProc())
            return c;
    return nullptr;
}

// ---- host objects of one instance --------------------------------------------------------------------------

class KwHostInstance::Controller : public AAX_IController
{
  public:
    KwHostInstance* owner = nullptr;
    AAX_Result GetSampleRate(AAX_CSampleRate* r) const override
    {
        *r = owner->rate;
        return AAX_SUCCESS;
    }
    // Our automation answers at once, as a host that is not recording does.
    AAX_Result PostSetValueRequest(AAX_CParamID id, double value) override
    {
        // Automation from the plug-in is applied at once with the delegate source and marks
        // packets dirty, so the next render regenerates coefficients. With no instance yet, it
        // just reports success.
        const AAX_Result result =
            owner->effectParameters
                ? owner->effectParameters->UpdateParameterNormalizedValue(id, value, AAX_eUpdateSource_Delegate)
                : AAX_SUCCESS;
        owner->packetsDirty.store(true);
        return result;
    }
    AAX_Result PostTouchRequest(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostReleaseRequest(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostPacket(AAX_CFieldIndex field, const void* data, uint32_t size) override
    {
        // Only data-port fields were given storage in create; every other field's slot is empty,
        // so any non-zero size is refused. A size smaller than the slot overwrites only its
        // leading bytes.
        if (field < 0 || static_cast<size_t>(field) >= owner->fieldData.size())
            return AAX_ERROR_INVALID_ARGUMENT;
        std::vector<unsigned char>& slot = owner->fieldData[static_cast<size_t>(field)];
        if (size > slot.size())
            return AAX_ERROR_INVALID_ARGUMENT;
        std::memcpy(slot.data(), data, size);
        return AAX_SUCCESS;
    }
};

class KwHostInstance::Transport : public AAX_ITransport
{
  public:
    const KwHostInstance* owner = nullptr;
    AAX_Result GetCurrentTempo(double* v) const override { return *v = owner->transport.tempo, AAX_SUCCESS; }
    AAX_Result IsTransportPlaying(bool* v) const override { return *v = owner->transport.playing, AAX_SUCCESS; }
    AAX_Result GetCurrentMeter(int32_t* n, int32_t* d) const override
    {
        *n = owner->transport.numerator;
        *d = owner->transport.denominator;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentTickPosition(int64_t* ticks) const override
    {
        *ticks = owner->transport.tickPosition(owner->rate, kTicksPerQuarter);
        return AAX_SUCCESS;
    }
    AAX_Result GetTicksPerQuarter(uint32_t* v) const override { return *v = kTicksPerQuarter, AAX_SUCCESS; }
    AAX_Result GetCurrentLoopPosition(bool* looping, int64_t* start, int64_t* end) const override
    {
        *looping = owner->transport.looping;
        *start = owner->transport.loopStartTick;
        *end = owner->transport.loopEndTick;
        return AAX_SUCCESS;
    }
};

// The stream points at the caller's MIDI packets only while render's process call runs.
class KwHostInstance::MidiNode : public AAX_IMIDINode
{
  public:
    AAX_CMidiStream stream;
    AAX_CMidiStream* GetNodeBuffer() override { return &stream; }
};

// The host objects outlive every instance that uses them: the destructor runs destroy, and with it
// Uninitialize, before deleting them.
KwHostInstance::KwHostInstance() : controller(new Controller), hostTransport(new Transport), midiNode(new MidiNode)
{
    controller->owner = this;
    hostTransport->owner = this;
}

KwHostInstance::~KwHostInstance()
{
    destroy();
    delete midiNode;
    delete hostTransport;
    delete controller;
}

void KwHostInstance::destroy()
{
    // Uninitialize comes before Release; with no instance, calling this again does nothing.
    if (effectParameters)
    {
        effectParameters->Uninitialize();
        effectParameters->Release();
        effectParameters = nullptr;
    }
}

bool KwHostInstance::create(const KwHostModule& module, bool monoVariant, double sampleRate, double tempo,
                            std::string* error)
{
    // create may be called again, which tears down the previous instance and restarts the
    // transport at sample 0.
    destroy();
    mono = monoVariant;
    rate = sampleRate;
    transport.tempo = tempo;
    transport.samplePosition = 0;
    const AAX_CComponentDescriptor* component = module.component(mono);
    const auto createProc = reinterpret_cast<AAX_CreateEffectParametersProc>(
        module.effect() ? module.effect()->ProcPtr(kAAX_ProcPtrID_Create_EffectParameters) : nullptr);
    if (!component || !createProc)
    {
        *error = "the module offers no " + std::string(mono ? "mono" : "stereo") + " component";
        return false;
    }
    process = component->ProcessProc();
    // This plug-in value hook is optional; when it is absent, pluginValue returns false.
    pluginValueProc = module.handle ? symbol<KwGetPluginValueProc>(module.handle, kKwPluginValueSymbol) : nullptr;

    // The algorithm context, laid out from what the component declared.
    const int32_t size = component->ContextSize();
    // The context has one slot per field index, and slots that no declaration names stay null.
    context.assign(static_cast<size_t>(size), nullptr);
    fieldData.assign(static_cast<size_t>(size), {});
    for (const AAX_SFieldDeclaration& f : component->Fields())
    {
        void*& slot = context[static_cast<size_t>(f.field)];
        switch (f.kind)
        {
        case AAX_SFieldDeclaration::AudioIn:
            // Audio fields point at the pointer arrays that render refills each block, so the
            // context itself never changes between blocks.
            slot = inputPointers;
            break;
        case AAX_SFieldDeclaration::AudioOut:
            slot = outputPointers;
            break;
        case AAX_SFieldDeclaration::BufferLength:
            slot = &blockLength;
            break;
        case AAX_SFieldDeclaration::DataInPort:
            // Each data port gets at least 16 bytes: a declared size of 4 gets 16, and a declared
            // size of 64 gets 64.
            fieldData[static_cast<size_t>(f.field)].assign(f.size < 16 ? 16 : f.size, 0);
            slot = fieldData[static_cast<size_t>(f.field)].data();
            break;
        case AAX_SFieldDeclaration::MIDINode:
            slot = midiNode;
            break;
        }
    }

    // The instance is created only after the context exists, so packets posted during Initialize
    // find their buffers.
    effectParameters = createProc();
    if (!effectParameters)
    {
        *error = "the module could not create an instance";
        return false;
    }
    const AAX_Result r = effectParameters->Initialize(controller, hostTransport);
    if (r != AAX_SUCCESS)
    {
        *error = "the instance's initialisation failed with result " + std::to_string(r);
        destroy();
        return false;
    }
    // This first generation gives the first block its packets, even if nothing is ever marked
    // dirty.
    effectParameters->GenerateCoefficients();
    return true;
}

bool KwHostInstance::setParameter(int index, double value)
{
    if (!effectParameters)
        return false;
    // Parameters are addressed by their index written in decimal, so index 3 becomes the ID "3".
    const std::string id = std::to_string(index);
    const AAX_Result result =
        effectParameters->UpdateParameterNormalizedValue(id.c_str(), value, AAX_eUpdateSource_Parameter);
    packetsDirty.store(true);
    return result == AAX_SUCCESS;
}

bool KwHostInstance::pluginValue(int index, float* value) const
{
    return effectParameters && pluginValueProc && pluginValueProc(effectParameters, index, value) == AAX_SUCCESS;
}

void KwHostInstance::setBypass(bool on)
{
    if (!effectParameters)
        return;
    AAX_CString id;
    effectParameters->GetMasterBypassParameter(&id);
    // The master bypass parameter is set to 1.0 to bypass and 0.0 to process.
    effectParameters->UpdateParameterNormalizedValue(id.Get(), on ? 1.0 : 0.0, AAX_eUpdateSource_Parameter);
    packetsDirty.store(true);
}

void KwHostInstance::flushPackets()
{
    // Taken before the packets are made: a change marked while they are made stays marked for the next block.
    if (effectParameters && packetsDirty.exchange(false))
        effectParameters->GenerateCoefficients();
}

void KwHostInstance::render(float* const* inputs, float* const* outputs, int32_t frames, AAX_CMidiPacket* midi,
                            uint32_t midiCount, std::size_t* allocations)
{
    if (!effectParameters || !process)
        return;
    flushPackets();
    // inputs and outputs must each hold at least channels() pointers.
    for (int c = 0; c < channels(); ++c)
    {
        inputPointers[c] = inputs[c];
        outputPointers[c] = outputs[c];
    }
    blockLength = frames;
    midiNode->stream.mBuffer = midi;
    midiNode->stream.mBufferSize = midi ? midiCount : 0;
    // The process procedure receives a begin and end range over a single instance context.
    void* instances[1] = {context.data()};
    // Allocation counting brackets only the process call, and its count is added to the caller's
    // running total.
    if (allocations)
        kwHostStartCounting();
    process(instances, instances + 1);
    if (allocations)
        *allocations += kwHostStopCounting();
    // The MIDI pointer is cleared so the node never refers to the caller's packets after render
    // returns.
    midiNode->stream.mBuffer = nullptr;
    midiNode->stream.mBufferSize = 0;
    // The position advances only while playing, so the reported tick position stands still when
    // the transport stops.
    if (transport.playing)
        transport.samplePosition += frames;
}

bool KwHostInstance::saveState(std::vector<uint8_t>* bytes, std::string* error)
{
    bytes->clear();
    if (!effectParameters)
        return false;
    // This chunk ID is the same one loadState writes, so saved bytes load back under it.
    const AAX_CTypeID id = AAX_FourCC('k', 'w', 's', 't');
    uint32_t size = 0;
    AAX_Result r = effectParameters->GetChunkSize(id, &size);
    if (r != AAX_SUCCESS)
    {
        *error = "the state size request failed with result " + std::to_string(r);
        return false;
    }
    // A state of zero size yields empty bytes and counts as success.
    if (size == 0)
        return true;
    // BytesFor sizes the storage to hold the chunk header as well as size data bytes.
    std::vector<unsigned char> storage(AAX_SPlugInChunk::BytesFor(size));
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    r = effectParameters->GetChunk(id, chunk);
    // A reported fSize that is negative or larger than the size promised earlier is refused before
    // any bytes are copied.
    if (r != AAX_SUCCESS || chunk->fSize < 0 || static_cast<uint32_t>(chunk->fSize) > size)
    {
        *error = "the state request failed with result " + std::to_string(r);
        return false;
    }
    bytes->assign(chunk->fData, chunk->fData + chunk->fSize);
    return true;
}

bool KwHostInstance::loadState(const std::vector<uint8_t>& bytes, std::string* error, bool* refused)
{
    if (refused)
        *refused = false;
    if (!effectParameters)
    {
        *error = "no instance is there to load it";
        return false;
    }
    // The bound is checked before the size is cast to the chunk's 32-bit field below.
    if (bytes.size() > kMaxChunkBytes)
    {
        *error = std::to_string(bytes.size()) + " bytes do not fit in a state chunk";
        return false;
    }
    std::vector<unsigned char> storage(AAX_SPlugInChunk::BytesFor(bytes.size()));
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    chunk->fSize = static_cast<int32_t>(bytes.size());
    chunk->fChunkID = AAX_FourCC('k', 'w', 's', 't');
    if (!bytes.empty())
        std::memcpy(chunk->fData, bytes.data(), bytes.size());
    // Holding starts just before SetChunk, and every return after this line releases it.
    moduleMessages().hold();
    const AAX_Result r = effectParameters->SetChunk(chunk->fChunkID, chunk);
    if (r != AAX_SUCCESS)
    {
        // A failed SetChunk gives only a result code, so the held messages are shown to explain
        // it.
        moduleMessages().release(true);
        *error = "the load failed with result " + std::to_string(r);
        return false;
    }
    // SetChunk answers only that the bytes arrived; a plug-in that cannot tell whether it took them is believed.
    bool accepted = true;
    char reason[512] = {};
    // A refusal with a reason drops the held messages and returns the reason. A refusal with no
    // reason shows the held messages and returns kKwNoReason.
    if (effectParameters->GetChunkAccepted(chunk->fChunkID, &accepted) == AAX_SUCCESS && !accepted &&
        effectParameters->GetChunkRefusal(chunk->fChunkID, reason, sizeof reason) == AAX_SUCCESS && reason[0])
    {
        // The reason is what the plug-in said about the refusal: the caller's line says it once.
        moduleMessages().release(false);
        *error = reason;
        if (refused)
            *refused = true;
        return false;
    }
    moduleMessages().release(true);
    if (!accepted)
    {
        *error = kKwNoReason;
        if (refused)
            *refused = true;
        return false;
    }
    return true;
}
