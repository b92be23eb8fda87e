/*
 * Runs the tonal delay. setParameter picks a note, delayForNote turns it into a delay in frames,
 * and the read head reaches that distance behind the write head either by a jump or by a glide,
 * whose speed setParameter and update recompute. process moves both heads frame by frame through
 * two circular lines: it feeds the interpolated read back with the input, high-passes the wet
 * signal in a filter pair, spreads it by width, adds the ramped dry signal and soft-clips the
 * block. If any allocation fails, usable() is false and process leaves the audio untouched.
 */
#include "framework/dsp/KwTonalDelay.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <new>

#include <xmmintrin.h>

#include "framework/dsp/KwLaneEffectCommon.h"
#include "framework/dsp/KwMidiNoteName.h"
#include "framework/dsp/KwSvfPair.h"

using Lane = KwLaneEffectCommon;

namespace
{
// The high-passes use the same damping as the Reverb's output filters.
constexpr double kHighPassDamping = static_cast<double>(0.89f);
} // namespace

KwTonalDelay::KwTonalDelay(uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName("Delay");
    declareParameters(kParameters);
    // A failed allocation is noted in auxWord and the effect stays usable as a pass-through.
    try
    {
        // A throw can leave some filters or lines missing; usable() checks all four before process
        // touches them.
        highPassLeft = new KwStateVariableFilter(kHighPassDamping, KwFilterTap::high, info, stateBuffers);
        highPassRight = new KwStateVariableFilter(kHighPassDamping, KwFilterTap::high, info, stateBuffers);
        lineLeft.allocate(lineLength, true, true, stateBuffers);
        lineRight.allocate(lineLength, true, true, stateBuffers);
    }
    catch (const std::bad_alloc&)
    {
        auxWord = 1;
    }
    // clear() sets the wet level to zero and the dry level to one, so process returns at once
    // until a mix arrives.
    clear();
}

KwTonalDelay::~KwTonalDelay()
{
    lineLeft.release();
    lineRight.release();
    delete highPassLeft;
    delete highPassRight;
}

bool KwTonalDelay::usable() const
{
    // The capacity checks matter because process indexes up to lineLength - 1 in both lines
    // without further bounds checks.
    return highPassLeft != nullptr && highPassRight != nullptr && lineLeft.data != nullptr &&
           lineRight.data != nullptr && lineLeft.capacity >= lineLength && lineRight.capacity >= lineLength;
}

// The write and read heads.
void KwTonalDelay::touchStatePages()
{
    for (const double at : {static_cast<double>(writePos), static_cast<double>(readPos)})
        Lane::touchAround(lineLeft, lineRight, at, lineLength);
}

void KwTonalDelay::clear()
{
    readPos = 0.0f;
    crossGain = 0.0f;
    directGain = 1.0f;
    targetDelay = 0;
    writePos = 0;
    feedback = 0.5f;
    readStep = 1.0f;
    mixLevel = mixStep = 0.0f;
    dryLevel = 1.0f;
    dryStep = 0.0f;
    if (highPassLeft != nullptr)
        highPassLeft->low = highPassLeft->high = highPassLeft->band = highPassLeft->spare = 0.0;
    if (highPassRight != nullptr)
        highPassRight->low = highPassRight->high = highPassRight->band = highPassRight->spare = 0.0;
    lineLeft.clearContents();
    lineRight.clearContents();
}

int KwTonalDelay::activate()
{
    lineLeft.clearContents();
    lineRight.clearContents();
    readPos = 0.0f;
    readStep = 1.0f;
    // A write head targetDelay frames ahead of a read head at 0 starts at the target distance, so
    // update has nothing to correct.
    writePos = targetDelay;
    return 1;
}

void KwTonalDelay::setOption(int which, int value)
{
    // glide 1 makes Delay changes glide; any other value makes them jump.
    if (which == -1)
        glide = value;
}

// At 44.1 kHz the twelve lowest notes (more at higher rates) have periods longer than the line; they sound an
// octave (or more) higher instead, so the read head always has a reachable target.
int32_t KwTonalDelay::delayForNote(int note) const
{
    const float frequency = systemInfo->noteFrequencyTable[note].value;
    // Example: a period of 50000 frames exceeds 21575, halves to 25000 and then to 12500, which
    // fits; each halving raises the pitch an octave.
    int32_t delay = Lane::truncClamp(systemInfo->sampleRate / frequency, 0, 1 << 30);
    while (delay > static_cast<int32_t>(lineLength) - 1)
        delay /= 2;
    return delay;
}

void KwTonalDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Delay:
    {
        // Value 0 gives note 0 and value 1 gives note 126; 0.5 gives trunc(63.5) = 63, the same
        // rounding showNote displays.
        int note = Lane::truncClamp(value * 126.0f + 0.5f, 0, 126);
        targetDelay = delayForNote(note);
        const float length = static_cast<float>(lineLength);
        if (glide == 1)
        {
            float d = static_cast<float>(writePos) - readPos;
            if (d < 0.0f)
                d += length;
            if (d < 0.0f)
                d = 0.0f;
            // The step is the ratio of the current distance to the target, both padded by a tick,
            // so the read head speeds up when it is too far behind. Example: d = 1000, target 500
            // and a 64-frame tick give 1064 / 564 ≈ 1.89.
            readStep = (d + systemInfo->tickLength) /
                       static_cast<float>(static_cast<uint32_t>(targetDelay + systemInfo->tickFrames));
        }
        else
        {
            // The read head jumps to the target distance behind the write head, wrapped once, and
            // runs at unit speed.
            float p = static_cast<float>(writePos - targetDelay);
            if (p < 0.0f)
                p += length;
            readPos = p;
            readStep = 1.0f;
        }
        break;
    }
    case Param::Feedback:
        // Scaling by 0.97 keeps the loop gain below one for values up to 1, so the ringing decays.
        feedback = 0.97f * value;
        break;
    case Param::Width:
        // Width 0 keeps the channels apart, 0.5 sends each wet channel equally to both outputs,
        // and 1 swaps them.
        crossGain = value;
        directGain = 1.0f - value;
        break;
    case Param::Cutoff:
    {
        // The fourth power spreads the low range: 0.5 gives 0.0625. A result above 1, or NaN,
        // fails the test and leaves the coefficients unchanged.
        float c = value * value * value * value;
        if (c <= 1.0f && highPassLeft != nullptr && highPassRight != nullptr)
        {
            highPassLeft->coefficient = c;
            highPassRight->coefficient = c;
        }
        break;
    }
    case Param::Level:
        dryTarget = value;
        break;
    default:
        break;
    }
}

void KwTonalDelay::update()
{
    const float ramp = systemInfo->rampFactor;
    kwRampTowards(wetGain, mixLevel, mixStep, ramp, -1e-7f, 1e-7f);
    kwRampTowards(dryTarget, dryLevel, dryStep, ramp, -1e-7f, 1e-7f);

    const int32_t length = static_cast<int32_t>(lineLength);
    // The distance from read head to write head in whole frames, folded into 0..length-1.
    int32_t d = Lane::truncClamp(static_cast<float>(writePos) - readPos, -(1 << 30), 1 << 30);
    d %= length;
    if (d < 0)
        d += length;
    if (d != targetDelay)
    {
        const int32_t tick = systemInfo->tickFrames;
        // When the distance falls short of the target by more than a tick, the step (below 1) is
        // squared, so the read head falls back faster. Example: d = 100, target 1000 and tick 64
        // give 164 / 1064 ≈ 0.154, which squares to ≈ 0.024.
        readStep = static_cast<float>(static_cast<uint32_t>(d + tick)) /
                   static_cast<float>(static_cast<uint32_t>(tick + targetDelay));
        if (static_cast<float>(targetDelay - d) > systemInfo->tickLength)
            readStep = readStep * readStep;
    }
}

// "Level" shows nothing: the text stays as it is.
void KwTonalDelay::getParameterDisplay(int index, float value, char* text)
{
    Lane::declaredDisplay(*this, index, value, text);
}

void KwTonalDelay::showNote(float value, char* text)
{
    formatMidiNoteName(value * 126.0f + 0.5f, text);
}

namespace
{
// Works lane by lane: a where the mask bits are set and b where they are clear; comparison masks
// are all ones or all zeros.
inline __m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// std::fabs lane by lane.
inline __m128 magnitude(__m128 v)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}
} // namespace

