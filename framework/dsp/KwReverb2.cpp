#include "framework/dsp/KwReverb2.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

#include "framework/dsp/KwLaneEffectCommon.h"
#include "framework/dsp/KwSvfPair.h"

using Lane = KwLaneEffectCommon;

const int32_t KwReverb2::combLengths[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int32_t KwReverb2::allpassLengths[kAllpasses] = {556, 441, 341, 225};

namespace
{
// A comb output or store whose exponent bits are all zero is a denormal (or zero): taken as 0.
inline float flushDenormal(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : x;
}

// One channel's comb bank: the sum of the comb outputs, each comb feeding back its damped store.
template <bool FlushDenormals>
float combBank(KwReverb2::Line* lines, float* stores, float input, float keep, float d, float fb)
{
    float sum = 0.0f;
    for (int c = 0; c < KwReverb2::kCombs; ++c)
    {
        KwReverb2::Line& l = lines[c];
        l.advance();
        float* data = l.buffer.data;
        float out = data[l.position];
        float store = out * keep + stores[c] * d;
        if (FlushDenormals)
        {
            out = flushDenormal(out);
            store = flushDenormal(store);
        }
        stores[c] = store;
        data[l.position] = store * fb + input;
        sum += out;
    }
    return sum;
}

// One channel's all-passes in series.
float allpassChain(KwReverb2::Line* lines, float x)
{
    for (int a = 0; a < KwReverb2::kAllpasses; ++a)
    {
        KwReverb2::Line& l = lines[a];
        l.advance();
        float b = l.buffer.data[l.position];
        l.buffer.data[l.position] = 0.5f * b + x;
        x = b - x;
    }
    return x;
}
// The block path keeps the frame-by-frame arithmetic but lays it out for SSE2 (the x86-64 baseline): between line
// wraps, frames go in groups of four. The sixteen combs (left 0-3, left 4-7, right 0-3, right 4-7) step side by
// side, a quad at a time: each comb's four frames are read as one vector, a 4 x 4 transpose turns them into one
// vector per frame for the stores' recurrence, and the written values are transposed back. A comb only reads what
// it wrote a whole line ago, so a group never reads its own writes. The comb sums add the combs in comb order for
// each frame, and the all-passes run over the four frames at once (no line is shorter than four frames). A group
// that crosses a line's wrap works on a copy of that line's four frames; a block's last frames (fewer than four)
// go one at a time.
struct LineCursor
{
    float* data;
    int32_t position;
    int32_t length;

    // Frames before this line wraps.
    int32_t room() const { return length - 1 - position; }
    // Index of the frame j + 1 frames ahead.
    int32_t ahead(int j) const
    {
        const int32_t p = position + 1 + j;
        return p >= length ? p - length : p;
    }
    // The frame after the current one; the position moves on and wraps.
    float& next()
    {
        if (++position >= length)
            position = 0;
        return data[position];
    }
};

inline void transpose(__m128& a, __m128& b, __m128& c, __m128& d)
{
    _MM_TRANSPOSE4_PS(a, b, c, d);
}

// Four frames of one quad of combs at p[0..3] + off (each its comb's next four frames): o receives each comb's
// four outputs (for the sums), st is the quad's four feedback stores, in the four frames' inputs.
__attribute__((always_inline)) inline void combQuadGroup(float* const p[4], int off, __m128& st, const __m128 in[4],
                                                         __m128 o[4], __m128 keep, __m128 d, __m128 fb)
{
    o[0] = _mm_loadu_ps(p[0] + off);
    o[1] = _mm_loadu_ps(p[1] + off);
    o[2] = _mm_loadu_ps(p[2] + off);
    o[3] = _mm_loadu_ps(p[3] + off);
    __m128 f0 = o[0], f1 = o[1], f2 = o[2], f3 = o[3];
    transpose(f0, f1, f2, f3);
    st = _mm_add_ps(_mm_mul_ps(f0, keep), _mm_mul_ps(st, d));
    __m128 w0 = _mm_add_ps(_mm_mul_ps(st, fb), in[0]);
    st = _mm_add_ps(_mm_mul_ps(f1, keep), _mm_mul_ps(st, d));
    __m128 w1 = _mm_add_ps(_mm_mul_ps(st, fb), in[1]);
    st = _mm_add_ps(_mm_mul_ps(f2, keep), _mm_mul_ps(st, d));
    __m128 w2 = _mm_add_ps(_mm_mul_ps(st, fb), in[2]);
    st = _mm_add_ps(_mm_mul_ps(f3, keep), _mm_mul_ps(st, d));
    __m128 w3 = _mm_add_ps(_mm_mul_ps(st, fb), in[3]);
    transpose(w0, w1, w2, w3);
    _mm_storeu_ps(p[0] + off, w0);
    _mm_storeu_ps(p[1] + off, w1);
    _mm_storeu_ps(p[2] + off, w2);
    _mm_storeu_ps(p[3] + off, w3);
}

// Four frames of one all-pass at p; x holds the four frames' inputs and receives the outputs.
__attribute__((always_inline)) inline void allpassGroup(float* p, __m128& x)
{
    const __m128 b = _mm_loadu_ps(p);
    _mm_storeu_ps(p, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.5f), b), x));
    x = _mm_sub_ps(b, x);
}

