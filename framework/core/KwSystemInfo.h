#pragma once

#include "framework/core/KwInitInterface.h"
#include "framework/core/KwShared.h"
#include "framework/core/KwStateBufferList.h"
#include "framework/core/KwTruncate.h"

#include <atomic>
#include <cstdint>
#include <vector>

class KwEffect;
class KwUndoManager;

// The tempo-following effects of one instance: told of tempo changes and sample-rate changes in list order.
using KwEffectList = std::vector<KwEffect*>;

// Erases the first element equal to p and shifts the rest down; nothing happens when p is absent.
template <typename T> inline void removePointerFromVector(std::vector<T*>& list, const T* p)
{
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (*it == p)
        {
            list.erase(it);
            return;
        }
    }
}

// One interpolation point of the pitch tables: value(x) = value[int x] + frac(x) * delta[int x].
struct KwTablePoint
{
    float value = 0.0f;
    float delta = 0.0f;
};

// The audio context one instance shares with all its effects: tempo and sample rate with everything derived
// from them, the control tick, the pitch tables, the incoming-note state, and the links to the state-buffer
// list, the effect list, the undo manager and the init interfaces. Effects read it on the audio thread; tempo
// changes come from the audio thread, sample-rate changes from a host thread while it does not process.
class KwSystemInfo
{
  public:
    static constexpr double kMinTempo = 45.0;
    static constexpr double kMaxTempo = 500.0; // exclusive
    static constexpr float kMinSampleRate = 11050.0f;
    static constexpr float kMaxSampleRate = 196000.0f;
    static constexpr int kNoteTableSize = 194;
    static constexpr int kTransposeRange = 128; // transposeTable covers -128..128 semitones
    static constexpr int kSlotArrayCount = 5;

    // The plug-in passes voiceCount 1, its state-buffer list, its effect list and its undo manager; any of the
    // links may be null.
    KwSystemInfo(int voiceCount = 1, KwStateBufferList* stateBuffers = nullptr, KwEffectList* effects = nullptr,
                 KwUndoManager* undoManager = nullptr);
    virtual ~KwSystemInfo();
    virtual void idleHook() {}
    KwSystemInfo(const KwSystemInfo&) = delete;
    KwSystemInfo& operator=(const KwSystemInfo&) = delete;

    // Audio thread or construction. Below 45 is raised to 45; 500 and more, or NaN, change nothing.
    void setTempo(double bpm);
    // Host thread. Rates outside 11050..196000 Hz (and NaN) change nothing.
    void setSampleRate(float rate);
    // Construction: replaces the control tick (the plug-in uses 64 frames) with rampFactor 1/frames and the tick
    // counter at frames, and recomputes every tick-dependent field as setSampleRate and setTempo do. Frames
    // below 1 are taken as 1.
    void setControlTick(int frames);

    // The largest samplesPerBeat any accepted tempo gives at the current rate: buffers sized to it in prepare
    // never need to grow in tempoChanged, which runs on the audio thread.
    float maxSamplesPerBeat() const;
    // Any thread. The rate's and the tempo's further quantities, computed when asked from the fields they derive
    // from, in the precision and order the context has always used.
    std::int32_t sampleRateInt() const { return kwTruncClamp(static_cast<double>(sampleRate), 0, INT32_MAX); }
    float ticksPerBeat() const { return samplesPerBeat / tickLength; }
    double ticksPerBeatExact() const { return samplesPerBeatExact / static_cast<double>(tickLength); }
    float secondsPer1024() const { return 1024.0f * (1.0f / sampleRate); }
    // The same quantity by a second route, which can differ from secondsPer1024 in the last bit.
    float secondsPer1024B() const { return 1.0f / (0.0009765625f * sampleRate); }
    float twoOverRate() const { return 2.0f / sampleRate; }
    float twoPiOverRate() const { return 6.2831855f / sampleRate; }
    float piOverRate() const { return 3.1415927f / sampleRate; }
    float rateOverTwoPi() const { return static_cast<float>(static_cast<double>(sampleRate) / 6.283185307); }

    // Interpolated note-frequency table (note 0 = 1.021975, i.e. the frequency of MIDI note 0 / 8); the note is
    // held to the table.
    float noteFrequency(float note) const;
    // Interpolated 2^(semitones / 12) from the transpose table, semitones held to -128..128.
    float transposeRatio(float semitones) const;

