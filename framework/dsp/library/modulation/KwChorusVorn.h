#pragma once

#include "framework/core/KwDelayLine.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>
#include <iterator>

// Stereo chorus with feedback: each channel is high-passed at 100 Hz, mixed with its own clamped wet output and
// written into two lines read at a modulated delay and 128 x depth frames further back. One rounded-triangle LFO
// at a multiple of the beat length sweeps the left delay up and the right one down (plus a width offset); the
// delays follow through a 240 ms glide and a per-frame ramp. The tick work runs inside process on its own
// counter. Joins the effect list.
class KwChorusVorn : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "chorus";
    enum class Param : int
    {
        Rate = 0,
        Depth = 1,
        Feedback = 2,
        Width = 3,
        Count = 4
    };
    // The stored defaults stay 0.5; the constructor applies kStartValues instead.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "rat", .display = writeFixedDisplay},
        {.name = "dpth", .display = writeFixedDisplay},
        {.name = "feed", .display = writeFixedDisplay},
        {.name = "wide", .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kStartValues[] = {0.0f, 1.0f, 0.16f, 1.0f};
    static constexpr float kGlideMs = 240.0f;
    static constexpr float kCornerHz = 100.0f;
    static constexpr float kWetLimit = 3.0f;
    // The rounded triangle (LFO table 3) peaks at 0.9194; the line is sized with this bound.
    static constexpr float kLfoPeak = 0.92f;

    using Line = KwDelayLine;

    struct Channel
    {
        float targetMs = 0.0f;
        float targetFrames = 0.0f;
        KwTickGlide glide;
        KwRampedValue<float> delay;
        float previousInput = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
        float lineInput = 0.0f;
        float tapNear = 0.0f;
        Line near;
        float tapFar = 0.0f;
        Line far;
        float wet = 0.0f;
    };

    KwChorusVorn(std::uint32_t typeId, KwSystemInfo* info);
    ~KwChorusVorn() override;

    // audio thread (inside a tick): re-applies "rat" with the beat length of the last prepare
    void tempoChanged() override;
    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread: mix target = m^2
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    // Frames of the deepest read at the current rate (the far tap of the right channel at full depth and width).
    float deepestReadFrames() const;
    std::int32_t lineLength() const { return left.near.length; }
    float lfoRateHz() const { return lfoRate; }
    float beatLengthFactor() const { return beatFactor; }
    float feedbackGain() const { return feedback; }
    float tapOffsetFrames() const { return tapOffset; }
    float rightOffsetFrames() const { return widthFrames; }
    float mixTargetValue() const { return mixRamp.target; }
    const Channel& leftChannel() const { return left; }
    const Channel& rightChannel() const { return right; }
    float highPassInput() const { return inputCoefficient; }
    float highPassFeedback() const { return feedbackCoefficient; }

  private:
    void tickWork();
    void runChannel(Channel& c, float x, float delayFrames);
    std::int32_t wantedLength() const;

    std::int32_t tickCounter = 0;
    float rat = 0.0f, dpth = 0.0f, feed = 0.0f, wide = 0.0f;
    KwRampedValue<float> mixRamp;
    float k = 1.0f;
    float multiplier = 0.25f;
    float msPerBeat = 0.0f;
    float beatFactor = 0.0f;
    float lfoRate = 0.0f;
    float lfo = 0.0f;
    float phase = 0.0f;
    float samplesPerMs = 0.0f;
    float feedback = 0.0f;
    float inputCoefficient = 0.0f, feedbackCoefficient = 0.0f;
    float tapOffset = 0.0f;
    float widthMs = 0.0f, widthFrames = 0.0f;
    Channel left;
    Channel right;
    float lastLeft = 0.0f, lastRight = 0.0f;
};
