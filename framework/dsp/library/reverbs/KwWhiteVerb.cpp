/*
 * Runs a stereo feedback delay network of eight lines in two groups of four. The summed input is
 * high-passed and scaled, then added to each line's feedback and sent through an allpass diffuser,
 * a shelving filter, a loop delay and a one-pole damping filter. The lines are then mixed within
 * each group and across the two groups to form the next frame's feedback and the wet output. Size
 * sets prime line lengths from a room size, Tail and Size set the decay time, Hicut the shelf, and
 * Locut the damping poles. Delay lengths and the mix move through steps that update sets and
 * process adds each frame; gains and coefficients act at once.
 */
#include "framework/dsp/library/reverbs/KwWhiteVerb.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwPrimes.h"

#include <cmath>

namespace
{
float noteOf(float frequency)
{
    // A logarithmic note scale with 0 at 8.1758 Hz and about 12 per doubling: 16.3516 Hz gives
    // 39.884 × 0.30103 ≈ 12.006. The 1e-8 keeps the log finite at 0 Hz.
    return 39.884094f * std::log10((frequency + 1e-8f) / 8.1758f);
}

float clampTo(float v, float lo, float hi)
{
    // A NaN fails the first comparison and returns lo.
    return v > lo ? (v < hi ? v : hi) : lo;
}

std::int32_t secondLine(float ratio)
{
    return kwTruncClamp(static_cast<double>(44100.0f * ratio), 1, INT32_MAX);
}
} // namespace

KwWhiteVerb::KwWhiteVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 4; ++k)
        {
            // Both delays start at 2 frames and move toward their lengths only through the ramps
            // in update.
            loopDelay[g][k] = 2.0f;
            diffuserDelay[g][k] = 2.0f;
        }
    const std::int32_t l = secondLine(systemInfo->sampleRateRatio);
    diffuserBanks[0].allocate(l, stateBuffers);
    loopBanks[0].allocate(l, stateBuffers);
    diffuserBanks[1].allocate(l, stateBuffers);
    loopBanks[1].allocate(l, stateBuffers);
    // frame holds the per-frame filter and feedback state. It is registered with the state buffers
    // here and unregistered first in the destructor.
    registerStateField(stateBuffers, frame);
    prepare();
    declareParameters(kParameters, true);
}

KwWhiteVerb::~KwWhiteVerb()
{
    unregisterStateBuffer(stateBuffers, &frame);
    loopBanks[1].release();
    diffuserBanks[1].release();
    loopBanks[0].release();
    diffuserBanks[0].release();
}

void KwWhiteVerb::prepare()
{
    const float fs = systemInfo->sampleRate;
    travelScale = 2.9940121f;
    noteZeroFrequency = systemInfo->noteFrequencyTable[36].value;
    inverseSoundSpeed = 0.002994012f;
    for (int k = 0; k < 4; ++k)
    {
        // Line j = 2k + g: note offset -0.80013496 j, short factor 0.381966 exp(-0.0802019 (7 - j)).
        noteOffsets[0][k] = -0.80013496f * static_cast<float>(2 * k);
        noteOffsets[1][k] = -0.80013496f * static_cast<float>(2 * k + 1);
        shortFactors[0][k] = 0.381966f * std::exp(-0.0802019f * static_cast<float>(7 - 2 * k));
        shortFactors[1][k] = 0.381966f * std::exp(-0.0802019f * static_cast<float>(6 - 2 * k));
    }
    // decayConstant turns a length in samples into -3 times its length in seconds, which
    // applyDecay divides by decayTime.
    decayConstant = -3.0f / fs;
    ln10 = 2.3025851f;
    jotConstant = 0.5756466f;
    inputGain = -0.125f;
    piOverSampleRate = 3.14159f / fs;
    diffuserGain = -0.707107f;
    const std::int32_t l = secondLine(systemInfo->sampleRateRatio);
    diffuserBanks[0].resize(l);
    loopBanks[0].resize(l);
    diffuserBanks[1].resize(l);
    loopBanks[1].resize(l);
}

void KwWhiteVerb::applyDecay(int g)
{
    for (int k = 0; k < 4; ++k)
    {
        const float exponent = decayNumerator[g][k] / decayTime;
        // Base 2.718 as the class holds it: a decay of e^-3 over decayTime.
        passGain[g][k] = std::pow(2.718f, exponent);
        // logPassGain is log10 of the pass gain, negative whenever passGain is below 1. The pole
        // is jotFactor times that value, held to 0..1, so it is nonzero only while jotFactor is
        // negative.
        logPassGain[g][k] = std::log(passGain[g][k]) / ln10;
        const float pole = clampTo(jotFactor * logPassGain[g][k], 0.0f, 1.0f);
        dampingPole[g][k] = pole;
        // dampingGain folds the pass gain into the filter's input weight, so process needs one
        // multiply per line for both.
        dampingGain[g][k] = (1.0f - pole) * passGain[g][k];
    }
}

