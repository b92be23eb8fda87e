/*
 * Holds the drum-reverb network's delay lines and each stage's glide and smoothed delay slot.
 * construct sets start values and allocates the lines, and prepare sets rate-dependent constants
 * and resizes the lines. The design and set functions turn parameter values into filter
 * coefficients and targets. update runs once per control tick: it glides each stage's delay toward
 * a target derived from the room's travel time, smooths it into the stage's slot, and smooths the
 * early/late balance and the dry and wet gains. setSize and setTail both recompute decayTime, so
 * either order leaves it matching both values.
 */
#include "framework/dsp/library/drumverbs/KwDrumverbBody.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cmath>
#include <cstring>

namespace
{
// Initial glide currents and smoothed delays, in stage order (frames at 44100 Hz). A stage whose smoothed delay
// starts at 0 has its glide at 0.000321.
struct StageStart
{
    float glide;
    float smoothed;
};
constexpr StageStart kStageStart[KwDrumverbBody::StageCount] = {
    {96.4285736f, 96.4285736f}, // preDelay
    {0.000321f, 0.0f},          // earlyA1
    {6.10238981f, 6.10238981f}, // earlyA2
    {0.000321f, 0.0f},          // earlyA3
    {11.3733168f, 11.3733168f}, // earlyB1
    {0.000321f, 0.0f},          // earlyB2
    {3.84343195f, 3.84343195f}, // earlyB3
    {81.6810913f, 81.6810913f}, // earlyA4
    {0.000321f, 0.0f},          // earlyA5
    {27.6028271f, 27.6028271f}, // earlyA6
    {0.000321f, 0.0f},          // earlyB4
    {43.8262558f, 43.8262558f}, // earlyB5
    {0.000321f, 0.0f},          // earlyB6
    {270.137421f, 270.137421f}, // tankA1
    {428.909393f, 428.909393f}, // tankA2
    {533.521423f, 533.521423f}, // tankA3
    {203.150101f, 203.150101f}, // tankB1
    {322.550568f, 322.550568f}, // tankB2
    {401.221436f, 401.221436f}, // tankB3
    {2257.0f, 2257.0f},         // tankDelayA
    {802.0f, 802.0f},           // tankDelayB
};

constexpr float kSnapWindow = 1e-7f;
// Glide times of the stage delays and of the pre-delay, turned into control ticks by kwGlideTicks.
constexpr float kGlideMs = 16.0f;
constexpr float kPreDelayGlideMs = 22.0f;

// kLineFramesAt44100 scaled by the rate ratio, truncated and held to 0..2^30.
std::uint32_t lineFrames(float rateRatio)
{
    return static_cast<std::uint32_t>(kwTruncClamp(
        static_cast<double>(static_cast<float>(KwDrumverbBody::kLineFramesAt44100) * rateRatio), 0, 1 << 30));
}

// The fixed damping note the members use: 135 + (86 - 135) x (1 - 0.8) with 1 - 0.8 in single precision.
constexpr float kFixedDampingPosition = 0.199999988f;
} // namespace

void KwDrumverbBody::construct(KwSystemInfo* info, KwStateBufferList* list)
{
    for (int stage = 0; stage < StageCount; ++stage)
    {
        glides[stage].current = kStageStart[stage].glide;
        // Every glide starts aimed at 0.000123. update retargets every stage but the pre-delay,
        // which setSize retargets.
        glides[stage].target = 0.000123f;
        smoothValue[kStageSlot[stage]] = kStageStart[stage].smoothed;
    }
    smoothValue[kEarlyCancelSlot] = 0.0370370001f;
    const std::uint32_t tankFrames = lineFrames(info->sampleRateRatio);
    for (int stage = 0; stage < StageCount; ++stage)
    {
        // Here only the tank delays get the rate-scaled length; prepare later resizes every line
        // to it.
        const std::uint32_t n = stage >= TankDelayA ? tankFrames : kLineFramesAt44100;
        lines[stage].buffer.allocate(n, true, true, list);
        lines[stage].length = n;
        lines[stage].write = 0;
    }
}

void KwDrumverbBody::release()
{
    // Lines are freed in reverse order of allocation.
    for (int stage = StageCount - 1; stage >= 0; --stage)
        lines[stage].buffer.release();
}

void KwDrumverbBody::resizeLine(Line& l, std::uint32_t n, bool clear)
{
    // A write index past the new end restarts at 0.
    l.length = n;
    l.buffer.resize(n);
    if (clear && l.buffer.data != nullptr)
        std::memset(l.buffer.data, 0, static_cast<std::size_t>(l.buffer.capacity) * sizeof(float));
    if (l.write >= n)
        l.write = 0;
}

