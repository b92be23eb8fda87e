/*
 * Eight delay lines form a stereo reverb whose line lengths follow the room size, with a
 * pitch-shifting stage inside the feedback of four of them. The constructor allocates the banks
 * and shift lines, registers the per-frame state and calls prepare() before declaring the
 * parameters. prepare() sets the rate-dependent constants and resizes the lines. setParameter()
 * derives the room size, decay, pitch ratio and plain/shift amounts, and applySize() retargets the
 * length glides. Once per control tick, update() advances those glides and turns them into
 * per-sample ramp steps and damping coefficients. process() adds those steps every frame and
 * carries its feedback in `frame`.
 */
#include "framework/dsp/library/reverbs/KwOctaverb.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwPrimes.h"

#include <cmath>
#include <cstdio>

namespace
{
float noteOf(float frequency)
{
    return 39.884094f * std::log10((frequency + 1e-8f) / 8.1758f);
}

// NaN fails `v > lo` and so returns lo, as does any v at or below lo.
float clampTo(float v, float lo, float hi)
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

// Phase wrapped to about -0.5..0.5 by subtracting its nearest integer (halves away from zero).
float wrapPhase(float x)
{
    return x - kwRoundHalfAway(x);
}

// Bank length of 44100 samples scaled by the rate ratio, never below 1. A ratio of 2 gives 88200.
std::int32_t secondLine(float ratio)
{
    return kwTruncClamp(static_cast<double>(44100.0f * ratio), 1, INT32_MAX);
}
} // namespace

KwOctaverb::KwOctaverb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    // Until the first Size value retargets them, every length glide starts at 50 samples and every
    // diffuser delay at 2.
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 4; ++k)
        {
            loopLengths[g][k].current = 50.0f;
            diffuserLengths[g][k].current = 50.0f;
            diffuserDelay[g][k] = 2.0f;
        }
    for (KwTickGlide& glide : shiftDepthGlide)
        glide.current = 0.000321f;
    // The banks must exist before prepare() runs, because prepare() resizes them.
    const std::int32_t l = secondLine(systemInfo->sampleRateRatio);
    diffuserBankA.allocate(l, stateBuffers);
    loopBankA.allocate(l, stateBuffers);
    diffuserBankB.allocate(l, stateBuffers);
    for (AlignedFloatBuffer& line : shiftLines)
        line.allocate(static_cast<std::uint64_t>(kShiftLineSamples), true, true, stateBuffers);
    // The 192000 length and zero mask only last until prepare(), two lines below, rounds the
    // length to a power of two and sets the mask to match.
    shiftLength = static_cast<std::uint32_t>(kShiftLineSamples);
    shiftMask = 0;
    registerStateField(stateBuffers, frame);
    prepare();
    declareParameters(kParameters, true);
}

KwOctaverb::~KwOctaverb()
{
    // The frame is unregistered first, then the lines are released in the reverse order of their
    // allocation.
    unregisterStateBuffer(stateBuffers, &frame);
    for (int k = 3; k >= 0; --k)
        shiftLines[k].release();
    diffuserBankB.release();
    loopBankA.release();
    diffuserBankA.release();
}

