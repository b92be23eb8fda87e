#pragma once

#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwDelayBank4.h"

#include <cstdint>
#include <iterator>

// Stereo reverb of eight feedback delay lines whose lengths follow a room size, with a pitch-shifting stage in
// the feedback path of half of them. Group A (lines 0, 2, 4, 6): a diffuser line, a loop line read at a
// fractional delay and a damping filter per lane. Group B (lines 1, 3, 5, 7): a diffuser line, then the shift
// bank (a long line read once plainly and twice by pitch-shifting taps crossfaded by a triangle), a 10 Hz
// high-pass and a damping filter. A Householder mix in each group and a sum-and-difference butterfly couple
// them. Line lengths are half periods of notes spread over 1.4375 of the room's travel time, made prime, and
// glide to each new prime (22 ms in group A, 16 ms in group B).
class KwOctaverb : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Octaverb";
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Oct = 2,
        Fx = 3,
        Count = 4
    };
    // "Oct": value x 24 - 12 in whole semitones.
    static void displayOct(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "Tail", .defaultValue = 0.9899f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "Oct",
         .defaultValue = 0.95f,
         .minimum = -12.0f,
         .maximum = 12.0f,
         .unit = "semitones",
         .display = displayOct},
        {.name = "FX", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwOctaverb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwOctaverb() override;

    // host thread: sample-rate constants and grow-only bank sizes (lengths follow the rate at the next Size)
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick, before the tick's frames
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: the wet amount m^2 is reached through a ramp
    void setMix(float m) override;
    // UI thread: the table's display inside it, the percent text for any other index
    void getParameterDisplay(int index, float value, char* text) override
    {
        if (validIndex(index))
            KwEffect::getParameterDisplay(index, value, text);
        else if (text != nullptr)
            formatPercent(value, text);
    }

    static constexpr float kShiftLineSamples = 192000.0f;

    // Parameter copies and the values derived from them.
    float sizeValue = 1.0f;
    float tailValue = 0.9899f;
    float octValue = 0.95f;
    float fxValue = 1.0f;
    float mixValue = 1.0f;
    float roomSize = 0.0f;
    float decayScale = 0.0f;
    float noteZeroFrequency = 0.0f;
    float tailRatio = 0.0f;
    float decayTime = 0.0f;
    float spanFactor = 0.0f;
    float stepCount = 0.0f;
    float inverseSoundSpeed = 0.0f;
    float travelTime = 0.0f;
    float firstNote = 0.0f;
    float noteStep = 0.0f;
    float halfSampleRate = 0.0f;
    float samplesPerMs = 0.0f;
    float msPerSample = 0.0f;
    // Diffuser factors by line number 0..7.
    float diffuserFactors[8] = {};
    float diffuserBound = 44099.0f;
    // Length glides by group (0: A, 1: B) and lane.
    KwTickGlide loopLengths[2][4];
    KwTickGlide diffuserLengths[2][4];
    float loopDelayA[4] = {};
    float loopDelayAStep[4] = {};
    float diffuserDelay[2][4] = {};
    float diffuserDelayStep[2][4] = {};
    float inputGain = 0.0f;
    float diffuserGain[2] = {};
    float decayConstant = 0.0f;
    float ln10 = 0.0f;
    float dampingSlope = 0.0f;
    float dampingPole[2][4] = {};
    float dampingGain[2][4] = {};
    int octWholeSemitones = 0;
    float shiftOffset[4] = {};
    float inverseSampleRate = 0.0f;
    float shiftPhaseStep[4] = {};
    float semitoneLog = 0.0f;
    float pitchRatio = 1.0f;
    float pitchRatioPlusOne = 2.0f;
    KwTickGlide shiftDepthGlide[4];
    float shiftDepth[4] = {};
    float shiftDepthStep[4] = {};
    float maxShiftDelay = 0.0f;
    float plainDelay[4] = {};
    float plainDelayStep[4] = {};
    float plainAmount = 0.0f;
    float shiftAmount = 0.0f;
    float highPassGain = 0.0f;
    float highPassFeedback = 0.0f;
    float mixTarget = 0.0f;
    float mixCurrent = 0.0f;
    float mixStep = 0.0f;

    KwDelayBank4 diffuserBankA;
    KwDelayBank4 loopBankA;
    KwDelayBank4 diffuserBankB;
    // The shift bank: power-of-two lines read through the mask.
    AlignedFloatBuffer shiftLines[4];
    std::uint32_t shiftWrite = 0;
    std::uint32_t shiftLength = 0;
    std::uint32_t shiftMask = 0;

    // What a frame leaves for the next; registered, so a suspend silences the tail with the lines.
    struct FrameState
    {
        float diffuserFeed[2][4];
        float shiftPhase[4];
        float highPassState[4];
        float damped[2][4];
        float feedback[2][4];
    };
    FrameState frame{};

  private:
    void applySize(float v);
    void applyDecay();
    float shiftRead(int lane, float delay, std::uint32_t from) const;
};
