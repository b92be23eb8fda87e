#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_Exports.h"
#include "platform/aax/AAX_IController.h"
#include "platform/win/gui/KwWindowSystem.h"
#include "plugin/editor/KwEditorLayout.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

// The built module loaded as a host loads it, and real instances created through its entry points on several host
// threads at once: every process-wide object inside the module is shared by them.
namespace
{
namespace fs = std::filesystem;

constexpr AAX_CTypeID kStateChunk = AAX_FourCC('k', 'w', 's', 't');

// The module sits beside the test folder's parent, as the build writes it.
fs::path modulePath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    buffer[n > 0 ? n : 0] = 0;
    return fs::path(buffer).parent_path().parent_path() / "libStepweave.so";
}

struct LoadedModule
{
    std::string error;
    AAX_CreateEffectParametersProc create = nullptr;
    const AAX_CComponentDescriptor* components[2] = {}; // [0] mono, [1] stereo
    ACFCanUnloadNowProc canUnload = nullptr;
    AAX_CreateEffectGUIProc createView = nullptr;
    const KwWindowSystem* windows = nullptr;
};

template <typename T> T entryPoint(void* handle, const char* name)
{
    return reinterpret_cast<T>(::dlsym(handle, name));
}

// Loaded once for the whole process and never unloaded, as a host keeps a module it has instances of.
const LoadedModule& module()
{
    static const LoadedModule loaded = []
    {
        LoadedModule m;
        const fs::path path = modulePath();
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
        {
            const char* why = ::dlerror();
            m.error = "cannot load " + path.string() + ": " + (why ? why : "?");
            return m;
        }
        const auto startup = entryPoint<ACFStartupProc>(handle, "ACFStartup");
        const auto registerPlugin = entryPoint<ACFRegisterPluginProc>(handle, "ACFRegisterPlugin");
        m.canUnload = entryPoint<ACFCanUnloadNowProc>(handle, "ACFCanUnloadNow");
        const AAX_CCollection* collection = nullptr;
        if (!startup || !registerPlugin || !m.canUnload || startup(nullptr) != AAX_SUCCESS ||
            registerPlugin(nullptr, &collection) != AAX_SUCCESS || !collection || collection->Effects().empty())
        {
            m.error = "the module's registration failed";
            return m;
        }
        const AAX_CEffectDescriptor* effect = collection->Effects()[0].descriptor;
        m.create =
            reinterpret_cast<AAX_CreateEffectParametersProc>(effect->ProcPtr(kAAX_ProcPtrID_Create_EffectParameters));
        m.createView = reinterpret_cast<AAX_CreateEffectGUIProc>(effect->ProcPtr(kAAX_ProcPtrID_Create_EffectGUI));
        if (const auto getWindows = entryPoint<KwGetWindowSystemProc>(handle, kKwWindowSystemSymbol))
            m.windows = getWindows();
        for (const AAX_CComponentDescriptor* c : effect->Components())
        {
            const int32_t stem =
                c->ProcessProperties() ? c->ProcessProperties()->Get(AAX_eProperty_InputStemFormat) : 0;
            if (stem == AAX_eStemFormat_Mono)
                m.components[0] = c;
            else if (stem == AAX_eStemFormat_Stereo)
                m.components[1] = c;
        }
        if (!m.create || !m.components[0] || !m.components[1])
            m.error = "the module describes no mono and stereo component";
        return m;
    }();
    return loaded;
}

// The host side of one instance: controller, transport, MIDI node and the algorithm context the packets fill.
class HostSide : public AAX_IController, public AAX_ITransport, public AAX_IMIDINode
{
  public:
    HostSide(const AAX_CComponentDescriptor& component, double rate) : sampleRate(rate)
    {
        const auto size = static_cast<size_t>(component.ContextSize());
        context.assign(size, nullptr);
        fields.assign(size, {});
        for (const AAX_SFieldDeclaration& f : component.Fields())
        {
            void*& slot = context[static_cast<size_t>(f.field)];
            switch (f.kind)
            {
            case AAX_SFieldDeclaration::AudioIn:
                slot = inputs;
                break;
            case AAX_SFieldDeclaration::AudioOut:
                slot = outputs;
                break;
            case AAX_SFieldDeclaration::BufferLength:
                slot = &frames;
                break;
            case AAX_SFieldDeclaration::DataInPort:
                fields[static_cast<size_t>(f.field)].assign(f.size < 16 ? 16 : f.size, 0);
                slot = fields[static_cast<size_t>(f.field)].data();
                break;
            case AAX_SFieldDeclaration::MIDINode:
                slot = static_cast<AAX_IMIDINode*>(this);
                break;
            }
        }
    }

