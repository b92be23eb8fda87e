#include "framework/dsp/KwScratchLooper.h"

#include "framework/dsp/KwInputCapture.h"
#include "framework/dsp/KwLaneEffectCommon.h"

#include <cmath>
#include <new>

#include <emmintrin.h>

using Lane = KwLaneEffectCommon;

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kTwoOverPi = 0.63661977f;

float triangle(float ph)
{
    if (ph < kHalfPi)
        return ph * kTwoOverPi;
    if (ph < kThreeHalfPi)
        return 2.0f - ph * kTwoOverPi;
    return ph * kTwoOverPi - 4.0f;
}

// Parabolic sine with one correction step: close to sin(ph) over 0..2 pi.
inline __m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

float fastSine(float ph)
{
    const float x = kPi - ph;
    const float y = (1.2732395f - 0.4052847f * std::fabs(x)) * x;
    return 0.225f * (std::fabs(y) * y - y) + y;
}
} // namespace

KwScratchLooper::KwScratchLooper(int typeId, KwSystemInfo* info, KwTimeTableList* tables)
    : KwEffect(typeId, kParameterCount, info, tables != nullptr ? tables : getTimeTableList2())
{
    Lane::describe(*this, "ScratchLooper", kParameters);
    inputLeft.allocate(0, true, true, stateBuffers);
    inputRight.allocate(0, true, true, stateBuffers);
    frozenLeft.allocate(0, false, true, stateBuffers);
    frozenRight.allocate(0, false, true, stateBuffers);
    sizeBuffers();
    // The ring always exists: the smallest two beats a valid context gives are well above the floor.
    const int32_t ring = Lane::truncToInt(systemInfo->samplesPerBeat * 2.0);
    ringLength = ring > kMinRing ? ring : kMinRing;
    Lane::growBuffer(inputLeft, ringLength + 2ull);
    Lane::growBuffer(inputRight, ringLength + 2ull);
    Lane::growBuffer(frozenLeft, ringLength + 2ull);
    Lane::growBuffer(frozenRight, ringLength + 2ull);
    for (int i = 0; i < kParameterCount; ++i)
        setParameter(i, kParameters[i].defaultValue);
    joinEffectList();
}

KwScratchLooper::~KwScratchLooper()
{
    leaveEffectList();
    inputLeft.release();
    inputRight.release();
    frozenLeft.release();
    frozenRight.release();
}

int32_t KwScratchLooper::usableRing() const
{
    uint64_t frames = Lane::usableFrames(inputLeft, inputRight);
    const uint64_t frozen = Lane::usableFrames(frozenLeft, frozenRight);
    frames = frames < frozen ? frames : frozen;
    const int64_t room = static_cast<int64_t>(frames) - 2;
    if (room < 1)
        return 0;
    return ringLength < room ? ringLength : static_cast<int32_t>(room);
}

void KwScratchLooper::tempoChanged()
{
    const int32_t n = Lane::truncToInt(systemInfo->samplesPerBeat * 2.0);
    if (n == ringLength || n < kMinRing)
        return;
    // The ring length is taken over only once every buffer holds it, so a failed growth leaves a ring that fits.
    try
    {
        Lane::growBuffer(inputLeft, n + 2ull);
        Lane::growBuffer(inputRight, n + 2ull);
        Lane::growBuffer(frozenLeft, n + 2ull);
        Lane::growBuffer(frozenRight, n + 2ull);
    }
    catch (const std::bad_alloc&)
    {
        auxWord = 1;
        return;
    }
    ringLength = n;
    if (inputPos >= ringLength)
        inputPos = 0;
    setParameter(static_cast<int>(Param::Size), values[static_cast<int>(Param::Size)]);
}

