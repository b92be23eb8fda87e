#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwAligned.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/delays/KwTimeModes.h"
#include "framework/dsp/library/shared/KwCrossfadeMixer.h"
#include "framework/dsp/library/shared/KwDirectFilter.h"

#include <cstdint>
#include <iterator>

// Stereo delay read back through a two-head pitch shifter: two heads 1024 samples apart sweep a 2048-sample
// grain at 1 + a times the normal speed (a playback ratio from 0.5 to 2), crossfaded by a triangle window. Each
// channel has its own time and time mode; the pitch-shifted output is limited, faded around delay-time changes
// and fed back, so repeats climb or fall in pitch. A filter mode puts a low-pass, comb or high-pass direct
// filter in front of the lines, its cutoff following the pitch control or its inverse. A ramped mix stage
// blends dry and wet.
//
// Lines are reserved for four beats at the slowest tempo when built and prepared, so tempoChanged on the audio
// thread never allocates. Blocks longer than the construction-time control tick are processed in pieces.
class KwPitchDelayWhirlcast : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "PitchDelay";
    enum class Param : int
    {
        DelayLeft = 0,
        DelayRight = 1,
        Feedback = 2,
        Pitch = 3,
        Count = 4
    };
    // "%3.2f" of value x 100.
    static void displayFeedback(float value, char* text);
    // "%3.2f" of value x 200 - 100.
    static void displayPitch(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Delay Left"},
        {.name = "Delay Right"},
        {.name = "Feedback", .display = displayFeedback},
        {.name = "Pitch", .display = displayPitch},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    // The values the constructor stores without applying them; getDefaultValue keeps the table's 0.5.
    static constexpr float kStartValues[] = {0.75f, 0.75f, 0.5f, 0.75f};
    static_assert(std::size(kStartValues) == std::size(kParameters));
    enum Option : int
    {
        kOptionLeftTimeMode = 0,
        kOptionRightTimeMode = 1,
        kOptionFilterMode = 3,
    };
    static constexpr int kFilterModeCount = 19;
    static const char* const kFilterModeNames[kFilterModeCount];
    static constexpr KwOptionInfo kOptions[] = {
        {.which = kOptionLeftTimeMode, .valueNames = kTimeModeNames},
        {.which = kOptionRightTimeMode, .valueNames = kTimeModeNames},
        {.which = kOptionFilterMode, .valueNames = kFilterModeNames},
    };
    static constexpr double kGrainFrames = 2048.0;

    // Output gain, feedback: a target approached by a per-tick step added once per frame.
    struct RampedValue
    {
        double target = 0.0;
        double current = 0.0;
        double step = 0.0;
    };

    KwPitchDelayWhirlcast(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwPitchDelayWhirlcast() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread: reserves the lines, follows the sample rate (limiter, filter), then as tempoChanged
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    // set-up thread
    void setOption(int which, int value) override;
    int getOption(int which) override;
    // UI thread
    void getOptionValueNames(int which, KwStringList& names) override;
    // audio thread, once per control tick
    // Values held to 0..1 (NaN as 0): update turns them into delay lengths and gains.
    void setParameter(int index, float value) override;
    void update() override;
    // set-up thread
    int activate() override;
    // any thread: forwarded to the mix stage, which defers a value that arrives while process runs
    void setMix(float m) override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    // Frames of a time mode at position x (0..1); 0 for an unknown mode.
    static std::int32_t delaySamples(std::int32_t mode, const KwSystemInfo* info, float x);
    // Display of a delay at position x into text (kDisplayTextSize bytes).
    static void delayTimeText(std::int32_t mode, const KwSystemInfo* info, float x, char* text);
    // The filter type of a filter mode (a mode below 3 gives the low-pass).
    static std::int32_t filterTypeForMode(std::int32_t mode);
    // Pitch amount a of the Pitch value p: ((p - 0.5) 2)^3 above 0.5, 4 (p - 0.5)^3 at or below.
    static double pitchAmount(float p);

    std::uint32_t lineFrames() const { return lineLength; }
    float delay(int channel) const { return channel == 0 ? delayLeft : delayRight; }
    const RampedValue& outputGain(int channel) const { return channel == 0 ? gainLeft : gainRight; }
    const RampedValue& feedback() const { return feedbackGain; }
    double headA() const { return offsetA; }
    double headB() const { return offsetB; }
    std::int32_t writePosition() const { return writePos; }
    std::int32_t filterTypeValue() const { return filterType; }
    double limiterCoefficient() const { return attackLeft; }
    double envelope(int channel) const { return channel == 0 ? envLeft : envRight; }
    const KwDirectFilter& directFilter() const { return filter; }
    const KwCrossfadeMixer& mixStage() const { return mixer; }

  private:
    void reserveLines();
    void computeLimiter();
    void processPiece(float* left, float* right, int frames);
    float readLine(const float* line, double q) const;

    std::int32_t leftTimeMode = 0;
    std::int32_t rightTimeMode = 0;
    std::int32_t filterMode = 0;
    std::int32_t filterType = 0;
    const float* window = nullptr;
    std::int32_t spanStart = 0;
    std::int32_t spanEnd = 32;
    double spanScale = 1.0 / 32.0;
    KwCrossfadeMixer mixer;
    AlignedFloatBuffer work[2];
    std::int32_t workFrames = 0;
    AlignedFloatBuffer lineLeftBuffer;
    AlignedFloatBuffer lineRightBuffer;
    std::uint32_t lineLength = 0;
    std::int32_t writePos = 0;
    RampedValue gainLeft, gainRight, feedbackGain;
    float delayLeft = 0.0f;
    float delayRight = 0.0f;
    double envLeft = 0.0, attackLeft = 0.0, releaseLeft = 0.0;
    double envRight = 0.0, attackRight = 0.0, releaseRight = 0.0;
    KwDirectFilter filter;
    double offsetA = 1024.0;
    double offsetB = 0.0;
};