    AAX_Result GetSampleRate(AAX_CSampleRate* rate) const override { return *rate = sampleRate, AAX_SUCCESS; }
    AAX_Result PostSetValueRequest(AAX_CParamID id, double value) override
    {
        return effect ? effect->UpdateParameterNormalizedValue(id, value, AAX_eUpdateSource_Delegate) : AAX_SUCCESS;
    }
    AAX_Result PostTouchRequest(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostReleaseRequest(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostPacket(AAX_CFieldIndex field, const void* data, uint32_t size) override
    {
        if (field < 0 || static_cast<size_t>(field) >= fields.size() || size > fields[field].size())
            return AAX_ERROR_INVALID_ARGUMENT;
        std::memcpy(fields[static_cast<size_t>(field)].data(), data, size);
        return AAX_SUCCESS;
    }

    AAX_Result GetCurrentTempo(double* bpm) const override { return *bpm = 120.0, AAX_SUCCESS; }
    AAX_Result IsTransportPlaying(bool* playing) const override { return *playing = true, AAX_SUCCESS; }
    AAX_Result GetCurrentMeter(int32_t* n, int32_t* d) const override { return *n = 4, *d = 4, AAX_SUCCESS; }
    AAX_Result GetCurrentTickPosition(int64_t* ticks) const override
    {
        *ticks = static_cast<int64_t>(static_cast<double>(position) / sampleRate * 2.0 * 960000.0);
        return AAX_SUCCESS;
    }
    AAX_Result GetTicksPerQuarter(uint32_t* ticks) const override { return *ticks = 960000, AAX_SUCCESS; }
    AAX_Result GetCurrentLoopPosition(bool* looping, int64_t* start, int64_t* end) const override
    {
        return *looping = false, *start = 0, *end = 0, AAX_SUCCESS;
    }
    AAX_CMidiStream* GetNodeBuffer() override { return &midi; }

    double sampleRate;
    AAX_CEffectParameters* effect = nullptr;
    std::vector<void*> context;
    std::vector<std::vector<unsigned char>> fields;
    float* inputs[2] = {};
    float* outputs[2] = {};
    int32_t frames = 0;
    int64_t position = 0;
    AAX_CMidiStream midi;
};

std::vector<uint8_t> saveState(AAX_CEffectParameters& effect)
{
    uint32_t size = 0;
    if (effect.GetChunkSize(kStateChunk, &size) != AAX_SUCCESS || size == 0)
        return {};
    std::vector<char> storage(AAX_SPlugInChunk::BytesFor(size));
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    if (effect.GetChunk(kStateChunk, chunk) != AAX_SUCCESS || chunk->fSize != static_cast<int32_t>(size))
        return {};
    return std::vector<uint8_t>(chunk->fData, chunk->fData + chunk->fSize);
}

bool loadState(AAX_CEffectParameters& effect, const std::vector<uint8_t>& bytes)
{
    std::vector<char> storage(AAX_SPlugInChunk::BytesFor(bytes.size()));
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    chunk->fSize = static_cast<int32_t>(bytes.size());
    chunk->fChunkID = kStateChunk;
    std::memcpy(chunk->fData, bytes.data(), bytes.size());
    return effect.SetChunk(kStateChunk, chunk) == AAX_SUCCESS;
}

// What one host thread does with one instance: create and initialise it at its rate, set parameters, render
// blocks of its size, save, restore and save again, release. Answers what went wrong, empty when nothing did.
std::string runOneInstance(int thread, int round)
{
    const LoadedModule& m = module();
    const bool mono = thread % 2 == 0;
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0};
    const int32_t blockSizes[] = {64, 97, 256, 512};
    const double rate = rates[thread % 4];
    const int32_t block = blockSizes[(thread + round) % 4];
    HostSide host(*m.components[mono ? 0 : 1], rate);

    AAX_CEffectParameters* effect = m.create();
    if (!effect)
        return "no instance";
    host.effect = effect;
    std::string failure;
    if (effect->Initialize(&host, &host) != AAX_SUCCESS)
        failure = "initialisation failed";
    for (int p = 0; failure.empty() && p < 117; p += 7)
        effect->UpdateParameterNormalizedValue(std::to_string(p).c_str(), 0.1 * ((p + thread + round) % 10),
                                               AAX_eUpdateSource_Parameter);
    effect->GenerateCoefficients();

    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    const AAX_CProcessProc_Native process = m.components[mono ? 0 : 1]->ProcessProc();
    for (int b = 0; failure.empty() && b < 4; ++b)
    {
        for (int32_t i = 0; i < block; ++i)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                0.5f * std::sin(0.01f * static_cast<float>(host.position + i));
        host.inputs[0] = host.outputs[0] = left.data();
        host.inputs[1] = host.outputs[1] = mono ? nullptr : right.data();
        host.frames = block;
        void* instances[1] = {host.context.data()};
        process(instances, instances + 1);
        host.position += block;
        for (int32_t i = 0; i < block; ++i)
            if (!std::isfinite(left[static_cast<size_t>(i)]) ||
                (!mono && !std::isfinite(right[static_cast<size_t>(i)])))
                failure = "output not finite";
    }

    if (failure.empty())
    {
        const std::vector<uint8_t> saved = saveState(*effect);
        if (saved.empty())
            failure = "no state";
        else if (!loadState(*effect, saved))
            failure = "state refused";
        else if (saveState(*effect) != saved)
            failure = "state changed by its own restore";
    }
    effect->Uninitialize();
    effect->Release();
    return failure.empty() ? failure
                           : "thread " + std::to_string(thread) + " round " + std::to_string(round) + ": " + failure;
}

// A start line: spins (yielding) rather than sleeps, so that the threads leave it as close together as they can.
bool spinUntilAllArrived(const std::atomic<int>& arrived, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + kEventBound;
    while (arrived.load() < count)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}
} // namespace

