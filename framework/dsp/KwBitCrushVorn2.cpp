/*
 * Runs the Crush lane one frame at a time. The stereo input, raised 50 times, goes through a
 * high-pass, the drive shaper and a low-pass, with both channels side by side. That band is
 * blended with the dry input by the ramped dist level, held at a reduced rate, quantised, and then
 * crossfaded with the dry signal by the ramped mix. setParameter and setMix only store targets and
 * derived values; update turns the mix and dist targets into per-frame steps once per control
 * tick, and process adds those steps while it runs. The held samples persist between blocks, and
 * applyBit re-quantises them at once.
 */
#include "framework/dsp/KwBitCrushVorn2.h"

#include <cassert>
#include <cmath>
#include <initializer_list>

#include <emmintrin.h>

#include "framework/dsp/KwSvfPair.h"

namespace
{
// Lane by lane: h (1 - |h| / 8) while |h| <= 2.5, else -2.5 for a negative h and 2.5 otherwise (NaN too).
__m128 drive(__m128 h)
{
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), h);
    const __m128 inside = _mm_cmple_ps(magnitude, _mm_set1_ps(2.5f));
    const __m128 shaped = _mm_mul_ps(h, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(magnitude, _mm_set1_ps(0.125f))));
    const __m128 negative = _mm_cmplt_ps(h, _mm_setzero_ps());
    const __m128 limit =
        _mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(-2.5f)), _mm_andnot_ps(negative, _mm_set1_ps(2.5f)));
    return _mm_or_ps(_mm_and_ps(inside, shaped), _mm_andnot_ps(inside, limit));
}
} // namespace

KwBitCrushVorn2::KwBitCrushVorn2(std::uint32_t type, KwSystemInfo* info)
    : KwEffect(type, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName("bitchcrush_c");
    declareParameters(kParameters);
    for (int c = 0; c < 2; ++c)
    {
        driveHighPass[c] = std::make_unique<KwStateVariableFilter>(1.0, KwFilterTap::high, info, stateBuffers);
        driveHighPass[c]->coefficient = kHighPassCoefficient;
        driveLowPass[c] = std::make_unique<KwStateVariableFilter>(1.0, KwFilterTap::low, info, stateBuffers);
        driveLowPass[c]->coefficient = kLowPassCoefficient;
    }
    // The held samples are state too: suspend must not let the last held value ring on for a hold period.
    for (float* held : {&heldLeft, &heldRight, &outLeft, &outRight})
        registerStateField(stateBuffers, *held);
    // prepare must run before applyRate below, because the hold step is rateValue times the
    // rateInverse that prepare sets.
    prepare();
    // The initial values are set directly, not through setParameter.
    for (int i = 0; i < parameterCount; ++i)
        values[i] = kStartValues[i];
    // Bit 0 gives the finest step, 0.000001; srate 0.22 rounds down to 17 steps of 0.0125, which
    // is 0.2125.
    applyBit(kStartValues[static_cast<int>(Param::Bit)]);
    applyRate(kStartValues[static_cast<int>(Param::Srate)]);
    distTarget = kStartValues[static_cast<int>(Param::Dist)];
    // With wetGain at 0 and no mix step, process returns at once until setMix gives a mix above 0.
    wetGain = 0.0f;
}

KwBitCrushVorn2::~KwBitCrushVorn2()
{
    // The state fields are unregistered before the filters are released, the reverse of the
    // constructor's order.
    for (float* held : {&heldLeft, &heldRight, &outLeft, &outRight})
        unregisterStateBuffer(stateBuffers, held);
    for (int c = 0; c < 2; ++c)
    {
        driveHighPass[c].reset();
        driveLowPass[c].reset();
    }
}

// Example: a step of 0.125 maps 0.3 to 0.25 and -0.3 to -0.25, since trunc(2.4) is 2.
float KwBitCrushVorn2::quantise(float x) const
{
    // Truncation toward zero in float, so that no magnitude can overflow an integer conversion.
    return std::trunc(x / quantStep) * quantStep;
}

void KwBitCrushVorn2::applyBit(float value)
{
    bitValue = value;
    // The step is an eighth of the value, held to 0.000001..1: bit 0.5 gives 0.0625, and bit 8 or
    // more gives 1.
    const float q = 0.125f * value;
    quantStep = q > 0.000001f ? (q < 1.0f ? q : 1.0f) : 0.000001f; // NaN -> the finest step
    // The held samples are re-quantised from their unquantised copies, so a new bit value changes
    // the output before the next hold.
    outLeft = quantise(heldLeft);
    outRight = quantise(heldRight);
}

void KwBitCrushVorn2::applyRate(float value)
{
    srateValue = value;
    // The rate is held to 0.0125..1 (NaN gives 0.0125) and rounded down to a multiple of 0.0125,
    // which allows 80 settings.
    const float s = value > 0.0125f ? (value < 1.0f ? value : 1.0f) : 0.0125f;
    rateValue = static_cast<float>(static_cast<int>(s / 0.0125f)) * 0.0125f;
    // At 48000 Hz rateInverse is 0.91875, so srate 0.5 gives a phase step of about 0.459 per
    // frame: one new held sample every 2.18 frames, 22050 per second.
    holdStep = rateValue * rateInverse;
}

void KwBitCrushVorn2::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Bit:
        applyBit(value);
        break;
    case Param::Srate:
        applyRate(value);
        break;
    default:
        // The default branch takes Dist; its target is held to 0..1 with NaN giving 0, and update
        // ramps distLevel towards it.
        distTarget = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
        break;
    }
}

