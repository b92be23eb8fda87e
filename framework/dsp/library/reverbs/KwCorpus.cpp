/*
 * Tunes and runs the four-lane resonator. Each control change or glide tick runs a chain of stages
 * in a fixed order: note, shelf and period stages feed the all-pass and phase stages, whose phase
 * shortens each lane's delay, and the decay stages set the cycles that update turns into loop
 * gains. update ticks the glides, reruns the chains they touch and ramps read delays and mix,
 * which process steps each frame. process filters the mono sum, runs each lane's all-pass into its
 * line, reads the lines with kwReadHermiteMasked and writes after all reads.
 */
#include "framework/dsp/library/reverbs/KwCorpus.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

namespace
{
constexpr std::uint32_t kConstructionLength = 44103;
constexpr float kMaxDelay = 44097.0f;

float glideTicks(const KwSystemInfo* info, float ms)
{
    return kwGlideTicks(ms, info->ticksPerMs);
}
} // namespace

// y is reduced to r within half a cycle of zero and t = 0.5 - |2r|, so cos(2 pi r) = sin(pi t),
// which the odd polynomial follows; y = 0 gives t = 0.5 and ((0.566 - 5.133) 0.25 + 3.142) 0.5 =
// 1.0.
float KwCorpus::cosCycles(float y)
{
    const float n = std::trunc(y > 0.0f ? y + 0.5f : y - 0.5f);
    const float r = y - n;
    const float t = 0.5f - std::fabs(2.0f * r);
    const float t2 = t * t;
    return ((2.26548f * t2 - 5.13274f) * t2 + 3.14159f) * t;
}

// The odd series serves |x| <= 1; outside, atan z = ±pi/2 - atan(1/z). z = 1 itself takes the
// series, z = -1 takes the fold.
float KwCorpus::atanPoly(float z)
{
    const auto p = [](float x)
    {
        const float x2 = x * x;
        float s = 0.002866f;
        s = -0.016166f + x2 * s;
        s = 0.04291f + x2 * s;
        s = -0.07529f + x2 * s;
        s = 0.106563f + x2 * s;
        s = -0.142089f + x2 * s;
        s = 0.199936f + x2 * s;
        s = -0.333331f + x2 * s;
        return x * (1.0f + x2 * s);
    };
    if (z > 1.0f)
        return 1.5708f - p(1.0f / z);
    if (z <= -1.0f)
        return -1.5708f - p(1.0f / z);
    return p(z);
}

KwCorpus::KwCorpus(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    // The three glides start away from their targets, so the first update ticks each and runs all
    // three stage chains.
    for (KwTickGlide* g : {&sizeGlide, &shapeGlide, &materiaGlide})
    {
        g->current = 0.000321f;
        g->target = 0.000123f;
    }
    for (KwTickGlide& g : delayGlide)
        g.current = 8.0f;
    for (AlignedFloatBuffer& line : delayLines)
        line.allocate(kConstructionLength, true, true, stateBuffers);
    KwCorpus::prepare();
    declareParameters(kParameters, true);
}

KwCorpus::~KwCorpus()
{
    for (int k = 3; k >= 0; --k)
        delayLines[k].release();
}

