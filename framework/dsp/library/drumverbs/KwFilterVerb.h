#pragma once

#include "framework/dsp/library/drumverbs/KwDrumverbFamily.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"

#include <iterator>

// The filtered member: the body's wet pair passes a state-variable band-pass whose centre follows an envelope of
// the trigger through one of four shapes ("thr" blends them): MIDI note 57 + 70 s, 220 Hz to 12.5 kHz. The
// envelope holds L / 2 ms after the last loud frame (L = 26 + 33 "len") and falls with a half-time of
// 10^((L - 60) / 20) s. Coefficients come from row 5 of the state-variable coefficient grids. Shelf and damping are
// fixed.
class KwFilterVerb : public KwDrumverbFamily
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
        {.name = "thr", .defaultValue = 0.8099f},
        {.name = "len", .defaultValue = 0.6499f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kShapeSlot = 28;

    // One channel's filter: band, low and high states.
    struct Svf
    {
        float band = 0.0f, low = 0.0f, high = 0.0f;
    };
    // The filter's coefficients for shape value s (0..1): frequency, then the grid's f and damping.
    struct Coefficients
    {
        float frequencyHz = 0.0f, f = 0.0f, damping = 0.0f;
    };

    KwFilterVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;

    Coefficients coefficientsFor(float shapeValue) const;
    float positionScale() const { return svfPositionScale; }
    float lengthMs() const { return length; }
    float shapeTarget() const { return shapeGoal; }
    float sweepEnvelope() const { return envelope; }

  protected:
    void setOwnParameter(int index, float v) override;
    void updateOwn() override;

  private:
    float shapeGoal = 0.0f;
    float length = 0.0f;
    float attack = 0.0f, release = 0.0f;
    float envelope = 0.0f;
    KwPeakFollower hold{};
    // Grid set-up: row offset 44 with weights 0 and 1 reads row 5 alone.
    float svfPositionScale = 0.0f, svfUpperRowWeight = 0.0f, svfRowOffset = 0.0f, svfLowerRowWeight = 0.0f;
    Svf midFilter{}, sideFilter{};
};