// Two beats at the slowest tempo (never below the ring's floor) and the two guard frames: sized here, no tempo
// change outgrows the ring.
void KwScratchLooper::sizeBuffers()
{
    uint64_t ring = Lane::slowestFrames(*this, 2.0);
    ring = ring > static_cast<uint64_t>(kMinRing) ? ring : static_cast<uint64_t>(kMinRing);
    for (AlignedFloatBuffer* b : {&inputLeft, &inputRight, &frozenLeft, &frozenRight})
        b->resizeExact(ring + 2, true);
}

void KwScratchLooper::prepare()
{
    sizeBuffers();
    tempoChanged();
}

// A start unrolls the whole input ring into the frozen copy at once.
void KwScratchLooper::touchStatePages()
{
    for (AlignedFloatBuffer* b : {&inputLeft, &inputRight, &frozenLeft, &frozenRight})
        b->touchFrames(0, static_cast<uint64_t>(ringLength) + 2);
}

void KwScratchLooper::stateBuffersRefilled(const KwStateBufferList* list)
{
    if (Lane::refilledBy(inputLeft, list) && Lane::refilledBy(inputRight, list))
        inputWritten = 0;
    if (Lane::refilledBy(frozenLeft, list) && Lane::refilledBy(frozenRight, list))
        frozenWritten = 0;
}

void KwScratchLooper::setParameter(int index, float value)
{
    if (index < 0 || index >= kParameterCount)
    {
        reportUnknownParameter("KwScratchLooper");
        return;
    }
    values[index] = value;
    if (index == static_cast<int>(Param::Size))
    {
        pendingSegment = Lane::sizeFrames(*this, value);
        const uint32_t ring = static_cast<uint32_t>(usableRing());
        if ((pendingSegment < ring ? pendingSegment : ring) != segmentLength)
            changed = true;
        return;
    }
    if (index <= static_cast<int>(Param::BwdSlope))
    {
        const float v = kwUnit(value);
        if (v != motionValues[index - 1])
            changed = true;
        motionValues[index - 1] = v;
        return;
    }
    Lane::applyGate(*this, lastGate, value, [this] { start(); });
}

void KwScratchLooper::update()
{
    Lane::smoothMix(*this, mixLevel, mixStep, -Lane::kSnapSymmetric, Lane::kSnapSymmetric);
}

void KwScratchLooper::setMix(float m)
{
    Lane::setMixTarget(*this, m);
}

int KwScratchLooper::activate()
{
    start();
    return 1;
}

void KwScratchLooper::release()
{
    running = false;
}

// The segment never exceeds the ring: at the longest division the two can differ by a frame of rounding.
void KwScratchLooper::takeMotion(float factor)
{
    for (int i = 0; i < 4; ++i)
        motion[i] = motionValues[i];
    const uint32_t ring = static_cast<uint32_t>(usableRing());
    segmentLength = pendingSegment < ring ? pendingSegment : ring;
    const uint32_t half = segmentLength / 2 > 0 ? segmentLength / 2 : 1;
    const float base = kHalfPi / static_cast<float>(half);
    const float forwardRate = motion[0] > 0.5f ? factor * base : base;
    const float backwardRate = motion[2] > 0.5f ? factor * base : base;
    forwardIncrement = motion[0] * forwardRate + base / 2.0f;
    backwardIncrement = motion[2] * backwardRate + base / 2.0f;
}

void KwScratchLooper::freeze()
{
    const int32_t n = usableRing();
    if (n < 1)
        return;
    frozenWritten = KwInputCapture::unrollWrittenRing(inputLeft.data, inputRight.data, n, inputPos, inputWritten,
                                                      frozenLeft.data, frozenRight.data, frozenWritten);
    frozenLeft.data[n] = frozenLeft.data[n + 1] = 0.0f;
    frozenRight.data[n] = frozenRight.data[n + 1] = 0.0f;
    for (int32_t j = 0; j < kNewestFade && j <= n; ++j)
    {
        const float g = static_cast<float>(j) / 800.0f;
        frozenLeft.data[n - j] *= g;
        frozenRight.data[n - j] *= g;
    }
}