void KwDrumverbBody::prepare(const KwSystemInfo& info)
{
    const float sr = info.sampleRate;
    sampleRate = sr;
    // setTail measures tailRatio against this table entry.
    noteZeroFrequency = info.noteFrequencyTable[36].value;
    lateBalanceSlope = 0.75f;
    inverseSoundSpeed = 0.0029940121f;
    rootHalf = 0.70710677f;
    preDelaySlope = 4.0f;
    samplesPerMetre = 0.002915452f * sr;
    negSpreadSamples = -0.006f * sr;
    earlyRatio6 = 0.0460299179f;
    earlyRatio5 = 0.0730837807f;
    // fifthRatio is 2^0.5833, about 1.498. It scales earlyRatio4, earlyRatio1 and both tank-delay
    // targets.
    fifthRatio = std::exp2(0.5833333f);
    earlyRatio4 = fifthRatio * 0.0909090936f;
    const std::uint32_t n = lineFrames(info.sampleRateRatio);
    resizeLine(lines[PreDelay], n, true);
    spreadSamples = 0.006f * sr;
    earlyRatio3 = 0.00640922925f;
    earlyRatio2 = 0.0101762228f;
    earlyRatio1 = fifthRatio * 0.0126582282f;
    for (int stage = EarlyA1; stage <= EarlyB6; ++stage)
        resizeLine(lines[stage], n, true);
    twoPi = 6.28318548f;
    twoPiOverRate = 6.28318548f / sr;
    dampMaxFreq = 0.463821918f * sr;
    dampMinFreq = 4.06901054e-05f * sr;
    piOverRateA = 3.14159274f / sr;
    piOverRateB = 3.14159012f / sr;
    decayExponent = -6.28310013f;
    lfoIncrement = 0.330000013f / sr;
    const float t = std::tan(0.330000013f * 3.14159274f / sr);
    lfoShiftCoef = -(1.0f - t) / (1.0f + t);
    tankRatio1 = 0.506329119f;
    tankRatio2 = 0.80392158f;
    for (int stage = TankA1; stage <= TankB3; ++stage)
        resizeLine(lines[stage], n, true);
    // The two tank delays are resized without clearing, so they keep their contents across
    // prepare.
    resizeLine(lines[TankDelayA], n, false);
    resizeLine(lines[TankDelayB], n, false);
    halfPi = 1.57079637f;
}

void KwDrumverbBody::designLowShelf(float c)
{
    const float ln10 = 2.30258512f, ln2 = 0.693147182f, halfLn2 = 0.346573591f;
    // c moves the corner from note 40 to 64 and the gain from 0 dB to -18 dB along (2 - c) × c ×
    // -18. For example, c = 0.5 gives note 52 and -13.5 dB.
    const float note = 40.0f + (64.0f - 40.0f) * c;
    const float freq = 8.17741966f * std::pow(1.05946004f, note);
    const float gainDb = (2.0f - c) * c * -18.0f;
    const float G = std::exp(gainDb * 0.05f * ln10);
    // halfLn2 / ln2 is 0.5, so A is the square root of G, which is 10^(gainDb / 40).
    const float A = std::exp(std::log(G) / ln2 * halfLn2);
    const float w0 = freq * twoPiOverRate;
    const float sw = std::sin(w0), cw = std::cos(w0);
    const float shelfBandwidth = 0.693147659f, shelfSlope = 0.99999934f;
    float u = shelfBandwidth * w0 / sw;
    // The negated test also clamps a NaN argument, as when w0 and sw are both 0.
    if (!(u < maxShelfArg))
        u = maxShelfArg;
    const float alpha = sw * (std::exp(shelfSlope * u) - std::exp(-u * shelfSlope)) * 0.5f;
    // The same half power gives beta = 2 × sqrt(A) × alpha.
    const float beta = 2.0f * std::exp(std::log(A) / ln2 * halfLn2) * alpha;
    shelf = kwLowShelfBeta(A, cw, beta);
}

void KwDrumverbBody::designFixedLowShelf(float sr)
{
    // The same design with c fixed at 0.2 (note 44.8, -6.48 dB), using the rate passed in rather
    // than the one stored by prepare.
    const float q = 0.2f;
    const float f = std::pow(1.05946f, 40.0f + (64.0f - 40.0f) * q);
    const float gainDb = (2.0f - q) * q * -18.0f;
    const float G = std::exp(gainDb * 0.05f * 2.3025851f);
    const float A = std::exp(std::log(G) / 0.6931472f * 0.34657359f);
    const float w0 = 8.1774197f * f * (6.2831855f / sr);
    const float s = std::sin(w0), c = std::cos(w0);
    float x = (w0 / s) * 0.69314766f;
    if (!(x < 1.5708f))
        x = 1.5708f;
    x *= 0.99999934f;
    const float alpha = s * ((std::exp(x) - std::exp(-x)) * 0.5f);
    const float rootA = std::exp(std::log(A) / 0.6931472f * 0.34657359f);
    shelf = kwLowShelfBeta(A, c, 2.0f * rootA * alpha);
}

