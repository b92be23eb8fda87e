/*
 * Four tuned string loops form a resonating reverb whose pitch follows the Size parameter. The
 * mono input passes a band-pass resonator and is fed into every string line. Each line is read
 * through a gliding Hermite-interpolated delay, an allpass for the fractional part of its length,
 * and a two-point loss average. A common low-pass of the four strings is then subtracted from each
 * string's feedback, and the strings are panned to stereo. setParameter() and its apply helpers
 * compute the coefficients, update() turns the delay glides and mix into per-sample steps, and
 * process() runs the loops.
 */
#include "framework/dsp/library/reverbs/KwPianoverb.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

namespace
{
std::uint32_t powerOfTwoLine(const KwSystemInfo* info)
{
    // The line length is the smallest power of two holding 44100 x ratio samples. At ratio 1 that
    // is 65536.
    const std::int32_t n = kwTruncClamp(static_cast<double>(44100.0f * info->sampleRateRatio), 1, 1 << 24);
    std::uint32_t length = 1;
    while (length < static_cast<std::uint32_t>(n))
        length <<= 1;
    return length;
}
} // namespace

KwPianoverb::KwPianoverb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    for (KwTickGlide& g : delayGlide)
    {
        // The target starts at 0, so the first Size value always differs from it and starts a
        // glide.
        g.current = 8.0f;
        g.target = 0.0f;
    }
    for (AlignedFloatBuffer& line : lines)
        line.allocate(44100, true, true, stateBuffers);
    prepare();
    declareParameters(kParameters, true);
}

KwPianoverb::~KwPianoverb()
{
    for (int k = 3; k >= 0; --k)
        lines[k].release();
}

void KwPianoverb::prepare()
{
    const float fs = systemInfo->sampleRate;
    for (int j = 0; j < 4; ++j)
    {
        // Positions 0.46875, -0.40625, 0.34375, -0.28125 by the equal-power law.
        const float h = static_cast<float>(j + 1);
        const float s = (-0.5f + (h - 0.5f) * 0.0625f) * static_cast<float>(2 * (j & 1) - 1);
        const float p = 0.5f * (s + 1.0f);
        // Equal-power gains from p = (s + 1) / 2. The first string, at 0.46875, gets left ≈ 0.515
        // and right ≈ 0.857.
        panLeft[j] = std::sqrt(1.0f - p);
        panRight[j] = std::sqrt(p);
    }
    // latencyMs is 2.5 samples expressed in ms, so each string's delay comes out at its period in
    // samples minus 2.5.
    latencyMs = 2500.0f * (1.0f / fs);
    decayConstant = -3.0f * (1.0f / fs);
    samplesPerMs = 0.001f * fs;
    inputGain = 0.03125f;
    piOverSampleRate = 3.1415927f / fs;
    length = powerOfTwoLine(systemInfo);
    mask = length - 1;
    for (AlignedFloatBuffer& line : lines)
        line.resize(length);
    // The write index stays: the blocks never shrink, so an index left from a higher rate still lies inside
    // them, and the mask brings it below the new length at its next advance.
    commonCornerMax = 0.46382192f * fs;
    commonCornerMin = 4.0690105e-5f * fs;
    commonPiOverSampleRate = 3.14159f / fs;
    commonAmount = 0.125f;
}

void KwPianoverb::applyDecayGains()
{
    for (int j = 0; j < 4; ++j)
    {
        // The gain per pass is e^(decayRate x loop length). It is halved because process() sums
        // two samples of the loss average, so the loss filter's gain at DC equals decayGains.
        decayGains[j] = std::pow(2.71828f, decayRate * loopLengths[j]);
        lossGains[j] = 0.5f * decayGains[j];
    }
}

