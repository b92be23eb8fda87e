#pragma once

#include "framework/core/KwAligned.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/drumverbs/KwDrumverbBody.h"
#include "framework/dsp/library/shared/KwBiquad.h"

#include <cstdint>
#include <iterator>

// A reduced relative of the drum reverbs: the mono input through a fixed low shelf (-6.48 dB below 108.7 Hz) and
// the high-cut one-pole ("thr"), three damped combs in parallel, their average into two nested allpass chains
// (one per channel, lengths +-0.6 ms apart), a negative feed-forward of the average, and an equal-power mix over
// m^2. "len" is stored only.
//
// Buffers, in registration order: comb 1..3, left pre-delay, left modulation, left inner, right pre-delay, right
// modulation, right inner.
class KwRoomVerb : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "KwRoomVerb";
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Threshold = 2,
        Length = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "SZ_c", .defaultValue = 0.51f},
        {.name = "tail_el_c", .defaultValue = 0.92f},
        {.name = "thr", .defaultValue = 1.0f},
        {.name = "len", .defaultValue = 1.0f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kCombTime[3] = {0.040453516f, 0.038820863f, 0.033605441f};

    // A power-of-two line read with four-point Hermite interpolation at a fixed offset ahead of the write index.
    struct MaskedLine
    {
        float last = 0.0f;
        std::uint32_t write = 0;
        std::uint32_t size = 0;
        std::uint32_t mask = 0;
        float offset = 0.0f;
        AlignedFloatBuffer buffer;
    };
    struct Chain
    {
        KwDrumverbBody::Line preDelay;
        MaskedLine modulation;
        KwDrumverbBody::Line inner;
        float preLength = 0.0f, modLength = 0.0f, innerLength = 0.0f;
        float v = 0.0f, previousInner = 0.0f, u = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };
    struct Comb
    {
        KwDrumverbBody::Line line;
        float delay = 0.0f, gain = 0.0f;
        float previousOut = 0.0f, filtered = 0.0f, feedback = 0.0f, output = 0.0f;
    };

    KwRoomVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwRoomVerb() override;

    // host thread: lengths and constants; combs and plain lines cleared, the modulation lines only when they grow
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread
    void setMix(float m) override;
    int auxFlag() override { return 1; }
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    const Comb& comb(int i) const { return combs[i]; }
    const Chain& chain(int side) const { return chains[side]; }
    float tailRatio() const { return ratio; }
    float roomSizeMetres() const { return roomSize; }
    float dampFrequency() const { return dampFreq; }
    const KwBiquadCoefficients& lowShelf() const { return shelf; }
    float wetGain() const { return gains[0]; }
    float dryGain() const { return gains[1]; }

  private:
    void prepareMasked(MaskedLine& m, float rateRatio);

    float mixValue = 1.0f;
    float roomSize = 0.0f, ratio = 0.0f, decayMagnitude = 0.0f, noteZeroFrequency = 0.0f;
    float dampFreq = 0.0f, dampMax = 0.0f, dampMin = 0.0f, piOverRateA = 0.0f, piOverRateB = 0.0f;
    float dampPoleA = 0.0f, dampZeroA = 0.0f, dampPoleB = 0.0f, dampZeroB = 0.0f;
    KwBiquadCoefficients shelf{};
    KwBiquadState shelfState{};
    float previousShelf = 0.0f, tone = 0.0f;
    Comb combs[3];
    Chain chains[2];
    float rateRatio = 1.0f, halfPi = 0.0f;
    float dryGainTarget = 0.0f, wetGainTarget = 0.0f;
    // Wet, dry.
    float steps[2] = {};
    float gains[2] = {};
};
