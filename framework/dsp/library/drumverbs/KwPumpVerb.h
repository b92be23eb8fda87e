#pragma once

#include "framework/dsp/library/drumverbs/KwDrumverbFamily.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"

#include <iterator>

// The ducking member: the body's wet signal is pulled down within about 1.12 ms while the input triggers, held
// down for L / 2 ms after the last loud frame (L = 26 + 33 "len") and let back up with a half-time of
// 10^((L - 60) / 20) s. "thr" moves the damping cut; the low shelf is fixed.
class KwPumpVerb : public KwDrumverbFamily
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
        {.name = "SZ_c", .defaultValue = 0.7595f},
        {.name = "tail_el_c", .defaultValue = 0.6699f},
        {.name = "thr", .defaultValue = 1.0f},
        {.name = "len", .defaultValue = 0.53f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwPumpVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;

    float lengthMs() const { return length; }
    float holdRate() const { return hold.releaseFactor; }
    float attackCoef() const { return attack; }
    float releaseCoef() const { return release; }
    float duckEnvelope() const { return envelope; }

  protected:
    void setOwnParameter(int index, float v) override;

  private:
    float length = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float envelope = 0.0f;
    // Hold ramp: 1 at a loud frame, falling by the rate taken then.
    KwPeakFollower hold{};
};