void KwDrumverbBody::designDamping(float h)
{
    // h = 0 puts the damping at note 86 and h = 1 at note 135. The frequency is then held between
    // dampMinFreq and dampMaxFreq from prepare.
    const float note = 135.0f + (86.0f - 135.0f) * (1.0f - h);
    const float freq = 8.17741966f * std::pow(1.05946004f, note);
    dampFreq = freq > dampMaxFreq ? dampMaxFreq : (freq > dampMinFreq ? freq : dampMinFreq);
    // Two one-poles from the same frequency, warped with slightly different pi constants.
    const KwOnePoleCoefficients a = kwOnePoleFromTan(kwTanApprox(piOverRateA * dampFreq));
    const KwOnePoleCoefficients b = kwOnePoleFromTan(kwTanApprox(piOverRateB * dampFreq));
    dampPoleA = a.a;
    dampZeroA = a.b;
    dampPoleB = b.a;
    dampZeroB = b.b;
}

void KwDrumverbBody::designFixedDamping(float sr)
{
    const float note = 135.0f + (86.0f - 135.0f) * kFixedDampingPosition;
    const float fd = 8.17741966f * std::pow(1.05946004f, note);
    const float top = sr * 0.463821918f, bottom = sr * 4.06901054e-05f;
    dampFreq = fd > top ? top : (fd > bottom ? fd : bottom);
    const KwOnePoleCoefficients a = kwOnePoleFromTan(kwTanApprox((3.14159274f / sr) * dampFreq));
    const KwOnePoleCoefficients b = kwOnePoleFromTan(kwTanApprox((3.14159012f / sr) * dampFreq));
    dampPoleA = a.a;
    dampZeroA = a.b;
    dampPoleB = b.a;
    dampZeroB = b.b;
}

void KwDrumverbBody::setSize(float v, const KwSystemInfo& info)
{
    sizeValue = v;
    // Example: the default size 0.1296 gives 19.18 dB, a roomSize of about 9.10, a diffusion of
    // about 0.453 (sqrt is 0.36) and a modDepth of 36.8.
    roomSizeDb = 16.8f * v + 17.0f;
    roomSize = std::exp(roomSizeDb / 20.0f * 2.30258489f);
    sizeCurve = 0.9f * (v * v) + 0.4f;
    sizeDecayScale = 0.11976f * sizeCurve;
    decayTime = roomSize * sizeDecayScale * tailRatio;
    preDelayMetres = 1.5f + preDelaySlope * v;
    // Pre-delay runs from 1.5 to 5.5 metres. At 44.1 kHz a metre is about 128.6 frames, so the
    // default 2.02 m is about 259 frames.
    preDelayTarget = preDelayMetres * samplesPerMetre;
    // Only the pre-delay is retargeted here, with its own glide time; update ticks it.
    glides[PreDelay].retarget(preDelayTarget, kwGlideTicks(kPreDelayGlideMs, info.ticksPerMs));
    diffusionRoot = std::sqrt(v);
    diffusion = 0.333332986f + 0.333332986f * diffusionRoot;
    diffusionCube = diffusion * diffusion * diffusion;
    modDepth = 80.0f * diffusionRoot + 8.0f;
}

void KwDrumverbBody::setTail(float t, const KwSystemInfo& info)
{
    tailValue = t;
    tailSemitones = 24.0f * t - 30.0f;
    tailFrequency = info.noteFrequency(tailSemitones + 36.0f);
    tailRatio = tailFrequency / noteZeroFrequency;
    // lateBalance runs from 0.25 to 1, and the two sines make an equal-power pair between early
    // and late.
    lateBalance = lateBalanceSlope * (t * t) + 0.25f;
    decayTime = roomSize * sizeDecayScale * tailRatio;
    earlySideGain = std::sin((1.0f - lateBalance) * halfPi);
    lateSideGain = std::sin(lateBalance * halfPi);
}

void KwDrumverbBody::setMix(float m)
{
    m = kwUnit(m);
    mixValue = m;
    mixSquared = m * m;
    // Equal-power law on the squared mix: m = 0.5 gives a dry gain of about 0.924 and a wet gain
    // of about 0.383.
    dryGainTarget = std::sin((1.0f - mixSquared) * halfPi);
    wetGainTarget = std::sin(mixSquared * halfPi);
}

