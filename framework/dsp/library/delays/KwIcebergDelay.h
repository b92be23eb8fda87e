#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"

#include <cstdint>
#include <iterator>

// Tempo-synced stereo delay with a resonant state-variable filter (low-, band- or high-pass) in each feedback
// path. A follower on the delayed signal sweeps the cutoff; the resonance rises while input is present and sinks
// over about 100 seconds of silence. Coefficients come from the direct filter's grids. The lines are DC-blocked
// and soft-saturated, read with a 4-point cubic over a power-of-two length.
class KwIcebergDelay : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Iceberg_Delay";
    enum class Param : int
    {
        Time = 0,
        Feed = 1,
        Amount = 2,
        Rate = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Time", .defaultValue = 0.0696f},
        {.name = "Feed", .defaultValue = 1.0f},
        {.name = "Amount", .defaultValue = 0.5198f},
        {.name = "Rate", .defaultValue = 0.04f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    enum Option : int
    {
        kOptionResonance = 2,
        kOptionFilterType = 3,
    };
    static constexpr const char* kResonanceNames[] = {"Min", "Low", "Med", "Max"};
    static constexpr const char* kFilterTypeNames[] = {"LP", "BP", "HP"};
    static constexpr KwOptionInfo kOptions[] = {
        {.which = kOptionResonance, .valueNames = kResonanceNames},
        {.which = kOptionFilterType, .valueNames = kFilterTypeNames},
    };
    static constexpr std::uint32_t kLineFramesAt44k = 1920000;

    KwIcebergDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwIcebergDelay() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread: rate constants and the lines
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: values are held to 0..highest
    void setOption(int which, int value) override;
    int getOption(int which) override;
    // UI thread
    void getOptionValueNames(int which, KwStringList& names) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: own mix target
    void setMix(float m) override;
    // UI thread: "todo"
    void getParameterDisplay(int index, float value, char* text) override;

    float delayTargetFrames() const { return delayTarget; }
    float delayNow() const { return currents[kDelay]; }
    const KwTickGlide& delayGlide() const { return glide; }
    float feedbackTarget() const { return feedTarget; }
    std::uint32_t lineFrames() const { return lineLength; }
    int columnIndex() const { return column; }
    float columnFraction() const { return columnWeight; }
    float slowEnvelope() const { return slow.envelope; }
    float releaseMs() const { return releaseTime; }
    float followerFrequency() const { return followerHz; }
    float resonanceFactor() const { return resFactor; }
    float noteScale() const { return scale; }
    float noteOffset() const { return offset; }

  private:
    enum Lane
    {
        kDelay = 0,
        kAmount,
        kTypeLeft,
        kTypeRight,
        kMix,
        kFeedback,
        kLaneCount = 8
    };

    float time = 0.0696f, feed = 1.0f, amount = 0.5198f, rate = 0.04f;
    float mixTarget = 0.6498f;
    float resOption = 2.0f;
    std::int32_t resOptionInt = 2;
    float typeOption = 0.0f;
    std::int32_t typeOptionInt = 0;
    float beats = 0.0f;
    float delayTarget = 0.0f;
    KwTickGlide glide;
    float increments[kLaneCount] = {};
    float currents[kLaneCount] = {};
    float followerHz = 0.0f;
    float releaseTime = 0.0f;
    float amountTarget = 0.0f;
    KwPeakFollower follower;
    float upperHz = 0.0f, lowerHz = 0.0f, piOverRate = 0.0f;
    float followA = 0.0f, followB = 0.0f;
    float prevEnvelope = 0.0f, followTwoBefore = 0.0f, followOut = 0.0f;
    float scale = 62.0f, offset = 62.0f;
    float resFactor = 0.5f;
    KwPeakFollower presence;
    float gateLevel = 1.0f;
    KwPeakFollower slow;
    float columnScale = 0.0f;
    int column = 0;
    float columnWeight = 0.0f;
    // Left and right filters: band, band state, low, low state, high.
    float bandL = 0.0f, bandStateL = 0.0f, lowL = 0.0f, lowStateL = 0.0f, highL = 0.0f;
    float feedScaled = 0.989f, resFeed = 0.268f, compensation = 1.268f, feedTarget = 0.0f;
    float bandR = 0.0f, bandStateR = 0.0f, lowR = 0.0f, lowStateR = 0.0f, highR = 0.0f;
    float dcA = 0.0f, dcB = 0.0f;
    // DC blockers: output two frames before, previous input, output.
    float dcTwoBeforeL = 0.0f, dcPrevL = 0.0f, dcOutL = 0.0f;
    float dcTwoBeforeR = 0.0f, dcPrevR = 0.0f, dcOutR = 0.0f;
    float tapLeft = 0.0f, tapRight = 0.0f;
    std::uint32_t writePos = 0;
    std::uint32_t lineLength = 1;
    std::uint32_t mask = 0;
    AlignedFloatBuffer leftLine;
    AlignedFloatBuffer rightLine;
};
