/*
 * Filters stereo or mono blocks in one of five modes: a state-variable high-pass, two
 * state-variable low-pass sections in series, a two-pole resonator, a saturating damped comb, and
 * a four-stage ladder, all driven by a control value and a resonance. setCutoff or reset map the
 * control to a cutoff, and computeCoefficients derives the chosen mode's coefficients. High-pass,
 * low-pass and comb keep a coefficient pair in currentA and currentB, which setCutoff ramps by
 * per-frame steps over the next block. prepare needs the sample rate and must run before any
 * coefficients are computed. processStereo and processMono run the mode in filterType frame by
 * frame.
 */
#include "framework/dsp/library/shared/KwDirectFilter.h"

#include "framework/dsp/library/shared/KwGridLookup.h"

#include <cmath>
#include <cstring>

// Row r (resonance position), column j (frequency position, j/20 of the sample rate). Row 10 of the frequency
// grid is 2 sin(pi j / 20) up to column 9.
const float KwDirectFilter::kCutoffGrid[kGridCells] = {
    0, 0.28179f, 0.50392f, 0.67389f, 0.79907f, 0.88669f, 0.94379f, 0.97723f, 0.99363f, 0.99928f, 1, //
    0, 0.26786f, 0.48407f, 0.65359f, 0.78162f, 0.87363f, 0.93532f, 0.97267f, 0.99182f, 0.99893f, 1, //
    0, 0.26856f, 0.48734f, 0.65972f, 0.78975f, 0.88224f, 0.94279f, 0.97777f, 0.99423f, 0.99942f, 1, //
    0, 0.27649f, 0.50324f, 0.68198f, 0.81531f, 0.90772f, 0.96477f, 0.99359f, 1.00275f, 1.00181f, 1, //
    0, 0.28623f, 0.52349f, 0.71124f, 0.85073f, 0.94503f, 0.99930f, 1.02091f, 1.01969f, 1.00790f, 1, //
    0, 0.29479f, 0.54314f, 0.74218f, 0.89103f, 0.99094f, 1.04567f, 1.06171f, 1.04890f, 1.02123f, 1, //
    0, 0.30096f, 0.56004f, 0.77212f, 0.93399f, 1.04458f, 1.10525f, 1.12022f, 1.09724f, 1.04906f, 1, //
    0, 0.30477f, 0.57404f, 0.80089f, 0.97993f, 1.10753f, 1.18205f, 1.20407f, 1.17679f, 1.10642f, 1, //
    0, 0.30704f, 0.58651f, 0.83036f, 1.03154f, 1.18417f, 1.28356f, 1.32609f, 1.30851f, 1.22458f, 1, //
    0, 0.30915f, 0.60000f, 0.86424f, 1.09408f, 1.28234f, 1.42234f, 1.50739f, 1.52901f, 1.46875f, 1, //
    0, 0.31287f, 0.61803f, 0.90798f, 1.17557f, 1.41421f, 1.61803f, 1.78201f, 1.90211f, 1.97538f, 1, //
};

// Same 11 by 11 layout as the cutoff grid; gridLookup reads both at the same row and column, and
// its fixed offsets of 11 and 12 assume rows of 11.
const float KwDirectFilter::kDampingGrid[kGridCells] = {
    2,        1.71821f, 1.49608f, 1.32611f, 1.20093f, 1.11331f, 1.05621f, 1.02277f, 1.00637f, 1.00072f, 1, //
    1.91489f, 1.67581f, 1.48093f, 1.32643f, 1.20819f, 1.12193f, 1.06314f, 1.02696f, 1.00814f, 1.00107f, 1, //
    1.70715f, 1.53100f, 1.38353f, 1.26343f, 1.16909f, 1.09870f, 1.05009f, 1.02033f, 1.00550f, 1.00057f, 1, //
    1.45825f, 1.34133f, 1.24241f, 1.16103f, 1.09683f, 1.04942f, 1.01810f, 1.00140f, 0.99642f, 0.99816f, 1, //
    1.21543f, 1.14522f, 1.08660f, 1.03954f, 1.00412f, 0.98060f, 0.96907f, 0.96905f, 0.97842f, 0.99199f, 1, //
    0.99227f, 0.95591f, 0.92780f, 0.90798f, 0.89680f, 0.89479f, 0.90257f, 0.92044f, 0.94731f, 0.97850f, 1, //
    0.78587f, 0.77299f, 0.76648f, 0.76669f, 0.77413f, 0.78964f, 0.81432f, 0.84938f, 0.89542f, 0.95031f, 1, //
    0.58928f, 0.59101f, 0.59814f, 0.61116f, 0.63087f, 0.65844f, 0.69558f, 0.74466f, 0.80887f, 0.89204f, 1, //
    0.39527f, 0.40389f, 0.41692f, 0.43503f, 0.45924f, 0.49105f, 0.53275f, 0.58800f, 0.66310f, 0.77138f, 1, //
    0.19920f, 0.20720f, 0.21803f, 0.23231f, 0.25094f, 0.27533f, 0.30773f, 0.35206f, 0.41611f, 0.52063f, 1, //
    0,        0,        0,        0,        0,        0,        0,        0,        0,        0,        1, //
};

