#pragma once

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Stereo flanger on two 256-frame feedback combs: each line takes its input plus its own sample an integer,
// LFO-modulated distance back; the output is the line's far end (the average of the frames 255 and 256 back)
// mixed with the dry input by the base mix law (wet halved). A parabolic sine LFO is stepped every 16 frames,
// free (0 to 16 Hz) or on the tempo-sync rows.
class KwFlanger : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Flanger";
    enum class Param : int
    {
        Rate = 0,
        Feedback = 1,
        Depth = 2,
        Offset = 3,
        Width = 4,
        Count = 5
    };
    // 0..100 without a unit.
    static void showNumber(float value, char* text);
    // The stored defaults stay 0.5; the constructor applies kStartValues instead.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Rate", .display = showNumber},  {.name = "Feedback", .display = showNumber},
        {.name = "Depth", .display = showNumber}, {.name = "Offset", .display = showNumber},
        {.name = "Width", .display = showNumber},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr const char* kRateModeNames[] = {"free", "synced"};
    static constexpr KwOptionInfo kOptions[] = {{.which = 0, .valueNames = kRateModeNames, .label = "rate"}};
    static constexpr float kStartValues[] = {0.2f, 0.7f, 0.7f, 0.7f, 0.5f};
    static constexpr int kLineLength = 256;
    static constexpr std::int32_t kMask = kLineLength - 1;
    static constexpr std::int32_t kLfoStepFrames = 16;

    KwFlanger(std::uint32_t typeId, KwSystemInfo* info);
    ~KwFlanger() override;

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void processAlternate(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: which 0 is the sync flag
    void setOption(int which, int value) override;
    int getOption(int which) override { return which == 0 ? syncFlag : 0; }
    void clear() override;
    int activate() override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    std::int32_t leftDelay() const { return delayLeft; }
    std::int32_t rightDelay() const { return delayRight; }
    std::int32_t offsetFrames() const { return offset; }
    float lfoIncrement() const { return incrementLeft; }
    float leftPhase() const { return phaseLeft; }
    float rightPhase() const { return phaseRight; }
    float feedbackGain() const { return feedback; }

  private:
    template <bool withDry> void run(float* left, float* right, int frames);
    void stepLfo();

    float phaseLeft = 0.0f, phaseRight = 0.0f;
    float incrementLeft = 0.0f, incrementRight = 0.0f;
    float farLeft = 0.0f, farRight = 0.0f;
    float lineLeft[kLineLength] = {};
    float lineRight[kLineLength] = {};
    std::int32_t delayLeft = 0, delayRight = 0;
    std::int32_t countdown = kLfoStepFrames;
    float depth = 0.0f;
    float feedback = 0.0f;
    std::int32_t writePosition = 0;
    std::int32_t offset = 8;
    std::int32_t syncFlag = 0;
    float freeRateFactor = 0.0f;
};