// Four frames of both output high-passes (lane 0 left, lane 1 right) while both hold (coefficient 0): each frame's
// high is x - low - damping x band on states that do not move, so the frames go side by side in double lanes. False,
// with nothing changed, when they do not hold or some frame's high is not finite (the frames then take full steps).
__attribute__((always_inline)) inline bool holdFrames(KwSvfPair& filters, __m128 xL, __m128 xR, __m128& outL,
                                                      __m128& outR)
{
    if (!filters.holds)
        return false;
    const __m128d damped = _mm_mul_pd(filters.damping, filters.band);
    const __m128d lowL = _mm_unpacklo_pd(filters.low, filters.low);
    const __m128d lowR = _mm_unpackhi_pd(filters.low, filters.low);
    const __m128d dampedL = _mm_unpacklo_pd(damped, damped);
    const __m128d dampedR = _mm_unpackhi_pd(damped, damped);
    const __m128d l01 = _mm_sub_pd(_mm_sub_pd(_mm_cvtps_pd(xL), lowL), dampedL);
    const __m128d l23 = _mm_sub_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(xL, xL)), lowL), dampedL);
    const __m128d r01 = _mm_sub_pd(_mm_sub_pd(_mm_cvtps_pd(xR), lowR), dampedR);
    const __m128d r23 = _mm_sub_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(xR, xR)), lowR), dampedR);
    const __m128d finite = _mm_and_pd(_mm_and_pd(KwSvfPair::finite(l01), KwSvfPair::finite(l23)),
                                      _mm_and_pd(KwSvfPair::finite(r01), KwSvfPair::finite(r23)));
    if (_mm_movemask_pd(finite) != 3)
        return false;
    outL = _mm_movelh_ps(_mm_cvtpd_ps(l01), _mm_cvtpd_ps(l23));
    outR = _mm_movelh_ps(_mm_cvtpd_ps(r01), _mm_cvtpd_ps(r23));
    filters.high = _mm_unpackhi_pd(l23, r23);
    return true;
}

// Four frames of both output high-passes, full steps: frame k's left and right side by side.
__attribute__((always_inline)) inline void stepFrames(KwSvfPair& filters, __m128 xL, __m128 xR, __m128& outL,
                                                      __m128& outR)
{
    const __m128 x01 = _mm_unpacklo_ps(xL, xR);
    const __m128 x23 = _mm_unpackhi_ps(xL, xR);
    const __m128 o0 = filters.stepHigh(x01);
    const __m128 o1 = filters.stepHigh(_mm_movehl_ps(x01, x01));
    const __m128 o2 = filters.stepHigh(x23);
    const __m128 o3 = filters.stepHigh(_mm_movehl_ps(x23, x23));
    const __m128 o01 = _mm_movelh_ps(o0, o1);
    const __m128 o23 = _mm_movelh_ps(o2, o3);
    outL = _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(2, 0, 2, 0));
    outR = _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(3, 1, 3, 1));
}
} // namespace

