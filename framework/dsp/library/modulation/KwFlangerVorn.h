#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>
#include <iterator>

// Stereo feedback flanger: each channel writes its input plus its fed-back tap into its own line and reads one
// interpolated tap at a base offset plus a rounded-triangle LFO at a multiple of the beat length; the right tap
// sits a width offset further back. The output crossfades from the dry input to the tap through a three-entry
// routing list chosen by the mix. Joins the effect list.
class KwFlangerVorn : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "flanger";
    // "dpth" sets the feedback and "feed" the sweep depth.
    enum class Param : int
    {
        Feedback = 0,
        SweepDepth = 1,
        Rate = 2,
        Offset = 3,
        Width = 4,
        Count = 5
    };
    // The stored defaults stay 0.5; the constructor applies kStartValues instead.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "dpth"}, {.name = "feed"}, {.name = "rate"}, {.name = "offs"}, {.name = "wide"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kStartValues[] = {0.7798f, 0.5198f, 0.5198f, 0.32f, 0.4899f};
    static constexpr std::uint64_t kAllocatedFrames = 88200;
    static constexpr float kLengthAt44100 = 44100.0f;

    struct Channel
    {
        KwRampedValue<float> delay;
        float tap = 0.0f;
        std::int32_t writePosition = 0;
        float length = 0.0f;
        AlignedFloatBuffer line;
        float output = 0.0f;
    };

    KwFlangerVorn(std::uint32_t typeId, KwSystemInfo* info);
    ~KwFlangerVorn() override;

    // audio thread (inside a tick): the beat length from the context, then "rate" re-applied
    void tempoChanged() override;
    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // UI thread: nothing to show for any index, an empty text
    void getParameterDisplay(int index, float value, char* text) override;
    // audio thread: chooses the routing pair and the crossfade
    void setMix(float m) override;

    float baseOffsetFrames() const { return baseOffset; }
    float sweepDepthFrames() const { return sweepDepth; }
    float lfoRateHz() const { return lfoRate; }
    float beatLengthFactor() const { return beatFactor; }
    float feedbackTarget() const { return feedback.target; }
    float rightOffsetFrames() const { return rightOffset; }
    const Channel& leftChannel() const { return left; }
    const Channel& rightChannel() const { return right; }

  private:
    float runChannel(Channel& c, float in, float fb, bool feedbackFirst);
    void resizeChannel(Channel& c, float length);

    float feed = 0.0f, dpth = 0.0f, rate = 0.0f, offs = 0.0f, wide = 0.0f, mixValue = 1.0f;
    float samplesPer4Ms = 0.0f;
    float baseOffset = 0.0f;
    float multiplier = 0.25f;
    float beatFactor = 0.0f;
    float lfoRate = 0.0f;
    float sweepDepth = 0.0f;
    float lfoValue = 0.0f;
    float phase = 0.0f;
    KwRampedValue<float> feedback;
    float samplesPerMs = 0.0f;
    float rightOffset = 0.0f;
    // Routing: entries 0, 1, 2 are the input, the tap, the tap; the pair and the crossfade come from setMix.
    std::int32_t route0 = 0, route1 = 1;
    float crossfade = 0.0f;
    Channel left;
    Channel right;
    float lastLeft = 0.0f, lastRight = 0.0f;
};