void KwCorpus::prepare()
{
    const float fs = systemInfo->sampleRate;
    // Table entry 36 is the divisor that turns tail's offset into a frequency ratio.
    noteZeroFrequency = systemInfo->noteFrequencyTable[36].value;
    sampleRateOverTwoPi = fs / 6.2831855f;
    // 35 Hz bilinear low-pass; its output is taken from the input to cut the lowest frequencies.
    const float x = 3.14159f / fs * 35.0f;
    const float g = kwTanApprox(x);
    dcLowpassB = g / (1.0f + g);
    dcLowpassA = (1.0f - g) / (1.0f + g);
    // Filter frequencies are held between these bounds, at 48 kHz about 22588 Hz and 1.95 Hz.
    maxFrequency = 0.47058824f * fs;
    minFrequency = 4.0690105e-5f * fs;
    twoPiOverSampleRate = 6.2831855f / fs;
    minPeriodFrequency = fs / 44098.0f;
    inverseSampleRate = 1.0f / fs;
    // The construction length scaled by the rate ratio, rounded up to a power of two so the mask
    // wraps indices: ratio 1 gives 44103, then 65536 and mask 65535.
    const std::int32_t n = kwTruncClamp(
        static_cast<double>(static_cast<float>(kConstructionLength) * systemInfo->sampleRateRatio), 1, 1 << 24);
    std::uint32_t length = 1;
    while (length < static_cast<std::uint32_t>(n))
        length <<= 1;
    lineLength = length;
    lineMask = length - 1;
    for (AlignedFloatBuffer& line : delayLines)
        line.resize(lineLength);
    // The write index stays: the blocks never shrink, so an index left from a higher rate still lies inside
    // them, and the mask brings it below the new length at its next advance.
}

void KwCorpus::spreadStage()
{
    // Shape 0..1 spaces the lanes 0.75..19.5 semitones apart; lane k sits k spreads above the
    // base.
    noteSpread = 18.75f * shapeGlide.current + 0.75f;
    for (int k = 0; k < 4; ++k)
        laneOffsets[k] = noteSpread * static_cast<float>(k);
}

void KwCorpus::baseStage()
{
    // sizeGlide holds 1 - size, so size 1 gives note 28 and size 0 note 93.
    baseNote = 65.0f * sizeGlide.current + 28.0f;
}

void KwCorpus::noteStage()
{
    for (int k = 0; k < 4; ++k)
    {
        laneNotes[k] = baseNote + laneOffsets[k];
        // Note 69 gives 440 Hz; keyOffsets measure the note from 20 for allpassStage's dispersion
        // curve.
        laneFrequencies[k] = 440.0f * std::exp(0.6931472f * (0.083333336f * (laneNotes[k] - 69.0f)));
        keyOffsets[k] = laneNotes[k] - 20.0f;
    }
}

void KwCorpus::shelfStage()
{
    // Audio EQ Cookbook high shelf, A = 1.4125376 (+6 dB above the shelf), shelf alpha = sin w.
    const float f = 8.175799f * std::pow(1.059463f, laneNotes[3] + 19.0f);
    // The shelf sits at note laneNotes[3] + 19 on the 8.1758 Hz-based scale, held between the
    // frequency bounds.
    shelfFrequency = f > maxFrequency ? maxFrequency : (f > minFrequency ? f : minFrequency);
    const float w = shelfFrequency * twoPiOverSampleRate;
    const float s = std::sin(w);
    const float c = std::cos(w);
    const float beta = 2.3770044f * s;
    const float p = 2.4125376f + 0.41253757f * c;
    const float q = 2.4125376f - 0.41253757f * c;
    const float r = 0.41253757f + 2.4125376f * c;
    const float sm = 0.41253757f - 2.4125376f * c;
    const float b0 = 1.4125376f * (p + beta);
    const float b1 = -2.8250751f * r;
    const float b2 = 1.4125376f * (p - beta);
    const float a0 = q + beta;
    const float a1 = 2.0f * sm;
    const float a2 = q - beta;
    const float inv = 1.0f / a0;
    shelfB0 = b0 * inv;
    shelfB1 = b1 * inv;
    shelfB2 = b2 * inv;
    shelfNegA1 = -a1 * inv;
    shelfNegA2 = -a2 * inv;
}

void KwCorpus::periodStage()
{
    const float fs = systemInfo->sampleRate;
    for (int k = 0; k < 4; ++k)
    {
        const float g = laneFrequencies[k] <= minPeriodFrequency ? minPeriodFrequency : laneFrequencies[k];
        lanePeriods[k] = fs * (1.0f / g);
        const float x = laneFrequencies[k] * inverseSampleRate;
        // x is cycles per frame; the cosines and sines of w and 2w let phaseStage evaluate the
        // all-pass at the lane's pitch.
        laneCycleStep[k] = x;
        laneCos1[k] = cosCycles(x);
        laneSin1[k] = cosCycles(x - 0.25f);
        laneCos2[k] = cosCycles(2.0f * x);
        laneSin2[k] = cosCycles(2.0f * x - 0.25f);
    }
}

