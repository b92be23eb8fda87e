#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwDelayLine.h"
#include "framework/core/KwPercentText.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwStateVariableFilter.h"

#include <cstdint>
#include <iterator>

// Classic stereo comb and all-pass reverb: left + right, scaled by 0.015, feed two banks of eight damped feedback
// combs (one bank per output side, the right one 23 samples longer), each bank's sum passes four all-passes in
// series, a width control cross-mixes the two results and a state-variable high-pass per side ("Cutoff") takes
// the low end out of the wet signal. Line lengths are fixed sample counts at every rate: there is no prepare.
//
// Three entries: process (dry and wet gains of setMix, and a flush of the lines while fully dry),
// processAlternate (fully wet) and processSample (adds the wet signal onto the frame).
class KwReverb : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Reverb";
    enum class Param : int
    {
        Size = 0,
        Strength = 1,
        Damp = 2,
        Width = 3,
        Cutoff = 4,
        Count = 5
    };
    // "%3.2f %%" of value x 100.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Strength", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Damp", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Width",
         .defaultValue = 1.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Cutoff",
         .defaultValue = 0.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = kwPercentFixedDisplay<kDisplayTextSize>},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;
    static const std::int32_t combLengthsL[kCombs];
    static const std::int32_t combLengthsR[kCombs];
    static const std::int32_t allpassLengthsL[kAllpasses];
    static const std::int32_t allpassLengthsR[kAllpasses];
    // The flush counts down from the longest left comb.
    static constexpr std::int32_t kFlushFrames = 1617;

    KwReverb(std::uint32_t typeId, KwSystemInfo* info);
    ~KwReverb() override;

    // audio thread
    void processSample(float* left, float* right) override;
    void process(float* left, float* right, int frames) override;
    void processAlternate(float* left, float* right, int frames) override;
    // audio thread; an unknown index is reported to the UI side, never in a box here
    void setParameter(int index, float value) override;
    // audio thread, once per control tick (and from setParameter)
    void update() override;
    // audio thread: a linear cross-fade, mix field m^3
    void setMix(float m) override;
    // set-up thread: filters, lines, positions and memories back to 0 (the Cutoff coefficient too)
    void clear() override;
    int auxFlag() override { return 1; }

    // Zeroes the lines, positions and comb memories; the filters are left as they are.
    void clearDelayLines();

    using Line = KwDelayLine;

    float inputGain = 0.015f;
    float roomFeedback = 0.84f;
    float wetLevel = 1.0f / 3.0f;
    float wetDirect = 0.0f;
    float wetCross = 0.0f;
    float width = 1.0f;
    float damping = 0.0f;
    float dampingComplement = 1.0f;
    Line combL[kCombs];
    float combMemoryL[kCombs] = {};
    Line combR[kCombs];
    float combMemoryR[kCombs] = {};
    Line allpassL[kAllpasses];
    Line allpassR[kAllpasses];
    KwStateVariableFilter wetFilterL;
    KwStateVariableFilter wetFilterR;
    // 0 idle, above 0 flushing (frames left), -1 finished.
    std::int32_t flushCountdown = 0;

  private:
    void flush(int frames);
};
