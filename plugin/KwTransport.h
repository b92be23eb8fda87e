#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwShared.h"
#include "framework/data/KwMouseAreaChunk.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "plugin/KwEngineTypes.h"
#include "plugin/KwLaneTable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

class KwStateBufferList;
class KwSystemInfo;
struct KwGlobalMix;
struct KwLaneSwitches;
struct VstTimeInfo;

// The two values the loop-start retrigger alternates the transport gate factor between; it starts low.
inline constexpr float kRetriggerFactorLow = 0.9988f;
inline constexpr float kRetriggerFactorHigh = 0.999999f;

// What the transport needs of the plug-in around it, besides the parts it is given.
struct KwTransportHost
{
    // audio thread, once per block: the host's time information, or null when the host gives none
    virtual const VstTimeInfo* hostTimeInfo() = 0;
    // any thread that applies parameters: the note gate held MIDI notes open (1 or 0), and its complement
    virtual float noteGate() const = 0;
    virtual float noteGateOff() const = 0;
    // audio thread, once per block: the host counts as playing whenever its song position is finite
    virtual bool playsWithoutFlag() const = 0;
    // audio thread, on a tempo change after the new tempo is stored: re-applies the parameters derived from the
    // tempo and tells every effect
    virtual void tempoChanged() = 0;

  protected:
    ~KwTransportHost() = default;
};

// The transport and step clock of one instance: the host's song position, tempo and cycle as the block process
// reads them, the loop range, the reset and retrigger detectors, the swing and the step timing derived from rate
// and tempo. The audio thread runs it; the timing preparation rewrites the step timing on the host thread while
// the audio thread is held, and the parameter cases (any thread that applies parameters) store the swing, the
// step length and the transport gate.
class KwTransport
{
  public:
    // Words of the clock state that captureClockState writes before the swing history: the per-tick detectors,
    // the song position in two parts, the tick phase, and the count of history words that follow.
    static constexpr int kClockStateWords = 9 + 2 + 1 + 1;

    // The parts are only kept here: none is read before the plug-in object is built.
    KwTransport(KwTransportHost& host, KwSystemInfo& systemInfo, const KwLaneSwitches& switches, KwGlobalMix& globalMix)
        : host(host), systemInfo(systemInfo), switches(switches), globalMix(globalMix)
    {
    }
    KwTransport(const KwTransport&) = delete;
    KwTransport& operator=(const KwTransport&) = delete;

    // --- construction and preparation (host thread) ------------------------------------------------------------------
    // Makes the loop range's step container and the step length's mouse area.
    void createAreas();
    // Zeroes the step length area's value slots and binds the area to them.
    void bindTempoArea();
    // Allocates the swing history for the current rate (registered with `buffers`) and starts writing at 0.
    void allocateStepHistory(KwStateBufferList& buffers);
    // Tick length, swing history length and swing tick span for the current sample rate and tick; the history is
    // resized to match.
    void prepareTickTiming();
    // The loop-start retrigger's factor back to its low value.
    void resetRetriggerFactor() { retriggerFactor_.store(kRetriggerFactorLow); }

    // --- parameters (any thread that applies parameters) -------------------------------------------------------------
    // The swing parameter (engine index 116). The step clock reads its history this many ticks back: the amount is
    // held to 0..1 so that neither a negative value (a NaN power) nor one above 1 can point outside the history.
    void setSwing(float v);
    // The step length parameter (engine index 501): one of six steps per beat; deriveStepTiming follows.
    void setStepLength(float value);
    // Step timing from the system's samples per beat and sample rate and the stored steps per beat; the
    // free-running rate runs while the note gate is open.
    void deriveStepTiming();
    // The free-running rate after the note gate changed.
    void followNoteGate() { freeRunStepsPerTick_ = stepsPerTick_ * host.noteGate(); }
    // transportGate (run state), transportEnable (times the sequencer switch) and transportRun (the factor every
    // lane multiplies into its gate) from the switches, the held notes and the host's run state.
    void updateTransportGate();
    // transportEnable and transportRun after the sequencer switch changed, the run state kept.
    void updateTransportEnable();