void KwCorpus::decayBaseStage()
{
    baseFrequency = std::pow(1.059463f, baseNote) * 8.175799f;
    // The decay lasts decayCycles periods of the base frequency.
    decaySeconds = decayCycles / baseFrequency;
}

void KwCorpus::inharmonicityStage()
{
    // l2 is log2 of materia, so e = materia^(1/6); materia 1 gives K = 36.30685 - 37, about
    // -0.693, and materia 0 gives -37.
    const float l2 = std::log(materiaGlide.current) / 0.6931472f;
    const float e = std::exp(0.11552476f * l2);
    for (int k = 0; k < 4; ++k)
    {
        const float K = 36.30685f * e - 37.0f;
        inharmonicityLog[k] = K;
        dispersionOffset[k] = std::pow(2.71828f, 1.9679809f + 0.06938715f * K);
        dispersionSlope[k] = std::pow(2.71828f, -2.9274f + (-0.02329f * K + (-0.001795f * K * K)));
    }
}

void KwCorpus::allpassStage()
{
    for (int k = 0; k < 4; ++k)
    {
        const float d = std::exp(dispersionOffset[k] - dispersionSlope[k] * keyOffsets[k]);
        // With h = (d - 1)/(d + 1), z works out to 1/d, so f = fs atan(1/d) / (2 pi) and a larger
        // d lowers the centre.
        const float h = -(1.0f - d) / (1.0f + d);
        const float z = (1.0f - h) / (1.0f + h);
        float f = atanPoly(z) * sampleRateOverTwoPi;
        // NaN (from an exponential that overflowed) is held to the lowest centre.
        f = f < maxFrequency ? f : maxFrequency;
        f = f > minFrequency ? f : minFrequency;
        dispersionFrequency[k] = f;
        const float w = f * twoPiOverSampleRate;
        // Coefficients of a second-order all-pass with alpha = 0.67 sin w; C2 works out to 1, and
        // process uses C1 and C0 again as the feedback terms.
        const float alpha = 0.66999996f * std::sin(w);
        const float r = 1.0f / (1.0f + alpha);
        allpassC0[k] = (1.0f - alpha) * r;
        allpassC1[k] = (-2.0f * std::cos(w)) * r;
        allpassC2[k] = (1.0f + alpha) * r;
    }
}

void KwCorpus::phaseStage()
{
    for (int k = 0; k < 4; ++k)
    {
        // N and D evaluated at e^(jw), w = 2 pi x; re and im form N times the conjugate of D,
        // whose angle equals that of N/D.
        const float reN = allpassC2[k] * laneCos2[k] + allpassC1[k] * laneCos1[k] + allpassC0[k];
        const float imN = -allpassC1[k] * laneSin1[k] - allpassC2[k] * laneSin2[k];
        const float reD = allpassC1[k] * laneCos1[k] + allpassC0[k] * laneCos2[k] + 1.0f;
        const float imD = -allpassC1[k] * laneSin1[k] - allpassC0[k] * laneSin2[k];
        const float re = reN * reD + imD * imN;
        const float im = reN * (-imD) + imN * reD;
        const float psi = atanPoly(im / re);
        float phi = psi;
        // Quadrant correction for re <= 0 (NaN too), then a positive angle is shifted down by 2
        // pi, so the phase is at most 0.
        if (!(re > 0.0f))
            phi = im > 0.0f ? psi + 3.141593f : psi - 3.1415927f;
        if (phi > 0.0f)
            phi -= 6.2831855f;
        lanePhase[k] = phi;
    }
}