void KwWhiteVerb::applyShelf(int g)
{
    const float fs = systemInfo->sampleRate;
    for (int k = 0; k < 4; ++k)
    {
        float corner = shelfFrequency * lengthRatios[g][k] / shelfRatio;
        corner = corner < fs ? corner : fs;
        const float t = kwTanApprox(corner * piOverSampleRate);
        shelfTan[g][k] = t;
        shelfGain[g][k] = 1.0f / (t + 1.0f);
        shelfFeedback[g][k] = t - 1.0f;
    }
}

void KwWhiteVerb::applySize(float v)
{
    const float fs = systemInfo->sampleRate;
    // Size spans 14 to 38 dB, a room size of about 5.01 to 79.4, clamped to 0.1..65 for the travel
    // time only. At v = 0.5 the room size is about 19.95, the travel time near 0.0597 s and the
    // first note near 12.41.
    const float roomSizeDb = 24.0f * v + 14.0f;
    roomSize = std::exp(roomSizeDb / 20.0f * 2.3025849f);
    clampedRoomSize = clampTo(roomSize, 0.1f, 65.0f);
    const float sizeFactor = 0.875f * v + 0.125f;
    decayFactor = 0.04f * sizeFactor;
    travelMs = travelScale * roomSize;
    // Tail recomputes decayTime with the same product, so either parameter leaves it current.
    decayTime = travelMs * decayFactor * tailRatio;
    travelTime = clampedRoomSize * inverseSoundSpeed;
    firstNote = noteOf(1.0f / travelTime);
    for (int g = 0; g < 2; ++g)
    {
        for (int k = 0; k < 4; ++k)
        {
            const float note = firstNote + noteOffsets[g][k];
            const float period = 1.0f / systemInfo->noteFrequency(note + 36.0f);
            const float raw = fs * period;
            // Raw lengths are clamped to 0..44099 samples before kwLargestPrimeAtMost. The short
            // length first scales the raw one by the line's short factor.
            mainLengths[g][k] = kwLargestPrimeAtMost(clampTo(raw, 0.0f, 44099.0f));
            shortLengths[g][k] = kwLargestPrimeAtMost(clampTo(raw * shortFactors[g][k], 0.0f, 44099.0f));
            decayNumerator[g][k] = mainLengths[g][k] * decayConstant;
        }
        for (int k = 0; k < 4; ++k)
            lengthRatios[g][k] = mainLengths[g][k] / mainLengths[g][0];
    }
    // applyDecay and applyShelf run after the loop because they read decayNumerator and
    // lengthRatios written in it.
    applyDecay(0);
    // The input high-pass: the note number of the unclamped room's frequency, less 7, taken as a corner in Hz.
    const float f = 1.0f / ((roomSize + 0.0001f) * inverseSoundSpeed);
    // At v = 0.5: f ≈ 16.74, note ≈ 12.41, corner ≈ 5.41.
    highPassCorner = clampTo(noteOf(f) - 7.0f, 0.0f, fs);
    const float t = kwTanApprox(highPassCorner * piOverSampleRate);
    highPassGain = 1.0f / (t + 1.0f);
    highPassFeedback = t - 1.0f;
    applyShelf(0);
    applyShelf(1);
    applyDecay(1);
}

void KwWhiteVerb::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    // Out-of-range values and NaN would reach feedback gains and filter coefficients: held to 0..1.
    value = kwUnit(value);
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        sizeValue = value;
        applySize(value);
        break;
    case Param::Tail:
    {
        tailValue = value;
        // Tail spans notes 24 to 48 over the frequency noteZeroFrequency takes from table entry
        // 36; v = 0.5 lands on note 36 itself.
        tailRatio = systemInfo->noteFrequency(24.0f * value - 12.0f + 36.0f) / noteZeroFrequency;
        decayTime = tailRatio * travelMs * decayFactor;
        applyDecay(0);
        applyDecay(1);
        break;
    }
    case Param::Hicut:
    {
        hicutValue = value;
        shelfFrequency = systemInfo->noteFrequency(48.0f * value + 16.0f + 36.0f);
        // At v = 0 the ratio is 1 and the depth 0, so the shelf leaves w unchanged. At v = 1 the
        // ratio is about 0.709 and the depth about -0.497.
        shelfRatio = std::pow(1.059f, -6.0f * (value * (2.0f - value)));
        shelfDepth = shelfRatio * shelfRatio - 1.0f;
        applyShelf(0);
        applyShelf(1);
        break;
    }
    case Param::Locut:
    {
        locutValue = value;
        // At v = 0, alphaSquared is about 1.0001 and jotFactor about +8e-5, so every pole clamps
        // to 0. At v = 1, alphaSquared is about 0.090 and jotFactor about -5.82, giving a pole
        // near 0.27 for a pass gain of 0.9.
        const float exponent = -41.6935f * value - 36.3763f;
        const float alphaSquared = 8.1758f * std::pow(1.0594630f, exponent);
        jotFactor = (1.0f - 1.0f / alphaSquared) * jotConstant;
        // Only the poles and gains are rebuilt, from the stored logPassGain; the pass gains
        // themselves stay as they are.
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 4; ++k)
            {
                const float pole = clampTo(jotFactor * logPassGain[g][k], 0.0f, 1.0f);
                dampingPole[g][k] = pole;
                dampingGain[g][k] = (1.0f - pole) * passGain[g][k];
            }
        break;
    }
    default:
        break;
    }
}

