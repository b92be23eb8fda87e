#pragma once

#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/filters/KwOversampledSvf.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"

#include <cstdint>
#include <iterator>

// Envelope-following oversampled state-variable filter: a peak follower on the summed input, smoothed by a
// prewarped one-pole, adds to the base cutoff of both channels; lowpass, bandpass or highpass by option 0;
// equal-power crossfade with the dry input (22 ms glide, then a per-sample ramp).
class KwFollowFilter : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "KwFollowFilter";
    enum class Param : int
    {
        Cutoff = 0,
        Res = 1,
        Amt = 2,
        Rate = 3,
        FilterType = 4,
        Count = 5
    };
    // "amt" as 0..400 %.
    static void showAmount(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "cutoff", .defaultValue = 0.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "res", .defaultValue = 0.81f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "amt", .defaultValue = 0.17f, .maximum = 400.0f, .unit = "%", .display = showAmount},
        {.name = "rate", .defaultValue = 0.06f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "AFiltertype", .defaultValue = 0.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr const char* kFilterTypeNames[] = {"Lowpass", "Bandpass", "Highpass"};
    static constexpr KwOptionInfo kOptions[] = {{.which = 0, .valueNames = kFilterTypeNames}};

    KwFollowFilter(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: which 0 chooses the output (0 lowpass, 1 bandpass, 2 highpass)
    void setOption(int which, int value) override;
    // UI thread
    void getOptionValueNames(int which, KwStringList& names) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread: starts the 22 ms mix glide
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    const KwOversampledSvf::Resonance& resonanceShape() const { return res; }
    const KwOversampledSvf::Coefficients& filterCoefficients() const { return coeffs; }
    float releaseFactor() const { return follower.releaseFactor; }
    float smootherA() const { return smoothA; }
    float smootherB() const { return smoothB; }
    float smoothedEnvelope() const { return smoothed; }
    float amountPosition() const { return position[0]; }
    float crossfadePosition() const { return position[1]; }
    int selectedOutput() const { return selected; }
    float storedType() const { return typeValue; }

  private:
    float cutoff = 0.0f;
    float amountTarget = 0.0f;
    float typeValue = 0.0f;
    std::int32_t typeIndex = 0;
    int selected = KwOversampledSvf::lowpass;
    alignas(16) float increment[4] = {};
    alignas(16) float position[4] = {};
    KwPeakFollower follower{};
    float lowerBound = 0.0f;
    float upperBound = 0.0f;
    float smoothA = 0.0f;
    float smoothB = 0.0f;
    float previousPeak = 0.0f;
    float smoothed = 0.0f;
    KwOversampledSvf::Resonance res{};
    KwOversampledSvf::Coefficients coeffs{};
    KwOversampledSvf::Channel channelL{};
    KwOversampledSvf::Channel channelR{};
    KwTickGlide mixGlide{0.000321f, 0.0f, 0.000123f, 0.0f};
};