void KwScratchLooper::start()
{
    if (!running)
    {
        changed = false;
        running = true;
        takeMotion(kStartRateFactor);
    }
    else
    {
        changed = true;
    }
    freeze();
    phase = kHalfPi;
}

void KwScratchLooper::process(float* left, float* right, int frames)
{
    if (frames < 1)
        return;
    const int32_t n = usableRing();
    if (n < 1)
        return;
    inputWritten = KwInputCapture::ringWrittenEnd(inputWritten, n, inputPos, frames);
    inputPos = static_cast<int32_t>(
        KwInputCapture::writeRing(left, right, frames, inputLeft.data, inputRight.data, n, inputPos));
    if (!running)
        return;

    // A closed lane (mix at 0 and not moving) hears nothing of the swing, but the gate never releases it: the
    // swing's phase and the change blend keep running so that reopening sounds as if it had played all along.
    const bool closed = mixLevel == 0.0f && mixStep == 0.0f;
    Lane::Ramp ramp;
    ramp.begin(mixLevel, mixStep, frames);

    if (changed && blendCount == 0)
    {
        blendCount = kChangeBlend;
        changed = false;
        takeMotion(kChangeRateFactor);
    }

    // A tempo change may shrink the ring below a segment taken over earlier; never read before its start.
    const int32_t segment = static_cast<int32_t>(segmentLength) < n ? static_cast<int32_t>(segmentLength) : n;
    const float length = static_cast<float>(segment);
    const float oldest = static_cast<float>(n - segment);
    const float newest = static_cast<float>(n);

    // Locals over the block: the host buffers could alias the members as far as the compiler knows.
    const float* fl = frozenLeft.data;
    const float* fr = frozenRight.data;
    const float motion1 = motion[1];
    const float motion3 = motion[3];
    const float forward = forwardIncrement;
    const float backward = backwardIncrement;
    float ph0 = phase;
    auto blend = blendCount;
    float heldL = heldLeft;
    float heldR = heldRight;
    int first = 0;
    if (closed)
    {
        // Wet and its step are 0: the swing adds a zero, or the blend's share of the held frame. The block's last
        // frame takes the full path below, so that the held frames come out exactly as they would. (Skipping the
        // zero keeps a -0 input frame at -0, and a non-finite frozen frame no longer turns the dry signal to NaN.)
        first = frames - 1;
        int i = 0;
        for (; i < first && blend >= 1; ++i)
        {
            const float ph = ph0;
            float next = ph + (ph < kHalfPi || ph >= kThreeHalfPi ? forward : backward);
            if (next >= kTwoPi)
                next -= kTwoPi;
            ph0 = next;
            --blend;
            const float a = static_cast<float>(blend) * 0.0009765625f;
            const float sl = 0.0f * (1.0f - a) + heldL * a;
            const float sr = 0.0f * (1.0f - a) + heldR * a;
            if (blend == 0)
            {
                heldL = sl;
                heldR = sr;
            }
            left[i] = left[i] + sl;
            right[i] = right[i] + sr;
        }
        // Without a blend only the phase moves. It runs in stretches of one increment up to the next quarter
        // mark, so the chain from frame to frame is the addition alone; each frame still adds and wraps as above.
        if (forward > 0.0f && backward > 0.0f)
        {
            while (i < first)
            {
                const float ph = ph0;
                const bool onward = ph < kHalfPi || ph >= kThreeHalfPi;
                const float increment = onward ? forward : backward;
                const float stop = ph < kHalfPi ? kHalfPi : (ph < kThreeHalfPi ? kThreeHalfPi : kTwoPi);
                float next = ph;
                do
                {
                    next += increment;
                    ++i;
                } while (next < stop && i < first);
                if (next >= kTwoPi)
                    next -= kTwoPi;
                ph0 = next;
            }
        }
        for (; i < first; ++i)
        {
            const float ph = ph0;
            float next = ph + (ph < kHalfPi || ph >= kThreeHalfPi ? forward : backward);
            if (next >= kTwoPi)
                next -= kTwoPi;
            ph0 = next;
        }
    }
    int i = first;
    // Four frames at a time while no change blend runs: the phases step one by one (a short chain), the swing's
    // shape, read position and fade go side by side in SSE2 lanes with the frame-by-frame arithmetic, then the
    // line reads and the mix. Any frame with a blend takes the path below.
    for (; blend < 1 && frames - i >= 4; i += 4)
    {
        // Built in registers: a vector read of four single stores would wait for them to reach the cache.
        float phases[4], wets[4], drys[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
        {
            const float ph = ph0;
            phases[k] = ph;
            float next = ph + (ph < kHalfPi || ph >= kThreeHalfPi ? forward : backward);
            if (next >= kTwoPi)
                next -= kTwoPi;
            ph0 = next;
            wets[k] = ramp.nextWet();
            drys[k] = ramp.nextDry();
        }
        const __m128 ph = _mm_setr_ps(phases[0], phases[1], phases[2], phases[3]);
        const __m128 sign = _mm_set1_ps(-0.0f);
        const __m128 below = _mm_cmplt_ps(ph, _mm_set1_ps(kHalfPi));
        const __m128 beforeTop = _mm_cmplt_ps(ph, _mm_set1_ps(kThreeHalfPi));
        const __m128 onward = _mm_or_ps(below, _mm_cmpge_ps(ph, _mm_set1_ps(kThreeHalfPi)));
        const __m128 scaled = _mm_mul_ps(ph, _mm_set1_ps(kTwoOverPi));
        const __m128 tri =
            select(below, scaled,
                   select(beforeTop, _mm_sub_ps(_mm_set1_ps(2.0f), scaled), _mm_sub_ps(scaled, _mm_set1_ps(4.0f))));
        const __m128 x = _mm_sub_ps(_mm_set1_ps(kPi), ph);
        const __m128 y = _mm_mul_ps(
            _mm_sub_ps(_mm_set1_ps(1.2732395f), _mm_mul_ps(_mm_set1_ps(0.4052847f), _mm_andnot_ps(sign, x))), x);
        const __m128 s =
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.225f), _mm_sub_ps(_mm_mul_ps(_mm_andnot_ps(sign, y), y), y)), y);
        const __m128 t = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), tri), s);
        const __m128 m = select(onward, _mm_set1_ps(motion1), _mm_set1_ps(motion3));
        const __m128 keep = select(onward, _mm_set1_ps(1.0f - motion1), _mm_set1_ps(1.0f - motion3));
        const __m128 shape = _mm_add_ps(_mm_mul_ps(s, keep), _mm_mul_ps(t, m));
        const __m128 oldestV = _mm_set1_ps(oldest), newestV = _mm_set1_ps(newest);
        __m128 p = _mm_add_ps(
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(shape, _mm_set1_ps(0.5f)), _mm_set1_ps(0.5f)), _mm_set1_ps(length)),
            oldestV);
        p = select(_mm_cmpge_ps(p, oldestV), p, oldestV);
        p = select(_mm_cmpgt_ps(p, newestV), newestV, p);
        const __m128 fromOldest = _mm_sub_ps(p, oldestV);
        const __m128 g = select(_mm_cmplt_ps(fromOldest, _mm_set1_ps(512.0f)),
                                _mm_mul_ps(fromOldest, _mm_set1_ps(kOldestFadeStep)), _mm_set1_ps(1.0f));
        const __m128i index = _mm_cvttps_epi32(p);
        const __m128 frac = _mm_sub_ps(p, _mm_cvtepi32_ps(index));
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        const uint32_t j0 = static_cast<uint32_t>(at[0]), j1 = static_cast<uint32_t>(at[1]);
        const uint32_t j2 = static_cast<uint32_t>(at[2]), j3 = static_cast<uint32_t>(at[3]);
        const __m128 w = _mm_setr_ps(wets[0], wets[1], wets[2], wets[3]);
        const __m128 a0 = _mm_setr_ps(fl[j0], fl[j1], fl[j2], fl[j3]);
        const __m128 a1 = _mm_setr_ps(fl[j0 + 1], fl[j1 + 1], fl[j2 + 1], fl[j3 + 1]);
        const __m128 b0 = _mm_setr_ps(fr[j0], fr[j1], fr[j2], fr[j3]);
        const __m128 b1 = _mm_setr_ps(fr[j0 + 1], fr[j1 + 1], fr[j2 + 1], fr[j3 + 1]);
        const __m128 sl = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(a0, _mm_mul_ps(frac, _mm_sub_ps(a1, a0))), g), w);
        const __m128 sr = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(b0, _mm_mul_ps(frac, _mm_sub_ps(b1, b0))), g), w);
        const __m128 dry = _mm_setr_ps(drys[0], drys[1], drys[2], drys[3]);
        _mm_storeu_ps(left + i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(left + i), dry), sl));
        _mm_storeu_ps(right + i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(right + i), dry), sr));
        heldL = _mm_cvtss_f32(_mm_shuffle_ps(sl, sl, 3));
        heldR = _mm_cvtss_f32(_mm_shuffle_ps(sr, sr, 3));
    }
    for (; i < frames; ++i)
    {
        const float ph = ph0;
        const float tri = triangle(ph);
        const float s = fastSine(ph);
        const float t = 2.0f * tri - s;
        float shape;
        float increment;
        if (ph < kHalfPi || ph >= kThreeHalfPi)
        {
            shape = s * (1.0f - motion1) + t * motion1;
            increment = forward;
        }
        else
        {
            shape = s * (1.0f - motion3) + t * motion3;
            increment = backward;
        }
        float next = ph + increment;
        if (next >= kTwoPi)
            next -= kTwoPi;
        ph0 = next;

        float p = (shape * 0.5f + 0.5f) * length + oldest;
        if (!(p >= oldest))
            p = oldest;
        if (p > newest)
            p = newest;
        const float fromOldest = p - oldest;
        const float g = fromOldest < 512.0f ? fromOldest * kOldestFadeStep : 1.0f;
        const uint32_t index = static_cast<uint32_t>(p);
        const float frac = p - static_cast<float>(index);
        const float w = ramp.nextWet();
        float sl = (fl[index] + frac * (fl[index + 1] - fl[index])) * g * w;
        float sr = (fr[index] + frac * (fr[index + 1] - fr[index])) * g * w;

        const float dry = ramp.nextDry();
        if (blend < 1)
        {
            heldL = sl;
            heldR = sr;
        }
        else
        {
            --blend;
            const float a = static_cast<float>(blend) * 0.0009765625f;
            sl = sl * (1.0f - a) + heldL * a;
            sr = sr * (1.0f - a) + heldR * a;
            if (blend == 0)
            {
                heldL = sl;
                heldR = sr;
            }
        }
        left[i] = left[i] * dry + sl;
        right[i] = right[i] * dry + sr;
    }
    phase = ph0;
    blendCount = blend;
    heldLeft = heldL;
    heldRight = heldR;
}

// The size names come from the selected time table.
void KwScratchLooper::getParameterDisplay(int index, float value, char* text)
{
    if (index == static_cast<int>(Param::Size))
        Lane::formatSizeName(*this, value, text);
    else
        Lane::declaredDisplay(*this, index, value, text);
}

void KwScratchLooper::showGate(float, char* text)
{
    std::snprintf(text, Lane::kDisplayBytes, "TODO");
}

void KwScratchLooper::getValueNames(int index, std::vector<std::string>& names)
{
    if (index == static_cast<int>(Param::Size))
        Lane::valueNames(*this, names);
}

float KwScratchLooper::getValueCount(int index)
{
    return index == static_cast<int>(Param::Size) ? Lane::valueCount(*this) : 0.0f;
}
