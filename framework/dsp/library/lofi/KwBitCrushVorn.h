#pragma once

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Bit crusher: a phase accumulator (0 <= phase < 32) takes a new sample whenever its integer part changes, and the
// taken sample is quantised by truncation toward zero to a step of 1e-6 .. 0.125. The result is crossfaded
// linearly with the input by the mix. Joins the effect list so that sample-rate changes reach prepare.
class KwBitCrushVorn : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "bitchcrush_c";
    enum class Param : int
    {
        Bit = 0,
        SampleRate = 1,
        Count = 2
    };
    // The stored defaults stay 0.5; the constructor applies kStartValues instead.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "bit", .display = writeFixedDisplay},
        {.name = "srate", .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kStartValues[] = {0.0f, 0.22f};

    KwBitCrushVorn(std::uint32_t typeId, KwSystemInfo* info);
    ~KwBitCrushVorn() override;

    // host thread: the rate ratio only; the increment keeps the old ratio until "srate" is set
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread: the crossfade amount
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    double quantisationStep() const { return step; }
    float phaseIncrement() const { return increment; }
    float rateRatio() const { return ratio; }

  private:
    float mixAmount = 1.0f;
    double step = 1e-6;
    float ratio = 1.0f;
    float increment = 0.0f;
    float phase = 0.0f;
    float lastInteger = 0.0f;
    float held[2] = {};
    double inverseStep = 1e6;
};
