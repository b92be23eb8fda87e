#pragma once

#include "framework/core/KwAligned.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/modulation/KwFourTapChorusCore.h"

#include <cstdint>
#include <iterator>

// Four-tap chorus, stereo in: the left input feeds lines 0 and 1 (the first LFO's pair of taps, heard on the
// left), the right input lines 2 and 3 (the second LFO's pair, heard on the right). Tap targets and positions
// are held at 0 or more.
class KwChorusXStereo : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "KwChorusXStereo";
    enum class Param : int
    {
        Rate = 0,
        Depth = 1,
        Count = 2
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "F", .defaultValue = 1.0f, .display = writeFixedDisplay},
        {.name = "depth", .defaultValue = 1.0f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kInputGain = 0.57735026f;

    KwChorusXStereo(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwChorusXStereo() override;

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
    AlignedFloatBuffer lines[4];
    std::int32_t writePosition = 0;
    std::int32_t length = 0;
    float tiltLeft = 0.0f, tiltRight = 0.0f;
    float rate = 0.0f, depth = 0.0f;
    float mixTarget = 1.0f;
    KwRampedValue<float> mixRamp;
    float samplesPerMs = 0.0f;
    float inputGain = kInputGain;
};