namespace
{
// Tiny offset added into recursive state so that decaying values stay clear of denormal floats.
constexpr float kDenormalGuard = 1e-18f;
} // namespace

// cutoff and resonance start at -1, which no control in 0..1 maps to, so the next setCutoff always
// computes coefficients.
void initDirectFilterState(KwDirectFilter& f)
{
    f.dampingGrid = KwDirectFilter::kDampingGrid;
    f.cutoffGrid = KwDirectFilter::kCutoffGrid;
    f.filterType = 0;
    std::memset(f.ladL, 0, sizeof(f.ladL));
    std::memset(f.ladR, 0, sizeof(f.ladR));
    std::memset(f.ladPrevL, 0, sizeof(f.ladPrevL));
    std::memset(f.ladPrevR, 0, sizeof(f.ladPrevR));
    f.ladPrevInL = f.ladPrevInR = 0.0f;
    f.ladGain = f.ladP = f.ladK = 0.0f;
    f.currentA = f.stepA = f.currentB = f.stepB = 0.0f;
    f.freqScale = 0.0f;
    f.hpF = f.hpQ = 0.0f;
    f.hpBandL = f.hpLowL = f.hpHighL = f.hpBandR = f.hpLowR = f.hpHighR = 0.0f;
    f.maxCutoff = f.minCutoff = f.radiansPerHz = 0.0f;
    f.resA0 = f.resA1 = f.resB1 = f.resB2 = 0.0f;
    f.resPrevInL = f.resY2L = f.resY1L = f.resPrevInR = f.resY2R = f.resY1R = 0.0f;
    f.lpF = f.lpQ = 0.0f;
    std::memset(f.lpL, 0, sizeof(f.lpL));
    std::memset(f.lpR, 0, sizeof(f.lpR));
    f.combFeedback = f.combDelayLength = f.samplesPerMs = 0.0f;
    f.combWrite = 0;
    f.combLength = KwDirectFilter::kCombFramesAt44k;
    f.dampInv = f.dampMinus = f.dampW = 0.0f;
    f.combSL = f.combPrevSL = f.combYL = 0.0f;
    f.combSR = f.combPrevSR = f.combYR = 0.0f;
    f.cutoff = -1.0f;
    f.resonance = -1.0f;
    f.control = 0.0f;
}

// The state is zeroed before prepare sizes the comb lines from the sample rate, and the
// coefficients need prepare's scales. The filter then starts as a 20 Hz high-pass at zero
// resonance, with its pair at rest.
KwDirectFilter::KwDirectFilter(KwSystemInfo* info) : context(info)
{
    KwStateBufferList* list = info != nullptr ? info->stateBuffers : nullptr;
    combLeft.allocate(kCombFramesAt44k, true, true, list);
    combRight.allocate(kCombFramesAt44k, true, true, list);
    initDirectFilterState(*this);
    prepare();
    cutoff = 20.0f;
    resonance = 0.0f;
    computeCoefficients(HighPass);
    clearHistories();
    stepA = stepB = 0.0f;
    takeActivePair(HighPass, currentA, currentB);
    filterType = HighPass;
}

KwDirectFilter::~KwDirectFilter()
{
    combRight.release();
    combLeft.release();
}

