#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwGlide.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/library/shared/KwBiquad.h"

#include <cmath>
#include <cstdint>

// The reverb body every drum-reverb class runs: a pre-delay on the mono sum, two chains of six allpass
// diffusers (the early part), two cross-coupled tanks of three damped, LFO-modulated allpasses closed by a plain
// delay each (the late part). The room size in metres sets every delay through the speed of sound.
//
// The classes hold one body each and add their own stage on its four outputs (early A/B, tank A/B). Stage names
// follow the head class; the member descriptions count the same lines differently:
//   preDelay = pre-delay line;  earlyA1 = input comb;  earlyA2, earlyA3 = diffusers A1, A2;
//   earlyB1, earlyB2, earlyB3 = diffusers B1, B2, B3;  earlyA4..earlyA6 = early sections 1..3;
//   earlyB4..earlyB6 = early sections 4..6;  tankA1..tankA3 = tank lines 1..3;  tankB1..tankB3 = tank lines 4..6;
//   tankDelayA, tankDelayB = long delays 1, 2.
// Lines are kept in that order (which is also the order of registration and of preparation).
class KwDrumverbBody
{
  public:
    enum Stage : int
    {
        PreDelay,
        EarlyA1,
        EarlyA2,
        EarlyA3,
        EarlyB1,
        EarlyB2,
        EarlyB3,
        EarlyA4,
        EarlyA5,
        EarlyA6,
        EarlyB4,
        EarlyB5,
        EarlyB6,
        TankA1,
        TankA2,
        TankA3,
        TankB1,
        TankB2,
        TankB3,
        TankDelayA,
        TankDelayB,
        StageCount
    };

    // Smoothed slots that are not delays.
    static constexpr int kEarlyCancelSlot = 21;
    static constexpr int kWetSlot = 22;
    static constexpr int kDrySlot = 23;
    static constexpr int kLateMidSlot = 26;
    static constexpr int kEarlyMidSlot = 27;
    // 28 family slots, and four a member may drive.
    static constexpr int kSlotCount = 32;
    static constexpr std::uint32_t kLineFramesAt44100 = 22000;

    // The smoothed slot that carries each stage's delay.
    static constexpr int kStageSlot[StageCount] = {14, 15, 16, 17, 18, 19, 20, 0,  1, 2, 3,
                                                   4,  5,  8,  9,  13, 10, 11, 12, 6, 7};

    struct Line
    {
        float last = 0.0f;
        std::uint32_t write = 0;
        std::uint32_t length = 0;
        AlignedFloatBuffer buffer;
    };

    // A tank stage's damping: previous line output and the one-pole's output.
    struct Damping
    {
        float x1 = 0.0f;
        float z = 0.0f;
    };

    // The four outputs of one frame.
    struct Outputs
    {
        float earlyA = 0.0f, earlyB = 0.0f, tankA = 0.0f, tankB = 0.0f;
    };

    // How the lines other than the two tank delays are read. Both give the value between the samples written n and
    // n + 1 frames before; they round differently. The head reads from the fractional position w - d, the members
    // from the whole delay n and the fraction d - n.
    enum class Read
    {
        Position,
        Split
    };

    // Construction (not the audio thread): initial glide and smoothed values, 21 zeroed lines registered in list
    // (none when it is null): 22000 frames, the tank delays 22000 x rate ratio.
    void construct(KwSystemInfo* info, KwStateBufferList* list);
    // Releases the lines, tankDelayB first.
    void release();

    // prepare (host thread): the family's sample-rate constants; every line resized to 22000 x rate ratio (grown,
    // never shrunk); all but the tank delays cleared over their whole capacity; write indices at or past the new
    // length go to 0.
    void prepare(const KwSystemInfo& info);

    // The low shelf from its setting c (0..1): note 40 + 24 c, cut (2 - c) c 18 dB. The head's "locut".
    void designLowShelf(float c);
    // The low shelf the members design once in prepare (setting 0.2, about 108.7 Hz, -6.48 dB).
    void designFixedLowShelf(float sampleRate);
    // The damping pair from the high-cut value h (note 135 - 49 (1 - h)), frequency held to the prepared bounds.
    // The head's "hicut" and the pump and gated members' "thr".
    void designDamping(float h);
    // The damping pair the members with a fixed cut design once in prepare (note 125.2, about 11.3 kHz).
    void designFixedDamping(float sampleRate);

