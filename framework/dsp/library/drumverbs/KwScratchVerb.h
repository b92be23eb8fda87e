#pragma once

#include "framework/dsp/library/drumverbs/KwDrumverbFamily.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"

#include <cstdint>
#include <iterator>

// The scratching member: the body's wet pair is recorded into two one-second rings, restarting at every hit,
// and played back from the hit at a speed of 0.01 to 1 that follows an envelope of the hit through one of four
// curves ("thr" blends them). "len" sets the envelope's release and the playback length 10^((22 + 45 len) / 20)
// ms; each playback fades in and out over 64 ring positions and passes a 55 Hz high-pass. Shelf and damping are
// fixed.
class KwScratchVerb : public KwDrumverbFamily
{
  public:
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Threshold = 2,
        Length = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "SZ_c", .defaultValue = 0.19f},
        {.name = "tail_el_c", .defaultValue = 0.0699f},
        {.name = "thr", .defaultValue = 0.5198f},
        {.name = "len", .defaultValue = 0.5998f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    // The rings hold one second at 192000 Hz; above that rate the positions wrap at the rings' end.
    static constexpr std::uint32_t kRingFrames = 192000;
    static constexpr int kShapeSlot = 30;

    KwScratchVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread: neither clears the rings nor resets the positions
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;

    // Positions wrap here: the sample rate, at most the rings' length.
    std::uint32_t ringLength() const;
    float playLength() const { return playFrames; }
    float fadeOutStart() const { return fadeStart; }
    float releaseCoef() const { return release; }
    float holdRate() const { return hold.releaseFactor; }
    float highPassGain() const { return hpGain; }
    float highPassFeedback() const { return hpFeedback; }
    float readPosition() const { return readPos; }
    float writePosition() const { return writePos; }
    float shapeTarget() const { return shapeGoal; }
    float speedEnvelope() const { return envelope; }
    const float* captureLeft() const { return ringLeft; }
    const float* captureRight() const { return ringRight; }

  protected:
    void setOwnParameter(int index, float v) override;
    void updateOwn() override;

  private:
    float shapeGoal = 0.0f;
    float attack = 0.0f, release = 0.0f;
    float envelope = 0.0f;
    KwPeakFollower hold{};
    float gateTarget = 0.0f, previousGateTarget = 0.0f;
    float readPos = 0.0f, lastReadGate = 0.0f;
    float samplesPerMs = 0.0f, playFrames = 0.0f, fadeStart = 0.0f;
    float hpGain = 0.0f, hpFeedback = 0.0f;
    float hpLeft = 0.0f, hpRight = 0.0f;
    float writePos = 0.0f, lastGate = 0.0f;
    alignas(32) float ringLeft[kRingFrames] = {};
    alignas(32) float ringRight[kRingFrames] = {};
};