void KwOctaverb::prepare()
{
    const float fs = systemInfo->sampleRate;
    const float r = systemInfo->sampleRateRatio;
    decayScale = 0.11976048f;
    noteZeroFrequency = systemInfo->noteFrequencyTable[36].value;
    spanFactor = 1.4375f;
    stepCount = 7.0f;
    inverseSoundSpeed = 0.002994012f;
    halfSampleRate = 0.5f * fs;
    samplesPerMs = 0.001f * fs;
    msPerSample = 1.0f / samplesPerMs;
    // The factors rise with the line number. j = 7 gives 0.381966, and j = 0 gives 0.381966 x
    // exp(-0.5614), about 0.218.
    for (int j = 0; j < 8; ++j)
        diffuserFactors[j] = 0.381966f * std::exp(-0.0802019f * static_cast<float>(7 - j));
    inputGain = -0.125f;
    diffuserGain[0] = -0.666666f;
    const std::int32_t l = secondLine(r);
    diffuserBankA.resize(l);
    loopBankA.resize(l);
    decayConstant = -3.0f / fs;
    ln10 = 2.3025851f;
    dampingSlope = -0.35394376f;
    diffuserGain[1] = -0.666667f;
    diffuserBankB.resize(l);
    inverseSampleRate = 1.0f / fs;
    semitoneLog = 0.05775939f;
    maxShiftDelay = 191998.0f;
    // The shift line becomes the smallest power of two that is at least 192000 x ratio. At ratio 1
    // that is 262144, with mask 262143. A ratio at or below 0 yields n = 1.
    const std::int32_t wanted = kwTruncClamp(static_cast<double>(kShiftLineSamples * r), 0, 1 << 24);
    std::uint32_t n = 1;
    while (static_cast<std::int32_t>(n) < wanted)
        n *= 2;
    for (AlignedFloatBuffer& line : shiftLines)
        line.resize(n);
    shiftLength = n;
    shiftMask = n - 1;
    // Masking keeps the write index inside a line that may have become shorter.
    shiftWrite &= shiftMask;
    // 10 Hz through the library's tangent series.
    const float t = kwTanApprox((3.14159f / fs) * 10.0f);
    // These two coefficients feed the high-pass in process().
    highPassGain = 1.0f / (t + 1.0f);
    highPassFeedback = t - 1.0f;
}

void KwOctaverb::applyDecay()
{
    decayTime = decayScale * roomSize * tailRatio;
}

void KwOctaverb::applySize(float v)
{
    // The size runs 4..24 dB. At v = 1, roomSize = 10^1.2 ≈ 15.85, travelTime ≈ 0.0475 s,
    // firstNote ≈ 16.4 and lastNote ≈ 10.1, so noteStep ≈ -0.9 and the notes descend across the
    // eight lines.
    const float roomSizeDb = 20.0f * v + 4.0f;
    roomSize = std::exp(roomSizeDb / 20.0f * 2.3025849f);
    decayTime = decayScale * roomSize * tailRatio;
    travelTime = roomSize * inverseSoundSpeed;
    firstNote = noteOf(1.0f / travelTime);
    const float lastNote = noteOf(1.0f / (spanFactor * travelTime));
    noteStep = (lastNote - firstNote) / stepCount;
    const float ticksPerMs = systemInfo->ticksPerMs;
    for (int j = 0; j < 8; ++j)
    {
        // Even j feeds group A and odd j feeds group B, both on lane j / 2.
        const int g = j & 1, k = j >> 1;
        const float note = firstNote + static_cast<float>(j) * noteStep;
        const float period = 1.0f / systemInfo->noteFrequency(note + 36.0f);
        // The half period of the note is taken in samples, and the loop length is the largest
        // prime at or below it, capped at 44099.
        const float raw = period * halfSampleRate;
        const float loopPrime = kwLargestPrimeAtMost(raw < 44099.0f ? raw : 44099.0f);
        // The diffuser length is the line's factor times the same half period, held to
        // diffuserBound and 0..44099 before it is made prime.
        float diffuserRaw = diffuserFactors[j] * raw;
        diffuserRaw = diffuserRaw < diffuserBound ? diffuserRaw : diffuserBound;
        const float diffuserPrime = kwLargestPrimeAtMost(clampTo(diffuserRaw, 0.0f, 44099.0f));
        const float glideMs = g == 0 ? 22.0f : 16.0f;
        loopLengths[g][k].retarget(loopPrime, kwGlideTicks(glideMs, ticksPerMs));
        diffuserLengths[g][k].retarget(diffuserPrime, kwGlideTicks(glideMs, ticksPerMs));
    }
}

