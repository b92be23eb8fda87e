#pragma once

#include "framework/core/KwAligned.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwDelayBank4.h"

#include <cstdint>
#include <iterator>

// Stereo reverb of eight feedback delay lines in two groups of four whose lengths follow a physical room size,
// with a high-pass on the input, a first-order shelf ("hicut") and a one-pole damping filter ("locut" sets how
// strongly the damping depends on frequency) in every line and a decay time in seconds ("Tail"). Each lane: a
// diffuser line read at the lane's main length, the shelf, a loop line read at its short length, the damping.
// A Householder mix per group and a sum-and-difference butterfly couple the groups. Lengths follow a new Size
// within one control tick; there are no glides.
class KwWhiteVerb : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "whiteverb";
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Hicut = 2,
        Locut = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size", .defaultValue = 0.22f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "Tail", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "hicut", .defaultValue = 0.1498f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "locut", .defaultValue = 0.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwWhiteVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwWhiteVerb() override;

    // host thread: sample-rate constants and grow-only bank sizes (coefficients follow at the next parameter)
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: the wet amount m^2 is reached through a ramp
    void setMix(float m) override;
    // UI thread: the percent text for every index, inside the table or not
    void getParameterDisplay(int, float value, char* text) override
    {
        if (text != nullptr)
            formatPercent(value, text);
    }

    float sizeValue = 0.22f;
    float tailValue = 1.0f;
    float hicutValue = 0.1498f;
    float locutValue = 0.0f;
    float mixValue = 1.0f;
    float roomSize = 0.0f;
    float clampedRoomSize = 0.0f;
    float travelScale = 0.0f;
    float travelMs = 0.0f;
    float decayFactor = 0.0f;
    float noteZeroFrequency = 0.0f;
    float tailRatio = 0.0f;
    float decayTime = 0.0f;
    float jotFactor = 0.0f;
    float inverseSoundSpeed = 0.0f;
    float travelTime = 0.0f;
    float firstNote = 0.0f;
    float highPassCorner = 0.0f;
    float highPassGain = 0.0f;
    float highPassFeedback = 0.0f;
    float shelfFrequency = 0.0f;
    float shelfRatio = 0.0f;
    float shelfDepth = 0.0f;
    float decayConstant = 0.0f;
    float ln10 = 0.0f;
    float jotConstant = 0.0f;
    float inputGain = 0.0f;
    float piOverSampleRate = 0.0f;
    float diffuserGain = 0.0f;

    // Per group (0: A, lines 0, 2, 4, 6; 1: B, lines 1, 3, 5, 7) and lane.
    float noteOffsets[2][4] = {};
    float shortFactors[2][4] = {};
    float mainLengths[2][4] = {};
    float shortLengths[2][4] = {};
    float decayNumerator[2][4] = {};
    float passGain[2][4] = {};
    float logPassGain[2][4] = {};
    float dampingPole[2][4] = {};
    float dampingGain[2][4] = {};
    float lengthRatios[2][4] = {};
    float shelfTan[2][4] = {};
    float shelfGain[2][4] = {};
    float shelfFeedback[2][4] = {};
    float loopDelay[2][4] = {};
    float loopDelayStep[2][4] = {};
    float diffuserDelay[2][4] = {};
    float diffuserDelayStep[2][4] = {};
    float mixTarget = 0.0f;
    float mixCurrent = 0.0f;
    float mixStep = 0.0f;

    KwDelayBank4 diffuserBanks[2];
    KwDelayBank4 loopBanks[2];

    // What a frame leaves for the next; registered, so a suspend silences the tail with the lines.
    struct FrameState
    {
        float highPassState;
        float diffuserFeed[2][4];
        float shelfState[2][4];
        float damped[2][4];
        float feedback[2][4];
    };
    FrameState frame{};

  private:
    void applySize(float v);
    void applyDecay(int g);
    void applyShelf(int g);
};