void KwTonalDelay::process(float* left, float* right, int frames)
{
    // When the wet level is off and the dry level is at unity, with no ramp running, the block is
    // left as is: the line is not written and the saturator does not run.
    if (mixLevel == 0.0f && mixStep == 0.0f && dryLevel == 1.0f && dryStep == 0.0f)
        return;
    if (!usable())
        return;
    const int32_t length = static_cast<int32_t>(lineLength);
    const float lengthF = static_cast<float>(lineLength);
    float* lineL = lineLeft.data;
    float* lineR = lineRight.data;
    // Locals over the block: the host buffers could alias the members as far as the compiler knows.
    // Both high-passes read their high state (see the constructor); they run side by side.
    KwSvfPair highs(*highPassLeft, *highPassRight);
    assert(KwSvfRun(*highPassLeft).tap == KwFilterTap::high && KwSvfRun(*highPassRight).tap == KwFilterTap::high);
    float mix = mixLevel;
    const float mixS = mixStep;
    float dry = dryLevel;
    const float dryS = dryStep;
    float rp = readPos;
    const float rs = readStep;
    int32_t wp = writePos;
    const float fb = feedback;
    const float direct = directGain;
    const float cross = crossGain;
    for (int n = 0; n < frames; ++n)
    {
        mix += mixS;
        dry += dryS;
        if (!(rp >= 0.0f && rp < lengthF))
        {
            // One wrap covers every step the glide makes; anything else (a position from a hostile state) is
            // folded back in full.
            rp = std::fmod(rp, lengthF);
            if (rp < 0.0f)
                rp += lengthF;
            if (!(rp >= 0.0f && rp < lengthF))
                rp = 0.0f;
        }
        // wp leaves each block one past its last write and may equal length; it wraps here on the
        // next frame.
        if (wp >= length || wp < 0)
            wp = ((wp % length) + length) % length;
        int32_t i = static_cast<int32_t>(rp);
        int32_t j = i + 1 >= length ? 0 : i + 1;
        float fr = rp - static_cast<float>(i);
        float dl = lineL[i] * (1.0f - fr) + lineL[j] * fr;
        float dr = lineR[i] * (1.0f - fr) + lineR[j] * fr;
        float inL = left[n];
        float inR = right[n];
        // The line takes the input plus feedback scaled by mix, and the wet output is scaled by
        // mix again. The tiny constant keeps the recirculating signal from decaying into
        // subnormals.
        lineL[wp] = mix * (inL + 1e-18f + fb * dl);
        lineR[wp] = mix * (inR + 1e-18f + fb * dr);
        wp += 1;
        // The two delayed samples run through the paired high-passes in lanes 0 and 1; lanes 2 and
        // 3 carry zeros.
        const __m128 w = _mm_mul_ps(highs.stepHigh(_mm_setr_ps(dl, dr, 0.0f, 0.0f)), _mm_set1_ps(mix));
        const float wl = _mm_cvtss_f32(w);
        const float wr = _mm_cvtss_f32(_mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 1, 1, 1)));
        left[n] = direct * wl + cross * wr + inL * dry;
        right[n] = direct * wr + cross * wl + inR * dry;
        rp += rs;
    }
    highs.store(*highPassLeft, *highPassRight);
    mixLevel = mix;
    dryLevel = dry;
    readPos = rp;
    writePos = wp;
    // The output saturator, four frames at a time while four are left (the same steps lane by lane), then frame by
    // frame.
    int n = 0;
    for (; frames - n >= 4; n += 4)
    {
        const __m128 two = _mm_set1_ps(2.0f), minusTwo = _mm_set1_ps(-2.0f);
        const __m128 inL = _mm_loadu_ps(left + n), inR = _mm_loadu_ps(right + n);
        // Each lane is clamped to -2..2 through the masks, then y = x(1 - |x|/4). x = 2 gives 1
        // and x = 1 gives 0.75, so the output stays within -1..1 and rises monotonically.
        const __m128 l = select(_mm_cmpgt_ps(inL, two), two, select(_mm_cmplt_ps(inL, minusTwo), minusTwo, inL));
        const __m128 r = select(_mm_cmpgt_ps(inR, two), two, select(_mm_cmplt_ps(inR, minusTwo), minusTwo, inR));
        _mm_storeu_ps(left + n,
                      _mm_mul_ps(l, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(magnitude(l), _mm_set1_ps(0.25f)))));
        _mm_storeu_ps(right + n,
                      _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(magnitude(r), _mm_set1_ps(0.25f)))));
    }
    // The 0 to 3 leftover frames get the same clamp and curve.
    for (; n < frames; ++n)
    {
        float l = left[n] > 2.0f ? 2.0f : (left[n] < -2.0f ? -2.0f : left[n]);
        float r = right[n] > 2.0f ? 2.0f : (right[n] < -2.0f ? -2.0f : right[n]);
        left[n] = l * (1.0f - std::fabs(l) * 0.25f);
        right[n] = r * (1.0f - std::fabs(r) * 0.25f);
    }
}