void KwDirectFilter::prepare()
{
    const float sr = context->sampleRate;
    // freqScale * cutoff is the cutoff in twentieths of the sample rate, the grid column: at 48
    // kHz, 2400 Hz gives 1.0.
    freqScale = 2.0f / sr * 10.0f;
    // Coefficients clamp the cutoff to between sr / 24576 and 8/17 of sr, about 1.95 Hz to 22588
    // Hz at 48 kHz.
    maxCutoff = sr * 8.0f / 17.0f;
    minCutoff = sr / 24576.0f;
    radiansPerHz = 6.28319f / sr;
    quarterTurn = 1.5707964f;
    samplesPerMs = 0.001f * sr;
    // Comb lines hold 1600 frames scaled by sampleRateRatio, at least 2, and are zeroed over their
    // whole capacity, whatever resize left in them.
    std::uint64_t n = static_cast<std::uint64_t>(context->sampleRateRatio * 1600.0f);
    if (n < 2)
        n = 2;
    for (AlignedFloatBuffer* line : {&combLeft, &combRight})
    {
        line->resize(n);
        std::memset(line->data, 0, sizeof(float) * line->capacity);
    }
    combLength = static_cast<std::uint32_t>(n);
    if (combWrite >= combLength)
        combWrite = 0;
    // Comb damping: a bilinear one-pole low-pass near 6 kHz (tangent by its series).
    const float g = (sr < 6000.0f ? sr : 6000.0f) * 3.14159f / sr;
    dampW = (1.333333f * g * g + 0.333333f) * g * g * g + g;
    dampInv = 1.0f / (1.0f + dampW);
    dampMinus = dampW - 1.0f;
}

// Controls up to 1 map by a cube: 0 gives 20 Hz, 0.5 gives 20000 * 0.55^3, about 3328 Hz, and 1
// gives 20000 Hz; above 1 the control is already the cutoff in hertz.
float KwDirectFilter::cutoffForControl(float c)
{
    if (c <= 1.0f)
    {
        const float t = 0.9f * c + 0.1f;
        return 20000.0f * t * t * t;
    }
    return c;
}

float KwDirectFilter::resonanceFor(std::int32_t type, float r) const
{
    if (type == HighPass)
        return r * 0.9f;
    if (type == LowPass)
        return r * 0.75f;
    return r;
}

// Bilinear read: the column comes from the cutoff and the row from r * 10, and the four corner
// cells are weighted by the split weights in each direction.
float KwDirectFilter::gridLookup(const float* grid, float r) const
{
    const KwGridSplit xs = kwGridSplit(freqScale * cutoff, kGridSize - 1);
    const KwGridSplit ys = kwGridSplit(r * 10.0f, kGridSize - 1);
    const float fx = xs.weight, fy = ys.weight;
    const std::int32_t b = xs.index + kGridSize * ys.index;
    // Cells past the last one only ever carry weight 0 (column 10 or row 10): read the last cell instead of one
    // past the grid.
    auto at = [grid](std::int32_t cell) { return grid[cell < kGridCells ? cell : kGridCells - 1]; };
    return at(b) * (1.0f - fx) * (1.0f - fy) + at(b + 1) * fx * (1.0f - fy) + at(b + 11) * (1.0f - fx) * fy +
           at(b + 12) * fx * fy;
}

void KwDirectFilter::computeCoefficients(std::int32_t type)
{
    // The clamped cutoff feeds only the sine and cosine used by the resonator; the comb length and
    // the ladder use the stored cutoff as it is.
    const float fc = cutoff > maxCutoff ? maxCutoff : (cutoff > minCutoff ? cutoff : minCutoff);
    const float theta = fc * radiansPerHz;
    const float s = std::sin(theta);
    const float co = std::sin(theta + quarterTurn);
    // Half a period of the cutoff, in samples.
    const float f = cutoff < 1.0f ? 45.0f : cutoff;
    // Example: a 1000 Hz cutoff at 48 kHz gives 500 / 1000 * 48 = 24 samples; cutoffs below 1 Hz
    // use 45 Hz.
    combDelayLength = 500.0f / f * samplesPerMs;
    // Negative resonance counts as 0; the 0.9 power raises values below 1, for instance 0.5
    // becomes about 0.536.
    const float r = std::pow(resonance > 0.0f ? resonance : 0.0f, 0.9f);
    switch (type)
    {
    case HighPass:
    {
        // The high-pass caps r at 0.96 and the low-pass at 0.9, so the grid row stays at or below
        // 9.6 and 9.
        const float rl = r < 0.96f ? r : 0.96f;
        hpF = gridLookup(cutoffGrid, rl);
        hpQ = gridLookup(dampingGrid, rl);
        break;
    }
    case Resonator:
    {
        // Resonance narrows the band: alpha falls to 0.03 s at r = 1. resA1 = -resA0 puts a zero
        // at DC, and resB1 and resB2 are added in the recursion, so they carry the feedback signs.
        const float alpha = s * (1.0f - 0.97f * r);
        resA0 = 0.5f * s / (1.0f + alpha);
        resA1 = -resA0;
        resB1 = 2.0f * co / (1.0f + alpha);
        resB2 = -(1.0f - alpha) / (1.0f + alpha);
        break;
    }
    case LowPass:
    {
        const float rl = r < 0.9f ? r : 0.9f;
        lpF = gridLookup(cutoffGrid, rl);
        lpQ = gridLookup(dampingGrid, rl);
        break;
    }
    case Ladder:
    {
        // Example: 12000 Hz at 48 kHz gives fl = 0.5, ladP = 0.7, ladK = 0.4, and a feedback gain
        // of about 1.516 times the resonance.
        const float fl = 2.0f * cutoff / context->sampleRate;
        ladP = fl * (1.8f - 0.8f * fl);
        ladK = 2.0f * ladP - 1.0f;
        const float t = (1.0f - ladP) * 1.386249f;
        const float t2 = 12.0f + t * t;
        ladGain = resonance * (t2 + 6.0f * t) / (t2 - 6.0f * t);
        break;
    }
    default:
        break;
    }
    // Set for every mode; the comb reads it directly, so only its delay ramps and the feedback
    // switches at once.
    combFeedback = -r;
}

