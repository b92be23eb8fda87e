#pragma once

#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>
#include <iterator>

// Mid/side flanger: the mid (L + R) and side (L - R) signals each run through a comb with negative feedback whose
// base delay is one period of a note from 48 to 108; a triangle LFO lengthens the mid delay while it shortens the
// side delay. Controls glide over 8 ms of ticks and then ramp per frame; the mix glides over 8 ms and its square
// over 22 ms. The wet signal is the decoded, inverted pair.
class KwStereoFlanger : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Macro";
    enum class Param : int
    {
        Rate = 0,
        Amount = 1,
        Pitch = 2,
        Q = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "rate", .defaultValue = 0.1296f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "amt", .defaultValue = 0.6297f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "pitch", .defaultValue = 0.16f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "q", .defaultValue = 0.4799f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kGlideMs = 8.0f;
    static constexpr float kMixSquareGlideMs = 22.0f;
    static constexpr float kFeedbackScale = 0.99999934f;
    static constexpr float kFeedbackExponent = -4.1447058f;
    static constexpr float kPeriodAtConstruction = 5.2675099f;

    struct Comb
    {
        float previousTap = 0.0f;
        std::int32_t writePosition = 0;
        std::int32_t length = 0;
        AlignedFloatBuffer line;
    };

    KwStereoFlanger(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwStereoFlanger() override;

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: the mix through its two glides
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    float feedbackTarget() const { return feedbackGoal; }
    float feedbackGain() const { return feedback.current; }
    float periodTarget() const { return periodGoal; }
    float period() const { return periodRamp.current; }
    float depthTarget() const { return depthGoal; }
    float lfoRateHz() const { return lfoRate; }
    float lfoIncrement() const { return lfoStep; }
    float noteNumber() const { return note; }
    float mixSquare() const { return mixSquareRamp.current; }
    std::int32_t lineLength() const { return mid.length; }

  private:
    void pitchComputation(float g);
    void feedbackComputation();
    void startMixSquare();
    float glideTicks(float ms) const { return kwGlideTicks(ms, systemInfo->ticksPerMs); }

    float rate = 0.1296f, amount = 0.6297f, pitch = 0.16f, q = 0.4799f, mixValue = 0.5597f;
    KwTickGlide amountGlide, rateGlide, mixGlide, pitchGlide;
    float denominator = 0.0f;
    float amountSquared = 0.0f;
    float lfoRate = 0.0f;
    float mixSquared = 0.0f;
    KwTickGlide mixSquareGlide;
    float note = 0.0f, frequency = 0.0f, inverseFrequency = 0.0f, inverseDenominator = 0.0f;
    float feedbackGoal = 0.0f;
    KwRampedValue<float> feedback;
    KwRampedValue<float> depthRamp;
    KwRampedValue<float> periodRamp;
    KwRampedValue<float> mixSquareRamp;
    float periodGoal = 0.0f;
    float inverseRate = 0.0f;
    float lfoStep = 0.0f;
    float lfoPhase = 0.0f;
    float depthGoal = 0.0f;
    Comb mid;
    Comb side;
    float lastLeft = 0.0f, lastRight = 0.0f;
};