    // Construction and destruction of step-data objects (not the audio thread).
    void addInitInterface(KwInitInterface* item) { initInterfaces.push_back(item); }
    void removeInitInterface(KwInitInterface* item) { removePointerFromVector(initInterfaces, item); }
    // Parameter application (any thread, audio included): init on every entry whose id equals id, in list
    // order, then displayDirty = 1 even when nothing matched.
    void notifyInitInterfaces(std::int64_t id)
    {
        for (KwInitInterface* entry : initInterfaces)
            if (entry->id == id)
                entry->init();
        displayDirty = 1;
    }

    double tempo = 120.0;
    float samplesPerBeat = 22100.0f;
    double samplesPerBeatExact = 22100.0;
    float tickLength = 200.0f;
    std::int32_t tickFrames = 200;
    KwShared<std::uint32_t> tickFrameCounter{0};
    float rampFactor = 0.005f;
    float sampleRate = 44100.0f;
    float voiceCount = 1.0f;
    std::uint32_t noteSlotWord = 1; // the MIDI note handling sets it to the slot count at each note-on
    float heldNotes = 0.0f;         // count of held MIDI notes; cleared at a note-off
    float firstNoteFlag = 0.0f;
    float noteStartCounter = 0.0f;
    float channelPressureValue = 0.0f;
    float pitchBend = 0.0f;
    float sampleRateRatio = 1.0f;
    float samplePeriod = 0.0f;
    float tickSeconds = 0.0f;
    float ticksPerMs = 0.0f;
    float samplesPerMs = 0.0f;
    float currentNote = 0.0f;
    float currentNotePitch = 0.0f;
    float currentVelocity = 0.0f;
    float programChangeValue = 0.0f;
    KwTablePoint noteFrequencyTable[kNoteTableSize];
    KwTablePoint transposeTable[2 * kTransposeRange + 1]; // index k + 128 for k semitones
    float* slotArrays[kSlotArrayCount] = {};              // [2] note numbers and [4] velocities of the note slots
    float lastVelocity = 0.0f;
    KwStateBufferList* stateBuffers = nullptr;
    KwEffectList* effects = nullptr;
    KwUndoManager* undoManager = nullptr;
    std::uint32_t instanceNumber = 0;
    std::atomic<std::int32_t> tickFlag{0}; // the per-tick flag the block process clears after every tick
    float randomLow = 0.0f;
    float randomHigh = 1.0f;
    float rampCycle = -100.0f;
    std::vector<KwInitInterface*> initInterfaces; // not owned; changed only by constructors and destructors
    std::atomic<std::uint8_t> displayDirty{0};
    // Published by the sample library's analysis: the zero-crossing tracker's period (samples) and match error,
    // the slice sampler's slice count for display and its load-failure flag.
    float detectedPeriod = 0.0f;
    float periodMatchError = 0.0f;
    std::atomic<std::int32_t> sliceCountDisplay{0};
    std::atomic<std::uint8_t> sampleLoadFailed{0};
    // The seed word library effects advance for their random numbers (seed x 16807 wrapping in 32 bits). Fixed at
    // construction so that renders repeat; an owner may set it (from the clock, say) before building effects.
    std::uint32_t librarySeed = 0x2545F491u;

    // Contexts constructed so far in this process.
    static std::uint32_t instancesConstructed();

  private:
    void applySampleRate(float rate);
    void applyTempo(double t);
    void buildPitchTables();
    int slotCount = 1;
};

// What step data needs of its context. Step data may live without one (a clipboard copy, a test): a null context
// then answers the values of a fresh context at 120 beats per minute and a 64-frame tick, and changes nothing.
float kwRampCycle(const KwSystemInfo* system);                        // a ramp reset restarts at 0 past this
void kwRandomRange(const KwSystemInfo* system, float& lo, float& hi); // the range randomising draws from
float kwBeatsToSteps(const KwSystemInfo* system, float beats);        // one control tick per step
float kwStepsToBeats(const KwSystemInfo* system, std::uint64_t steps);
void kwAddInitInterface(KwSystemInfo* system, KwInitInterface* item);
void kwRemoveInitInterface(KwSystemInfo* system, KwInitInterface* item);
// Enters and removes a table's value block in the context's state-buffer list (fill 0.0).
void kwRegisterTableBlock(KwSystemInfo* system, float* block, std::uint64_t bytes);
void kwUnregisterTableBlock(KwSystemInfo* system, const float* block);
// Two contexts belong to one plug-in instance: the same context, or equal instance numbers.
bool kwSameInstance(const KwSystemInfo* a, const KwSystemInfo* b);