// Four host threads create, run, save, restore and release real instances at the same time, round after round.
TEST(ModuleThreads, InstancesComeAndGoOnFourHostThreadsAtOnce)
{
    const LoadedModule& m = module();
    ASSERT_TRUE(m.error.empty()) << m.error;

    constexpr int kThreads = 4;
    constexpr int kRounds = 6;
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    std::atomic<int> arrived[kRounds] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < kRounds; ++round)
                {
                    // Every round starts on all threads together, so that creations and releases overlap.
                    arrived[round].fetch_add(1);
                    const bool together = spinUntilAllArrived(arrived[round], kThreads);
                    const std::string failure = together
                                                    ? runOneInstance(t, round)
                                                    : "the other threads never reached round " + std::to_string(round);
                    if (!failure.empty())
                    {
                        std::lock_guard<std::mutex> lock(failuresMutex);
                        failures.push_back(failure);
                    }
                }
            });
    for (std::thread& t : threads)
        t.join();
    std::string all;
    for (const std::string& f : failures)
        all += f + "\n";
    EXPECT_TRUE(failures.empty()) << all;
    EXPECT_EQ(m.canUnload(nullptr), AAX_SUCCESS) << "an instance outlived its release";
}

namespace
{
// The host window that holds the view.
class HostWindow : public AAX_IViewContainer
{
  public:
    explicit HostWindow(HWND window) : window(window) {}
    AAX_Result SetViewSize(AAX_Point&) override { return AAX_SUCCESS; }
    void* GetPtr() override { return window; }
    HWND window;
};
} // namespace

