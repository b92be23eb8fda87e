/*
 * Simulates two coupled springs, A and B, driven by the mono sum of the inputs. Each frame, A's
 * input minus its filtered, loop-gain-scaled output passes a three-lane dispersion bank and delay
 * A1. A scattering junction hands A1's scaled output to B and B's feedback back into A's chain of
 * three all-pass sections and delay A5. B's output and feedback form mid and side signals, which
 * are band-pass emphasised and sine-crossfaded with the dry input. Control calls set glide
 * targets, update ticks them into per-frame ramps, and process advances those ramps.
 */
#include "framework/dsp/library/reverbs/KwSpringReverb.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

namespace
{
// Base lengths at 44.1 kHz; lines hold r times these.
constexpr float kDispersionBase = 4410.0f;
constexpr float kLineBase = 44100.0f;
constexpr float kLongSectionBase = 192000.0f;

// Gives the number of samples for a base length at the current rate, never fewer than 4; a ratio
// of 2 turns the 4410 dispersion base into 8820.
std::int32_t scaled(const KwSystemInfo* info, float base)
{
    return kwTruncClamp(static_cast<double>(info->sampleRateRatio * base), 4, INT32_MAX);
}

template <typename L> void allocateLine(L& l, std::int32_t n, KwStateBufferList* list)
{
    l.buffer.allocate(static_cast<std::uint64_t>(n), true, true, list);
    l.length = n;
    l.writeIndex = 0;
}

template <typename L> void resizeLine(L& l, std::int32_t n)
{
    l.buffer.resize(static_cast<std::uint64_t>(n));
    l.length = n;
    if (l.writeIndex >= n)
        l.writeIndex = 0;
}

// Writes x and reads D frames behind it with the "(i + 1) - D" weight; D is held inside the line.
float interpolated(KwSpringReverb::InterpLine& l, float x, float d)
{
    // The write comes first, so D 0 reads the value just written. D is held to 0..length - 2, and
    // a NaN D becomes 0. last keeps the output for the next frame's feedback read.
    float* b = l.buffer.data;
    b[l.writeIndex] = x;
    const auto limit = static_cast<float>(l.length - 2);
    d = d >= 0.0f ? (d <= limit ? d : limit) : 0.0f;
    l.last = kwReadBehind(b, l.length, l.writeIndex, d);
    if (++l.writeIndex >= l.length)
        l.writeIndex = 0;
    return l.last;
}

// z = g x + m; the line takes x - g z; m becomes the line at trunc(p - D) (wrapped once, held inside).
float allpass(KwSpringReverb::AllpassSection& a, float x, float g, float d)
{
    const float z = g * x + a.memory;
    float* b = a.buffer.data;
    b[a.writeIndex] = x - g * z;
    // Example: length 1000, write index 10 and D 160.7 give -150.7, truncated to -150 and wrapped
    // to 850. The value read there becomes the memory added to the next frame's output.
    std::int32_t i =
        kwTruncClamp(static_cast<double>(static_cast<float>(a.writeIndex) - d), -(a.length - 1), a.length - 1);
    if (i < 0)
        i += a.length;
    a.memory = b[i];
    if (++a.writeIndex >= a.length)
        a.writeIndex = 0;
    return z;
}

float noteHz(float note)
{
    // Converts an equal-tempered note number to Hz; note 60 gives about 261.6 Hz.
    return 8.1757994f * std::pow(1.059463f, note);
}
} // namespace