void KwWhiteVerb::setMix(float m)
{
    mixValue = m;
    // The squared mix is the ramp target; update steps mixCurrent toward it and process adds the
    // step each frame.
    mixTarget = m * m;
}

void KwWhiteVerb::update()
{
    const float r = systemInfo->rampFactor;
    for (int g = 0; g < 2; ++g)
    {
        // Loop delays follow the short lengths, and diffuser delays follow the main lengths.
        for (int k = 0; k < 4; ++k)
            kwRampTick(shortLengths[g][k], loopDelay[g][k], loopDelayStep[g][k], r, 1e-7f);
        for (int k = 0; k < 4; ++k)
            kwRampTick(mainLengths[g][k], diffuserDelay[g][k], diffuserDelayStep[g][k], r, 1e-7f);
    }
    kwRampTick(mixTarget, mixCurrent, mixStep, r, 1e-7f);
}

void KwWhiteVerb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float inLeft = left[i], inRight = right[i];
        float& previous = frame.highPassState;
        // The two 1e-18 offsets keep the high-pass state and the network above the subnormal range once the
        // input falls silent: the high-pass state settles on the first instead of decaying into it, and the
        // second circulates as a DC offset of that order.
        const float y = (((inLeft + inRight) + 1e-18f) - highPassFeedback * previous) * highPassGain;
        const float s = (y - previous) * inputGain + 1e-18f;
        previous = y;
        for (int g = 0; g < 2; ++g)
        {
            KwDelayBank4& diffuser = diffuserBanks[g];
            KwDelayBank4& loop = loopBanks[g];
            float w[4];
            for (int k = 0; k < 4; ++k)
            {
                // The diffuser is an allpass: w, its output, is 0.707 of the input plus last
                // frame's read, and the line takes u - 0.707 w.
                const float u = frame.feedback[g][k] + s;
                w[k] = 0.707107f * u + frame.diffuserFeed[g][k];
                // Each line's delays advance by their step once per frame, before this frame's
                // reads.
                loopDelay[g][k] += loopDelayStep[g][k];
                diffuserDelay[g][k] += diffuserDelayStep[g][k];
                diffuser.write(k, u + diffuserGain * w[k]);
            }
            for (int k = 0; k < 4; ++k)
                frame.diffuserFeed[g][k] = diffuser.last[k] = diffuser.readTruncated(k, diffuserDelay[g][k]);
            diffuser.advance();
            for (int k = 0; k < 4; ++k)
            {
                // First-order shelf: the bilinear low-pass of w at the corner, scaled by shelfRatio^2 - 1.
                float& ys0 = frame.shelfState[g][k];
                const float ys = (w[k] - shelfFeedback[g][k] * ys0) * shelfGain[g][k];
                const float w2 = w[k] + shelfDepth * shelfTan[g][k] * (ys + ys0);
                ys0 = ys;
                loop.write(k, w2);
            }
            for (int k = 0; k < 4; ++k)
                loop.last[k] = loop.readLinear(k, loopDelay[g][k]);
            loop.advance();
            float* d = frame.damped[g];
            for (int k = 0; k < 4; ++k)
                d[k] = d[k] * -dampingPole[g][k] + dampingGain[g][k] * loop.last[k];
        }
        float mixed[2][4];
        for (int g = 0; g < 2; ++g)
        {
            const float* d = frame.damped[g];
            // Rotating by one line and subtracting half the sum is an energy-keeping 4×4 mix. For
            // example, d = [1, 0, 0, 0] gives half 0.5 and mixed [-0.5, 0.5, -0.5, -0.5].
            const float half = 0.5f * (((d[0] + d[1]) + d[2]) + d[3]);
            for (int k = 0; k < 4; ++k)
                mixed[g][k] = d[(k + 3) & 3] - half;
        }
        float sum[4], diff[4];
        for (int k = 0; k < 4; ++k)
        {
            sum[k] = mixed[0][k] + mixed[1][k];
            diff[k] = mixed[0][k] - mixed[1][k];
            // Group 0 takes the scaled difference and group 1 the scaled sum of the two groups, a
            // 45-degree rotation that also keeps the energy.
            frame.feedback[0][k] = 0.707107f * diff[k];
            frame.feedback[1][k] = 0.707107f * sum[k];
        }
        mixCurrent += mixStep;
        const KwSineMix g = kwSineMix(mixCurrent);
        // Each side taps different sum and difference lines, so the two outputs differ while both
        // carry both groups.
        left[i] = g.dry * inLeft + g.wet * (diff[0] + diff[1] + sum[2] + sum[3]);
        right[i] = g.dry * inRight + g.wet * (sum[0] + sum[1] + diff[2] + diff[3]);
    }
}