    // Parameter mappings, values already held to 0..1 by the caller.
    void setSize(float v, const KwSystemInfo& info);
    void setTail(float t, const KwSystemInfo& info);
    // Equal power over m^2; m held to 0..1.
    void setMix(float m);

    // Once per control tick: glides, smoothing steps, decay gains.
    void update(const KwSystemInfo& info);
    // The per-frame ramp of a member's extra slot towards its goal (the family's snap window).
    void smoothSlot(int slot, float goal, float rampFactor);

    // One frame of the network; advances every smoothed slot first.
    template <Read R> Outputs frame(float inLeft, float inRight);

    // The wet pair: mid on the left, side on the right.
    float mid(const Outputs& o) const
    {
        return rootHalf *
               (smoothValue[kEarlyMidSlot] * (o.earlyA + o.earlyB) + smoothValue[kLateMidSlot] * (o.tankA + o.tankB));
    }
    float side(const Outputs& o) const
    {
        return rootHalf * (earlySideGain * (o.earlyA - o.earlyB) + lateSideGain * (o.tankA - o.tankB));
    }
    // The side signal with the smoothed mid gains, as the scratch and flange members form it.
    float sideWithMidGains(const Outputs& o) const
    {
        return rootHalf *
               (smoothValue[kEarlyMidSlot] * (o.earlyA - o.earlyB) + smoothValue[kLateMidSlot] * (o.tankA - o.tankB));
    }
    float wet() const { return smoothValue[kWetSlot]; }
    float dry() const { return smoothValue[kDrySlot]; }

    // Parameter-derived values.
    float sizeValue = 0.0f, roomSizeDb = 0.0f, roomSize = 0.0f, sizeCurve = 0.0f, sizeDecayScale = 0.0f;
    float tailValue = 0.0f, tailSemitones = 0.0f, tailFrequency = 0.0f, tailRatio = 0.0f, lateBalance = 0.0f;
    float decayTime = 0.0f;
    float preDelayMetres = 0.0f, preDelayTarget = 0.0f;
    float diffusionRoot = 0.0f, diffusion = 0.0f, diffusionCube = 0.0f, modDepth = 0.0f;
    float earlySideGain = 0.0f, lateSideGain = 0.0f;
    float mixValue = 1.0f, mixSquared = 0.0f, dryGainTarget = 0.0f, wetGainTarget = 0.0f;
    float dampFreq = 0.0f;

    // Constants set by prepare.
    float sampleRate = 44100.0f;
    float noteZeroFrequency = 0.0f, lateBalanceSlope = 0.0f, inverseSoundSpeed = 0.0f, rootHalf = 0.0f;
    float preDelaySlope = 0.0f, samplesPerMetre = 0.0f, negSpreadSamples = 0.0f, spreadSamples = 0.0f;
    float earlyRatio1 = 0.0f, earlyRatio2 = 0.0f, earlyRatio3 = 0.0f, earlyRatio4 = 0.0f, earlyRatio5 = 0.0f;
    float earlyRatio6 = 0.0f, fifthRatio = 0.0f;
    float twoPi = 0.0f, twoPiOverRate = 0.0f, dampMaxFreq = 0.0f, dampMinFreq = 0.0f;
    float piOverRateA = 0.0f, piOverRateB = 0.0f, decayExponent = 0.0f, unityGain = 1.0f;
    float lfoIncrement = 0.0f, lfoShiftCoef = 0.0f, tankRatio1 = 0.0f, tankRatio2 = 0.0f, halfPi = 0.0f;
    float maxShelfArg = 1.57079995f;

    // Filters.
    KwBiquadCoefficients shelf{};
    KwBiquadState lowShelfA{}, lowShelfB{};
    float dampPoleA = 0.0f, dampZeroA = 0.0f, dampPoleB = 0.0f, dampZeroB = 0.0f;
    Damping inputDampingA{}, inputDampingB{};