void KwCorpus::delayStage()
{
    const float ticks = glideTicks(systemInfo, 16.0f);
    for (int k = 0; k < 4; ++k)
    {
        // The period is shortened by the phase lag as a fraction of a cycle (0.159155 = 1/(2 pi)),
        // less one frame: period 100 with phi = -pi/2 gives 100 - 25 - 1 = 74.
        float l = (lanePeriods[k] + (lanePhase[k] * 0.159155f) * lanePeriods[k]) - 1.0f;
        l = l < kMaxDelay ? l : kMaxDelay;
        l = l > 8.0f ? l : 8.0f; // NaN included
        delayGlide[k].retarget(l, ticks);
    }
}

void KwCorpus::laneDecayStage()
{
    for (int k = 0; k < 4; ++k)
        laneDecayCycles[k] = decaySeconds * laneFrequencies[k];
}

void KwCorpus::sizeStages()
{
    // Order matters: each stage reads what earlier ones wrote, so phaseStage needs periodStage's
    // sines and allpassStage's coefficients, and delayStage needs periods and phase; size skips
    // the spread stage, shape the base and decay-base stages.
    baseStage();
    noteStage();
    shelfStage();
    periodStage();
    decayBaseStage();
    allpassStage();
    phaseStage();
    delayStage();
    laneDecayStage();
}

void KwCorpus::shapeStages()
{
    spreadStage();
    noteStage();
    shelfStage();
    periodStage();
    allpassStage();
    phaseStage();
    delayStage();
    laneDecayStage();
}

void KwCorpus::materiaStages()
{
    inharmonicityStage();
    allpassStage();
    phaseStage();
    delayStage();
}

void KwCorpus::setParameter(int index, float value)
{
    if (index < 0 || index > 3)
        return;
    values[index] = value;
    // Values outside 0..1 are held to it: the logarithm of materia and the note table need it.
    const float v = kwUnit(value);
    // Size, shape and materia glide over 22 ms of ticks; tail takes effect at once.
    const float ticks = glideTicks(systemInfo, 22.0f);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        sizeValue = value;
        sizeInverted = 1.0f - v;
        if (sizeGlide.retarget(sizeInverted, ticks))
            sizeStages();
        break;
    case Param::Tail:
    {
        tailValue = value;
        // Tail 0..1 spans -24..+12 semitones around table note 36, tail 2/3 giving 0; decayCycles
        // is 40 times the ratio.
        const float tailSemitones = 36.0f * v - 24.0f;
        tailRatio = systemInfo->noteFrequency(tailSemitones + 36.0f) / noteZeroFrequency;
        decayCycles = tailRatio * 40.0f;
        decaySeconds = decayCycles / baseFrequency;
        laneDecayStage();
        break;
    }
    case Param::Shape:
        shapeValue = value;
        if (shapeGlide.retarget(v, ticks))
            shapeStages();
        break;
    case Param::Materia:
        materiaValue = value;
        if (materiaGlide.retarget(v, ticks))
            materiaStages();
        break;
    default:
        break;
    }
}

void KwCorpus::setMix(float m)
{
    mixTarget = m;
}

void KwCorpus::update()
{
    if (sizeGlide.current != sizeGlide.target)
    {
        sizeGlide.tick();
        sizeStages();
    }
    if (shapeGlide.current != shapeGlide.target)
    {
        shapeGlide.tick();
        shapeStages();
    }
    if (materiaGlide.current != materiaGlide.target)
    {
        materiaGlide.tick();
        materiaStages();
    }
    const float rampFactor = systemInfo->rampFactor;
    for (int k = 0; k < 4; ++k)
    {
        delayGlide[k].tick();
        // readDelay ramps toward the glide's current value, and process adds readDelayStep each
        // frame.
        kwRampTick(delayGlide[k].current, readDelay[k], readDelayStep[k], rampFactor, 1e-7f);
        // Loop gain per period: after laneDecayCycles passes a lane has fallen by 2.718^-6.2831,
        // about -54.6 dB, and 40 cycles give about 0.855; the 1e-18 keeps zero cycles from
        // dividing by zero.
        const float x = -6.2831f / (laneDecayCycles[k] + 1e-18f);
        // 2.718, not e: the class's decay base.
        laneGains[k] = x > 0.0f ? 1.0f : std::pow(2.718f, x);
    }
    kwRampTick(mixTarget, mixCurrent, mixStep, rampFactor, 1e-7f);
}