KwSpringReverb::KwSpringReverb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    // Current and target differ, so the first update ticks both glides and re-derives the size
    // lengths and the squared mix.
    for (KwTickGlide* g : {&sizeGlide, &mixGlide})
    {
        g->current = 0.000321f;
        g->target = 0.000123f;
    }
    for (int k = 0; k < 4; ++k)
    {
        laneDelaysA[k].current = 4.0f;
        laneDelaysB[k].current = 4.0f;
        laneRampsA[k].current = 4.0f;
    }
    const struct
    {
        KwTickGlide* glide;
        float current;
    } lengths[] = {{&lengthA, 160.0f}, {&lengthA4, 410.0f}, {&lengthA3, 670.0f},
                   {&lengthB, 670.0f}, {&lengthB4, 255.0f}, {&lengthB3, 410.0f}};
    for (const auto& l : lengths)
    {
        l.glide->current = l.current;
        l.glide->target = 0.000123f;
    }
    rampA2.current = 80.0f;
    rampA4.current = 410.0f;
    rampA3.current = 670.0f;
    rampDelayA.current = 160.0f;
    rampB2.current = 50.0f;
    rampB4.current = 260.0f;
    rampB3.current = 410.0f;
    rampDelayB.current = 100.0f;
    rampWet.current = 0.0891250f;

    const std::int32_t bank = scaled(systemInfo, kDispersionBase);
    const std::int32_t line = scaled(systemInfo, kLineBase);
    const std::int32_t longSection = scaled(systemInfo, kLongSectionBase);
    dispersionA.lines.allocate(bank, stateBuffers);
    allocateLine(delayA1, line, stateBuffers);
    allocateLine(allpassA2, line, stateBuffers);
    allocateLine(allpassA3, longSection, stateBuffers);
    allocateLine(allpassA4, longSection, stateBuffers);
    allocateLine(delayA5, line, stateBuffers);
    dispersionB.lines.allocate(bank, stateBuffers);
    allocateLine(delayB1, line, stateBuffers);
    allocateLine(allpassB2, line, stateBuffers);
    allocateLine(allpassB3, longSection, stateBuffers);
    allocateLine(allpassB4, longSection, stateBuffers);
    allocateLine(delayB5, line, stateBuffers);
    // prepare must run before setOption, which needs its samplesPerMs, lane offsets and
    // piOverRate.
    KwSpringReverb::prepare();

    declareParameters(kParameters, true);
    setOption(kDispersionOption, 3);
    setOption(kLowCutOption, 2);
}

KwSpringReverb::~KwSpringReverb()
{
    delayB5.buffer.release();
    allpassB4.buffer.release();
    allpassB3.buffer.release();
    allpassB2.buffer.release();
    delayB1.buffer.release();
    dispersionB.lines.release();
    delayA5.buffer.release();
    allpassA4.buffer.release();
    allpassA3.buffer.release();
    allpassA2.buffer.release();
    delayA1.buffer.release();
    dispersionA.lines.release();
}

void KwSpringReverb::prepare()
{
    const float fs = systemInfo->sampleRate;
    // Two pi approximations coexist: piOverRate feeds the approximated tangents of Color and low
    // cut, while piOverRateExact feeds the std::tan of the emphasis.
    noteZeroFrequency = systemInfo->noteFrequencyTable[36].value;
    piOverRate = 3.14159f / fs;
    for (int k = 0; k < 4; ++k)
    {
        const auto n = static_cast<float>(k + 1);
        // A: 0, -3.51, -7.02, -10.53 semitones; B: 0, -3.51, -10.53, -21.06.
        laneOffsetsA[k] = -3.51f * (n - 1.0f);
        laneOffsetsB[k] = -1.755f * n * (n - 1.0f);
    }
    samplesPerMs = 0.001f * fs;
    sampleRate = 1000.0f * samplesPerMs;
    const std::int32_t bank = scaled(systemInfo, kDispersionBase);
    const std::int32_t line = scaled(systemInfo, kLineBase);
    const std::int32_t longSection = scaled(systemInfo, kLongSectionBase);
    dispersionA.lines.resize(bank);
    resizeLine(delayA1, line);
    resizeLine(allpassA2, line);
    resizeLine(allpassA3, longSection);
    resizeLine(allpassA4, longSection);
    resizeLine(delayA5, line);
    dispersionB.lines.resize(bank);
    resizeLine(delayB1, line);
    resizeLine(allpassB2, line);
    resizeLine(allpassB3, longSection);
    resizeLine(allpassB4, longSection);
    resizeLine(delayB5, line);
    piOverRateExact = 3.1415927f / fs;
}

void KwSpringReverb::loopGainDerivation()
{
    // loopGain works out to 2.718^(-pi / ratio): a ratio of 10 gives about 0.73, and larger ratios
    // approach 1. The floor also catches a zero, negative or NaN ratio; all of these give 1e-18,
    // which yields a loop gain of 0.
    float ratio = tailRatio / springTime;
    ratio = ratio > 1e-18f ? ratio : 1e-18f;
    const float x = -6.2831855f / ratio;
    // The square root of 2.718^x (2.718, not e), as the class computes it.
    loopGain = std::exp(0.346573591f * std::log(std::pow(2.718f, x)) / 0.693147182f);
}