// The host's UI thread opens the editor, lets its timers and idle refresh run, moves the mouse over it, draws it and
// closes it, again and again, while the audio thread renders the instance without a pause.
TEST(ModuleThreads, EditorOpensAndClosesWhileAudioRenders)
{
    const LoadedModule& m = module();
    ASSERT_TRUE(m.error.empty()) << m.error;
    ASSERT_NE(m.createView, nullptr);
    ASSERT_NE(m.windows, nullptr);
    HostSide host(*m.components[1], 44100.0);
    AAX_CEffectParameters* effect = m.create();
    ASSERT_NE(effect, nullptr);
    host.effect = effect;
    ASSERT_EQ(effect->Initialize(&host, &host), AAX_SUCCESS);
    effect->GenerateCoefficients();

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            std::vector<float> left(256), right(256);
            const AAX_CProcessProc_Native process = m.components[1]->ProcessProc();
            while (!stop.load())
            {
                for (size_t i = 0; i < left.size(); ++i)
                    left[i] = right[i] = 0.25f * std::sin(0.02f * static_cast<float>(host.position + i));
                host.inputs[0] = host.outputs[0] = left.data();
                host.inputs[1] = host.outputs[1] = right.data();
                host.frames = 256;
                void* instances[1] = {host.context.data()};
                process(instances, instances + 1);
                host.position += 256;
                for (size_t i = 0; i < left.size(); ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                        finite.store(false);
                blocks.fetch_add(1);
            }
        });

    const KwWindowSystem& windows = *m.windows;
    HWND parent = windows.createWindow(770, 525);
    HostWindow container(parent);
    for (int round = 0; round < 8; ++round)
    {
        // Each round starts once the audio thread has rendered more blocks: opening and closing overlap audio.
        const int64_t seen = blocks.load();
        ASSERT_TRUE(waitFor([&] { return blocks.load() >= seen + 2; })) << "the audio thread stalled";
        AAX_CEffectGUI* view = m.createView();
        ASSERT_NE(view, nullptr);
        view->Initialize(effect, &container);
        HWND frame = windows.firstChild(parent);
        ASSERT_NE(frame, nullptr) << "round " << round << ": no editor window";
        AAX_Point size;
        EXPECT_EQ(view->GetViewSize(&size), AAX_SUCCESS);
        EXPECT_EQ(size.horz, 770.0f);
        EXPECT_EQ(size.vert, 525.0f);
        for (int tick = 0; tick < 6; ++tick)
        {
            windows.pumpTimers(20);
            EXPECT_EQ(view->TimerWakeup(), AAX_SUCCESS);
        }
        // The mouse passes over the lane rows (hover only: an edit applies parameters on this thread, which the
        // engine's parameter path does not yet hand over to the audio thread).
        for (const KwWidgetPlacement& w : editorLayout())
            if (w.kind == KwWidgetKind::LaneView && w.lane == round % 14)
                windows.mouse(frame, 2, w.left + 18 * (3 * round % 32) + 9, (w.top + w.bottom) / 2, 0, 0);
        EXPECT_EQ(view->Draw(nullptr), AAX_SUCCESS);
        view->Uninitialize();
        view->Release();
        EXPECT_EQ(windows.firstChild(parent), nullptr) << "round " << round << ": the editor window outlived close";
    }
    const int64_t seen = blocks.load();
    EXPECT_TRUE(waitFor([&] { return blocks.load() >= seen + 2; }));
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());
    windows.destroyWindow(parent);
    effect->Uninitialize();
    effect->Release();
}