void KwCorpus::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const float lengthF = static_cast<float>(lineLength);
    const float farthest = lengthF - 4.0f;
    for (int n = 0; n < frames; ++n)
    {
        const float inL = left[n];
        const float inR = right[n];
        const float s = inL + inR;
        const float y = dcLowpassB * (s + dcLowpassIn) + dcLowpassA * dcLowpassOlder;
        dcLowpassIn = s;
        dcLowpassOlder = dcLowpassOut;
        dcLowpassOut = y;
        const float h = s - y;

        float* is = inputShelf;
        const float u = shelfB0 * h + shelfB1 * is[0] + shelfB2 * is[1] + shelfNegA2 * is[3] + shelfNegA1 * is[2];
        is[1] = is[0];
        is[0] = h;
        is[3] = is[2];
        is[2] = u;

        // The coupling term scales the summed feedback by 0.125 and runs it through the shelf with
        // its own state.
        const float c = 0.125f * (laneFeedback[3] + laneFeedback[0] + laneFeedback[1] + laneFeedback[2]);
        float* cs = couplingShelf;
        const float v = shelfB0 * c + shelfB1 * cs[0] + shelfB2 * cs[1] + shelfNegA2 * cs[3] + shelfNegA1 * cs[2];
        cs[1] = cs[0];
        cs[0] = c;
        cs[3] = cs[2];
        cs[2] = v;

        float written[4];
        float wet = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            // (k + 3) & 3 makes lane 0 take lane 3's feedback and every other lane its
            // predecessor's, closing the ring.
            const float in = 0.125f * u + laneFeedback[(k + 3) & 3] - v;
            float* st = allpassState[k];
            const float a = allpassC0[k] * in + allpassC1[k] * st[0] + allpassC2[k] * st[1] - allpassC1[k] * st[2] -
                            allpassC0[k] * st[3];
            st[1] = st[0];
            st[0] = in;
            st[3] = st[2];
            // The stored output carries 1e-18, and that value is what enters the line.
            st[2] = a + 1e-18f;
            written[k] = st[2];

            readDelay[k] += readDelayStep[k];
            // The tuning keeps the delay in 8..44097; the hold keeps a ramp driven past its tick inside the line.
            float d = readDelay[k];
            d = d >= 0.0f ? (d <= farthest ? d : farthest) : 0.0f;
            // Adding the line length keeps pos positive before masking: write index 10, d 8.25 and
            // length 65536 give pos 65536.75, i 65536, f 0.75, and index (i + 1) & mask = 1.
            const float pos = (lengthF + (static_cast<float>(writeIndex) - d)) - 1.0f;
            const auto i = static_cast<std::int64_t>(pos);
            const float f = pos - static_cast<float>(i);
            laneOutputs[k] = kwReadHermiteMasked(delayLines[k].data, lineMask, i + 1, f);
        }
        // All four reads finish before any write, so no read in this frame sees this frame's
        // writes.
        for (int k = 0; k < 4; ++k)
        {
            delayLines[k].data[writeIndex] = written[k];
            laneFeedback[k] = laneOutputs[k] * laneGains[k];
        }
        wet = laneOutputs[0] + laneOutputs[1] + laneOutputs[2] + laneOutputs[3];
        writeIndex = (writeIndex + 1) & lineMask;
        mixCurrent += mixStep;
        const KwSineMix g = kwSineMix(mixCurrent);
        left[n] = inL * g.dry + g.wet * wet;
        right[n] = inR * g.dry + g.wet * wet;
    }
}
