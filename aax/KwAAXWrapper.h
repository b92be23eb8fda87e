#pragma once

#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_Descriptions.h"
#include "platform/vst/AudioEffectX.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Identifiers the host knows the effect by.
constexpr AAX_CTypeID kKwManufacturerID = AAX_FourCC('K', 's', 'V', 'e');
constexpr AAX_CTypeID kKwProductID = AAX_FourCC('k', 'w', 's', 't');
constexpr AAX_CTypeID kKwMonoNativeID = AAX_FourCC('H', 'M', 'R', 'F');
constexpr AAX_CTypeID kKwMonoAudioSuiteID = AAX_FourCC('H', 'M', 'R', 'A');
constexpr AAX_CTypeID kKwStereoNativeID = AAX_FourCC('H', 'S', 'R', 'F');
constexpr AAX_CTypeID kKwStereoAudioSuiteID = AAX_FourCC('H', 'S', 'R', 'A');
constexpr AAX_CTypeID kKwChunkID = kKwProductID;
inline constexpr const char* kKwEffectID = "com.kestrelvane.aax.Stepweave";
inline constexpr const char* kKwEffectPacketID = "effc";

// The algorithm context of one instance, by field index: what the components declare and the render
// procedures read. Field 5 is not declared.
enum KwContextField : AAX_CFieldIndex
{
    kFieldBypass = 0,
    kFieldAudioIn = 1,
    kFieldAudioOut = 2,
    kFieldBufferLength = 3,
    kFieldMidiIn = 4,
    kFieldEffect = 6,
    kContextFieldCount = 7,
};

class KwAAXWrapperParameters;

struct KwAAXContext
{
    int32_t* bypass;
    float** inputs;
    float** outputs;
    int32_t* bufferLength;
    AAX_IMIDINode* midiIn;
    void* unused;
    KwAAXWrapperParameters* const* effect;
};
static_assert(offsetof(KwAAXContext, effect) == kFieldEffect * sizeof(void*));
static_assert(offsetof(KwAAXContext, bufferLength) == kFieldBufferLength * sizeof(void*));

// The MIDI events of one block, handed to the plug-in as a VST event list. One zeroed block holds the list and
// its 256 events; pointer i of the list points at event i for good.
struct MidiEventList
{
    struct Block
    {
        VstEvents list;
        VstMidiEvent events[VstEvents::kCapacity];
    };
    Block* block = nullptr;
    VstMidiEvent* firstEvent = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
};

// The effect-parameters object the host creates once per instance: it builds the plug-in object and drives it
// through the VST interface as a VST host would.
class KwAAXWrapperParameters : public AAX_CEffectParameters
{
  public:
    static constexpr uint32_t kMaxMidiEvents = VstEvents::kCapacity;

    // The effect's view: opens the plug-in's editor in the host's window, reports its size, forwards drawing and
    // the host's timer to it, and on that timer rebuilds the host parameter list when the plug-in asked.
    class KwAAXWrapperCustomView : public AAX_CEffectGUI
    {
      public:
        // UI thread: procedure id 1; null when the allocation fails
        static AAX_CEffectGUI* create();
        ~KwAAXWrapperCustomView() override;

        // UI thread: each answers AAX_ERROR_NULL_OBJECT without adapter or editor
        AAX_Result GetViewSize(AAX_Point* size) const override;
        AAX_Result Draw(AAX_Rect* area) override;
        AAX_Result TimerWakeup() override;

        KwAAXWrapperParameters* getAdapter() const { return adapter; }
        // UI thread: the adapter is going away; the view forgets it and so never reaches it again.
        void forgetAdapter() { adapter = nullptr; }

      protected:
        void CreateViewContents() override {}
        void CreateViewContainer() override;
        void DeleteViewContainer() override;

      private:
        AEffEditor* editor() const;
        KwAAXWrapperParameters* adapter = nullptr;
    };

    // host thread: procedure id 0; null when the allocation fails
    static AAX_CEffectParameters* create();

    KwAAXWrapperParameters();
    ~KwAAXWrapperParameters() override;

    AAX_Result Uninitialize() override;

