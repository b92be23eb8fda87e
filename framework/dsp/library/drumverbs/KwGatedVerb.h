#pragma once

#include "framework/dsp/library/drumverbs/KwDrumverbFamily.h"

#include <iterator>

// The gated member: the body's wet signal passes only while a detector envelope of the trigger is above one half
// (rising with a 1.12 ms half-time, falling with 10^((L - 60) / 20) s for L = 26 + 44 "len"); the gate's gain
// follows it with a 2.82 ms half-time. "thr" moves the damping cut; the low shelf is fixed.
class KwGatedVerb : public KwDrumverbFamily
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
        {.name = "SZ_c", .defaultValue = 0.83f},
        {.name = "tail_el_c", .defaultValue = 0.81f},
        {.name = "thr", .defaultValue = 0.6799f},
        {.name = "len", .defaultValue = 0.1999f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwGatedVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;

    float lengthValue() const { return length; }
    float gainCoef() const { return gain; }
    float releaseCoef() const { return release; }
    float gateEnvelope() const { return envelope; }
    float gateGain() const { return gateLevel; }

  protected:
    void setOwnParameter(int index, float v) override;

  private:
    float length = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float gain = 0.0f;
    float envelope = 0.0f;
    float gateLevel = 0.0f;
};
