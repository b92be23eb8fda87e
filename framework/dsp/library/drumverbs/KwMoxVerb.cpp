/*
 * A stereo reverb of two cross-coupled tanks fed by two early-diffusion chains. Each frame the mix
 * lane scales the input, and the mono sum runs through three allpasses per side. Each result, plus
 * the other tank's decayed output from the previous frame, passes a low and a high shelf, three
 * allpasses whose delays a 0.33 Hz three-phase sine modulates, and a tank delay. setParameter
 * derives room size, spread, decay time and modulation depth. update turns these into early
 * delays, decay gains and glide targets once per control tick, and process advances eight smoothed
 * lanes a step per frame.
 */
#include "framework/dsp/library/drumverbs/KwMoxVerb.h"

#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kSnap = 1e-7f;

std::uint32_t lineFrames(float rateRatio)
{
    // Rate ratio x 22000 frames, at least 4: 22000 at ratio 1.
    return static_cast<std::uint32_t>(kwTruncClamp(static_cast<double>(rateRatio * 22000.0f), 4, 1 << 30));
}

// The cookbook shelves with the family's bandwidth-style alpha, frequency held to the bounds.
struct ShelfTerms
{
    float c, k;
};

ShelfTerms shelfTerms(float frequency, float sr, float rootA)
{
    const float top = sr * 0.470588237f, bottom = sr * 4.06901054e-05f;
    // The frequency is held between sr x 0.4706 and sr x 0.0000407, at 48 kHz 22588 Hz and 1.95
    // Hz.
    const float f0 = frequency > top ? top : (frequency > bottom ? frequency : bottom);
    const float w0 = f0 * (6.28318548f / sr);
    const float s = std::sin(w0), c = std::cos(w0);
    // alpha = s sinh(x), with x = 0.6931 w0 / s capped at 1.5708; the returned k is 2 rootA alpha.
    float x = (w0 / s) * 0.693147659f;
    if (!(x < 1.5707999f))
        x = 1.5707999f;
    x *= 0.999999344f;
    const float alpha = s * (std::exp(x) - std::exp(-x)) * 0.5f;
    return {c, 2.0f * rootA * alpha};
}
} // namespace

KwMoxVerb::KwMoxVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    for (int i = 0; i < 4; ++i)
    {
        glides[i].current = 0.000321f;
        glides[i].target = 0.000123f;
    }
    glides[4].current = 2257.0f;
    glides[5].current = 802.0f;
    glides[4].target = glides[5].target = 0.000123f;
    const std::uint32_t tankFrames = lineFrames(systemInfo->sampleRateRatio);
    for (int i = 0; i < LineCount; ++i)
    {
        // Lines before TankDelayA get a fixed 22000 frames and the rest the rate-scaled size;
        // prepare then sets every line to the rate-scaled length.
        const std::uint32_t n = i >= TankDelayA ? tankFrames : 22000u;
        lines[i].buffer.allocate(n, true, true, stateBuffers);
        lines[i].length = n;
    }
    KwMoxVerb::prepare();
    declareParameters(kParameters, true);
}

KwMoxVerb::~KwMoxVerb()
{
    for (int i = LineCount - 1; i >= 0; --i)
        lines[i].buffer.release();
}

void KwMoxVerb::prepare()
{
    const float sr = systemInfo->sampleRate;
    wetLevel = 1.0f;
    // setParameter divides by this entry to form the decay ratio.
    noteZeroFrequency = systemInfo->noteFrequencyTable[36].value;
    fifthRatio = std::exp2(0.583333313f);
    const std::uint32_t n = lineFrames(systemInfo->sampleRateRatio);
    for (int i = 0; i < LineCount; ++i)
    {
        KwDrumverbBody::Line& l = lines[i];
        l.length = n;
        l.buffer.resize(n);
        // Only lines before TankDelayA are cleared; a write index past the new length restarts at
        // 0.
        if (i < TankDelayA && l.buffer.data != nullptr)
            std::memset(l.buffer.data, 0, static_cast<std::size_t>(l.buffer.capacity) * sizeof(float));
        if (l.write >= n)
            l.write = 0;
    }

    // Low shelf at note 40 + 24 x 0.2, cut (2 - 0.2) x 0.2 x 18 = 6.48 dB.
    const float p = 0.2f;
    // Note 44.8 here is about 108.7 Hz; G = 10^(-6.48 / 20) = 0.474, A = sqrt(G) = 0.689, rootA =
    // sqrt(A) = 0.830.
    const float fl = 8.17741966f * std::pow(1.05946004f, 40.0f + (64.0f - 40.0f) * p);
    const float G = std::exp((2.0f - p) * p * -18.0f * 0.05f * 2.30258512f);
    const float A = std::exp(std::log(G) / 0.693147182f * 0.5f * 0.693147182f);
    const float rootA = std::exp(std::log(A) / 0.693147182f * 0.5f * 0.693147182f);
    const ShelfTerms lt = shelfTerms(fl, sr, rootA);
    low = kwLowShelfBeta(A, lt.c, lt.k);
    // High shelf at note 135 with a fixed 3 dB cut.
    highHz = 8.17741966f * std::pow(1.05946004f, 135.0f);
    const ShelfTerms ht = shelfTerms(highHz, sr, 0.917275965f);
    high = kwHighShelfBeta(0.84139514f, ht.c, ht.k);
    const float top = sr * 0.470588237f;
    if (highHz > top)
        highHz = top;

    // A first-order allpass coefficient at 0.33 Hz, the LFO's rate, from which process derives a
    // quadrature of the sine.
    const float t = std::tan((3.14159274f / sr) * 0.330000013f);
    lfoShiftCoef = -(1.0f - t) / (1.0f + t);
}