void KwDrumverbBody::smoothSlot(int slot, float goal, float rampFactor)
{
    kwRampTick(goal, smoothValue[slot], smoothStep[slot], rampFactor, kSnapWindow);
}

void KwDrumverbBody::glideStage(int stage, float target, float ticks, float rampFactor)
{
    // Two stages of smoothing: the glide moves toward the target over ticks, then kwRampTick eases
    // the slot toward the glide's current value.
    glides[stage].retarget(target, ticks);
    glides[stage].tick();
    smoothSlot(kStageSlot[stage], glides[stage].current, rampFactor);
}

void KwDrumverbBody::update(const KwSystemInfo& info)
{
    const float sr = info.sampleRate, r = info.rampFactor;
    const float ticks = kwGlideTicks(kGlideMs, info.ticksPerMs);
    // The pre-delay glide was aimed by setSize; here it only advances.
    glides[PreDelay].tick();

    // Example: roomSize 9.10 gives a travel time of about 0.0272 s and T of about 1201 frames at
    // 44.1 kHz; tPlus and tMinus sit 264.6 frames to either side.
    const float travelTime = roomSize * inverseSoundSpeed;
    const float T = sr * travelTime;
    const float tPlus = T - negSpreadSamples, tMinus = T + negSpreadSamples;
    glideStage(EarlyA4, earlyRatio4 * tPlus, ticks, r);
    smoothSlot(kStageSlot[PreDelay], glides[PreDelay].current, r);

    const float sPlus = T + spreadSamples, sMinus = T - spreadSamples;
    glideStage(EarlyA1, earlyRatio1 * sMinus, ticks, r);
    glideStage(EarlyA2, earlyRatio2 * sPlus, ticks, r);
    glideStage(EarlyA3, earlyRatio3 * sMinus, ticks, r);
    glideStage(EarlyB1, earlyRatio1 * sPlus, ticks, r);
    glideStage(EarlyB2, earlyRatio2 * sMinus, ticks, r);
    glideStage(EarlyB3, earlyRatio3 * sPlus, ticks, r);
    // The early cancel slot follows diffusionCube from setSize.
    smoothSlot(kEarlyCancelSlot, diffusionCube, r);
    glideStage(EarlyA5, earlyRatio5 * tMinus, ticks, r);
    glideStage(EarlyA6, earlyRatio6 * tPlus, ticks, r);
    glideStage(EarlyB4, earlyRatio4 * tMinus, ticks, r);
    glideStage(EarlyB5, earlyRatio5 * tPlus, ticks, r);
    glideStage(EarlyB6, earlyRatio6 * tMinus, ticks, r);

    // Close to e^(-2 pi loop / decayTime) for the two loop times travelTime +- 3 ms; base 2.718 as held.
    const float xA = decayExponent / (decayTime / (travelTime + 0.003f) + 1e-18f);
    // decayTime 0 gives a huge negative exponent and a gain of 0; the 1e-18 keeps the division
    // defined.
    decayGainA = xA > 0.0f ? unityGain : std::pow(2.71799994f, xA);
    const float xB = decayExponent / (decayTime / (travelTime - 0.003f) + 1e-18f);
    decayGainB = xB > 0.0f ? unityGain : std::pow(2.71799994f, xB);

    // Example: with T at 1201 frames, uPlus is about 1334, and the tank delay A target, fifthRatio
    // × uPlus, is about 1998 frames.
    const float uPlus = sr * (travelTime + 0.003f), uMinus = sr * (travelTime - 0.003f);
    glideStage(TankA3, uPlus, ticks, r);
    lfoQuadScaled = 0.866024971f * lfoQuadrature;
    glideStage(TankA2, tankRatio2 * uPlus, ticks, r);
    glideStage(TankA1, tankRatio1 * uPlus, ticks, r);
    glideStage(TankB3, uMinus, ticks, r);
    glideStage(TankB2, tankRatio2 * uMinus, ticks, r);
    glideStage(TankB1, tankRatio1 * uMinus, ticks, r);
    glideStage(TankDelayA, fifthRatio * uPlus, ticks, r);
    glideStage(TankDelayB, fifthRatio * uMinus, ticks, r);

    // The early and late balance and the dry and wet gains are smoothed the same way as the
    // delays.
    smoothSlot(kEarlyMidSlot, earlySideGain, r);
    smoothSlot(kLateMidSlot, lateSideGain, r);
    smoothSlot(kDrySlot, dryGainTarget, r);
    smoothSlot(kWetSlot, wetGainTarget, r);
}