// Resonator and Ladder get 0, 0: they hold no ramped pair and switch their coefficients at once.
void KwDirectFilter::takeActivePair(std::int32_t type, float& a, float& b) const
{
    a = b = 0.0f;
    if (type == HighPass)
    {
        a = hpF;
        b = hpQ;
    }
    else if (type == LowPass)
    {
        a = lpF;
        b = lpQ;
    }
    else if (type == Comb)
    {
        a = combDelayLength;
        b = combFeedback;
    }
}

void KwDirectFilter::setCutoff(std::int32_t type, float c, float res, std::int32_t n)
{
    control = c;
    const float newCutoff = cutoffForControl(c);
    const float newResonance = resonanceFor(type, res);
    stepA = stepB = 0.0f;
    // The ramp restarts from the last computed pair for this type, dropping any drift the
    // per-frame sums left; on a type change it starts from that type's stored pair.
    takeActivePair(type, currentA, currentB);
    if (newCutoff != cutoff || newResonance != resonance)
    {
        cutoff = newCutoff;
        resonance = newResonance;
        computeCoefficients(type);
        // Steps move the pair from its old values to the new ones over n frames: hpF going from
        // 0.2 to 0.3 over 64 frames steps 0.0015625 per frame.
        if (type == HighPass || type == LowPass || type == Comb)
        {
            float a = 0.0f, b = 0.0f;
            takeActivePair(type, a, b);
            // A block of no frames never applies the steps; keep them finite all the same.
            const float frames = n > 0 ? static_cast<float>(n) : 1.0f;
            stepA = (a - currentA) / frames;
            stepB = (b - currentB) / frames;
        }
    }
    filterType = type;
}

void KwDirectFilter::clearHistories()
{
    hpBandL = hpLowL = hpHighL = hpBandR = hpLowR = hpHighR = 0.0f;
    std::memset(lpL, 0, sizeof(lpL));
    std::memset(lpR, 0, sizeof(lpR));
    std::memset(ladL, 0, sizeof(ladL));
    std::memset(ladR, 0, sizeof(ladR));
    std::memset(ladPrevL, 0, sizeof(ladPrevL));
    std::memset(ladPrevR, 0, sizeof(ladPrevR));
    ladPrevInL = ladPrevInR = 0.0f;
    combSL = combPrevSL = combYL = 0.0f;
    combSR = combPrevSR = combYR = 0.0f;
}

// Unlike setCutoff, the new coefficients apply at once with no ramp, and the comb lines are
// cleared only when switching into Comb.
void KwDirectFilter::reset(std::int32_t type, float c, float res)
{
    cutoff = cutoffForControl(c);
    resonance = resonanceFor(type, res);
    computeCoefficients(type);
    stepA = stepB = 0.0f;
    takeActivePair(type, currentA, currentB);
    if (type == Comb)
    {
        combLeft.clearContents();
        combRight.clearContents();
    }
    filterType = type;
    clearHistories();
}

