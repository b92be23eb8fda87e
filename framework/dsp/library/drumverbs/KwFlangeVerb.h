#pragma once

#include "framework/dsp/library/drumverbs/KwDrumverbFamily.h"

#include <cstdint>
#include <iterator>

// The flanged member: the body's wet pair is mixed at half level with copies of itself delayed by
// thr^2 x gain + thr^2 + len milliseconds (0 to 3 ms), where an input-level envelope moves the gain between
// 0.99818 and 1. Two one-second lines, no feedback of their own. Shelf and damping are fixed.
class KwFlangeVerb : public KwDrumverbFamily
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
        {.name = "SZ_c", .defaultValue = 1.0f},
        {.name = "tail_el_c", .defaultValue = 1.0f},
        {.name = "thr", .defaultValue = 0.6799f},
        {.name = "len", .defaultValue = 0.1999f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kSwingSlot = 30;
    static constexpr int kBaseSlot = 31;
    static constexpr float kMaxFlangeMs = 50.0f;

    KwFlangeVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwFlangeVerb() override;

    // host thread: both lines one second long and silent; the write index is kept
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;

    std::uint32_t flangeLength() const { return length; }
    std::uint64_t flangeCapacity() const { return lineMid.capacity; }
    float riseCoef() const { return rise; }
    float fallCoef() const { return fall; }
    float flangeEnvelope() const { return envelope; }
    // The delay in milliseconds the next frame would use, before the 50 ms ceiling.
    float delayMs() const;

  protected:
    void setOwnParameter(int index, float v) override;
    void updateOwn() override;

  private:
    float threshold = 0.0f, rise = 0.0f, fall = 0.0f, envelope = 0.0f;
    float thrSquared = 0.0f, flangeBase = 0.0f, samplesPerMs = 0.0f;
    std::uint32_t writeIndex = 0;
    std::uint32_t length = 44100;
    AlignedFloatBuffer lineMid;
    AlignedFloatBuffer lineSide;
};