void KwOctaverb::setParameter(int index, float value)
{
    // Indexes outside the declared parameters are ignored.
    if (!validIndex(index))
        return;
    // Out-of-range values and NaN would reach feedback gains and filter coefficients: held to 0..1.
    value = kwUnit(value);
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        sizeValue = value;
        // applySize() also refreshes decayTime with the current tailRatio.
        applySize(value);
        break;
    case Param::Tail:
    {
        tailValue = value;
        // Tail spans -12..36 semitones. tailRatio is that note's frequency over the frequency
        // stored for table entry 36.
        const float semitones = 48.0f * value - 12.0f;
        tailRatio = systemInfo->noteFrequency(semitones + 36.0f) / noteZeroFrequency;
        decayTime = tailRatio * roomSize * decayScale;
        break;
    }
    case Param::Oct:
    {
        octValue = value;
        // Oct spans -12..12, and kwTruncClamp turns it into whole semitones. The default 0.95
        // gives 10.8, which becomes 10.
        const float semitones = 12.0f * (2.0f * value - 1.0f);
        octWholeSemitones = kwTruncClamp(static_cast<double>(semitones), -12, 12);
        pitchRatio = std::exp(static_cast<float>(octWholeSemitones) * semitoneLog);
        pitchRatioPlusOne = pitchRatio + 1.0f;
        break;
    }
    case Param::Fx:
    {
        fxValue = value;
        // FX follows a square law. At 0.5 the plain tap gets 0.75 and the shifted signal 0.25.
        const float square = value * value;
        plainAmount = 1.0f - square;
        shiftAmount = 1.0f - plainAmount;
        break;
    }
    default:
        break;
    }
}

void KwOctaverb::setMix(float m)
{
    mixValue = m;
    // The wet amount is the square of m, so m = 0.5 aims for 0.25. update() ramps mixCurrent
    // toward it.
    mixTarget = m * m;
}

void KwOctaverb::update()
{
    const float fs = systemInfo->sampleRate;
    const float r = systemInfo->rampFactor;
    const float ticksPerMs = systemInfo->ticksPerMs;
    for (int k = 0; k < 4; ++k)
    {
        loopLengths[0][k].tick();
        // This equals the length minus one millisecond of samples. At 44.1 kHz, a length of 1000
        // gives a loop delay of 955.9.
        const float target = samplesPerMs * (msPerSample * loopLengths[0][k].current - 1.0f);
        kwRampTick(target, loopDelayA[k], loopDelayAStep[k], r, 1e-7f);
    }
    for (int k = 0; k < 4; ++k)
    {
        diffuserLengths[0][k].tick();
        kwRampTick(diffuserLengths[0][k].current, diffuserDelay[0][k], diffuserDelayStep[0][k], r, 1e-7f);
    }
    // x = -3 x length / (fs x decayTime), so the 10^x gain compounds to 10^-3 over decayTime
    // seconds of passes. The pole is x times the negative slope, held to 0..1, and (1 - pole)
    // scales the gain.
    auto dampGroup = [&](int g)
    {
        for (int k = 0; k < 4; ++k)
        {
            const float x = decayConstant * loopLengths[g][k].current / decayTime;
            const float pole = clampTo(x * dampingSlope, 0.0f, 1.0f);
            dampingPole[g][k] = pole;
            dampingGain[g][k] = (1.0f - pole) * std::exp(ln10 * x);
        }
    };
    // Each group's damping is computed after that group's lengths have ticked, so it uses the
    // current lengths.
    dampGroup(0);
    for (int k = 0; k < 4; ++k)
    {
        loopLengths[1][k].tick();
        diffuserLengths[1][k].tick();
        kwRampTick(diffuserLengths[1][k].current, diffuserDelay[1][k], diffuserDelayStep[1][k], r, 1e-7f);
    }
    for (int k = 0; k < 4; ++k)
    {
        shiftOffset[k] = 0.001f * samplesPerMs * (msPerSample * loopLengths[1][k].current - 1.0f);
        const float window = 0.66f * shiftOffset[k];
        // The phase advances by 1 / (fs x window) each sample.
        const float step = inverseSampleRate / window;
        // A window of exactly 0 (a glide passing one millisecond of samples) would leave the phase NaN for good.
        shiftPhaseStep[k] = std::isfinite(step) ? step : 0.0f;
        // The pitch-tap depth glides over 22 ms toward (pitchRatio + 1) times the window.
        shiftDepthGlide[k].retarget(pitchRatioPlusOne * window, kwGlideTicks(22.0f, ticksPerMs));
        shiftDepthGlide[k].tick();
    }
    for (int k = 0; k < 4; ++k)
        kwRampTick(shiftDepthGlide[k].current, shiftDepth[k], shiftDepthStep[k], r, 1e-7f);
    for (int k = 0; k < 4; ++k)
        kwRampTick(clampTo(fs * shiftOffset[k], 0.0f, maxShiftDelay), plainDelay[k], plainDelayStep[k], r, 1e-7f);
    dampGroup(1);
    kwRampTick(mixTarget, mixCurrent, mixStep, r, 1e-7f);
}