void KwSpringReverb::sectionDerivation(KwTickGlide& length, KwTickGlide& l3, KwTickGlide& l4)
{
    // A length in samples times samples per ms: these sections grow with the square of the rate.
    const float half = 0.5f * length.current;
    // Example: a current length of 1000 samples at 44.1 kHz gives t near 191, a section-3 target
    // near 8422 and a section-4 target near 5205. Because this uses current, it re-runs on every
    // tick while the length glides.
    const float t = 0.381966f * half;
    const float ticks = kwGlideTicks(16.0f, systemInfo->ticksPerMs);
    l4.retarget(0.618034f * t * samplesPerMs, ticks);
    l3.retarget(t * samplesPerMs, ticks);
}

void KwSpringReverb::sizeDerivation()
{
    // springTime is 10^((6s - 38.765) / 20), a 6 dB span: about 0.0115 at Size 0 and 0.023 at Size
    // 1. At Size 1 and 44.1 kHz, A targets about 630 samples and B about 389.
    const float s = sizeGlide.current;
    springTime = std::exp((6.0f * s - 6.0f + -32.7654381f) / 20.0f * 2.30258489f);
    springTimeA = 0.618034f * springTime;
    springTimeB = 0.381966f * springTime;
    loopGainDerivation();
    const float ticks = kwGlideTicks(16.0f, systemInfo->ticksPerMs);
    if (lengthA.retarget(springTimeA * sampleRate, ticks))
        sectionDerivation(lengthA, lengthA3, lengthA4);
    if (lengthB.retarget(springTimeB * sampleRate, ticks))
        sectionDerivation(lengthB, lengthB3, lengthB4);
}

void KwSpringReverb::emphasisDenominator()
{
    // Color and Emph both call this, because K and the width both enter a0 and a2; storing the
    // inverse of a0 lets the per-frame filter multiply instead of divide.
    const float k2 = emphK * emphK;
    const float a0 = k2 + 1.0f + emphK * emphWidth;
    emphA1 = 2.0f * (k2 - 1.0f);
    emphA2 = k2 + 1.0f - emphK * emphWidth;
    emphInverseA0 = 1.0f / a0;
}

void KwSpringReverb::setParameter(int index, float value)
{
    if (index < 0 || index > 3)
        return;
    // Indices outside 0..3 are dropped silently. values and the per-parameter fields keep the raw
    // value, while every derivation uses the clamped v.
    values[index] = value;
    // Values outside 0..1 would reach the section lengths; they are held to it.
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        sizeValue = value;
        if (sizeGlide.retarget(v, kwGlideTicks(32.0f, systemInfo->ticksPerMs)))
            sizeDerivation();
        break;
    case Param::Tail:
        tailValue = value;
        // Tail spans notes 12 to 60, 24 semitones either side of the reference note 36.
        tailRatio = systemInfo->noteFrequency(48.0f * v - 24.0f + 36.0f) / noteZeroFrequency;
        loopGainDerivation();
        break;
    case Param::Color:
    {
        colorValue = value;
        // Color 0 is note 80, about 831 Hz; Color 1 is note 130, about 14917 Hz.
        colorFrequency = 8.175799f * std::pow(1.059463f, 50.0f * v + 80.0f);
        colorT = kwTanApprox(piOverRate * colorFrequency);
        // Color reaches 14917 Hz, beyond half of the lowest rates: past pi/2 the tangent turns negative and the
        // emphasis's poles leave the unit circle. Its centre is held below 0.46382192 fs, which no rate from
        // 32.2 kHz up ever reaches.
        const float ceiling = 0.46382192f * systemInfo->sampleRate;
        emphK = std::tan(piOverRateExact * (colorFrequency < ceiling ? colorFrequency : ceiling));
        emphasisDenominator();
        break;
    }
    case Param::Emph:
        emphValue = value;
        // Emph 0 gives 3 dB and a wet level near 0.708. Emph 1 gives 21 dB, a wet level of 0.0891
        // (rampWet's starting value), A near 3.33, width near 0.45 and an emphasis gain near 4.55.
        emphDb = 18.0f * v + 3.0f;
        emphLevel = std::pow(10.0f, -emphDb / 20.0f);
        emphA = std::pow(1.059f, emphDb);
        emphWidth = 2.99758482f / (1.99939609f * emphA);
        emphasisDenominator();
        emphGain = emphWidth * (emphA * emphA - 1.0f);
        break;
    default:
        break;
    }
}