float KwDirectFilter::combStage(AlignedFloatBuffer& line, float x, float& s, float& prevS, float& y,
                                std::uint32_t readIndex, std::uint32_t writeIndex)
{
    // Feedback comes from the previous damped output. The shaper maps 1 to 0.75 and keeps rising
    // up to |v| = 2, where it gives 1, or -1 for v = -2.
    float v = x + combFeedback * y;
    v = v * (1.0f - 0.25f * std::fabs(v)) + kDenormalGuard;
    line.data[writeIndex] = v;
    const float r = line.data[readIndex];
    // One-pole bilinear low-pass on the line's output: s is the state, and y is dampW times the
    // sum of the current and previous state.
    s = (r - dampMinus * s) * dampInv;
    y = dampW * (s + prevS);
    prevS = s;
    return y;
}

namespace
{
// Read index of the comb: the delay held inside the line so that the index never goes negative (a delay longer
// than the line would otherwise index before its start).
std::uint32_t combReadIndex(std::uint32_t write, float delay, std::uint32_t length)
{
    const float maxDelay = static_cast<float>(length - 1);
    const float d = delay > 0.0f ? (delay < maxDelay ? delay : maxDelay) : 0.0f;
    // Truncation is toward zero. At length 100 with delay 5.7, write 10 reads index 4, 6 frames
    // back, while write 3 gives -2 and reads index 98, 5 frames back.
    auto i = static_cast<std::int32_t>(static_cast<float>(write) - d);
    if (i < 0)
        i += static_cast<std::int32_t>(length);
    if (i >= static_cast<std::int32_t>(length))
        i = static_cast<std::int32_t>(length) - 1;
    return static_cast<std::uint32_t>(i);
}
} // namespace

void KwDirectFilter::processStereo(float* left, float* right, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i)
    {
        float xl = left[i], xr = right[i];
        switch (filterType)
        {
        case HighPass:
        {
            currentA += stepA;
            currentB += stepB;
            const float f = currentA, q = currentB;
            // Band and low integrate, and high is the input minus the damped band and the low; the
            // output is the high. The pair advances before use, so after n frames it reaches the
            // target set for n.
            hpBandL = hpBandL + kDenormalGuard + f * hpHighL;
            hpLowL = hpLowL + kDenormalGuard + f * hpBandL;
            hpHighL = xl - q * hpBandL - hpLowL;
            hpBandR = hpBandR + kDenormalGuard + f * hpHighR;
            hpLowR = hpLowR + kDenormalGuard + f * hpBandR;
            hpHighR = xr - q * hpBandR - hpLowR;
            left[i] = hpHighL;
            right[i] = hpHighR;
            break;
        }
        case Resonator:
        {
            const float yl = resA0 * xl + resA1 * resPrevInL + resB1 * (resY1L + kDenormalGuard) + resB2 * resY2L;
            resPrevInL = xl;
            resY2L = resY1L + kDenormalGuard;
            resY1L = yl;
            const float yr = resA0 * xr + resA1 * resPrevInR + resB1 * (resY1R + kDenormalGuard) + resB2 * resY2R;
            resPrevInR = xr;
            resY2R = resY1R + kDenormalGuard;
            resY1R = yr;
            left[i] = yl;
            right[i] = yr;
            break;
        }
        case LowPass:
        {
            currentA += stepA;
            currentB += stepB;
            const float f = currentA, q = currentB;
            // The second section takes the first's low output, giving a four-pole low-pass; the
            // guard is added into the stored state, not into the returned value.
            auto section = [f, q](float* st, float x)
            {
                st[0] = st[0] + kDenormalGuard + f * st[2];
                const float low = st[1] + f * st[0];
                st[1] = low + kDenormalGuard;
                st[2] = x - st[1] - q * st[0];
                st[3] = st[3] + kDenormalGuard + f * st[5];
                const float out = st[4] + f * st[3];
                st[4] = out + kDenormalGuard;
                st[5] = low - st[4] - q * st[3];
                return out;
            };
            left[i] = section(lpL, xl);
            right[i] = section(lpR, xr);
            break;
        }
        case Comb:
        {
            currentA += stepA;
            // Inputs are clipped to -1..1 before they enter the line.
            xl = xl > 1.0f ? 1.0f : (xl < -1.0f ? -1.0f : xl);
            xr = xr > 1.0f ? 1.0f : (xr < -1.0f ? -1.0f : xr);
            left[i] = xl;
            right[i] = xr;
            // Both lanes read the same index, but the right line is written after the write index
            // advances, so its delay is one frame longer than the left's.
            const std::uint32_t readIndex = combReadIndex(combWrite, currentA, combLength);
            left[i] = combStage(combLeft, xl, combSL, combPrevSL, combYL, readIndex, combWrite);
            if (++combWrite >= combLength)
                combWrite = 0;
            right[i] = combStage(combRight, xr, combSR, combPrevSR, combYR, readIndex, combWrite);
            break;
        }
        case Ladder:
        {
            // Each stage sums its input with the previous input, times ladP, minus ladK times its
            // own last output. The last stage is softened by x - x^3 / 6 and fed back to the
            // input, scaled by ladGain.
            auto ladder = [this](float x, float* y, float& prevIn, float* prev)
            {
                const float in = x - ladGain * y[3];
                y[0] = (in + prevIn) * ladP - ladK * y[0];
                y[1] = (y[0] + prev[0]) * ladP - ladK * y[1];
                y[2] = (y[1] + prev[1]) * ladP - ladK * y[2];
                y[3] = (y[2] + prev[2]) * ladP - ladK * y[3];
                y[3] = y[3] - y[3] * y[3] * y[3] / 6.0f;
                prevIn = in;
                prev[0] = y[0];
                prev[1] = y[1];
                prev[2] = y[2];
                return y[3];
            };
            left[i] = ladder(xl, ladL, ladPrevInL, ladPrevL);
            right[i] = ladder(xr, ladR, ladPrevInR, ladPrevR);
            break;
        }
        default:
            // An unknown mode leaves the rest of the block as it came in.
            return;
        }
    }
}