KwReverb2::KwReverb2(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    declareParameters(kParameters);
    for (int c = 0; c < kCombs; ++c)
        combLeft[c].allocate(combLengths[c], stateBuffers);
    for (int c = 0; c < kCombs; ++c)
        combRight[c].allocate(combLengths[c] + kStereoSpread, stateBuffers);
    for (int a = 0; a < kAllpasses; ++a)
        allpassLeft[a].allocate(allpassLengths[a], stateBuffers);
    for (int a = 0; a < kAllpasses; ++a)
        allpassRight[a].allocate(allpassLengths[a] + kStereoSpread, stateBuffers);
    combFeedback = 0.84f;
    strength = 1.0f / 3.0f;
    damp = 0.2f;
    update();
    widthTarget = 1.0f;
    update();
    damp = 0.0f;
    damp2 = 0.0f;
    inputGain = 0.015f;
    wetCurrent = wetStep = widthCurrent = widthStep = dryStep = 0.0f;
    dryCurrent = 1.0f;
    wetGain = 0.0f;
    highPassLeft = new KwStateVariableFilter(static_cast<double>(0.89f), KwFilterTap::high, info, stateBuffers);
    highPassRight = new KwStateVariableFilter(static_cast<double>(0.89f), KwFilterTap::high, info, stateBuffers);
    silent = 0;
    clear();
    update();
    setEffectName("Reverb");
}

KwReverb2::~KwReverb2()
{
    delete highPassLeft;
    delete highPassRight;
    for (Line& l : combLeft)
        l.buffer.release();
    for (Line& l : combRight)
        l.buffer.release();
    for (Line& l : allpassLeft)
        l.buffer.release();
    for (Line& l : allpassRight)
        l.buffer.release();
}

void KwReverb2::setParameter(int index, float value)
{
    if (!validIndex(index))
    {
        reportUnknownParameter("KwReverb2");
        return;
    }
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        combFeedback = value * 0.28f + 0.7f;
        break;
    case Param::Strength:
        strength = value * 3.0f;
        update();
        break;
    case Param::Damp:
        damp = value * 0.4f;
        update();
        break;
    case Param::Width:
        widthTarget = value;
        update();
        break;
    case Param::Cutoff:
    {
        float c = value * value * value * value;
        if (c <= 1.0f)
        {
            highPassLeft->coefficient = c;
            highPassRight->coefficient = c;
        }
        break;
    }
    case Param::Dry:
        dryGain = value;
        break;
    default:
        break;
    }
}

void KwReverb2::update()
{
    wet1 = (0.5f * widthTarget + 0.5f) * strength;
    wet2 = strength * (1.0f - widthTarget) * 0.5f;
    damp2 = 1.0f - damp;
    const float ramp = systemInfo->rampFactor;
    kwRampTowards(wetGain, wetCurrent, wetStep, ramp, -1e-7f, 1e-7f);
    kwRampTowards(widthTarget, widthCurrent, widthStep, ramp, -1e-7f, 1e-7f);
    kwRampTowards(dryGain, dryCurrent, dryStep, ramp, -1e-7f, 1e-7f);
}

void KwReverb2::clearNetwork()
{
    for (int c = 0; c < kCombs; ++c)
    {
        combLeft[c].clear();
        combRight[c].clear();
        combStoreLeft[c] = combStoreRight[c] = 0.0f;
    }
    for (int a = 0; a < kAllpasses; ++a)
    {
        allpassLeft[a].clear();
        allpassRight[a].clear();
    }
}

void KwReverb2::clear()
{
    highPassLeft->reset(0.0);
    highPassRight->reset(0.0);
    clearNetwork();
}

bool KwReverb2::usable() const
{
    for (int c = 0; c < kCombs; ++c)
        if (combLeft[c].buffer.data == nullptr || combRight[c].buffer.data == nullptr)
            return false;
    for (int a = 0; a < kAllpasses; ++a)
        if (allpassLeft[a].buffer.data == nullptr || allpassRight[a].buffer.data == nullptr)
            return false;
    return highPassLeft != nullptr && highPassRight != nullptr;
}

