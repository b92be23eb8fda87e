#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwDelayBank4.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>
#include <iterator>

// A tank of two coupled springs, A and B. Each spring: a dispersion bank of three pipelined long-delay allpasses
// (the chirp), a delay line, three allpass sections and a closing delay whose output comes back through a low
// cut and the Color low-pass into the spring's input. A takes the mono sum; a scattering junction (0.9) couples
// A's delayed output into B and B's feedback into A's sections. The wet signal is taken from B as mid and side,
// given a peaking emphasis at the Color frequency ("Emph") and crossfaded with the dry input at equal power.
// Size reaches the spring lengths through a 32 ms glide, 16 ms length glides and per-frame ramps.
class KwSpringReverb : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Spring_Reverb";
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Color = 2,
        Emph = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size", .defaultValue = 0.6398f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "Tail", .defaultValue = 0.6599f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "Color", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "Emph", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    enum Option : int
    {
        kDispersionOption = 0,
        kLowCutOption = 2
    };
    static constexpr const char* kDispersionNames[] = {"Low", "Medium", "High", "Higher"};
    static constexpr const char* kLowCutNames[] = {"32Hz", "68Hz", "140Hz", "300Hz"};
    static constexpr KwOptionInfo kOptions[] = {
        {.which = kDispersionOption, .valueNames = kDispersionNames},
        {.which = kLowCutOption, .valueNames = kLowCutNames},
    };

    // A line written each frame and read at a fractional delay behind the frame just written.
    struct InterpLine
    {
        AlignedFloatBuffer buffer;
        std::int32_t writeIndex = 0;
        std::int32_t length = 0;
        float last = 0.0f;
    };
    // An allpass section over its own line, read at a truncated delay; memory is last frame's read.
    struct AllpassSection
    {
        AlignedFloatBuffer buffer;
        std::int32_t writeIndex = 0;
        std::int32_t length = 0;
        float memory = 0.0f;
    };
    // One spring's dispersion bank: three pipelined allpass lanes over a shared write index (lane 3 unused).
    struct DispersionBank
    {
        KwDelayBank4 lines;
        float reads[4] = {};
        float carried[4] = {};
    };
    // The low cut and Color filters of one spring's feedback path.
    struct FeedbackFilter
    {
        float lowCutPrevious = 0.0f;
        float colorPrevious = 0.0f;
    };

    KwSpringReverb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwSpringReverb() override;

    // host thread: rate constants and grow-only lines; coefficients and delays wait for their parameter
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    void setOption(int which, int value) override;
    void getOptionValueNames(int which, KwStringList& names) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: a 22 ms glide of the mix, then a per-frame ramp of its square
    void setMix(float m) override;
    // UI thread: the percent text for every index, inside the table or not
    void getParameterDisplay(int, float value, char* text) override
    {
        if (text != nullptr)
            formatPercent(value, text);
    }

    float sizeValue = 0.0f;
    float tailValue = 0.0f;
    float colorValue = 0.0f;
    float emphValue = 0.0f;
    float mixValue = 1.0f;
    KwTickGlide sizeGlide;
    float springTime = 0.0f;
    float springTimeA = 0.0f;
    float springTimeB = 0.0f;
    float tailRatio = 0.0f;
    float noteZeroFrequency = 0.0f;
    float loopGain = 0.0f;
    float dispersionOptionValue = 3.0f;
    std::int32_t dispersionOptionIndex = 3;
    float dispersionNote = 0.0f;
    float lowCutOptionValue = 2.0f;
    std::int32_t lowCutOptionIndex = 2;
    float lowCutNote = 0.0f;
    float lowCutFrequency = 0.0f;
    float colorFrequency = 0.0f;
    float piOverRate = 0.0f;
    float lowCutT = 0.0f;
    float colorT = 0.0f;
    float laneOffsetsA[4] = {};
    float laneOffsetsB[4] = {};
    float samplesPerMs = 0.0f;
    float sampleRate = 0.0f;
    KwTickGlide laneDelaysA[4];
    KwTickGlide laneDelaysB[4];
    KwRampedValue<float> laneRampsA[4];
    KwTickGlide lengthA, lengthA3, lengthA4;
    KwTickGlide lengthB, lengthB3, lengthB4;
    // Per-frame ramps: section and line delays, the squared mix and the wet level.
    KwRampedValue<float> rampA2, rampA4, rampA3, rampDelayA;
    KwRampedValue<float> rampB2, rampB4, rampB3, rampDelayB;
    KwRampedValue<float> rampMix, rampWet;

    DispersionBank dispersionA, dispersionB;
    InterpLine delayA1, delayA5, delayB1, delayB5;
    AllpassSection allpassA2, allpassA3, allpassA4;
    AllpassSection allpassB2, allpassB3, allpassB4;
    FeedbackFilter filterA, filterB;
    float junctionIn = 0.0f;
    float junctionOut = 0.0f;
    float previousOutB = 0.0f;

    float emphDb = 0.0f;
    float emphLevel = 0.0f;
    float emphA = 0.0f;
    float emphWidth = 0.0f;
    float emphGain = 0.0f;
    float piOverRateExact = 0.0f;
    float emphK = 0.0f;
    float emphA1 = 0.0f;
    float emphA2 = 0.0f;
    float emphInverseA0 = 0.0f;
    // x1, x2, y1, y2 per side.
    float emphLeft[4] = {};
    float emphRight[4] = {};

    KwTickGlide mixGlide;
    float squaredMix = 0.0f;

  private:
    void sizeDerivation();
    void loopGainDerivation();
    void sectionDerivation(KwTickGlide& length, KwTickGlide& l3, KwTickGlide& l4);
    void emphasisDenominator();
    float dispersion(DispersionBank& bank, float in, float gain, const float* delays);
    float feedback(FeedbackFilter& f, float in) const;
};
