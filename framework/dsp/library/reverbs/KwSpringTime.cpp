/*
 * Runs a mono spring loop. Each frame, the previous loop output passes through allpass line A, is
 * scaled by the decay gain and added to the left input, then goes through allpass lines B and C,
 * the plain delay D, the 128-stage dispersion chain and three one-pole filters; the last of these
 * feeds line A on the next frame. setParameter turns each value into lengths and coefficients at
 * once, with no smoothing. applyLength reads inverseSampleRate, which prepare sets, so the
 * constructor runs prepare before declaring the parameters.
 */
#include "framework/dsp/library/reverbs/KwSpringTime.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwPrimes.h"

#include <cmath>
#include <cstring>

namespace
{
// One second of the current rate; every delay the parameters give fits it.
std::int32_t secondLength(const KwSystemInfo* info)
{
    // The lower bound of 4 keeps length - 2, the allpass read clamp, at 2 or more.
    return kwTruncClamp(static_cast<double>(44100.0f * info->sampleRateRatio), 4, INT32_MAX);
}

// Resizes a line to n samples and records n as its length. A write index left past the new end
// restarts at 0, so the next write stays in range.
void resizeLine(AlignedFloatBuffer& line, std::int32_t n, std::int32_t& length, std::int32_t& writeIndex)
{
    line.resize(static_cast<std::uint64_t>(n));
    length = n;
    if (writeIndex >= n)
        writeIndex = 0;
}
} // namespace

KwSpringTime::KwSpringTime(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    // All three allpass lines and line D get the same one-second length. prepare is called only
    // after these allocations because its resizeLine calls work on these buffers.
    const std::int32_t n = secondLength(systemInfo);
    AllpassLine* lines[] = {&lineA, &lineB, &lineC};
    for (AllpassLine* a : lines)
    {
        a->length = n;
        a->line.allocate(static_cast<std::uint64_t>(n), true, true, stateBuffers);
    }
    lengthD = n;
    lineD.allocate(static_cast<std::uint64_t>(n), true, true, stateBuffers);
    prepare();
    declareParameters(kParameters, true);
}

KwSpringTime::~KwSpringTime()
{
    // Releases in the reverse order of allocation.
    lineD.release();
    lineC.line.release();
    lineB.line.release();
    lineA.line.release();
}

void KwSpringTime::prepare()
{
    const float fs = systemInfo->sampleRate;
    inverseSampleRate = 1.0f / fs;
    allpassGain = 0.61803f;
    const std::int32_t n = secondLength(systemInfo);
    resizeLine(lineA.line, n, lineA.length, lineA.writeIndex);
    resizeLine(lineB.line, n, lineB.length, lineB.writeIndex);
    resizeLine(lineC.line, n, lineC.length, lineC.writeIndex);
    resizeLine(lineD, n, lengthD, writeIndexD);
    // Stretched allpass corner at 2150 Hz through the tangent series to the fifth power (2/15 here).
    const float corner = 0.5f * fs < 2150.0f ? 0.5f * fs : 2150.0f;
    const float w = corner * (3.141593f / fs);
    const float w2 = w * w;
    const float w3 = w * w2;
    const float w5 = w2 * w3;
    const float t = w + (0.333333f * w3 + 0.133333f * w5);
    dispersionCoefficient = -((1.0f - t) / (1.0f + t));
    twoPiOverSampleRate = 6.283186f / fs;
}

float KwSpringTime::primeOf(float x, std::int32_t& index)
{
    // Lengths beyond the table (only from values outside 0..1) take its last prime.
    const std::int32_t n = kwTruncClamp(static_cast<double>(x), 0, kPrimeIndexTableSize - 1);
    // The index table maps x to a position in primeTable. That position goes back through the
    // reference so callers keep it, and the prime itself is returned.
    index = static_cast<std::int32_t>(primeIndexTable()[n]);
    return primeTable()[index];
}

void KwSpringTime::applyDecayGain()
{
    // decayGain is e^(loopLogGain / decayTime) with e taken as 2.718, about 0.001^(loopTime /
    // decayTime). For example, loopTime 0.01 s and decayTime 1 s give exponent -0.0691 and a gain
    // near 0.933 per pass. Both Decay and Len call this, since each changes one of the two terms.
    decayExponent = loopLogGain * inverseDecayTime;
    decayGain = std::pow(2.718f, decayExponent);
}

void KwSpringTime::applyLength()
{
    loopPrime = primeOf(lenSamples, lastPrimeIndex);
    loopTime = inverseSampleRate * loopPrime;
    // -6.91 = ln 0.001: a 60 dB fall in decayTime.
    loopLogGain = -6.91f * loopTime;
    applyDecayGain();
    // Lines C and B take primes from 0.723607^3 and 0.723607^2 of the loop prime; D takes 0.623607
    // of it unrounded. For a loop prime of 997 the scaled values are 721.4, 522.0 and 377.7 before
    // the prime lookup, and D = 621.7.
    scaledLength1 = 0.723607f * loopPrime;
    scaledLength2 = 0.723607f * scaledLength1;
    scaledLength3 = 0.723607f * scaledLength2;
    delayC = primeOf(scaledLength3, primeIndexC);
    delayB = primeOf(scaledLength2, primeIndexB);
    delayD = 0.623607f * loopPrime;
}

float KwSpringTime::cutCoefficient(float frequency) const
{
    // 1 - (x - sqrt(x^2 - 1)) with x = 2 - cos w, the pole held to 0..1: a one-pole low-pass cornered at f.
    return onePoleFromCos(frequency, systemInfo->sampleRate);
}