// Runs the same maths as the left lane of processStereo on the left state, so mono and stereo
// calls share that state.
void KwDirectFilter::processMono(float* block, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i)
    {
        const float x = block[i];
        switch (filterType)
        {
        case HighPass:
            currentA += stepA;
            currentB += stepB;
            hpBandL = hpBandL + kDenormalGuard + currentA * hpHighL;
            hpLowL = hpLowL + kDenormalGuard + currentA * hpBandL;
            hpHighL = x - currentB * hpBandL - hpLowL;
            block[i] = hpHighL;
            break;
        case Resonator:
        {
            const float y = resA0 * x + resA1 * resPrevInL + resB1 * (resY1L + kDenormalGuard) + resB2 * resY2L;
            resPrevInL = x;
            resY2L = resY1L + kDenormalGuard;
            resY1L = y;
            block[i] = y;
            break;
        }
        case LowPass:
        {
            currentA += stepA;
            currentB += stepB;
            const float f = currentA, q = currentB;
            lpL[0] = lpL[0] + kDenormalGuard + f * lpL[2];
            const float low = lpL[1] + f * lpL[0];
            lpL[1] = low + kDenormalGuard;
            lpL[2] = x - lpL[1] - q * lpL[0];
            lpL[3] = lpL[3] + kDenormalGuard + f * lpL[5];
            const float out = lpL[4] + f * lpL[3];
            lpL[4] = out + kDenormalGuard;
            lpL[5] = low - lpL[4] - q * lpL[3];
            block[i] = out;
            break;
        }
        case Comb:
        {
            currentA += stepA;
            const std::uint32_t readIndex = combReadIndex(combWrite, currentA, combLength);
            block[i] = combStage(combLeft, x, combSL, combPrevSL, combYL, readIndex, combWrite);
            if (++combWrite >= combLength)
                combWrite = 0;
            break;
        }
        case Ladder:
        {
            const float in = x - ladGain * ladL[3];
            ladL[0] = (in + ladPrevInL) * ladP - ladK * ladL[0];
            ladL[1] = (ladL[0] + ladPrevL[0]) * ladP - ladK * ladL[1];
            ladL[2] = (ladL[1] + ladPrevL[1]) * ladP - ladK * ladL[2];
            ladL[3] = (ladL[2] + ladPrevL[2]) * ladP - ladK * ladL[3];
            ladL[3] = ladL[3] - ladL[3] * ladL[3] * ladL[3] / 6.0f;
            ladPrevInL = in;
            ladPrevL[0] = ladL[0];
            ladPrevL[1] = ladL[1];
            ladPrevL[2] = ladL[2];
            block[i] = ladL[3];
            break;
        }
        default:
            return;
        }
    }
}
