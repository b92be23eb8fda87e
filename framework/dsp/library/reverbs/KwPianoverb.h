#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Four open strings a semitone apart ring with the input: each a power-of-two line read with four-point
// interpolation, a first-order tuning allpass, a two-point loss average with the decay gain, less a low-passed
// common part of all four. "Size" picks the lowest note, "Tail" the decay time, "Color" and "Reso" the centre and
// boost of a band-pass emphasis on the summed input. Strings 0 and 2 lean right, 1 and 3 left.
class KwPianoverb : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Piano_Verb";
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Color = 2,
        Reso = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size", .defaultValue = 0.4899f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "Tail", .defaultValue = 0.47f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "Color", .defaultValue = 0.0398f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "Reso", .defaultValue = 0.5999f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwPianoverb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwPianoverb() override;

    // host thread: panning, rate constants, grow-only lines; the tuning waits for its parameter
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: the mix target, reached through a per-frame ramp
    void setMix(float m) override;
    // UI thread: the percent text for every index, inside the table or not
    void getParameterDisplay(int, float value, char* text) override
    {
        if (text != nullptr)
            formatPercent(value, text);
    }

    float sizeValue = 0.4899f;
    float tailValue = 0.47f;
    float colorValue = 0.0398f;
    float resoValue = 0.5999f;
    float mixValue = 0.8599f;
    float baseNote = 0.0f;
    float stringFrequencies[4] = {};
    float loopLengths[4] = {};
    float latencyMs = 0.0f;
    float tailTime = 0.0f;
    float decayConstant = 0.0f;
    float decayRate = 0.0f;
    float decayGains[4] = {};
    float lossGains[4] = {};
    float samplesPerMs = 0.0f;
    float tunedDelays[4] = {};
    KwTickGlide delayGlide[4];
    float stringDelay[4] = {8.0f, 8.0f, 8.0f, 8.0f};
    float stringDelayStep[4] = {};
    float inputGain = 0.0f;
    float colorFrequency = 0.0f;
    float resoRatio = 0.0f;
    float resoDamping = 0.0f;
    float piOverSampleRate = 0.0f;
    float colorTangent = 0.0f;
    float resonatorGain = 0.0f;
    float resonatorA1 = 0.0f;
    float resonatorA2 = 0.0f;
    float resonatorMix = 0.0f;
    float inputNewer = 0.0f;
    float inputOlder = 0.0f;
    float outputNewer = 0.0f;
    float outputOlder = 0.0f;
    std::uint32_t writeIndex = 0;
    std::uint32_t length = 44100;
    std::uint32_t mask = 0;
    AlignedFloatBuffer lines[4];
    float tuningFraction[4] = {};
    float tuningCoefficients[4] = {};
    float tuningInputPrevious[4] = {};
    float tuningOutputPrevious[4] = {};
    float lossPrevious[4] = {};
    float commonCornerMax = 0.0f;
    float commonCornerMin = 0.0f;
    float commonPiOverSampleRate = 0.0f;
    float commonCorner = 0.0f;
    float commonPole = 0.0f;
    float commonGain = 0.0f;
    float commonLowOlder = 0.0f;
    float commonSumPrevious = 0.0f;
    float commonLowNewer = 0.0f;
    float commonAmount = 0.0f;
    float stringFeedback[4] = {};
    float panLeft[4] = {};
    float panRight[4] = {};
    float mixCurrent = 0.0f;
    float mixStep = 0.0f;

  private:
    void applySize(float v);
    void applyDecayGains();
    void applyColor();
    void applyReso();
};