    // --- audio thread ------------------------------------------------------------------------------------------------
    // Block start: reads the host's time information and derives the song-position rate of the block.
    void readHostTransport(int32_t frames);
    // By `frames` frames, after they were buffered: the position of the block's frame reached, from the run's
    // start position (wrapping at the host's cycle end frame by frame).
    void advanceSongPosition(int32_t frames);
    // Control tick: tempo change, loop range, step clock, swing, loop-start retrigger, master gain target.
    void stepClockTick();

    // --- play state (any thread; restoring with the audio thread held) -----------------------------------------------
    // Appends the clock's own state, the tick phase and the newest swing history words the swing reads (their
    // count first; between a restore and the next block, the words the restore gave): kClockStateWords words and the
    // count. Single words the audio thread stores one by one.
    void captureClockState(std::vector<float>& words) const;
    // Reads what captureClockState wrote (the count checked by the caller) and answers the words after it. The next
    // block takes the host's tempo at its start, before its song-position rate.
    const float* restoreClockState(const float* words);

    // The swing history is raw buffer memory (suspend and rate changes re-make it), so its words are not typed; the
    // audio thread stores each one and a host's save loads them beside it, one relaxed word at a time.
    float stepHistoryWord(int32_t index) const
    {
        return std::atomic_ref<float>(stepHistory_.data[index]).load(std::memory_order_relaxed);
    }
    void storeStepHistoryWord(int32_t index, float value)
    {
        std::atomic_ref<float>(stepHistory_.data[index]).store(value, std::memory_order_relaxed);
    }

    // --- the parameter records' bindings -----------------------------------------------------------------------------
    KwShared<float>& swingValue() { return swingValue_; }
    const KwShared<float>& swingValue() const { return swingValue_; }
    // The step length's mouse area value slots: [0] the step length value, [2] stepAreaX.
    KwShared<float>& stepLengthValue() { return tempoAreaValues[0]; }
    const KwShared<float>& stepLengthValue() const { return tempoAreaValues[0]; }
    KwShared<float>& stepAreaX() { return tempoAreaValues[2]; }
    const KwShared<float>& stepAreaX() const { return tempoAreaValues[2]; }
    KwShared<float>& stepLengthIndex() { return stepLengthIndex_; }
    const KwShared<float>& stepLengthIndex() const { return stepLengthIndex_; }
    // The loop-range lane's step container (one pattern of zones) and the step length's mouse area; null before
    // createAreas.
    KwZoneHandlerContainer* loopRange() { return loopRange_ ? &*loopRange_ : nullptr; }
    const KwZoneHandlerContainer* loopRange() const { return loopRange_ ? &*loopRange_ : nullptr; }
    KwMouseAreaChunk* tempoChoice() { return tempoChoice_ ? &*tempoChoice_ : nullptr; }

    // --- reads -------------------------------------------------------------------------------------------------------
    float currentStep() const { return currentStep_; }
    float loopStart() const { return loopStart_; }
    float hostPlaying() const { return hostPlaying_; }
    float transportGate() const { return transportGate_; }
    float transportEnable() const { return transportEnable_; }
    float transportRun() const { return transportRun_; }
    float retriggerFactor() const { return retriggerFactor_.load(); }
    double songPosition() const { return songPosition_.load(); }
    float songPositionF() const { return songPositionF_; }
    double songPositionRate() const { return songPositionRate_; }
    uint8_t cycleWrap() const { return cycleWrap_; }
    const float* stepsPerBeatTable() const { return stepsPerBeatTable_; }
    float stepsPerBeat() const { return stepsPerBeat_; }
    float samplesPerStep() const { return samplesPerStep_; }
    float stepsPerSecond() const { return stepsPerSecond_; }
    float stepsPerTick() const { return stepsPerTick_; }
    float freeRunStepsPerTick() const { return freeRunStepsPerTick_; }
    float secondsPerTick() const { return secondsPerTick_; }
    float swingAmount() const { return swingAmount_; }
    float swingSamples() const { return swingSamples_; }
    float swingDelayTicks() const { return swingDelayTicks_.load(); }
    float swingTickSpan() const { return swingTickSpan_; }
    const AlignedFloatBuffer& stepHistory() const { return stepHistory_; }
    int32_t stepHistoryLength() const { return stepHistoryLength_; }
    int32_t stepHistoryWrite() const { return stepHistoryWrite_.load(); }
    float freeStepCounter() const { return freeStepCounter_.load(); }
    float previousPosition() const { return previousPosition_.load(); }

