#pragma once

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Morphing state-variable filter in double precision: "Filter type" morphs low-pass, band-pass, high-pass;
// "Cutoff" on a quadratic or (scale option 2) note scale; "Resonance" sets the damping. Left and right have
// their own states and share the coefficients. The constructor applies no parameter: until they are set the
// filtered path is silent and process passes dry gain x input. Suspend zeroes the states and the type weights.
class Kw3StateFilter : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "SVF Filter";
    enum class Param : int
    {
        Cutoff = 0,
        Resonance = 1,
        FilterType = 2,
        Count = 3
    };
    // 0..100 without a unit.
    static void showNumber(float value, char* text);
    // "LOW", "BAND" or "HIGH"; nothing past them.
    static void showType(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Cutoff", .display = showNumber},
        {.name = "Resonance", .display = showNumber},
        {.name = "Filter type", .display = showType},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    // Any value but 2 is the quadratic scale.
    static constexpr const char* kScaleNames[] = {"quadratic", "quadratic", "note"};
    static constexpr KwOptionInfo kOptions[] = {{.which = 0, .valueNames = kScaleNames, .label = "cutoff scale"}};
    static constexpr int kNoteScale = 2;

    Kw3StateFilter(std::uint32_t typeId, KwSystemInfo* info);
    ~Kw3StateFilter() override;

    // audio thread: filtered x wet gain + dry gain x input
    void process(float* left, float* right, int frames) override;
    // audio thread: the filtered signal alone
    void processAlternate(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: which 0 stores the scale option
    void setOption(int which, int value) override;
    // set-up thread: zeroes states, coefficients, weights and the scale option
    void clear() override;

    double frequencyCoefficient() const { return f; }
    double damping() const { return q; }
    double highWeight() const { return wHigh; }
    double lowWeight() const { return wLow; }
    double bandWeight() const { return wBand; }
    std::int32_t scaleOption() const { return scale; }

  private:
    template <bool Mixed> void run(float* left, float* right, int frames);

    double lowL = 0.0, highL = 0.0, bandL = 0.0;
    double lowR = 0.0, highR = 0.0, bandR = 0.0;
    double f = 0.0;
    double q = 0.0;
    double spare = 0.0;
    double wHigh = 0.0, wLow = 0.0, wBand = 0.0;
    std::int32_t scale = 0;
};