void KwSpringReverb::setOption(int which, int value)
{
    if (which != kDispersionOption && which != kLowCutOption)
        return;
    // Values above 3 act as 3; negative ones (outside the contract) as 0.
    const int clamped = value < 0 ? 0 : (value > 3 ? 3 : value);
    const auto v = static_cast<float>(clamped);
    if (which == kDispersionOption)
    {
        dispersionOptionValue = v;
        dispersionOptionIndex = clamped;
        // The default option 3 gives note 114, about 5.9 kHz, so lane 0 of bank A delays about 7.4
        // samples at 44.1 kHz. The other lanes sit lower by their offsets and so delay longer.
        dispersionNote = 60.0f + 72.0f * (v / 4.0f);
        const float ticks = kwGlideTicks(16.0f, systemInfo->ticksPerMs);
        for (int k = 0; k < 4; ++k)
        {
            laneDelaysA[k].retarget(samplesPerMs * (1000.0f / noteHz(dispersionNote + laneOffsetsA[k])), ticks);
            laneDelaysB[k].retarget(samplesPerMs * (1000.0f / noteHz(dispersionNote + laneOffsetsB[k])), ticks);
        }
        return;
    }
    lowCutOptionValue = v;
    lowCutOptionIndex = clamped;
    // The default option 2 gives note 49.5, a low cut near 143 Hz.
    lowCutNote = 24.0f + 51.0f * (v / 4.0f);
    lowCutFrequency = noteHz(lowCutNote);
    lowCutT = kwTanApprox(piOverRate * lowCutFrequency);
}

void KwSpringReverb::getOptionValueNames(int which, KwStringList& names)
{
    appendOptionValueNames(kOptions, which, names);
}

void KwSpringReverb::update()
{
    const float rf = systemInfo->rampFactor;
    const float w = 1e-7f;
    // Order matters: size ticks and retargets the lengths first, then each length ticks and
    // re-derives its sections before those tick, and only then do the ramps take the new values as
    // targets. Bank B's lane glides have no ramp, so process reads values that step once per tick.
    if (sizeGlide.current != sizeGlide.target)
    {
        sizeGlide.tick();
        sizeDerivation();
    }
    for (int k = 0; k < 4; ++k)
    {
        laneDelaysA[k].tick();
        laneRampsA[k].target = laneDelaysA[k].current;
        laneRampsA[k].update(rf, w);
    }
    if (lengthA.current != lengthA.target)
    {
        lengthA.tick();
        sectionDerivation(lengthA, lengthA3, lengthA4);
    }
    rampA2.target = 0.5f * lengthA.current;
    rampA2.update(rf, w);
    rampDelayA.target = lengthA.current;
    rampDelayA.update(rf, w);
    lengthA4.tick();
    lengthA3.tick();
    rampA3.target = lengthA3.current;
    rampA3.update(rf, w);
    rampA4.target = lengthA4.current;
    rampA4.update(rf, w);
    for (KwTickGlide& g : laneDelaysB)
        g.tick();
    if (lengthB.current != lengthB.target)
    {
        lengthB.tick();
        sectionDerivation(lengthB, lengthB3, lengthB4);
    }
    rampDelayB.target = lengthB.current;
    rampDelayB.update(rf, w);
    lengthB4.tick();
    lengthB3.tick();
    rampB2.target = 0.5f * lengthB.current;
    rampB2.update(rf, w);
    rampB3.target = lengthB3.current;
    rampB3.update(rf, w);
    rampB4.target = lengthB4.current;
    rampB4.update(rf, w);
    rampWet.target = emphLevel;
    rampWet.update(rf, w);
    if (mixGlide.current != mixGlide.target)
    {
        mixGlide.tick();
        squaredMix = mixGlide.current * mixGlide.current;
    }
    rampMix.target = squaredMix;
    rampMix.update(rf, w);
}

void KwSpringReverb::setMix(float m)
{
    mixValue = m;
    if (mixGlide.retarget(m, kwGlideTicks(22.0f, systemInfo->ticksPerMs)))
        squaredMix = mixGlide.current * mixGlide.current;
}

float KwSpringReverb::dispersion(DispersionBank& bank, float in, float gain, const float* delays)
{
    // Lane k's input is lane k - 1's output of the previous frame: the lanes run one frame apart.
    const float inputs[3] = {in, bank.carried[0], bank.carried[1]};
    for (int k = 0; k < 3; ++k)
    {
        // Each lane is an all-pass of the given gain. The read taken after this frame's write is
        // added one frame later, and carried passes the lane's output to the next lane.
        const float u = gain * inputs[k] + bank.reads[k];
        bank.lines.write(k, inputs[k] - gain * u);
        bank.reads[k] = bank.lines.readTruncated(k, delays[k]);
        bank.carried[k] = u;
    }
    bank.lines.advance();
    return bank.carried[2];
}