    // --- set-ups for tests and tools: each stores one field and derives nothing --------------------------------------
    void setCurrentStep(float step) { currentStep_ = step; }
    void setStepsPerBeat(float steps) { stepsPerBeat_ = steps; }
    void setHostPlaying(float playing) { hostPlaying_ = playing; }
    void setTransportGate(float gate) { transportGate_ = gate; }
    void setTransportRun(float run) { transportRun_ = run; }
    void setFreeRunStepsPerTick(float steps) { freeRunStepsPerTick_ = steps; }
    void setSongPosition(double beats) { songPosition_.store(beats); }

  private:
    void applyTempoChange();
    // The step clock's per-tick fields, in their order in the play state.
    template <typename Self> static auto clockFields(Self& t)
    {
        return std::array{&t.freeStepCounter_,  &t.resetInputLast,     &t.resetPulse,
                          &t.resetCountdown,    &t.resetCountdownStep, &t.resetPulseLast,
                          &t.previousPosition_, &t.retriggerLast,      &t.retriggerFactor_};
    }

    KwTransportHost& host;
    KwSystemInfo& systemInfo;
    const KwLaneSwitches& switches;
    KwGlobalMix& globalMix;

    // Swing and step timing.
    KwShared<float> swingValue_{0.0f}; // bound to its parameter record
    float swingAmount_ = 0.0f;
    const float* stepsPerBeatTable_ = kStepsPerBeatTable;
    KwShared<float> stepLengthIndex_{0.0f};
    float stepsPerBeat_ = 8.0f; // what the stored step length 0 selects
    float samplesPerStep_ = 0.0f;
    float stepsPerSecond_ = 0.0f;
    float stepsPerTick_ = 0.0f;
    float freeRunStepsPerTick_ = 0.0f;
    float swingSamples_ = 0.0f;
    KwShared<float> swingDelayTicks_{0.0f};
    float swingTickSpan_ = 128.0f;
    float secondsPerTick_ = 0.0f;
    AlignedFloatBuffer stepHistory_;
    int32_t stepHistoryLength_ = 0;
    KwShared<int32_t> stepHistoryWrite_{0};
    float currentStep_ = 0.0f;

    // Run state. 1.0 in hostPlaying while the host's transport plays; written by the block process.
    float hostPlaying_ = 0.0f;
    float transportGate_ = 0.0f;
    float transportEnable_ = 0.0f;
    float transportRun_ = 0.0f;
    KwShared<float> retriggerFactor_{kRetriggerFactorLow};

    // Song position, tempo and cycle.
    KwShared<double> songPosition_{0.0}; // beats; 0 while stopped
    float songPositionF_ = 0.0f;
    double tempoAtStart = 120.0;
    double hostTempo = 120.0;
    double songPositionRate_ = 0.0; // beats per frame in this block
    // The song position at frame runStartFrame of the block (its first frame, or the last cycle wrap), and the
    // frames of the block done so far.
    double runStartPosition = 0.0;
    int32_t runStartFrame = 0;
    int32_t blockFrame = 0;
    double cycleStart = 0.0;
    float cycleWrapAt = 0.0f;
    uint8_t cycleWrap_ = 0;
    uint8_t haveTimeInfo = 0;
    // The swing history words a restore of the clock state gave, until the next block starts; -1 otherwise.
    KwShared<int32_t> restoredHistoryWords{-1};

    // Loop range, reset and retrigger detectors, free-running step counter.
    float loopStart_ = 0.0f;
    float loopEnd = 0.0f;
    KwShared<float> resetInputLast{0.0f};
    KwShared<float> resetPulse{0.0f};
    KwShared<float> resetCountdown{0.0f};
    KwShared<float> resetCountdownStep{0.0f};
    KwShared<float> resetPulseLast{0.0f};
    KwShared<float> freeStepCounter_{0.0f};
    KwShared<float> previousPosition_{0.0f};
    KwShared<float> retriggerLast{0.0f};
    std::optional<KwZoneHandlerContainer> loopRange_;

    // The step length's mouse area and its value slots.
    std::optional<KwMouseAreaChunk> tempoChoice_;
    KwShared<float> tempoAreaValues[KwMouseAreaChunk::kValueSlots];
};
