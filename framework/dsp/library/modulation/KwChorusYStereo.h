#pragma once

#include "framework/core/KwAligned.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/modulation/KwFourTapChorusCore.h"

#include <cstdint>
#include <iterator>

// Four-tap chorus with one core per channel: the left core's sums and the right core's mix-crossfaded sums meet
// in a width matrix, and the result is crossfaded against the dry input by the mix once more.
class KwChorusYStereo : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Macro";
    enum class Param : int
    {
        Rate = 0,
        Depth = 1,
        Width = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "F", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "depth", .defaultValue = 0.47f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "ster", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kInputGain = 0.5773503f;
    static constexpr float kMixAtConstruction = 0.5198f;

    KwChorusYStereo(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwChorusYStereo() override;

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: stores the mix target only
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    const KwFourTapChorusCore& leftCore() const { return cores[0]; }
    const KwFourTapChorusCore& rightCore() const { return cores[1]; }
    std::int32_t lineLength() const { return length; }
    float mixCurrent() const { return mixRamps[1].current; }

  private:
    KwFourTapChorusCore cores[2];
    AlignedFloatBuffer lines[2];
    float tilts[2] = {};
    std::int32_t writePosition = 0;
    std::int32_t length = 0;
    float rate = 0.0f, depth = 0.0f, width = 0.0f;
    float mixTarget = kMixAtConstruction;
    KwRampedValue<float> mixRamps[2];
    KwRampedValue<float> widthRamp;
    float samplesPerMs = 0.0f;
    float inputGain = kInputGain;
};