// One instance driven as a host drives it, on four threads at once: the audio thread renders, an automation thread
// sets every host parameter, a host thread saves and loads the state, and the UI thread clicks, drags, deletes and
// draws lane steps in the editor. The clicks add and remove zones while the saves walk them and the loads delete
// them: no zone or zone list may go while another thread still uses it.
TEST(ModuleThreads, AudioAutomationStateAndEditorShareOneInstance)
{
    const LoadedModule& m = module();
    ASSERT_TRUE(m.error.empty()) << m.error;
    ASSERT_NE(m.createView, nullptr);
    ASSERT_NE(m.windows, nullptr);
    HostSide host(*m.components[1], 44100.0);
    AAX_CEffectParameters* effect = m.create();
    ASSERT_NE(effect, nullptr);
    host.effect = effect;
    ASSERT_EQ(effect->Initialize(&host, &host), AAX_SUCCESS);
    effect->GenerateCoefficients();
    const std::vector<uint8_t> initial = saveState(*effect);
    ASSERT_FALSE(initial.empty());

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            std::vector<float> left(256), right(256);
            const AAX_CProcessProc_Native process = m.components[1]->ProcessProc();
            while (!stop.load())
            {
                for (size_t i = 0; i < left.size(); ++i)
                    left[i] = right[i] = 0.25f * std::sin(0.02f * static_cast<float>(host.position + i));
                host.inputs[0] = host.outputs[0] = left.data();
                host.inputs[1] = host.outputs[1] = right.data();
                host.frames = 256;
                void* instances[1] = {host.context.data()};
                process(instances, instances + 1);
                host.position += 256;
                for (size_t i = 0; i < left.size(); ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                        finite.store(false);
                blocks.fetch_add(1);
            }
        });
    // Every host parameter, pass after pass (the packets of the bypass and the effect stay as they were posted).
    std::atomic<int> automationPasses{0};
    std::thread automation(
        [&]
        {
            for (int pass = 1; !stop.load(); ++pass)
            {
                for (int p = 0; p < 117; ++p)
                    effect->UpdateParameterNormalizedValue(std::to_string(p).c_str(), ((pass * 13 + p) % 100) / 99.0,
                                                           AAX_eUpdateSource_Parameter);
                automationPasses.fetch_add(1);
            }
        });
    // Saves, each followed by a load of the first state or of the save before.
    std::atomic<int> saves{0}, loads{0}, emptySaves{0};
    std::thread state(
        [&]
        {
            std::vector<uint8_t> previous = initial;
            for (int k = 0; !stop.load(); ++k)
            {
                std::vector<uint8_t> saved = saveState(*effect);
                if (saved.empty())
                    emptySaves.fetch_add(1);
                saves.fetch_add(1);
                if (loadState(*effect, k % 2 ? initial : previous))
                    loads.fetch_add(1);
                if (!saved.empty())
                    previous = std::move(saved);
            }
        });

    const KwWindowSystem& windows = *m.windows;
    HWND parent = windows.createWindow(770, 525);
    HostWindow container(parent);
    AAX_CEffectGUI* view = m.createView();
    ASSERT_NE(view, nullptr);
    view->Initialize(effect, &container);
    HWND frame = windows.firstChild(parent);
    ASSERT_NE(frame, nullptr);
    std::vector<KwWidgetPlacement> lanes;
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == KwWidgetKind::LaneView && w.lane >= 0)
            lanes.push_back(w);
    ASSERT_FALSE(lanes.empty());

    // The editor works until the state thread has saved and loaded twice, and the automation has gone over every
    // parameter, since it began.
    const int savesBefore = saves.load(), loadsBefore = loads.load(), passesBefore = automationPasses.load();
    const int64_t blocksBefore = blocks.load();
    uint32_t random = 7;
    auto next = [&random](uint32_t n)
    {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % n;
    };
    int gestures = 0;
    const bool overlapped = waitFor(
        [&]
        {
            const KwWidgetPlacement& lane = lanes[next(static_cast<uint32_t>(lanes.size()))];
            const int x = lane.left + 18 * static_cast<int>(next(32)) + 9;
            const int y = (lane.top + lane.bottom) / 2;
            switch (gestures++ % 4)
            {
            case 0: // a click adds a zone, or grabs one
            case 1:
                windows.mouse(frame, 0, x, y, 0, 0);
                windows.mouse(frame, 1, x, y, 0, 0);
                break;
            case 2: // a drag moves or resizes it
                windows.mouse(frame, 0, x, y, 0, 0);
                for (int s = 1; s <= 3; ++s)
                    windows.mouse(frame, 2, x + 18 * s, y, 0, 0);
                windows.mouse(frame, 1, x + 54, y, 0, 0);
                break;
            default: // a right click deletes it
                windows.mouse(frame, 0, x, y, 1, 0);
                windows.mouse(frame, 1, x, y, 1, 0);
                break;
            }
            windows.pumpTimers(20);
            view->TimerWakeup();
            windows.paint(frame);
            return saves.load() >= savesBefore + 2 && loads.load() >= loadsBefore + 2 &&
                   automationPasses.load() >= passesBefore + 1 && blocks.load() >= blocksBefore + 2;
        });
    stop.store(true);
    state.join();
    automation.join();
    audio.join();
    EXPECT_TRUE(overlapped) << "a host thread stalled";
    EXPECT_EQ(emptySaves.load(), 0);
    EXPECT_TRUE(finite.load());
    view->Uninitialize();
    view->Release();
    windows.destroyWindow(parent);
    effect->Uninitialize();
    effect->Release();
}

} // namespace KW_TEST_FILE_ID