void KwBitCrushVorn2::setMix(float m)
{
    // NaN gives 0, which together with a zero step lets process return early.
    wetGain = m > 0.0f ? (m < 1.0f ? m : 1.0f) : 0.0f;
}

void KwBitCrushVorn2::prepare()
{
    // rateFactor is sampleRate / 44100, so 48000 Hz gives about 1.088.
    rateFactor = 2.2675737e-05f * systemInfo->sampleRate;
    rateInverse = 1.0f / rateFactor;
}

void KwBitCrushVorn2::clear()
{
    for (int c = 0; c < 2; ++c)
    {
        driveHighPass[c]->reset(kHighPassCoefficient);
        driveLowPass[c]->reset(kLowPassCoefficient);
    }
}

void KwBitCrushVorn2::update()
{
    const float r = systemInfo->rampFactor;
    // On each tick the per-frame step is rampFactor times the distance still to go, and process
    // adds it on every frame until the next tick. A step smaller than 1e-7 snaps the level to its
    // target and stops the ramp, which lets process skip blocks once the mix has reached 0.
    float s = (wetGain - mixLevel) * r;
    if (s > -0.0000001f && s < 0.0000001f)
    {
        mixStep = 0.0f;
        mixLevel = wetGain;
    }
    else
        mixStep = s;
    // dist ramps towards distTarget in the same way.
    s = (distTarget - distLevel) * r;
    if (s > -0.0000001f && s < 0.0000001f)
    {
        distStep = 0.0f;
        distLevel = distTarget;
    }
    else
        distStep = s;
}

void KwBitCrushVorn2::process(float* left, float* right, int frames)
{
    // A silent wet path leaves the buffers as they are and advances neither the filters nor the
    // hold phase.
    if (wetGain == 0.0f && mixStep == 0.0f)
        return;
    // Locals over the block: the host buffers could alias the members as far as the compiler knows. The drive
    // reads the high-passes' high state and the low-passes' low state (see the constructor); each pair of filters
    // runs both channels side by side in double lanes, the drive and the blend lane by lane in float lanes.
    KwSvfPair highs(*driveHighPass[0], *driveHighPass[1]);
    KwSvfPair lows(*driveLowPass[0], *driveLowPass[1]);
    assert(KwSvfRun(*driveHighPass[0]).tap == KwFilterTap::high && KwSvfRun(*driveLowPass[0]).tap == KwFilterTap::low);
    float mix = mixLevel;
    const float mixS = mixStep;
    float dist = distLevel;
    const float distS = distStep;
    float phase = holdPhase;
    const float phaseStep = holdStep;
    float index = holdIndex;
    float lastIndex = lastHoldIndex;
    __m128 held = _mm_setr_ps(heldLeft, heldRight, 0.0f, 0.0f);
    __m128 out = _mm_setr_ps(outLeft, outRight, 0.0f, 0.0f);
    const float q = quantStep;
    for (int i = 0; i < frames; ++i)
    {
        mix += mixS;
        dist += distS;
        const float xl = left[i];
        const float xr = right[i];
        const __m128 x = _mm_setr_ps(xl, xr, 0.0f, 0.0f);
        // The input is multiplied by 50 before the high-pass, the shaper and the low-pass.
        const __m128 b = lows.stepLow(drive(highs.stepHigh(_mm_mul_ps(_mm_set1_ps(50.0f), x))));
        // 0.1 times that band, weighted by dist, is crossfaded with the dry input: dist 0 gives
        // the dry signal, dist 1 the scaled band alone.
        const __m128 d = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(b, _mm_set1_ps(0.1f)), _mm_set1_ps(dist)),
                                    _mm_mul_ps(_mm_set1_ps(1.0f - dist), x));
        phase += phaseStep;
        // Once the phase reaches 44100 it is reset to 0 rather than wrapped; the index then
        // becomes 1, which differs from the last index and forces a fresh hold.
        if (phase >= 44100.0f)
            phase = 0.0f;
        // A new sample is held each time the integer part of the phase changes. With a step of 0.5
        // from phase 0 the index runs 1, 2, 2, 3, 3, so one hold every second frame.
        index = static_cast<float>(static_cast<int>(phase + 1.0f));
        if (index != lastIndex && index > 0.0f)
        {
            lastIndex = index;
            // held keeps the unquantised sample so that applyBit can re-quantise it; out is the
            // quantised copy, computed as in quantise.
            held = d;
            const float dl = _mm_cvtss_f32(d);
            const float dr = _mm_cvtss_f32(_mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 1, 1, 1)));
            out = _mm_setr_ps(std::trunc(dl / q) * q, std::trunc(dr / q) * q, 0.0f, 0.0f);
        }
        // Between holds the output keeps the last quantised sample and crossfades it linearly with
        // the dry input.
        const __m128 y = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.0f - mix)), _mm_mul_ps(_mm_set1_ps(mix), out));
        left[i] = _mm_cvtss_f32(y);
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    // The filter states and every running value go back to the members, so the next block
    // continues where this one ended.
    highs.store(*driveHighPass[0], *driveHighPass[1]);
    lows.store(*driveLowPass[0], *driveLowPass[1]);
    mixLevel = mix;
    distLevel = dist;
    holdPhase = phase;
    holdIndex = index;
    lastHoldIndex = lastIndex;
    heldLeft = _mm_cvtss_f32(held);
    heldRight = _mm_cvtss_f32(_mm_shuffle_ps(held, held, _MM_SHUFFLE(1, 1, 1, 1)));
    outLeft = _mm_cvtss_f32(out);
    outRight = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
}

void KwBitCrushVorn2::getParameterDisplay(int, float, char*) {}
