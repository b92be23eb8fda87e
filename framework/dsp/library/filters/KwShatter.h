#pragma once

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Shatter filter: each channel, amplitude-modulated by a fast rounded-triangle LFO, runs through a two-pole
// state-variable low-pass whose cutoff and damping follow the signal's own envelope (a peak detector on the
// summed input, smoothed and held again, scaled by the LFO) through the envelope grids; the damping also drops
// as the energy in the filter rises. Equal-power mix; silent until setMix.
class KwShatter : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "shatter";
    enum class Param : int
    {
        F = 0,
        Filt = 1,
        Count = 2
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "F", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "filt", .defaultValue = 0.55f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwShatter(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread: dry sin((1 - m) pi/2), wet sin(m pi/2), at once
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    // The grids' values at a column position c (0..4.9) and a row position y (0..5), extrapolating past the next
    // point when a fraction exceeds 1; entry positions held to the grid.
    static float gridLookup(const float* values, float c, float y);

    float lfoFrequency() const { return frequency; }
    float noteSpan() const { return span; }
    float noteBase() const { return base; }
    float controlFrequency() const { return controlG; }
    float controlDamping() const { return controlD; }
    float gainDry() const { return dry; }
    float gainWet() const { return wet; }

    struct Channel
    {
        float previousInput = 0.0f;
        float band = 0.0f;
        float energy = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
    };

  private:
    float frequency = 0.0f;
    float span = 0.0f;
    float base = 0.0f;
    float phase = 0.0f;
    float peak1 = 0.0f, decrement1 = 0.0f, decay1 = 0.0f;
    float columnScale = 0.0f;
    float controlG = 0.0f, controlD = 0.0f;
    float controlPrevious = 0.0f, controlBand = 0.0f, controlLow = 0.0f, controlHigh = 0.0f;
    float peak2 = 0.0f, decrement2 = 0.0f, decay2 = 0.0f;
    float energyCoefficient = 0.0f, energySmoothing = 0.0f;
    Channel channels[2]{};
    float dry = 0.0f;
    float wet = 0.0f;
};