template <bool FlushDenormals> void KwReverb2::frame(float input, float& outL, float& outR, float w1, float w2)
{
    float sumL = combBank<FlushDenormals>(combLeft, combStoreLeft, input, damp2, damp, combFeedback);
    float sumR = combBank<FlushDenormals>(combRight, combStoreRight, input, damp2, damp, combFeedback);
    sumL = allpassChain(allpassLeft, sumL);
    sumR = allpassChain(allpassRight, sumR);
    outL = highPassLeft->step(w1 * sumL + w2 * sumR);
    outR = highPassRight->step(w1 * sumR + w2 * sumL);
}

void KwReverb2::processSample(float* left, float* right)
{
    if (!usable())
        return;
    float input = (*left + *right) * inputGain;
    float outL, outR;
    frame<true>(input, outL, outR, wet1, wet2);
    *left += outL * wetGain;
    *right += outR * wetGain;
}

void KwReverb2::process(float* left, float* right, int frames)
{
    if (!usable())
        return;
    if (wetCurrent == 0.0f && wetStep == 0.0f && dryCurrent == 1.0f && dryStep == 0.0f)
    {
        if (silent)
            return;
        clearNetwork();
        silent = 1;
        return;
    }
    silent = 0;
    const float eps = 1e-10f;
    // Locals over the block: the host buffers could alias the members as far as the compiler knows. Cursors 0-7
    // are the left combs, 8-15 the right ones, 16-19 the left all-passes and 20-23 the right ones.
    constexpr int kLines = 2 * kCombs + 2 * kAllpasses;
    LineCursor lines[kLines];
    for (int c = 0; c < kCombs; ++c)
    {
        lines[c] = {combLeft[c].buffer.data, combLeft[c].position, combLeft[c].length};
        lines[kCombs + c] = {combRight[c].buffer.data, combRight[c].position, combRight[c].length};
    }
    for (int a = 0; a < kAllpasses; ++a)
    {
        lines[2 * kCombs + a] = {allpassLeft[a].buffer.data, allpassLeft[a].position, allpassLeft[a].length};
        lines[2 * kCombs + kAllpasses + a] = {allpassRight[a].buffer.data, allpassRight[a].position,
                                              allpassRight[a].length};
    }
    alignas(16) float stores[2 * kCombs];
    for (int c = 0; c < kCombs; ++c)
    {
        stores[c] = combStoreLeft[c];
        stores[kCombs + c] = combStoreRight[c];
    }
    // Both output filters read their high state (see the constructor); they run side by side.
    KwSvfPair highs(*highPassLeft, *highPassRight);
    assert(KwSvfRun(*highPassLeft).tap == KwFilterTap::high && KwSvfRun(*highPassRight).tap == KwFilterTap::high);
    const float keep = damp2;
    const float d = damp;
    const float fb = combFeedback;
    const float gain = inputGain;
    const float str = strength;
    float wet = wetCurrent, width = widthCurrent, dry = dryCurrent;
    const float wetS = wetStep, widthS = widthStep, dryS = dryStep;
    float w1 = wet1, w2 = wet2;
    const __m128 keepV = _mm_set1_ps(keep), dV = _mm_set1_ps(d), fbV = _mm_set1_ps(fb);

    __m128 st[4];
    for (int q = 0; q < 4; ++q)
        st[q] = _mm_load_ps(stores + 4 * q);
    // Four frames; p[k] points at line k's next four frames.
    // The output high-passes of a group run while the next group's combs are worked out: a high-pass that moves
    // is a chain of dependent steps, and the combs' independent work fills the time. The groups' filter steps and
    // outputs keep their order; the last group is finished before the single frames.
    struct Pending
    {
        __m128 xL, xR, wet, dry;
        int at;
    };
    Pending pending{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), -1};
    auto finish = [&](const Pending& q) __attribute__((always_inline))
    {
        __m128 outL, outR;
        if (!holdFrames(highs, q.xL, q.xR, outL, outR))
            stepFrames(highs, q.xL, q.xR, outL, outR);
        const int at = q.at;
        _mm_storeu_ps(left + at, _mm_add_ps(_mm_mul_ps(outL, q.wet), _mm_mul_ps(_mm_loadu_ps(left + at), q.dry)));
        _mm_storeu_ps(right + at, _mm_add_ps(_mm_mul_ps(outR, q.wet), _mm_mul_ps(_mm_loadu_ps(right + at), q.dry)));
    };
    // Without a ramp in the block every frame's wet, width and dry are those of the first (adding a zero step again
    // changes nothing), so a group's levels are vectors worked out once and its four inputs go side by side.
    const bool steady = wetS == 0.0f && widthS == 0.0f && dryS == 0.0f;
    const float steadyWet = wet + wetS, steadyWidth = width + widthS, steadyDry = dry + dryS;
    const float steadyW1 = (0.5f * steadyWidth + 0.5f) * str;
    const float steadyW2 = (1.0f - steadyWidth) * 0.5f * str;
    const __m128 steadyWetV = _mm_set1_ps(steadyWet), steadyDryV = _mm_set1_ps(steadyDry);
    const __m128 steadyW1V = _mm_set1_ps(steadyW1), steadyW2V = _mm_set1_ps(steadyW2);
    auto group = [&](float* const* p, int off, int at, auto steadyTag) __attribute__((always_inline))
    {
        // Built in registers below: a vector read of four single stores would wait for them to reach the cache.
        float w1s[4], w2s[4], wets[4], drys[4];
        __m128 in[4];
        __m128 w1v, w2v, wetv, dryv;
        if constexpr (decltype(steadyTag)::value)
        {
            wet = steadyWet;
            width = steadyWidth;
            dry = steadyDry;
            const __m128 sum = _mm_add_ps(_mm_loadu_ps(left + at), _mm_loadu_ps(right + at));
            const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(sum, steadyWetV), _mm_set1_ps(gain)), _mm_set1_ps(eps));
            in[0] = _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 0, 0, 0));
            in[1] = _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1));
            in[2] = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 2, 2));
            in[3] = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3));
            w1v = steadyW1V;
            w2v = steadyW2V;
            wetv = steadyWetV;
            dryv = steadyDryV;
            w1s[3] = steadyW1;
            w2s[3] = steadyW2;
        }
        else
        {
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
            {
                wet += wetS;
                width += widthS;
                dry += dryS;
                w1s[k] = (0.5f * width + 0.5f) * str;
                w2s[k] = (1.0f - width) * 0.5f * str;
                wets[k] = wet;
                drys[k] = dry;
                in[k] = _mm_set1_ps((left[at + k] + right[at + k]) * wet * gain + eps);
            }
            w1v = _mm_setr_ps(w1s[0], w1s[1], w1s[2], w1s[3]);
            w2v = _mm_setr_ps(w2s[0], w2s[1], w2s[2], w2s[3]);
            wetv = _mm_setr_ps(wets[0], wets[1], wets[2], wets[3]);
            dryv = _mm_setr_ps(drys[0], drys[1], drys[2], drys[3]);
        }
        __m128 o[4];
        __m128 totalL = _mm_setzero_ps(), totalR = _mm_setzero_ps();
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
        {
            combQuadGroup(p + 4 * q, off, st[q], in, o, keepV, dV, fbV);
            __m128& total = q < 2 ? totalL : totalR;
            total = _mm_add_ps(total, o[0]);
            total = _mm_add_ps(total, o[1]);
            total = _mm_add_ps(total, o[2]);
            total = _mm_add_ps(total, o[3]);
        }