    // Network state.
    KwTickGlide glides[StageCount]{};
    float smoothStep[kSlotCount] = {};
    float smoothValue[kSlotCount] = {};
    Line lines[StageCount];
    Damping tankDamping[6]{}; // tankA1..A3, tankB1..B3
    float lfoPhase = 0.0f, lfoMemory = 0.0f, lfoQuadrature = 0.0f, lfoQuadScaled = 0.0f;
    float decayGainA = 0.0f, decayGainB = 0.0f, tankFeedbackA = 0.0f, tankFeedbackB = 0.0f;

    // Longest delay any read asks of a line of this length: reads are held below it, so no smoothed length, size
    // value or rate change can reach outside the line.
    static float maxDelay(const Line& l) { return static_cast<float>(l.length) - 2.0f; }

  private:
    void resizeLine(Line& l, std::uint32_t n, bool clear);
    void glideStage(int stage, float target, float ticks, float rampFactor);
};

// The line reads of the family. Every delay is held to 0..length - 2 first.
namespace kwdrumverb
{
inline float heldDelay(const KwDrumverbBody::Line& l, float d)
{
    const float top = KwDrumverbBody::maxDelay(l);
    if (!(d >= 0.0f))
        return 0.0f;
    return d < top ? d : top;
}

// Writes x at the write index, reads d frames back from the position w - d, advances.
inline float writeReadPosition(KwDrumverbBody::Line& l, float x, float delay)
{
    float* buf = l.buffer.data;
    const std::uint32_t w = l.write;
    buf[w] = x;
    const float length = static_cast<float>(l.length);
    float p = static_cast<float>(w) - heldDelay(l, delay);
    if (p < 0.0f)
        p += length;
    // w - d just below 0 rounds up to the length itself in single precision: that position is index 0.
    if (p >= length)
        p -= length;
    const auto i = static_cast<std::uint32_t>(p);
    const float f = p - static_cast<float>(i);
    const std::uint32_t j = i + 1 < l.length ? i + 1 : i + 1 - l.length;
    const float out = buf[i] + f * (buf[j] - buf[i]);
    l.last = out;
    l.write = w + 1 >= l.length ? 0 : w + 1;
    return out;
}

// Writes x at the write index, reads n = trunc(d) frames back, weighing the frame before it by d - n; advances.
inline float writeReadSplit(KwDrumverbBody::Line& l, float x, float delay)
{
    float* buf = l.buffer.data;
    const std::uint32_t w = l.write;
    buf[w] = x;
    const float d = heldDelay(l, delay);
    const auto n = static_cast<std::int32_t>(d);
    const float f = d - static_cast<float>(n);
    const auto length = static_cast<std::int32_t>(l.length);
    std::int32_t i = static_cast<std::int32_t>(w) - n;
    if (i < 0)
        i += length;
    const std::int32_t j = i <= 0 ? length - 1 : i - 1;
    const float out = buf[i] + f * (buf[j] - buf[i]);
    l.last = out;
    l.write = w + 1 >= l.length ? 0 : w + 1;
    return out;
}

// The tank delays: a = frame written i = trunc(d) frames back, b = the one before; b + (i + 1 - d)(a - b).
inline float writeReadTank(KwDrumverbBody::Line& l, float x, float delay)
{
    float* buf = l.buffer.data;
    const auto w = static_cast<std::int32_t>(l.write);
    buf[w] = x;
    const float d = heldDelay(l, delay);
    const auto i = static_cast<std::int32_t>(d);
    const auto length = static_cast<std::int32_t>(l.length);
    std::int32_t ia = w - i;
    if (ia < 0)
        ia += length;
    std::int32_t ib = ia - 1;
    if (ib < 0)
        ib += length;
    const float a = buf[ia], b = buf[ib];
    const float out = b + (static_cast<float>(i + 1) - d) * (a - b);
    l.last = out;
    l.write = static_cast<std::uint32_t>(w + 1 >= length ? 0 : w + 1);
    return out;
}
} // namespace kwdrumverb

