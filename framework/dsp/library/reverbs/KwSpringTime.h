#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Mono spring model: three allpass diffusers, a plain delay, 128 four-frame allpass stages for the chirp, a
// one-pole low cut and high cut, and a one-pole low-pass closing the loop. Every loop length follows "Len"
// rounded down to primes of samples; the loop gain follows "decay" as a 60 dB fall in seconds. Reads the left
// channel, writes dry plus wet to the left and silence to the right. No smoothing: values act at the next frame.
class KwSpringTime : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "springtime";
    enum class Param : int
    {
        Decay = 0,
        Len = 1,
        LoCut = 2,
        HiCut = 3,
        Count = 4,
        // Not a named parameter: setParameter(4, m) is setMix(m).
        Mix = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "decay", .defaultValue = 0.8499f},
        {.name = "Len", .defaultValue = 0.0f},
        {.name = "LoCut", .defaultValue = 0.8999f},
        {.name = "HiCut", .defaultValue = 0.9099f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kStages = 128;

    KwSpringTime(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwSpringTime() override;

    // host thread: rate constants and grow-only one-second lines; delays and coefficients wait for their parameter
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    void setMix(float m) override;
    int auxFlag() override { return 1; }
    // UI thread: "todo" for every parameter
    void getParameterDisplay(int index, float value, char* text) override;

    // One allpass diffuser: out = -g in + the read of two frames before; the line takes in + g out.
    struct AllpassLine
    {
        AlignedFloatBuffer line;
        std::int32_t writeIndex = 0;
        std::int32_t length = 0;
        float out = 0.0f;
        float read = 0.0f;
        float older = 0.0f;
        float newer = 0.0f;
    };

    float decayValue = 0.8499f;
    float lenValue = 0.0f;
    float loCutValue = 0.8999f;
    float hiCutValue = 0.9099f;
    float mixValue = 0.2599f;
    float decayDb = 0.0f;
    float decayTime = 0.0f;
    float lenDb = 0.0f;
    float lenTime = 0.0f;
    float hiCutNote = 0.0f;
    float hiCutFrequency = 0.0f;
    float loCutNote = 0.0f;
    float loCutFrequency = 0.0f;
    float lenSamples = 0.0f;
    std::int32_t lastPrimeIndex = 0;
    float loopPrime = 0.0f;
    float inverseSampleRate = 0.0f;
    float loopTime = 0.0f;
    float loopLogGain = 0.0f;
    float inverseDecayTime = 0.0f;
    float decayExponent = 0.0f;
    float decayGain = 0.0f;
    float allpassGain = 0.0f;
    float scaledLength1 = 0.0f;
    float scaledLength2 = 0.0f;
    float scaledLength3 = 0.0f;
    std::int32_t primeIndexC = 0;
    float delayC = 0.0f;
    std::int32_t primeIndexB = 0;
    float delayB = 0.0f;
    float delayD = 0.0f;
    float readD = 0.0f;
    std::int32_t writeIndexD = 0;
    std::int32_t lengthD = 0;
    AllpassLine lineA, lineB, lineC;
    AlignedFloatBuffer lineD;
    float dispersionCoefficient = 0.0f;
    float twoPiOverSampleRate = 0.0f;
    float loCutCoefficient = 0.0f;
    float hiCutCoefficient = 0.0f;
    float lowCutState = 0.0f;
    float highPassed = 0.0f;
    float highCutState = 0.0f;
    float feedbackState = 0.0f;
    float dryGain = 0.0f;
    float wetGain = 0.0f;
    float lastOutput = 0.0f;
    float dispersionState[4][kStages] = {};
    std::int32_t dispersionRow = 0;

    // The prime rule with the index it looked up (clamped to the tables).
    static float primeOf(float x, std::int32_t& index);

  private:
    void applyLength();
    void applyDecayGain();
    float cutCoefficient(float frequency) const;
    float allpass(AllpassLine& a, float in, float d);
};