    // any host thread: forwards every host change but the master bypass to the plug-in
    AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource source) override;

    // host threads: the one state chunk 'kwst'
    AAX_Result GetNumberOfChunks(int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* id) const override;
    AAX_Result GetChunkSize(AAX_CTypeID id, uint32_t* size) const override;
    AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) override;
    AAX_Result GetChunkAccepted(AAX_CTypeID id, bool* accepted) const override;
    AAX_Result GetChunkRefusal(AAX_CTypeID id, char* text, uint32_t size) const override;

    // host or UI thread: builds the host parameter list from the plug-in's parameters, each starting at the
    // plug-in's value; the master bypass keeps the host's value across a rebuild
    void rebuildParameterList();
    // any thread (host, UI, the plug-in's loader): after the plug-in's values changed under the host (a state or
    // program load), asks the host to set every parameter that shows another value to the plug-in's, through the
    // SDK's set-value path; the host's answers are not fed back into the plug-in
    void showPluginValues();
    // host thread, from the packet dispatcher
    AAX_Result generateEffectPacket(AAX_CPacket& packet);

    // any thread: the host callback handed to the plug-in
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt);
    // audio thread
    VstTimeInfo* fillTimeInfo();
    // UI thread
    VstIntPtr resizeHostView();

    // audio thread: one instance's block
    void renderBlock(const KwAAXContext& context, bool mono);

    AEffect* getEffectRecord() const { return effectRecord; }
    AudioEffectX* getPlugin() const { return plugin; }
    const VstTimeInfo& getTimeInfo() const { return timeInfo; }
    const MidiEventList& getMidiIn() const { return midiIn; }
    bool isRebuildRequested() const { return rebuildRequested.load(); }
    // UI thread: the view that opened the editor. A view holds the adapter only while the adapter links it, so
    // a view linked before is told to forget the adapter, and the adapter's teardown tells the linked one.
    void setViewLink(KwAAXWrapperCustomView* view);
    KwAAXWrapperCustomView* getViewLink() const { return viewLink; }
    // UI thread: drops the link when it names view (a view that dies), so resizing never reaches it.
    void clearViewLink(const KwAAXWrapperCustomView* view)
    {
        if (viewLink == view)
            viewLink = nullptr;
    }
    // The identifier the master bypass carries in the list and in the field-0 packet.
    const char* masterBypassID() const { return bypassID.Get(); }

  protected:
    AAX_Result EffectInit() override;

  private:
    // Unlinks the view in both directions (the adapter's teardown).
    void detachView();
    // any thread: the adapter is about to ask the host to set index to value on the plug-in's behalf.
    void markEcho(int32_t index, double value);
    // any host thread: whether the host's update of index to value answers such a request; any update of index
    // uses up its mark.
    bool takeEcho(int32_t index, double value);
    // Any thread: takes back the mark of a value whose request the host refused, unless a newer one replaced it.
    void dropEcho(int32_t index, double value);

    AEffect* effectRecord = nullptr;
    MidiEventList midiIn;
    std::atomic<uint8_t> rebuildRequested{0};
    AudioEffectX* plugin = nullptr;
    std::atomic<uint8_t> settingSampleRate{0};
    VstTimeInfo timeInfo;
    KwAAXWrapperCustomView* viewLink = nullptr;
    mutable std::map<uint32_t, std::vector<uint8_t>> chunkCache;
    // The verdict on each thread's last restore: 1 taken, 0 refused, -1 the plug-in cannot tell.
    std::map<uint32_t, int8_t> chunkVerdicts;
    // The plug-in's reason beside each refused verdict, per calling thread.
    std::map<uint32_t, std::string> chunkRefusals;
    // The verdict on the calling thread's last restore as chunkVerdicts holds it, -1 when it holds none. Under
    // chunkMutex.
    int8_t callersChunkVerdict() const;
    // Guards chunkCache, chunkVerdicts and keeps the plug-in's chunk writer and reader to one caller at a time: the
    // writer fills one buffer of the plug-in object, which a second save or a restore would change under it.
    mutable std::mutex chunkMutex;
    AAX_CString bypassID;
    // Per plug-in parameter, the bits of the value last sent to the host for the plug-in (kNoEcho: none), so that
    // the host's answer does not reach the plug-in's setParameter again (no second change, no undo entry).
    static constexpr uint64_t kNoEcho = ~uint64_t{0};
    std::unique_ptr<std::atomic<uint64_t>[]> echoes;
    int32_t echoCount = 0;
    // Keeps showPluginValues to one thread at a time (the loader's program load, the UI's rebuild); recursive, for a
    // host answer that reaches a plug-in which asks for a display update again.
    std::recursive_mutex showMutex;
};

// Registration: one effect with a mono and a stereo component.
AAX_Result describeEffectComponents(AAX_IEffectDescriptor* descriptor);

// audio thread: the components' native process procedures
void renderAudioMono(void* const instancesBegin[], const void* instancesEnd);
void renderAudioStereo(void* const instancesBegin[], const void* instancesEnd);

// The calling thread's id as the state cache keys it.
uint32_t kwCurrentThreadId();
