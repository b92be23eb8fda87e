#pragma once

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/modulation/KwFourTapChorusCore.h"

#include <cstdint>
#include <iterator>

// Four-tap chorus, mono in, stereo out: one line fed from the left input, taps 0 + 2 and 1 + 3 crossfaded by the
// mix and spread by a width matrix around their mono sum. Joins the effect list.
class KwChorusX : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwChorusX";
    enum class Param : int
    {
        Rate = 0,
        Depth = 1,
        Width = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "F", .defaultValue = 1.0f, .display = writeFixedDisplay},
        {.name = "depth", .defaultValue = 1.0f, .display = writeFixedDisplay},
        {.name = "ster", .defaultValue = 1.0f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kInputGain = 0.57735026f;
    static constexpr float kInputGainDb = -4.7712126f;

    KwChorusX(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwChorusX() override;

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

    const KwFourTapChorusCore& chorusCore() const { return core; }
    float mixCurrent() const { return mixRamp.current; }
    std::int32_t lineLength() const { return length; }

  private:
    KwFourTapChorusCore core;
    AlignedFloatBuffer line;
    std::int32_t writePosition = 0;
    std::int32_t length = 0;
    float tiltState = 0.0f;
    float rate = 0.0f, depth = 0.0f, width = 0.0f;
    float mixTarget = 1.0f;
    KwRampedValue<float> mixRamp;
    KwRampedValue<float> widthRamp;
    float samplesPerMs = 0.0f;
    float inputGain = kInputGain;
    float lastLeft = 0.0f, lastRight = 0.0f;
};