float KwOctaverb::shiftRead(int lane, float delay, std::uint32_t from) const
{
    // The delay is held to 0..maxShiftDelay. Adding shiftLength keeps the position positive before
    // the mask wraps it. The Hermite read starts one index past the truncated position and uses
    // the remainder as its fraction.
    const float d = clampTo(delay, 0.0f, maxShiftDelay);
    const float pos = static_cast<float>(shiftLength) + (static_cast<float>(from) - d) - 1.0f;
    const auto i = static_cast<std::int64_t>(pos);
    const float f = pos - static_cast<float>(i);
    return kwReadHermiteMasked(shiftLines[lane].data, shiftMask, i + 1, f);
}

void KwOctaverb::process(float* left, float* right, int frames)
{
    // From here each frame adds the ramp steps set by the last update() to the delays and the mix.
    kwTakePlayable(left, right, frames);
    const float fs = systemInfo->sampleRate;
    for (int i = 0; i < frames; ++i)
    {
        const float inLeft = left[i], inRight = right[i];
        const float s = inputGain * (inLeft + inRight);

        // Group A: diffusers, loop lines, damping.
        float w[4], mixedA[4], mixedB[4];
        for (int k = 0; k < 4; ++k)
        {
            // Each diffuser mixes its feedback and input u with last frame's diffuser output. It
            // writes u plus diffuserGain x w, and frame.diffuserFeed keeps the read for the next
            // frame.
            const float u = frame.feedback[0][k] + s;
            w[k] = 0.666666f * u + frame.diffuserFeed[0][k];
            loopDelayA[k] += loopDelayAStep[k];
            diffuserDelay[0][k] += diffuserDelayStep[0][k];
            diffuserBankA.write(k, u + diffuserGain[0] * w[k]);
        }
        for (int k = 0; k < 4; ++k)
            frame.diffuserFeed[0][k] = diffuserBankA.last[k] = diffuserBankA.readTruncated(k, diffuserDelay[0][k]);
        diffuserBankA.advance();
        for (int k = 0; k < 4; ++k)
            loopBankA.write(k, w[k]);
        for (int k = 0; k < 4; ++k)
            loopBankA.last[k] = loopBankA.readLinear(k, loopDelayA[k]);
        loopBankA.advance();
        float* dA = frame.damped[0];
        for (int k = 0; k < 4; ++k)
            dA[k] = dampingGain[0][k] * loopBankA.last[k] - dampingPole[0][k] * (dA[k] + 1e-18f);

        // Group B: diffusers.
        float w2[4];
        for (int k = 0; k < 4; ++k)
        {
            const float u2 = frame.feedback[1][k] + s;
            w2[k] = 0.666667f * u2 + frame.diffuserFeed[1][k];
            diffuserDelay[1][k] += diffuserDelayStep[1][k];
            diffuserBankB.write(k, u2 + diffuserGain[1] * w2[k]);
        }
        for (int k = 0; k < 4; ++k)
            frame.diffuserFeed[1][k] = diffuserBankB.last[k] = diffuserBankB.readTruncated(k, diffuserDelay[1][k]);
        diffuserBankB.advance();

        // This is a Householder reflection with a lane rotation: lane k takes lane (k + 3) & 3
        // minus half the sum of all four. Lane 0, for example, takes dA[3] - hA.
        const float hA = 0.5f * (((dA[0] + dA[1]) + dA[2]) + dA[3]);
        for (int k = 0; k < 4; ++k)
            mixedA[k] = dA[(k + 3) & 3] - hA;

        // Shift bank: a plain tap and two pitch taps half a period apart.
        float* dB = frame.damped[1];
        // Phases, depths and plain delays all advance before any tap is computed, so every lane
        // uses this frame's values.
        for (int k = 0; k < 4; ++k)
        {
            float& phase = frame.shiftPhase[k];
            phase = wrapPhase(phase + shiftPhaseStep[k]);
            shiftDepth[k] += shiftDepthStep[k];
            plainDelay[k] += plainDelayStep[k];
        }
        float plainTap[4], d1[4], d2[4];
        for (int k = 0; k < 4; ++k)
        {
            const float phase = frame.shiftPhase[k];
            d1[k] = clampTo(fs * (phase * shiftDepth[k] + shiftOffset[k]), 0.0f, maxShiftDelay);
            // The second pitch tap sits half a phase cycle from the first.
            const float q = wrapPhase(phase + 0.5f);
            d2[k] = clampTo(fs * (q * shiftDepth[k] + shiftOffset[k]), 0.0f, maxShiftDelay);
            // The plain tap reads before this frame's write. The pitch taps read after the write
            // index has advanced.
            plainTap[k] = shiftRead(k, plainDelay[k], shiftWrite);
            // The shift lines take the group B diffuser mix w2.
            shiftLines[k].data[shiftWrite & shiftMask] = w2[k];
        }
        shiftWrite = (shiftWrite + 1) & shiftMask;
        for (int k = 0; k < 4; ++k)
        {
            const float tap1 = shiftRead(k, d1[k], shiftWrite);
            const float tap2 = shiftRead(k, d2[k], shiftWrite);
            const float x = wrapPhase(frame.shiftPhase[k] + 0.25f);
            // A triangle taken from the phase plus a quarter cycle. At phase 0 it is 1, so only
            // tap1 is heard; at phase 0.5 it is -1, so only tap2 is heard.
            const float tri = clampTo(4.0f * (x < -0.25f ? -0.5f - x : (x > 0.25f ? 0.5f - x : x)), -1.0f, 1.0f);
            const float shifted = tap1 * (0.5f + 0.5f * tri) + tap2 * (0.5f - 0.5f * tri);
            const float s2 = plainAmount * plainTap[k] + shiftAmount * shifted;
            // Bilinear 10 Hz high-pass.
            float& previous = frame.highPassState[k];
            // y = gain x (input - feedback x previous), and the high-passed output is y minus the
            // previous y.
            const float y = highPassGain * (s2 - highPassFeedback * previous);
            const float hp = y - previous;
            previous = y;
            dB[k] = dampingGain[1][k] * hp - dampingPole[1][k] * (dB[k] + 1e-18f);
        }
        const float hB = 0.5f * (((dB[0] + dB[1]) + dB[2]) + dB[3]);
        for (int k = 0; k < 4; ++k)
            mixedB[k] = dB[(k + 3) & 3] - hB;

        float sum[4], diff[4];
        for (int k = 0; k < 4; ++k)
        {
            sum[k] = mixedA[k] + mixedB[k];
            diff[k] = mixedA[k] - mixedB[k];
            // Group A takes the scaled difference and group B the scaled sum. The 0.707107 factor
            // on each keeps the butterfly's energy unchanged.
            frame.feedback[0][k] = 0.707107f * diff[k];
            frame.feedback[1][k] = 0.707107f * sum[k];
        }
        mixCurrent += mixStep;
        const KwSineMix g = kwSineMix(mixCurrent);
        // The left output takes the differences of lanes 0 and 1 and the sums of lanes 2 and 3;
        // the right output takes the opposite set.
        left[i] = g.dry * inLeft + g.wet * (diff[0] + diff[1] + sum[2] + sum[3]);
        right[i] = g.dry * inRight + g.wet * (sum[0] + sum[1] + diff[2] + diff[3]);
    }
}

void KwOctaverb::displayOct(float value, char* text)
{
    // For example, 0.95 becomes 22.8, truncated to 22, then 10. A value of 0 shows -12.
    std::snprintf(text, kDisplayTextSize, "%d",
                  kwTruncClamp(static_cast<double>(24.0f * value), -1000000, 1000000) - 12);
}
