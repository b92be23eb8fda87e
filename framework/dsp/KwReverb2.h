#pragma once

#include <cstdint>
#include <iterator>

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwDelayLine.h"
#include "framework/core/KwPercentText.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwStateVariableFilter.h"

// Reverb lane effect: eight damped feedback combs and four series all-passes per channel (stereo spread of 23
// samples), a state-variable high-pass per channel, smoothed wet, width and dry levels. Line lengths are fixed in
// samples; the effect follows neither tempo nor the effect list.
class KwReverb2 : public KwEffect
{
  public:
    enum class Param : int
    {
        Size = 0,
        Strength = 1,
        Damp = 2,
        Width = 3,
        Cutoff = 4,
        Dry = 5,
        Count = 6
    };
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
        {.name = "Dry",
         .defaultValue = 1.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = kwPercentFixedDisplay<kDisplayTextSize>},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;
    static constexpr int kStereoSpread = 23;
    static const int32_t combLengths[kCombs];
    static const int32_t allpassLengths[kAllpasses];

    KwReverb2(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables = nullptr);
    ~KwReverb2() override;

    // not called by the plug-in: one frame through the network, the input frame kept
    void processSample(float* left, float* right) override;
    // audio
    void process(float* left, float* right, int frames) override;
    // the engine's owner; an unknown index is reported without a modal box
    void setParameter(int index, float value) override;
    // set-up thread
    void clear() override;
    // audio, once per control tick (also from setParameter)
    void update() override;
    int auxFlag() override { return 1; }
    // audio
    void setMix(float m) override { wetGain = m; }
    // UI thread: an index outside the table leaves the text as it is.
    void getParameterDisplay(int index, float value, char* text) override
    {
        if (validIndex(index))
            KwEffect::getParameterDisplay(index, value, text);
    }

    using Line = KwDelayLine;

    float inputGain = 0.015f;
    float combFeedback = 0.84f;
    float strength = 1.0f / 3.0f;
    float wet1 = 0.0f;
    float wet2 = 0.0f;
    float unused = 0.0f;
    float widthTarget = 1.0f;
    float damp = 0.0f;
    float damp2 = 0.0f;
    float wetCurrent = 0.0f;
    float wetStep = 0.0f;
    float widthCurrent = 0.0f;
    float widthStep = 0.0f;
    float dryCurrent = 1.0f;
    float dryStep = 0.0f;
    Line combLeft[kCombs];
    float combStoreLeft[kCombs] = {};
    Line combRight[kCombs];
    float combStoreRight[kCombs] = {};
    Line allpassLeft[kAllpasses];
    Line allpassRight[kAllpasses];
    KwStateVariableFilter* highPassLeft = nullptr;
    KwStateVariableFilter* highPassRight = nullptr;
    int32_t silent = 0;

  private:
    bool usable() const;
    void clearNetwork();
    template <bool FlushDenormals> void frame(float input, float& outL, float& outR, float w1, float w2);
};
