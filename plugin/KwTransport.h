#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/data/KwMouseAreaChunk.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "plugin/KwEngineTypes.h"
#include "plugin/KwLaneTable.h"

#include <atomic>
#include <cstdint>
#include <optional>

// The two values the loop-start retrigger alternates the transport gate factor between; it starts low.
inline constexpr float kRetriggerFactorLow = 0.9988f;
inline constexpr float kRetriggerFactorHigh = 0.999999f;

// The transport and step clock of one instance: the host's song position, tempo and cycle as the block process
// reads them, the loop range, the reset and retrigger detectors, the swing and the step timing derived from rate
// and tempo. The audio thread runs it; the timing preparation rewrites the step timing on the host thread while
// the audio thread is held, and the parameter cases (any thread that applies parameters) store the swing, the
// step length and the transport gate.
struct KwTransport
{
    // Swing and step timing.
    KwShared<float> swingValue{0.0f}; // bound to its parameter record
    float swingAmount = 0.0f;
    const float* stepsPerBeatTable = kStepsPerBeatTable;
    KwShared<float> stepLengthIndex{0.0f};
    float stepsPerBeat = 8.0f; // what the stored step length 0 selects
    float samplesPerStep = 0.0f;
    float stepsPerSecond = 0.0f;
    float stepsPerTick = 0.0f;
    float freeRunStepsPerTick = 0.0f;
    float swingSamples = 0.0f;
    KwShared<float> swingDelayTicks{0.0f};
    float swingTickSpan = 128.0f;
    float secondsPerTick = 0.0f;
    // The swing history is raw buffer memory (suspend and rate changes re-make it), so its words are not typed; the
    // audio thread stores each one and a host's save loads them beside it, one relaxed word at a time.
    float stepHistoryWord(int32_t index) const
    {
        return std::atomic_ref<float>(stepHistory.data[index]).load(std::memory_order_relaxed);
    }
    void storeStepHistoryWord(int32_t index, float value)
    {
        std::atomic_ref<float>(stepHistory.data[index]).store(value, std::memory_order_relaxed);
    }
    AlignedFloatBuffer stepHistory;
    int32_t stepHistoryLength = 0;
    KwShared<int32_t> stepHistoryWrite{0};
    float currentStep = 0.0f;

    // Run state. 1.0 in hostPlaying while the host's transport plays; written by the block process.
    float hostPlaying = 0.0f;
    float transportGate = 0.0f;
    float transportEnable = 0.0f;
    float transportRun = 0.0f;
    KwShared<float> retriggerFactor{kRetriggerFactorLow};
    uint8_t transportPlaying = 0;
    uint8_t transportCycle = 0;

    // Song position, tempo and cycle.
    KwShared<double> songPosition{0.0}; // beats; 0 while stopped
    float songPositionF = 0.0f;
    double tempoAtStart = 120.0;
    double hostTempo = 120.0;
    double songPositionRate = 0.0; // beats per frame in this block
    // The song position at frame runStartFrame of the block (its first frame, or the last cycle wrap), and the
    // frames of the block done so far.
    double runStartPosition = 0.0;
    int32_t runStartFrame = 0;
    int32_t blockFrame = 0;
    double cycleStart = 0.0;
    float cycleWrapAt = 0.0f;
    uint8_t cycleWrap = 0;
    uint8_t haveTimeInfo = 0;

    // Loop range, reset and retrigger detectors, free-running step counter.
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    KwShared<float> resetInputLast{0.0f};
    KwShared<float> resetPulse{0.0f};
    KwShared<float> resetCountdown{0.0f};
    KwShared<float> resetCountdownStep{0.0f};
    KwShared<float> resetPulseLast{0.0f};
    KwShared<float> freeStepCounter{0.0f};
    KwShared<float> previousPosition{0.0f};
    KwShared<float> retriggerLast{0.0f};
    // The loop-range lane's step container (one pattern of zones).
    std::optional<KwZoneHandlerContainer> loopRange;

    // The step length's mouse area and its value slots: [0] the step length value, [2] stepAreaX.
    std::optional<KwMouseAreaChunk> tempoChoice;
    KwShared<float> tempoAreaValues[KwMouseAreaChunk::kValueSlots];
    KwShared<float>& stepLengthValue() { return tempoAreaValues[0]; }
    KwShared<float>& stepAreaX() { return tempoAreaValues[2]; }
    // The swing parameter (engine index 116). The step clock reads its history this many ticks back: the amount is
    // held to 0..1 so that neither a negative value (a NaN power) nor one above 1 can point outside the history.
    void setSwing(float v);
    // The step length parameter (engine index 501): one of six steps per beat; deriveStepTiming follows.
    void setStepLength(float value);
    // Step timing from samples per beat, sample rate and the stored steps per beat; the free-running rate runs
    // while the note gate is open.
    void deriveStepTiming(float samplesPerBeat, float sampleRate, float noteGate);
    // Audio thread: by `frames` frames, after they were buffered: the position of the block's frame reached, from
    // the run's start position (wrapping at the host's cycle end frame by frame).
    void advanceSongPosition(int32_t frames);

    // Zeroes the value slots and binds the mouse area to them.
    void bindTempoArea()
    {
        for (int k = 0; k < KwMouseAreaChunk::kValueSlots; ++k)
        {
            tempoAreaValues[k].store(0.0f);
            tempoChoice->values[k] = &tempoAreaValues[k];
        }
    }
};