template <KwDrumverbBody::Read R> KwDrumverbBody::Outputs KwDrumverbBody::frame(float inLeft, float inRight)
{
    constexpr float eps = 1e-18f;
    auto readLine = [](Line& l, float x, float d)
    {
        if constexpr (R == Read::Position)
            return kwdrumverb::writeReadPosition(l, x, d);
        else
            return kwdrumverb::writeReadSplit(l, x, d);
    };

    for (int k = 0; k < kSlotCount; ++k)
        smoothValue[k] += smoothStep[k];
    const float* s = smoothValue;
    const float g = diffusion;

    const float mono = (inLeft + inRight) * 0.5f;
    const float previousPreDelay = lines[PreDelay].last;
    readLine(lines[PreDelay], mono + eps, s[14]);

    // Allpass: v = x - g m, line gets v, output m + g v with m the line's output of the previous frame.
    auto early = [&](int stage, float x)
    {
        Line& l = lines[stage];
        const float m = l.last;
        const float v = x - g * m;
        readLine(l, v + eps, s[kStageSlot[stage]]);
        return m + g * v;
    };
    const float a3 = early(EarlyA3, early(EarlyA2, early(EarlyA1, previousPreDelay)));
    const float b3 = early(EarlyB3, early(EarlyB2, early(EarlyB1, previousPreDelay)));
    Outputs o;
    o.earlyA = early(EarlyA6, early(EarlyA5, early(EarlyA4, a3)));
    o.earlyB = early(EarlyB6, early(EarlyB5, early(EarlyB4, b3 - s[kEarlyCancelSlot] * previousPreDelay)));

    const float rawA = o.earlyA + rootHalf * (tankFeedbackA + tankFeedbackB);
    const float rawB = o.earlyB + rootHalf * (tankFeedbackA - tankFeedbackB);
    auto damp = [](Damping& d, float zero, float pole, float x)
    {
        const float z = zero * (x + d.x1) + pole * d.z;
        d.x1 = x;
        d.z = z;
        return z;
    };
    const float tankInA = damp(inputDampingA, dampZeroA, dampPoleA, lowShelfA.step(shelf, rawA));
    const float tankInB = damp(inputDampingB, dampZeroB, dampPoleB, lowShelfB.step(shelf, rawB));

    lfoPhase += lfoIncrement;
    if (lfoPhase >= 1.0f)
        lfoPhase -= 1.0f;
    const float sine = std::sin(lfoPhase * twoPi);
    lfoQuadrature = (lfoMemory + eps) + lfoShiftCoef * (-sine - lfoQuadrature);
    lfoMemory = -sine;
    const float p1 = sine, p2 = -0.5f * sine - lfoQuadScaled, p3 = -0.5f * sine + lfoQuadScaled;
    const float depth = modDepth;

    // Damped allpass: v into the line, its output through the one-pole; the stage's output uses the one-pole's
    // output of the previous frame.
    auto tank = [&](int index, int stage, float v, float guard, float delay)
    { damp(tankDamping[index], dampZeroA, dampPoleA, readLine(lines[stage], v + guard, delay)); };
    float z = tankDamping[0].z;
    float v = tankInA - g * z;
    tank(0, TankA1, v, 2e-18f, s[8] + depth * p1);
    float y = (z + eps) + g * v;
    z = tankDamping[1].z;
    v = y - g * z;
    tank(1, TankA2, v, eps, s[9] + depth * p3);
    y = (z + eps) + g * v;
    z = tankDamping[2].z;
    v = y - g * z;
    tank(2, TankA3, v, eps, s[13] + depth * p2);
    o.tankA = z + g * v;

    z = tankDamping[3].z;
    v = (tankInB + eps) - g * z;
    tank(3, TankB1, v, eps, s[10] - depth * p1);
    y = (z + eps) + g * v;
    z = tankDamping[4].z;
    v = y - g * z;
    tank(4, TankB2, v, eps, s[11] - depth * p3);
    y = (z + eps) + g * v;
    z = tankDamping[5].z;
    v = y - g * z;
    tank(5, TankB3, v, eps, s[12] - depth * p2);
    o.tankB = z + g * v;

    tankFeedbackA = kwdrumverb::writeReadTank(lines[TankDelayA], o.tankA, s[6]) * decayGainA;
    tankFeedbackB = kwdrumverb::writeReadTank(lines[TankDelayB], o.tankB, s[7]) * decayGainB;
    return o;
}