void KwMoxVerb::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // Held to 0..1: larger rooms would ask the lines for delays they do not hold.
    const float v = kwUnit(value);
    if (static_cast<Param>(index) == Param::Size)
    {
        sizeValue = v;
        // roomSize = 10^((16.8 v + 17) / 20): 7.08 at v 0, 48.98 at v 1.
        roomSize = std::exp((16.8f * v + 17.0f) / 20.0f * 2.302585f);
        sizeDecayScale = 0.11976f * (0.5f + 0.5f * (v * v));
        // spread in frames: at 48 kHz, -72 at v 0 and -288 at v 1.
        spread = (-0.0015f + (-0.006f - -0.0015f) * v) * systemInfo->sampleRate;
        decayTime = roomSize * sizeDecayScale * ratio;
        // Depth in frames added to the tank allpass delays: 8 at v 0, 48 at v 0.25, 88 at v 1.
        modDepth = 80.0f * std::sqrt(v) + 8.0f;
    }
    else
    {
        // Every index but Size is taken as the tail.
        tailValue = v;
        ratio = systemInfo->noteFrequency(36.0f * v - 36.0f + 36.0f) / noteZeroFrequency;
        decayTime = (roomSize * sizeDecayScale) * ratio;
        // balance runs 0.25..1 and sets how far the output moves from the early signal toward the
        // tank.
        balance = 0.75f * (v * v) + 0.25f;
    }
}

void KwMoxVerb::setMix(float m)
{
    mixValue = kwUnit(m);
}

void KwMoxVerb::getParameterDisplay(int, float, char* text)
{
    if (text != nullptr)
        std::strcpy(text, "todo");
}

void KwMoxVerb::update()
{
    const float fs = systemInfo->sampleRate, r = systemInfo->rampFactor;
    kwRampTick(mixValue, smoothValue[0], smoothStep[0], r, kSnap);
    // travel in seconds: roomSize 7.08 gives 0.0212 s, about 1018 frames at 48 kHz; the early
    // delays are fixed fractions of that minus or plus spread.
    const float travel = roomSize * 0.002994012f;
    const float R = fs * travel, rm = R - spread, rp = R + spread;
    const float ratio1 = fifthRatio * 0.111111112f, ratio2 = 0.08932462f, ratio3 = 0.05625879f;
    earlyDelays[0] = ratio1 * rm;
    earlyDelays[1] = ratio2 * rp;
    earlyDelays[2] = ratio3 * rm;
    earlyDelays[3] = ratio1 * rp;
    earlyDelays[4] = ratio2 * rm;
    earlyDelays[5] = ratio3 * rp;

    // Each gain is e^(-2 pi loop / decayTime) for its side's loop time, and a positive exponent
    // gives 1. Example: roomSize 7.08, scale 0.0599, ratio 1 gives decayTime 0.424 and gain A
    // about 0.70.
    const float xA = -6.2831f / (decayTime / (0.003f + travel) + 1e-18f);
    decayGainA = xA <= 0.0f ? std::pow(2.718f, xA) : 1.0f;
    const float xB = -6.2831f / (decayTime / (travel - 0.003f) + 1e-18f);
    decayGainB = xB <= 0.0f ? std::pow(2.718f, xB) : 1.0f;

    const float TA = fs * (0.003f + travel), TB = fs * (travel - 0.003f);
    tankCentreA3 = TA;
    tankCentreB3 = TB;
    // The quadrature is sampled once per tick, so p2 and p3 in process use the value from the last
    // tick.
    lfoQuadScaled = 0.866025f * lfoQuadrature;
    const float tankTicks = kwGlideTicks(32.0f, systemInfo->ticksPerMs);
    const float delayTicks = kwGlideTicks(22.0f, systemInfo->ticksPerMs);
    struct Drive
    {
        int glide, lane;
        float target, ticks;
    };
    // Glides 0 and 1 drive lanes 4 and 3 (tank A allpasses at 0.804 and 0.506 of TA), 2 and 3 do
    // the same for B, and 4 and 5 drive the tank delays, fifthRatio (2^(7/12), about 1.498) times
    // TA or TB. The third allpasses use TA and TB unsmoothed.
    const Drive drives[] = {{0, 4, 0.8039216f * TA, tankTicks},  {1, 3, 0.5063291f * TA, tankTicks},
                            {2, 6, 0.8039216f * TB, tankTicks},  {3, 5, 0.5063291f * TB, tankTicks},
                            {4, 1, fifthRatio * TA, delayTicks}, {5, 2, fifthRatio * TB, delayTicks}};
    for (const Drive& d : drives)
    {
        // Retarget, advance the glide one step, then ramp the lane toward its current value: two
        // smoothing stages per lane.
        glides[d.glide].retarget(d.target, d.ticks);
        glides[d.glide].tick();
        kwRampTick(glides[d.glide].current, smoothValue[d.lane], smoothStep[d.lane], r, kSnap);
    }
}