void KwSpringTime::setParameter(int index, float value)
{
    // This check comes before the 0..3 range test, so index 4 reaches setMix with its raw value.
    if (index == static_cast<int>(Param::Mix))
    {
        // The mix has no slot in the four-entry values array: it goes to setMix only.
        setMix(value);
        return;
    }
    if (index < 0 || index > 3)
        return;
    // values and the per-parameter fields keep the raw value; only v, held to 0..1, goes into the
    // formulas.
    values[index] = value;
    // Values outside 0..1 would reach the line lengths; they are held to it.
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Decay:
        decayValue = value;
        // Decay spans -10 to 9.5 dB, a decay time of about 0.316 to 2.99 s. The default 0.8499
        // gives 6.57 dB, about 2.13 s.
        decayDb = 19.5f * v - 10.0f;
        decayTime = std::pow(10.0f, decayDb / 20.0f);
        inverseDecayTime = 1.0f / decayTime;
        applyDecayGain();
        break;
    case Param::Len:
        lenValue = value;
        // Len spans -32 to -24 dB, or 25.1 to 63.1 ms, which is about 1108 to 2783 samples at
        // 44100 Hz before the prime lookup.
        lenDb = 8.0f * v - 32.0f;
        lenTime = std::pow(10.0f, lenDb / 20.0f);
        lenSamples = lenTime * systemInfo->sampleRate;
        applyLength();
        break;
    case Param::LoCut:
        loCutValue = value;
        loCutNote = 52.0f * v + 2.0f;
        loCutFrequency = systemInfo->noteFrequency(loCutNote + 36.0f);
        loCutCoefficient = cutCoefficient(loCutFrequency);
        break;
    case Param::HiCut:
        hiCutValue = value;
        hiCutNote = 15.0f * v + 100.0f;
        hiCutFrequency = systemInfo->noteFrequency(hiCutNote + 36.0f);
        hiCutCoefficient = cutCoefficient(hiCutFrequency);
        break;
    default:
        break;
    }
}

void KwSpringTime::setMix(float m)
{
    mixValue = m;
    // Equal-power crossfade: m = 0 gives dry 1 and wet 0, and m = 0.5 gives about 0.707 to each.
    dryGain = std::sin((1.0f - m) * 1.570796f);
    wetGain = std::sin(m * 1.570796f);
}

void KwSpringTime::getParameterDisplay(int, float, char* text)
{
    if (text != nullptr)
        std::strcpy(text, "todo");
}

float KwSpringTime::allpass(AllpassLine& a, float in, float d)
{
    a.out = -0.61803f * in + a.older;
    float* line = a.line.data;
    line[a.writeIndex] = in + allpassGain * a.out;
    // Whole-prime delays: the sample written d frames ago (0 is the one just written).
    const std::int32_t i = kwTruncClamp(static_cast<double>(d), 0, a.length - 2);
    std::int32_t j = a.writeIndex - i;
    if (j < 0)
        j += a.length;
    std::int32_t k = j - 1;
    if (k < 0)
        k += a.length;
    a.read = line[k] + (static_cast<float>(i) + 1.0f - d) * (line[j] - line[k]);
    if (++a.writeIndex >= a.length)
        a.writeIndex = 0;
    // The read taken here enters out only two calls later, through older.
    a.older = a.newer;
    a.newer = a.read;
    return a.out;
}

void KwSpringTime::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float in = left[n];
        // Line A carries last frame's feedback filter output at the full loop prime. Its output,
        // scaled by decayGain, is where the loop gain is applied, before the input is added.
        allpass(lineA, feedbackState, loopPrime);
        const float x = decayGain * lineA.out + in;
        allpass(lineB, x, delayB);
        allpass(lineC, lineB.out, delayC);

        float* d = lineD.data;
        d[writeIndexD] = lineC.out;
        // The sample is written before it is read, so delayD 0 returns the sample just stored. A
        // negative difference wraps by adding lengthD; for example, write index 10 and delayD
        // 621.7 land near lengthD - 611.
        std::int32_t index =
            kwTruncClamp(static_cast<double>(static_cast<float>(writeIndexD) - delayD), -(lengthD - 1), lengthD - 1);
        if (index < 0)
            index += lengthD;
        readD = d[index];
        if (++writeIndexD >= lengthD)
            writeIndexD = 0;

        // Each row holds all 128 stage states, and the row index turns over every frame. A stage
        // therefore reads the state it stored four frames before, making each stage an allpass
        // over four frames with coefficient a.
        float v = readD + 1e-18f;
        float* row = dispersionState[dispersionRow];
        const float a = dispersionCoefficient;
        for (int k = 0; k < kStages; ++k)
        {
            const float old = row[k];
            const float s = v + a * old;
            row[k] = s;
            v = old - a * s;
        }
        if (++dispersionRow >= 4)
            dispersionRow = 0;

        // A one-pole low-pass at the LoCut corner is subtracted from v, leaving a high-pass. HiCut
        // then low-passes that once for the output, and a second time with the same coefficient
        // for the value line A takes next frame.
        const float p = lowCutState + 1e-18f;
        lowCutState = p + loCutCoefficient * (v - p);
        highPassed = v - lowCutState;
        const float q = highCutState + 1e-18f;
        highCutState = q + hiCutCoefficient * (highPassed - q);
        const float r = feedbackState + 1e-18f;
        feedbackState = r + hiCutCoefficient * (highCutState - r);

        // The wet part is the single-filtered highCutState, not the twice-filtered loop value. The
        // right channel is cleared every frame.
        const float out = dryGain * in + wetGain * highCutState;
        lastOutput = out;
        left[n] = out;
        right[n] = 0.0f;
    }
}
