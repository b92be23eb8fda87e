#pragma once

#include "framework/core/KwAligned.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"

#include <cstdint>
#include <iterator>

// Tempo-synced stereo delay whose time an envelope follower on the input stretches: the read position moves back
// by (1 + envelope) x the delay length, so each rise and fall of the input bends the pitch of the echoes. The
// line contents are DC-blocked and soft-saturated; taps read with 4-point Hermite interpolation from
// power-of-two lines.
class KwDynPitchDelay : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Dyn_Pitch_Delay";
    enum class Param : int
    {
        Time = 0,
        Feedback = 1,
        Amount = 2,
        Rate = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Time", .defaultValue = 0.02f},
        {.name = "Feedback", .defaultValue = 0.3698f},
        {.name = "Amount", .defaultValue = 0.6897f},
        {.name = "Rate", .defaultValue = 0.11f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwDynPitchDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwDynPitchDelay() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: own mix target
    void setMix(float m) override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    // Splits a read position into its whole part (floor, so a position below zero gives a negative index that
    // the line's mask wraps) and the fraction 0 <= t < 1. A position that is not finite reads at 0.
    struct ReadSplit
    {
        std::int64_t index = 0;
        float t = 0.0f;
    };
    static ReadSplit splitReadPosition(float position);

    std::uint32_t lineLength() const { return length; }
    std::uint32_t lineMask() const { return mask; }
    float delayTargetFrames() const { return delayTarget; }
    float currentDelay() const { return current[2]; }
    float followerHz() const { return followerFrequency; }
    float releaseMs() const { return releaseMilliseconds; }
    float envelopeValue() const { return follower.envelope; }
    float followerOutput() const { return followerOne; }

  private:
    void applyRate(float v);

    float time = 0.02f, feedback = 0.3698f, amount = 0.6897f, rate = 0.11f;
    float mixTarget = 1.0f;
    float beats = 0.0f, delayTarget = 0.0f;
    // Lanes: mix, amount, delay, spare.
    float increment[4] = {};
    float current[4] = {};
    float followerFrequency = 0.0f, releaseMilliseconds = 0.0f, amountTarget = 0.0f;
    KwPeakFollower follower;
    float upperHz = 0.0f, lowerHz = 0.0f, piOverRate = 0.0f;
    float followerA = 0.0f, followerB = 0.0f;
    float followerTwo = 0.0f, previousEnvelope = 0.0f, followerOne = 0.0f;
    float dcA = 0.0f, dcB = 0.0f;
    float leftDc[3] = {};
    float saturationExponent = 0.4f;
    float rightDc[3] = {};
    float leftTap = 0.0f, rightTap = 0.0f;
    std::uint32_t writePosition = 0, length = 0, mask = 0;
    AlignedFloatBuffer leftLine;
    AlignedFloatBuffer rightLine;
    float rightTapPrevious = 0.0f;
};