float KwSpringReverb::feedback(FeedbackFilter& f, float in) const
{
    // Low cut: y = (in - (Tl - 1) y') / (Tl + 1), passed on as y - y'; Color: the one-pole low-pass Tc (c + c').
    const float y = (in - (lowCutT - 1.0f) * f.lowCutPrevious) * (1.0f / (lowCutT + 1.0f));
    const float d = y - f.lowCutPrevious;
    f.lowCutPrevious = y;
    const float c = (d - (colorT - 1.0f) * f.colorPrevious) * (1.0f / (colorT + 1.0f));
    const float low = colorT * (c + f.colorPrevious);
    f.colorPrevious = c;
    return low;
}

void KwSpringReverb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const float halfPi = 1.5707964f;
    for (int n = 0; n < frames; ++n)
    {
        const float inL = left[n];
        const float inR = right[n];

        // delayA5.last is the previous frame's output, so the A loop closes one frame late.
        const float sA = 0.5f * (inL + inR) - loopGain * feedback(filterA, delayA5.last);
        float lanes[3];
        for (int k = 0; k < 3; ++k)
            lanes[k] = laneRampsA[k].next();
        const float bankA = dispersion(dispersionA, sA, 0.5f, lanes);

        const float dA2 = rampA2.next();
        const float dA4 = rampA4.next();
        const float dA3 = rampA3.next();
        const float dA = rampDelayA.next();
        const float dB2 = rampB2.next();
        const float dB4 = rampB4.next();
        const float dB3 = rampB3.next();
        const float dB = rampDelayB.next();
        const float m = rampMix.next();
        const float wet = rampWet.next();

        const float a1 = interpolated(delayA1, bankA, dA);
        float x = allpass(allpassA2, junctionOut, 0.17f, dA2);
        x = allpass(allpassA3, x, 0.5f, dA3);
        x = allpass(allpassA4, x, 0.5f, dA4);
        interpolated(delayA5, x, dA);

        const float fbB = loopGain * feedback(filterB, delayB5.last);
        const float p = junctionIn;
        // A scattering junction of coefficient 0.9 joins the delayed A signal p and B's feedback.
        // With p 1 and feedback 0, d is 0.9, sB is 1.9 into B, and 0.9 goes back toward A.
        // junctionIn then holds A1's scaled output for the next frame.
        const float d = 0.9f * (p - fbB);
        const float sB = p + d;
        junctionOut = fbB + d;
        junctionIn = loopGain * a1;

        const float lanesB[3] = {laneDelaysB[0].current, laneDelaysB[1].current, laneDelaysB[2].current};
        const float b1 = interpolated(delayB1, dispersion(dispersionB, sB, 0.7f, lanesB), dB);
        x = allpass(allpassB2, -previousOutB, 0.17f, dB2);
        x = allpass(allpassB3, x, 0.5f, dB3);
        x = allpass(allpassB4, x, 0.5f, dB4);
        interpolated(delayB5, x, dB);

        const float o = loopGain * b1;
        const float mid = wet * (o - fbB);
        const float side = wet * (o + fbB);
        auto emphasis = [&](float* s, float in)
        {
            // A band-pass biquad with numerator K (x[n] - x[n-2]): s[0] and s[1] hold the last two
            // inputs, s[2] and s[3] the last two outputs, with one array per side.
            const float y = ((in - s[1]) * emphK - s[3] * emphA2 - s[2] * emphA1) * emphInverseA0 + 1e-18f;
            s[1] = s[0];
            s[0] = in;
            s[3] = s[2];
            s[2] = y;
            return y;
        };
        const float yL = emphasis(emphLeft, mid);
        const float yR = emphasis(emphRight, side);
        previousOutB = o;

        // An equal-power crossfade on the squared mix: setMix 0.5 gives m 0.25, a dry gain of
        // sin(0.375 pi) near 0.924 and a wet gain of sin(0.125 pi) near 0.383.
        const float dry = std::sin((1.0f - m) * halfPi);
        const float wetGain = std::sin(m * halfPi);
        left[n] = inL * dry + wetGain * (mid + emphGain * yL);
        right[n] = inR * dry + wetGain * (side + emphGain * yR);
    }
}