void KwPianoverb::applySize(float v)
{
    const float fs = systemInfo->sampleRate;
    // v = 0 gives base note 84 and v = 1 gives 8. The four strings use four consecutive note
    // numbers from there.
    baseNote = 76.0f * (1.0f - v) + 8.0f;
    for (int j = 0; j < 4; ++j)
    {
        stringFrequencies[j] = systemInfo->noteFrequency(static_cast<float>(j) + baseNote + 36.0f);
        const float period = 1.0f / stringFrequencies[j];
        const float compensatedMs = 1000.0f * period - latencyMs;
        loopLengths[j] = period * fs - 0.5f;
        tunedDelays[j] = samplesPerMs * compensatedMs;
    }
    applyDecayGains();
    const float ticks = kwGlideTicks(16.0f, systemInfo->ticksPerMs);
    for (int j = 0; j < 4; ++j)
    {
        // A NaN target counts as different.
        if (!(tunedDelays[j] == delayGlide[j].target))
        {
            delayGlide[j].target = tunedDelays[j];
            delayGlide[j].ticksLeft = ticks;
            delayGlide[j].step = (delayGlide[j].current - tunedDelays[j]) / ticks;
        }
        // First-order allpass giving the fraction of a sample (1 to 2) the whole part of the loop misses.
        const float whole = std::trunc(loopLengths[j] - 1.0f);
        const float d = loopLengths[j] - whole;
        tuningFraction[j] = d;
        tuningCoefficients[j] = -((d - 1.0f) / (d + 1.0f));
    }
    // The common corner is 250 / baseNote: 31.25 at note 8 and about 2.98 at note 84, held between
    // the rate-based minimum and maximum.
    const float c = 250.0f / baseNote;
    commonCorner = c > commonCornerMax ? commonCornerMax : (c > commonCornerMin ? c : commonCornerMin);
    const float t = kwTanApprox(commonCorner * commonPiOverSampleRate);
    commonPole = (1.0f - t) / (1.0f + t);
    commonGain = t / (1.0f + t);
}

void KwPianoverb::applyColor()
{
    // Color reaches 11840 Hz, beyond half of the lowest rates: there the angle passes pi/2, the tangent turns
    // negative and the band-pass's denominator can reach 0. The centre is held below 0.46382192 fs (the
    // library's usual ceiling), which no rate from 25.5 kHz up ever reaches.
    const float ceiling = 0.46382192f * systemInfo->sampleRate;
    const float centre = colorFrequency < ceiling ? colorFrequency : ceiling;
    // A band-pass with tangent t. Its denominator 1 + t^2 + t x resoDamping is shared by the gain,
    // and the a1 and a2 terms use it too.
    colorTangent = std::tan(centre * piOverSampleRate);
    const float t = colorTangent;
    const float t2 = t * t;
    resonatorGain = 1.0f / (1.0f + t2 + t * resoDamping);
    resonatorA1 = 2.0f * (t2 - 1.0f);
    resonatorA2 = 1.0f + t2 - t * resoDamping;
}

void KwPianoverb::applyReso()
{
    const float t = colorTangent;
    const float p = resoRatio;
    // resoRatio runs from 1 to 1.059^18. At a ratio of 1, resonatorMix is 0, so the resonator adds
    // nothing to the input.
    resoDamping = 14.980684f / (3.9975848f * p);
    // Damping enters a2 and the gain, so Reso recomputes them with the tangent that Color last
    // set.
    resonatorA2 = (1.0f + t * t) - t * resoDamping;
    resonatorGain = 1.0f / (1.0f + t * t + t * resoDamping);
    resonatorMix = resoDamping * (p * p - 1.0f);
}

void KwPianoverb::setParameter(int index, float value)
{
    // values[] and the *Value copies keep the raw value; only the derived quantities use the
    // clamped v.
    if (index < 0 || index > 3)
        return;
    values[index] = value;
    // Values outside 0..1 would reach the string delays; they are held to it.
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        sizeValue = value;
        applySize(v);
        break;
    case Param::Tail:
        tailValue = value;
        // The tail time is 10^((48v - 12) / 20) seconds, from about 0.25 at v = 0 to about 63 at v
        // = 1.
        tailTime = std::exp((48.0f * v - 12.0f) / 20.0f * 2.3025849f);
        decayRate = decayConstant / tailTime;
        applyDecayGains();
        break;
    case Param::Color:
        colorValue = value;
        colorFrequency = systemInfo->noteFrequency(66.0f * v + 60.0f + 36.0f);
        applyColor();
        break;
    case Param::Reso:
        resoValue = value;
        resoRatio = std::pow(1.059f, 18.0f * v);
        applyReso();
        break;
    default:
        break;
    }
}