#pragma GCC unroll 4
        for (int a = 0; a < kAllpasses; ++a)
            allpassGroup(p[2 * kCombs + a] + off, totalL);
#pragma GCC unroll 4
        for (int a = 0; a < kAllpasses; ++a)
            allpassGroup(p[2 * kCombs + kAllpasses + a] + off, totalR);
        const Pending next{_mm_add_ps(_mm_mul_ps(w1v, totalL), _mm_mul_ps(w2v, totalR)),
                           _mm_add_ps(_mm_mul_ps(w1v, totalR), _mm_mul_ps(w2v, totalL)), wetv, dryv, at};
        if (pending.at >= 0)
            finish(pending);
        pending = next;
        w1 = w1s[3];
        w2 = w2s[3];
    };

    int n = 0;
    while (frames - n >= 4)
    {
        int32_t room = frames - n;
        for (const LineCursor& l : lines)
            room = l.room() < room ? l.room() : room;
        const int groups = room / 4;
        if (groups > 0)
        {
            float* p[kLines];
            for (int k = 0; k < kLines; ++k)
                p[k] = lines[k].data + lines[k].position + 1;
            if (steady)
                for (int g = 0; g < groups; ++g, n += 4)
                    group(p, 4 * g, n, std::true_type{});
            else
                for (int g = 0; g < groups; ++g, n += 4)
                    group(p, 4 * g, n, std::false_type{});
            for (LineCursor& l : lines)
                l.position += 4 * groups;
        }
        else
        {
            // Some line wraps within the next four frames: its four frames go through a copy.
            alignas(16) float copies[kLines][4];
            float* p[kLines];
            for (int k = 0; k < kLines; ++k)
            {
                if (lines[k].room() >= 4)
                {
                    p[k] = lines[k].data + lines[k].position + 1;
                    continue;
                }
                for (int j = 0; j < 4; ++j)
                    copies[k][j] = lines[k].data[lines[k].ahead(j)];
                p[k] = copies[k];
            }
            if (steady)
                group(p, 0, n, std::true_type{});
            else
                group(p, 0, n, std::false_type{});
            for (int k = 0; k < kLines; ++k)
            {
                if (p[k] == copies[k])
                    for (int j = 0; j < 4; ++j)
                        lines[k].data[lines[k].ahead(j)] = copies[k][j];
                lines[k].position = lines[k].ahead(3);
            }
            n += 4;
        }
    }
    if (pending.at >= 0)
        finish(pending);
    for (int q = 0; q < 4; ++q)
        _mm_store_ps(stores + 4 * q, st[q]);

    for (; n < frames; ++n)
    {
        // One frame, through any wrap.
        wet += wetS;
        width += widthS;
        dry += dryS;
        w1 = (0.5f * width + 0.5f) * str;
        w2 = (1.0f - width) * 0.5f * str;
        const float inL = left[n];
        const float inR = right[n];
        const float in = (inL + inR) * wet * gain + eps;
        float sumL = 0.0f, sumR = 0.0f;
        for (int c = 0; c < 2 * kCombs; ++c)
        {
            float& slot = lines[c].next();
            const float out = slot;
            stores[c] = out * keep + stores[c] * d;
            slot = stores[c] * fb + in;
            if (c < kCombs)
                sumL += out;
            else
                sumR += out;
        }
        for (int a = 0; a < 2 * kAllpasses; ++a)
        {
            float& x = a < kAllpasses ? sumL : sumR;
            float& slot = lines[2 * kCombs + a].next();
            const float b = slot;
            slot = 0.5f * b + x;
            x = b - x;
        }
        const __m128 out = highs.stepHigh(_mm_setr_ps(w1 * sumL + w2 * sumR, w1 * sumR + w2 * sumL, 0.0f, 0.0f));
        left[n] = _mm_cvtss_f32(out) * wet + inL * dry;
        right[n] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1))) * wet + inR * dry;
    }

    for (int c = 0; c < kCombs; ++c)
    {
        combLeft[c].position = lines[c].position;
        combRight[c].position = lines[kCombs + c].position;
        combStoreLeft[c] = stores[c];
        combStoreRight[c] = stores[kCombs + c];
    }
    for (int a = 0; a < kAllpasses; ++a)
    {
        allpassLeft[a].position = lines[2 * kCombs + a].position;
        allpassRight[a].position = lines[2 * kCombs + kAllpasses + a].position;
    }
    highs.store(*highPassLeft, *highPassRight);
    wetCurrent = wet;
    widthCurrent = width;
    dryCurrent = dry;
    wet1 = w1;
    wet2 = w2;
}