void KwMoxVerb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    constexpr float e = 1e-18f;
    const KwLfoWaveTables& tables = kwLfoWaveTables();
    const float* sine = tables.waves[KwLfoWaveTables::sine];
    const float* sineDiff = tables.differences[KwLfoWaveTables::sine];
    const float phaseStep = 0.33f * (1.0f / systemInfo->sampleRate);
    // Allpass: v = u + coef m into the line, output gain v + m with m the line's previous output.
    auto allpass = [&](int i, float u, float coef, float gain, float delay)
    {
        KwDrumverbBody::Line& l = lines[i];
        const float m = l.last;
        const float v = u + coef * m;
        kwdrumverb::writeReadPosition(l, v + e, delay);
        return gain * v + m;
    };
    auto highShelfStep = [&](float(&w)[2], float x)
    {
        const float wn = (x + e) - high.a1 * w[0] - high.a2 * w[1];
        const float out = high.b2 * w[1] + high.b0 * wn + high.b1 * w[0];
        w[1] = w[0];
        w[0] = wn;
        return out;
    };
    for (int n = 0; n < frames; ++n)
    {
        // All eight lanes advance one step per frame; lane 0 is the mix.
        for (int k = 0; k < 8; ++k)
            smoothValue[k] += smoothStep[k];
        const float inLeft = left[n], inRight = right[n];
        const float lm = inLeft * smoothValue[0], rm = smoothValue[0] * inRight;
        const float x = (lm + rm) * 0.5f;

        const float eA = allpass(
            EarlyA3, allpass(EarlyA2, allpass(EarlyA1, x, -0.8f, 0.8f, earlyDelays[0]), -0.8f, 0.8f, earlyDelays[1]),
            -0.8f, 0.8f, earlyDelays[2]);
        const float eB = allpass(
            EarlyB3, allpass(EarlyB2, allpass(EarlyB1, x, -0.8f, 0.8f, earlyDelays[3]), -0.8f, 0.8f, earlyDelays[4]),
            -0.8f, 0.8f, earlyDelays[5]);

        // The cross feed is the other tank's output from the previous frame, the loop's one-frame
        // delay.
        const float inA = highShelfStep(highW[0], lowStateA.step(low, eA + tankFeedbackB));
        const float inB = highShelfStep(highW[1], lowStateB.step(low, eB + tankFeedbackA));

        lfoPhase += phaseStep;
        while (lfoPhase > 1.0f)
            lfoPhase -= 1.0f;
        // A 1024-entry sine table with its difference table for linear interpolation; the phase
        // advances 0.33 / sr per frame.
        const float p = lfoPhase * 1024.0f;
        const auto i = static_cast<std::int32_t>(p) & 1023;
        const float s = sine[i] + (p - static_cast<float>(static_cast<std::int32_t>(p))) * sineDiff[i];
        // The LFO-rate allpass on -s yields a signal a quarter cycle away. p1, p2 and p3 are then
        // the sine and two copies a third of a cycle apart (cos and sin of 120 degrees are -0.5
        // and 0.866).
        lfoQuadrature = (lfoMemory + e) + lfoShiftCoef * (-s - lfoQuadrature);
        lfoMemory = -s;
        const float p1 = s, p2 = -0.5f * s - lfoQuadScaled, p3 = -0.5f * s + lfoQuadScaled;
        const float D = modDepth;

        const float tankOutA =
            allpass(TankA3,
                    allpass(TankA2, allpass(TankA1, inA, -0.666667f, 0.666667f, smoothValue[3] + D * p1), -0.666667f,
                            0.666667f, smoothValue[4] + D * p3),
                    -0.666667f, 0.666667f, tankCentreA3 + D * p2);
        // Tank B takes the same modulation with the opposite sign.
        const float tankOutB =
            allpass(TankB3,
                    allpass(TankB2, allpass(TankB1, inB, -0.666667f, 0.666667f, smoothValue[5] - D * p1), -0.666667f,
                            0.666667f, smoothValue[6] - D * p3),
                    -0.666667f, 0.666667f, tankCentreB3 - D * p2);

        // Each tank's delayed output times its decay gain feeds the other side on the next frame.
        tankFeedbackA = kwdrumverb::writeReadTank(lines[TankDelayA], tankOutA, smoothValue[1]) * decayGainA;
        tankFeedbackB = kwdrumverb::writeReadTank(lines[TankDelayB], tankOutB, smoothValue[2]) * decayGainB;

        // With wetLevel 1 this is eA + balance (tankOutA - eA): the early signal blended toward
        // the tank, with no dry input left.
        left[n] = lm + wetLevel * ((eA - lm) + balance * (tankOutA - eA));
        right[n] = rm + wetLevel * ((eB - rm) + balance * (tankOutB - eB));
    }
}
