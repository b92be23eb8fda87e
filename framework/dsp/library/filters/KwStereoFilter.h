#pragma once

#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/filters/KwOversampledSvf.h"

#include <cstdint>
#include <iterator>

// Stereo oversampled state-variable filter: one cutoff control spread into a lower left and a higher right
// cutoff by "stereo"; lowpass, bandpass or highpass by option 0; equal-power crossfade with the dry input
// through two cascaded 22 ms glides and a per-sample ramp. Coefficients change only when a parameter is set.
class KwStereoFilter : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwStereoFilter";
    enum class Param : int
    {
        Cutoff = 0,
        Res = 1,
        Stereo = 2,
        FilterType = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "cutoff", .defaultValue = 0.5399f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "res", .defaultValue = 0.81f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "stereo", .defaultValue = 0.58f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "AFiltertype", .defaultValue = 0.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr const char* kFilterTypeNames[] = {"Lowpass", "Bandpass", "Highpass"};
    static constexpr KwOptionInfo kOptions[] = {{.which = 0, .valueNames = kFilterTypeNames}};

    KwStereoFilter(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread: the coefficients keep their old rate until cutoff, stereo or res is set again
    void prepare() override {}
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: which 0 chooses the output (0 lowpass, 1 bandpass, 2 highpass)
    void setOption(int which, int value) override;
    // UI thread
    void getOptionValueNames(int which, KwStringList& names) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread: starts the first mix glide
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    float share() const { return s; }
    float leftNote() const { return 200.0f * leftValue + 26.0f; }
    float rightNote() const { return 200.0f * rightValue + 26.0f; }
    const KwOversampledSvf::Coefficients& leftCoefficients() const { return coeffsL; }
    const KwOversampledSvf::Coefficients& rightCoefficients() const { return coeffsR; }
    const KwOversampledSvf::Resonance& resonanceShape() const { return res; }
    float crossfadePosition() const { return position; }
    int selectedOutput() const { return selected; }

  private:
    void distribute();

    float cutoff = 0.0f;
    float stereo = 0.0f;
    float s = 0.5f;
    float leftValue = 0.0f;
    float rightValue = 0.0f;
    int selected = KwOversampledSvf::lowpass;
    KwOversampledSvf::Resonance res{};
    KwOversampledSvf::Coefficients coeffsL{};
    KwOversampledSvf::Coefficients coeffsR{};
    KwOversampledSvf::Channel channelL{};
    KwOversampledSvf::Channel channelR{};
    KwTickGlide firstGlide{0.000321f, 0.0f, 0.000123f, 0.0f};
    KwTickGlide secondGlide{0.000321f, 0.0f, 0.000123f, 0.0f};
    float position = 0.0f;
    float increment = 0.0f;
};