void KwPianoverb::setMix(float m)
{
    mixValue = m;
}

void KwPianoverb::update()
{
    const float rampFactor = systemInfo->rampFactor;
    for (int j = 0; j < 4; ++j)
    {
        delayGlide[j].tick();
        kwRampTick(delayGlide[j].current, stringDelay[j], stringDelayStep[j], rampFactor, 1e-7f);
    }
    // The mix moves a fixed fraction of the remaining gap each tick, and snaps onto the target
    // once the step drops below 1e-7.
    mixStep = (mixValue - mixCurrent) * rampFactor;
    if (mixStep > -1e-7f && mixStep < 1e-7f)
    {
        mixStep = 0.0f;
        mixCurrent = mixValue;
    }
}

void KwPianoverb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    // Delays are held to 0..length - 4.
    const float highest = static_cast<float>(length - 4);
    for (int n = 0; n < frames; ++n)
    {
        const float inL = left[n];
        const float inR = right[n];
        const float x = inL + inR;
        // The resonator's numerator is t x (x - x two samples back). The 1e-18 keeps its state
        // away from denormal values.
        const float y =
            resonatorGain * (colorTangent * (x - inputOlder) - resonatorA1 * outputNewer - resonatorA2 * outputOlder) +
            1e-18f;
        inputOlder = inputNewer;
        inputNewer = x;
        outputOlder = outputNewer;
        outputNewer = y;
        const float u = inputGain * (x + resonatorMix * y);

        float s[4];
        float sum = 0.0f;
        for (int j = 0; j < 4; ++j)
        {
            stringDelay[j] += stringDelayStep[j];
            // The tuning keeps delays far inside the line; the hold only matters for a ramp run past its tick.
            float d = stringDelay[j];
            d = d >= 0.0f ? (d <= highest ? d : highest) : 0.0f;
            const float position = static_cast<float>(length) + static_cast<float>(writeIndex) - d - 1.0f;
            const auto i0 = static_cast<std::int64_t>(position);
            const float f = position - static_cast<float>(i0);
            const float read = kwReadHermiteMasked(lines[j].data, mask, i0 + 1, f);
            // The read comes before this write, so a delay of 0 still returns the previous sample.
            // Each string feeds back its own last output, coupled through the common filter.
            lines[j].data[writeIndex] = u + stringFeedback[j];
            // First-order allpass: output = c x (read - previous output) + previous read.
            const float a = tuningCoefficients[j] * (read - tuningOutputPrevious[j]) + tuningInputPrevious[j];
            s[j] = lossGains[j] * (a + lossPrevious[j]);
            tuningOutputPrevious[j] = a;
            lossPrevious[j] = a;
            tuningInputPrevious[j] = read;
            sum += s[j];
        }
        // A one-pole low-pass of the four-string sum. commonAmount x z is removed from every
        // string, which couples them.
        const float z = commonGain * (sum + commonSumPrevious) + commonPole * commonLowOlder;
        commonSumPrevious = sum;
        commonLowOlder = commonLowNewer;
        commonLowNewer = z;
        float wetL = 0.0f, wetR = 0.0f;
        for (int j = 0; j < 4; ++j)
        {
            stringFeedback[j] = s[j] - commonAmount * z;
            wetL += panLeft[j] * stringFeedback[j];
            wetR += panRight[j] * stringFeedback[j];
        }
        // The write index advances once per frame for all four lines.
        writeIndex = (writeIndex + 1) & mask;
        mixCurrent += mixStep;
        const KwSineMix g = kwSineMix(mixCurrent);
        left[n] = inL * g.dry + g.wet * wetL;
        right[n] = inR * g.dry + g.wet * wetR;
    }
}
