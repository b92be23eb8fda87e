/*
 * A stereo filter effect with ten filter types in each of two banks. The plain bank runs one or
 * two table-driven state-variable stages per type, plus a comb for type 6 and a sample-and-hold
 * feed for types 8 and 9; the formant bank runs the same shapes on two formant frequencies
 * interpolated from the cutoff. setParameter only stores settings and resonances; update, once per
 * control tick, ramps the mix and input gain, glides the cutoff, retunes every stage and sets
 * coefficients for the selected type. process then dispatches to a block routine compiled per bank
 * and type, which keeps stage states in SSE lanes, blends dry and wet by the ramping mix and
 * saturates. Stage, hold and comb states, the mix position and the last wet frame carry over
 * between blocks.
 */
#include "framework/dsp/KwYIPFilter.h"

#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

const float KwYIPFilter::inputGainCurve[10] = {1.0f, 1.0f, 1.0f, 1.0f, 0.6f, 0.4f, 0.3f, 0.2f, 0.08f, 0.05f};

// Row 0 gives formant 1 and row 1 gives formant 2, in Hz, read at 8 times the control position.
const float KwYIPFilter::formantPairTable[2][9] = {
    {320.0f, 500.0f, 700.0f, 1000.0f, 1500.0f, 1650.0f, 1800.0f, 2300.0f, 3200.0f},
    {800.0f, 1000.0f, 1150.0f, 1400.0f, 500.0f, 320.0f, 700.0f, 500.0f, 320.0f},
};

namespace
{
// The same lengths go to allocate in the constructor and to prepare.
constexpr uint32_t kPlainCombLength = 500;
constexpr uint32_t kFormantCombLength = 512;
} // namespace

// Allocation comes before prepare(), which prepares the combs at the same lengths.
KwYIPFilter::KwYIPFilter(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    std::strcpy(effectName, "filter");
    plainComb.allocate(kPlainCombLength, stateBuffers);
    formantComb[0].allocate(kFormantCombLength, stateBuffers);
    formantComb[1].allocate(kFormantCombLength, stateBuffers);
    prepare();
    declareParameters(kParameters, true);
}

// Releases the combs in the reverse order of their allocation.
KwYIPFilter::~KwYIPFilter()
{
    formantComb[1].release();
    formantComb[0].release();
    plainComb.release();
}

// Every stage of all ten types in both banks gets the rate, not only the selected type.
void KwYIPFilter::prepare()
{
    float rate = systemInfo->sampleRate;
    for (auto& set : plainStages)
        for (auto& s : set.stage)
            s.prepare(rate);
    for (auto& set : formantStages)
        for (auto& s : set.stage)
            s.prepare(rate);
    plainComb.prepare(kPlainCombLength, *systemInfo);
    formantComb[0].prepare(kFormantCombLength, *systemInfo);
    formantComb[1].prepare(kFormantCombLength, *systemInfo);
    // Fixed saturator settings: with limit 2 and factor 0.25, an input of 1 comes out as 0.75, and
    // anything at or past 2 comes out as 1.
    clipLimit = 2.0f;
    clipFactor = 0.25f;
}

void KwYIPFilter::setParameter(int index, float value)
{
    // An out-of-range index changes nothing; a valid value is stored before any derived state.
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Cut:
        // Only the target is stored; update glides the cutoff toward it and derives every
        // frequency from it.
        cutValue = value;
        break;
    case Param::Res:
    {
        // Resonance curve: a value of 0.5 gives p of about 0.56, and 1 gives 1.
        float p = std::pow(kwUnit(value), 0.84f);
        resonance = p;
        // All three combs take the negated resonance as feedback.
        plainComb.feedback = -p;
        formantComb[0].feedback = -p;
        formantComb[1].feedback = -p;
        // At p = 1 the plain stages get 9.4 and the formant stages 9.8; the first stage of a
        // cascade gets 0.48 of that, 4.512 and 4.704.
        float plainR = p * 0.94f * 10.0f;
        float plainFirst = p * 0.94f * 0.48f * 10.0f;
        float formantR = p * 0.98f * 10.0f;
        float formantFirst = p * 0.98f * 0.48f * 10.0f;
        // Every type is updated, so a later change of type or bank keeps the resonance.
        for (int t = 0; t < 10; ++t)
        {
            // Types 1, 3 and 5 run two stages in series. In the formant bank, stages 0 and 2 are
            // the first of each series (see processFormant), so they take the reduced value.
            bool cascade = t == 1 || t == 3 || t == 5;
            plainStages[t].stage[0].setResonance(cascade ? plainFirst : plainR);
            plainStages[t].stage[1].setResonance(plainR);
            formantStages[t].stage[0].setResonance(cascade ? formantFirst : formantR);
            formantStages[t].stage[1].setResonance(formantR);
            formantStages[t].stage[2].setResonance(cascade ? formantFirst : formantR);
            formantStages[t].stage[3].setResonance(formantR);
        }
        break;
    }
    case Param::Type:
    {
        // Value 0.3 gives 3.001 and type 3; value 1 gives 10.001, capped to 9. The 0.001 keeps a
        // multiple of 0.1 from truncating to the type below after float rounding.
        float t = value * 10.0f + 0.001f;
        filterType = Lane::truncClamp(t < 9.0f ? t : 9.0f, 0, 9);
        break;
    }
    case Param::Bank:
    {
        // Value 0.4 gives 0.801 and bank 0; value 0.5 gives 1.001 and bank 1; anything higher is
        // capped at 1.
        float b = 2.0f * value + 0.001f;
        formantBank = Lane::truncClamp(b < 1.0f ? b : 1.0f, 0, 1);
        break;
    }
    default:
        break;
    }
}

// Every stage of both banks follows the control so that a later type or bank change starts in tune.
void KwYIPFilter::tuneAll()
{
    // All three frequencies must already be derived; update calls this after computing them.
    float f = cutoffHz;
    float f1 = formant1Hz;
    float f2 = formant2Hz;
    for (int t = 0; t < 10; ++t)
    {
        // Plain type 7 sums a high output from stage 0 and a low output from stage 1, an octave
        // above and below the cutoff. A cutoff of 10 kHz gives 16 kHz (capped from 20 kHz) and 5
        // kHz.
        if (t == 7)
        {
            float high = 2.0f * f;
            plainStages[t].stage[0].tune(high < 16000.0f ? high : 16000.0f);
            plainStages[t].stage[1].tune(f / 2.0f);
        }
        else
        {
            plainStages[t].stage[0].tune(f);
            plainStages[t].stage[1].tune(f);
        }
        if (t == 7)
        {
            // Formant type 7 gives each formant a high path above it and a low path below it: s0
            // high at 1.2 f1, s1 low at 0.8 f1, s2 high at 2 f2 and s3 low at 0.5 f2.
            formantStages[t].stage[0].tune(1.2f * f1);
            formantStages[t].stage[1].tune(0.8f * f1);
            formantStages[t].stage[2].tune(2.0f * f2);
            formantStages[t].stage[3].tune(0.5f * f2);
        }
        else if (t == 1 || t == 3 || t == 5)
        {
            // Cascades: s0 feeds s1 on formant 1, and s2 feeds s3 on formant 2.
            formantStages[t].stage[0].tune(f1);
            formantStages[t].stage[1].tune(f1);
            formantStages[t].stage[2].tune(f2);
            formantStages[t].stage[3].tune(f2);
        }
        else
        {
            // Single-stage types 0, 2 and 4, and types 8 and 9, run s0 and s1 (lanes 0 to 3 in
            // processFormant), so s0 follows formant 1 and s1 follows formant 2.
            formantStages[t].stage[0].tune(f1);
            formantStages[t].stage[1].tune(f2);
            formantStages[t].stage[2].tune(f1);
            formantStages[t].stage[3].tune(f2);
        }
    }
}

void KwYIPFilter::update()
{
    // With the mix off and not moving, nothing is refreshed, not even the cutoff glide; process
    // skips the effect in the same state.
    if (mixCurrent == 0.0f && mixTarget == 0.0f && mixStep == 0.0f)
        return;
    const float ramp = systemInfo->rampFactor;
    // Per-frame mix increment: a share of the remaining distance, set by rampFactor. A step under
    // 1e-7 in magnitude snaps the mix to its target and stops the ramp.
    float s = (mixTarget - mixCurrent) * ramp;
    if (s >= 1e-7f || s <= -1e-7f)
        mixStep = s;
    else
    {
        mixCurrent = mixTarget;
        mixStep = 0.0f;
    }

    // Frequencies and tunings are recomputed only on ticks where the cutoff glide's advance
    // returns true.
    if (cutoff.advance(cutValue, systemInfo->ticksPerMs))
    {
        float c = kwUnit(cutoff.current);
        // Control 0 gives k = 0.1131 and about 23 Hz; control 1 gives k = 0.9831 and about 15213
        // Hz.
        float k = (c + 0.13f) * 0.87f;
        cutoffHz = 16011.0f * (k * k * k);

        float g = 9.0f * c;
        int gi = Lane::truncClamp(g, 0, 9);
        // The top entry has no neighbour, so index 9 is read alone.
        inputGainTarget =
            gi >= 9 ? inputGainCurve[9]
                    : inputGainCurve[gi] + (inputGainCurve[gi + 1] - inputGainCurve[gi]) * (g - static_cast<float>(gi));

        // At an integer x both indices coincide. Control 0.3 gives x = 2.4, entries 2 and 3 and a
        // fraction of 0.4: formant 1 = 700 + 300 * 0.4 = 820 Hz, and formant 2 = 1150 + 250 * 0.4
        // = 1250 Hz.
        float x = 8.0f * c;
        int lower = Lane::truncClamp(x + 1e-7f, 0, 8);
        int upper = Lane::truncClamp(x + 0.999999f, 0, 8);
        float fr = x - static_cast<float>(Lane::truncClamp(x, 0, 8));
        const float* f1Row = formantPairTable[0];
        const float* f2Row = formantPairTable[1];
        formant1Hz = f1Row[lower] + (f1Row[upper] - f1Row[lower]) * fr;
        formant2Hz = f2Row[lower] + (f2Row[upper] - f2Row[lower]) * fr;

        plainComb.setFrequency(cutoffHz);
        formantComb[0].setFrequency(formant1Hz);
        formantComb[1].setFrequency(formant2Hz);

        float rate = systemInfo->sampleRate;
        // Hold phase step per frame, twice the frequency over the rate: 1000 Hz at 48 kHz gives
        // about 0.0417. Only types 8 and 9 read the holds.
        plainStages[8].hold.step = 2.0f * cutoffHz / rate;
        plainStages[9].hold.step = 2.0f * cutoffHz / rate;
        for (int t = 8; t <= 9; ++t)
        {
            formantStages[t].hold[0].step = 2.0f * formant1Hz / rate;
            formantStages[t].hold[1].step = 2.0f * formant2Hz / rate;
        }
        // Runs last because it reads cutoffHz and both formant frequencies.
        tuneAll();
    }

    // The input gain ramp runs only in the plain bank, the one that applies the gain.
    if (formantBank == 0)
    {
        float gs = (inputGainTarget - inputGainCurrent) * ramp;
        if (gs >= 1e-8f || gs <= -1e-8f)
            inputGainStep = gs;
        else
        {
            inputGainCurrent = inputGainTarget;
            inputGainStep = 0.0f;
        }
        // Coefficients are set only for the selected type's stages; a type selected later gets
        // them on its first update.
        for (auto& s : plainStages[filterType].stage)
            s.setCoefficients();
        // The comb delay glides only while type 6 is selected.
        if (filterType == 6)
            plainComb.delay.advance(plainComb.delayRequest, systemInfo->ticksPerMs);
    }
    else
    {
        for (auto& s : formantStages[filterType].stage)
            s.setCoefficients();
        if (filterType == 6)
        {
            formantComb[0].delay.advance(formantComb[0].delayRequest, systemInfo->ticksPerMs);
            formantComb[1].delay.advance(formantComb[1].delayRequest, systemInfo->ticksPerMs);
        }
    }
}

namespace
{
// Up to four table-driven stages side by side in SSE lanes, each lane one stage and channel (the same arithmetic
// as KwTableSvf::run, lane by lane). Unused lanes run on zeros and are never written back.
struct SvfLanes
{
    // A lane's stage and channel; a null stage marks an unused lane.
    struct Slot
    {
        KwTableSvf* stage;
        int channel;
    };
    struct Taps
    {
        __m128 high, band, low;
    };

    Slot slots[4];
    __m128 f, q, band, low, high;

    // Gathers each lane's f, q and its channel's band, low and high state into aligned arrays,
    // with zeros for unused lanes, and loads them into registers.
    explicit SvfLanes(const Slot (&lanes)[4])
    {
        alignas(16) float fv[4], qv[4], bv[4], lv[4], hv[4];
        for (int k = 0; k < 4; ++k)
        {
            slots[k] = lanes[k];
            const KwTableSvf* s = lanes[k].stage;
            const bool used = s != nullptr;
            fv[k] = used ? s->f : 0.0f;
            qv[k] = used ? s->q : 0.0f;
            bv[k] = used ? s->state[lanes[k].channel].band : 0.0f;
            lv[k] = used ? s->state[lanes[k].channel].low : 0.0f;
            hv[k] = used ? s->state[lanes[k].channel].high : 0.0f;
        }
        f = _mm_load_ps(fv);
        q = _mm_load_ps(qv);
        band = _mm_load_ps(bv);
        low = _mm_load_ps(lv);
        high = _mm_load_ps(hv);
    }
    // Writes band, low and high back to each used lane's stage and channel, with the same pairing
    // the constructor read.
    void store() const
    {
        alignas(16) float bv[4], lv[4], hv[4];
        _mm_store_ps(bv, band);
        _mm_store_ps(lv, low);
        _mm_store_ps(hv, high);
        for (int k = 0; k < 4; ++k)
            if (slots[k].stage != nullptr)
                slots[k].stage->state[slots[k].channel] = {bv[k], lv[k], hv[k]};
    }
    // Per sample, band advances by f times the previous high, and low by f times the new band;
    // high is x minus low minus q times band. The stored states carry an added 1e-18. The returned
    // band and low taps leave it out, while high includes it.
    Taps run(__m128 x)
    {
        const __m128 guard = _mm_set1_ps(1e-18f);
        const __m128 b = _mm_add_ps(_mm_mul_ps(f, high), band);
        band = _mm_add_ps(b, guard);
        const __m128 l = _mm_add_ps(_mm_mul_ps(f, band), low);
        low = _mm_add_ps(l, guard);
        high = _mm_sub_ps(_mm_sub_ps(x, low), _mm_mul_ps(q, band));
        return {high, b, l};
    }
};

// The output saturator lane by lane: x held to -limit..limit (x > limit first, then x < -limit; NaN passes), then
// x (1 - factor |x|), |x| taken as x < 0 ? -x : x.
inline __m128 clipLanes(__m128 x, __m128 limit, __m128 factor)
{
    // Flipping the sign bit of limit gives -limit.
    const __m128 negativeLimit = _mm_xor_ps(limit, _mm_set1_ps(-0.0f));
    const __m128 above = _mm_cmpgt_ps(x, limit);
    const __m128 below = _mm_cmplt_ps(x, negativeLimit);
    x = _mm_or_ps(_mm_and_ps(above, limit), _mm_andnot_ps(above, x));
    x = _mm_or_ps(_mm_and_ps(below, negativeLimit), _mm_andnot_ps(below, x));
    // The magnitude comes from a sign-bit flip on negative lanes; -0 does not compare less than 0
    // and passes as it is.
    const __m128 negative = _mm_cmplt_ps(x, _mm_setzero_ps());
    const __m128 magnitude =
        _mm_or_ps(_mm_and_ps(negative, _mm_xor_ps(x, _mm_set1_ps(-0.0f))), _mm_andnot_ps(negative, x));
    // Output is x - factor * x * |x|; x = -1 with factor 0.25 gives -0.75.
    return _mm_mul_ps(x, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(factor, magnitude)));
}

// Lane k of v.
template <int K> inline float lane(__m128 v)
{
    // Broadcasts lane K and takes the low float.
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K)));
}
// Lanes 0 and 1 of a, lanes 2 and 3 of b.
inline __m128 lowFromHighFrom(__m128 a, __m128 b)
{
    // Shuffle mask 3, 2, 1, 0 takes lanes 0 and 1 from a and lanes 2 and 3 from b.
    return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0));
}
// (lane 0 + lane 2, lane 1 + lane 3) in lanes 0 and 1.
inline __m128 addHalves(__m128 v)
{
    // movehl brings lanes 2 and 3 down to lanes 0 and 1; only lanes 0 and 1 of the result hold the
    // sums.
    return _mm_add_ps(v, _mm_movehl_ps(v, v));
}
} // namespace

// The type and bank hold for a block: each pair has its own loop over the stages it runs, their states in SSE
// lanes (the two channels, and for the formant bank its two paths) so that they stay in registers. Every lane
// keeps the per-channel arithmetic, and the sums add in the order the single-channel code has them.
template <int Type> void KwYIPFilter::processPlain(float* left, float* right, int frames)
{
    PlainSet& set = plainStages[Type];
    KwTableSvf* a = &set.stage[0];
    KwTableSvf* b = &set.stage[1];
    // Only lanes 0 and 1 are used, the left and right channels of one stage; first feeds second in
    // the cascades.
    SvfLanes first({{a, 0}, {a, 1}, {nullptr, 0}, {nullptr, 0}});
    SvfLanes second({{b, 0}, {b, 1}, {nullptr, 0}, {nullptr, 0}});
    // Block-local copies of the hold, the comb and the ramps; each is written back after the loop.
    KwSampleHold hold = set.hold;
    // Checked once per block; an unusable comb makes the wet signal zero for the whole block.
    const bool combUsable = plainComb.usable();
    KwCombStage::Run comb(plainComb);
    float mix = mixCurrent;
    const float mixS = mixStep;
    const float limit = clipLimit;
    const float factor = clipFactor;
    float gain = inputGainCurrent;
    const float gainS = inputGainStep;
    // The wet frame and the output blend and clip go both channels side by side, lane 0 left and lane 1 right.
    __m128 w = _mm_setr_ps(wetLeft, wetRight, 0.0f, 0.0f);
    const __m128 limitV = _mm_set1_ps(limit), factorV = _mm_set1_ps(factor);
    // Counts the frames the fast paths handle; the frame loop below finishes from here.
    int i = 0;
    if constexpr (Type == 6)
    {
        // The comb four frames at a time while its delay allows (see KwCombStage::Run::stepFour); the output
        // blend and clip go over the four frames side by side.
        if (combUsable && comb.zeroDelay())
        {
            // Both channels' loops side by side over up to 64 frames (see KwCombStage::Run::runZero), then the
            // output blend and clip over four frames at a time.
            constexpr int kChunk = 64;
            // Aligned wet buffers for one chunk, filled by runZero.
            alignas(16) float wetsL[kChunk], wetsR[kChunk];
            while (i < frames)
            {
                // Chunks of up to 64 frames: 150 frames run as 64, 64 and 22.
                const int count = frames - i < kChunk ? frames - i : kChunk;
                // Runs before the blend because it reads left and right, which the blend then
                // overwrites.
                comb.runZero(left + i, right + i, wetsL, wetsR, count);
                int k = 0;
                for (; count - k >= 4; k += 4)
                {
                    // Mix advances before each frame uses it, as in the frame loop. Gain advances
                    // too, so inputGainCurrent ends where the frame loop would leave it.
                    float mixes[4];
#pragma GCC unroll 4
                    for (int q = 0; q < 4; ++q)
                    {
                        mix += mixS;
                        gain += gainS;
                        mixes[q] = mix;
                    }
                    const __m128 m = _mm_setr_ps(mixes[0], mixes[1], mixes[2], mixes[3]);
                    const __m128 inL = _mm_loadu_ps(left + i + k);
                    const __m128 inR = _mm_loadu_ps(right + i + k);
                    const __m128 wetL = _mm_load_ps(wetsL + k);
                    const __m128 wetR = _mm_load_ps(wetsR + k);
                    _mm_storeu_ps(left + i + k,
                                  clipLanes(_mm_add_ps(inL, _mm_mul_ps(_mm_sub_ps(wetL, inL), m)), limitV, factorV));
                    _mm_storeu_ps(right + i + k,
                                  clipLanes(_mm_add_ps(inR, _mm_mul_ps(_mm_sub_ps(wetR, inR), m)), limitV, factorV));
                }
                // The chunk's tail of 1 to 3 frames, blended one at a time.
                for (; k < count; ++k)
                {
                    mix += mixS;
                    gain += gainS;
                    const __m128 x = _mm_setr_ps(left[i + k], right[i + k], 0.0f, 0.0f);
                    const __m128 wet = _mm_setr_ps(wetsL[k], wetsR[k], 0.0f, 0.0f);
                    const __m128 y =
                        clipLanes(_mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(wet, x), _mm_set1_ps(mix))), limitV, factorV);
                    left[i + k] = lane<0>(y);
                    right[i + k] = lane<1>(y);
                }
                // Keeps the chunk's last wet frame. This path consumes every frame, so the frame
                // loop below does nothing.
                w = _mm_setr_ps(wetsL[count - 1], wetsR[count - 1], 0.0f, 0.0f);
                i += count;
            }
        }
        else if (combUsable && comb.groups())
        {
            // Only whole groups of four: a 10-frame block runs 8 frames here and the last 2
            // through comb.step below.
            for (; frames - i >= 4; i += 4)
            {
                float mixes[4];
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k)
                {
                    mix += mixS;
                    gain += gainS;
                    mixes[k] = mix;
                }
                const __m128 inL = _mm_loadu_ps(left + i);
                const __m128 inR = _mm_loadu_ps(right + i);
                __m128 wetL, wetR;
                comb.stepFour(inL, inR, wetL, wetR);
                const __m128 m = _mm_setr_ps(mixes[0], mixes[1], mixes[2], mixes[3]);
                _mm_storeu_ps(left + i,
                              clipLanes(_mm_add_ps(inL, _mm_mul_ps(_mm_sub_ps(wetL, inL), m)), limitV, factorV));
                _mm_storeu_ps(right + i,
                              clipLanes(_mm_add_ps(inR, _mm_mul_ps(_mm_sub_ps(wetR, inR), m)), limitV, factorV));
                // Lanes 0 and 1 become the fourth frame's left and right wet values.
                w = _mm_unpackhi_ps(_mm_shuffle_ps(wetL, wetL, _MM_SHUFFLE(3, 3, 3, 3)),
                                    _mm_shuffle_ps(wetR, wetR, _MM_SHUFFLE(3, 3, 3, 3)));
            }
        }
    }
    // Handles every other type, and whatever frames the type 6 paths leave.
    for (; i < frames; ++i)
    {
        const float xL = left[i];
        const float xR = right[i];
        mix += mixS;
        gain += gainS;
        if constexpr (Type == 6)
        {
            // With no usable comb the wet frame is 0, so the output is x (1 - mix) before
            // clipping.
            if (combUsable)
            {
                const KwCombStage::Output o = comb.step(xL, xR);
                w = _mm_setr_ps(o.left, o.right, 0.0f, 0.0f);
            }
            else
                w = _mm_setzero_ps();
        }
        else
        {
            if constexpr (Type >= 8)
            {
                // One hold phase per frame serves both channels. The held input feeds the first
                // stage alone; type 8 takes band and type 9 takes low.
                const float key = hold.advance();
                const float hL = hold.latch(0, xL, key);
                const float hR = hold.latch(1, xR, key);
                const SvfLanes::Taps t = first.run(_mm_setr_ps(hL, hR, 0.0f, 0.0f));
                w = Type == 8 ? t.band : t.low;
            }
            else
            {
                const __m128 x = _mm_setr_ps(xL, xR, 0.0f, 0.0f);
                // Types 0 to 3 take the gained input; types 4, 5 and 7 take the dry input.
                const __m128 gained = _mm_mul_ps(x, _mm_set1_ps(gain));
                if constexpr (Type == 0)
                    w = first.run(gained).high;
                else if constexpr (Type == 1)
                    w = second.run(first.run(gained).high).high;
                else if constexpr (Type == 2)
                    w = first.run(gained).band;
                else if constexpr (Type == 3)
                    w = second.run(first.run(gained).band).band;
                else if constexpr (Type == 4)
                    w = first.run(x).low;
                else if constexpr (Type == 5)
                    w = second.run(first.run(x).low).low;
                else
                {
                    // Type 7: the high output of stage 0 plus the low output of stage 1, both fed
                    // x in parallel.
                    const __m128 high = first.run(x).high;
                    w = _mm_add_ps(high, second.run(x).low);
                }
            }
        }
        const __m128 x = _mm_setr_ps(xL, xR, 0.0f, 0.0f);
        // Dry-to-wet blend: mix 0 gives x, mix 1 gives the wet frame and mix 0.5 gives their mean;
        // the saturator follows.
        const __m128 y = clipLanes(_mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(w, x), _mm_set1_ps(mix))), limitV, factorV);
        left[i] = lane<0>(y);
        right[i] = lane<1>(y);
    }
    // Writes the lane states back so the next block resumes from them.
    first.store();
    second.store();
    // The comb run's state is stored only when it ran.
    if (Type == 6 && combUsable)
        comb.store(plainComb);
    set.hold = hold;
    mixCurrent = mix;
    inputGainCurrent = gain;
    // Lanes 0 and 1 of the last wet frame carry over to the next block, where w starts from them.
    wetLeft = lane<0>(w);
    wetRight = lane<1>(w);
}

template <int Type> void KwYIPFilter::processFormant(float* left, float* right, int frames)
{
    FormantSet& set = formantStages[Type];
    KwTableSvf* s = set.stage;
    // Single-stage paths (0, 2, 4, 7, 8, 9): lanes s0 L, s0 R, s1 L, s1 R, and for type 7 s2 and s3 alike. Cascades
    // (1, 3, 5): the first stages s0 and s2 feed the second ones s1 and s3.
    constexpr bool cascade = Type == 1 || Type == 3 || Type == 5;
    SvfLanes first(cascade ? SvfLanes({{&s[0], 0}, {&s[0], 1}, {&s[2], 0}, {&s[2], 1}})
                           : SvfLanes({{&s[0], 0}, {&s[0], 1}, {&s[1], 0}, {&s[1], 1}}));
    // The second set continues each cascade. For types 0, 2, 4, 8 and 9 it is loaded and stored
    // back unchanged; type 7 runs s2 and s3 on x.
    SvfLanes second(cascade ? SvfLanes({{&s[1], 0}, {&s[1], 1}, {&s[3], 0}, {&s[3], 1}})
                            : SvfLanes({{&s[2], 0}, {&s[2], 1}, {&s[3], 0}, {&s[3], 1}}));
    // Local copies of both holds and both comb runs, written back after the loop.
    KwSampleHold hold[2] = {set.hold[0], set.hold[1]};
    const bool combUsable[2] = {formantComb[0].usable(), formantComb[1].usable()};
    KwCombStage::Run combs[2] = {KwCombStage::Run(formantComb[0]), KwCombStage::Run(formantComb[1])};
    float mix = mixCurrent;
    const float mixS = mixStep;
    const float limit = clipLimit;
    const float factor = clipFactor;
    // The wet frame and the output blend and clip go both channels side by side, lane 0 left and lane 1 right.
    __m128 w = _mm_setr_ps(wetLeft, wetRight, 0.0f, 0.0f);
    const __m128 limitV = _mm_set1_ps(limit), factorV = _mm_set1_ps(factor);
    int i = 0;
    if constexpr (Type == 6)
    {
        // Both combs four frames at a time, or both at a zero delay over runs of up to 64 frames, when they agree
        // (see KwCombStage::Run); the sums add comb 0 then comb 1 onto 0 as frame by frame.
        const bool bothUsable = combUsable[0] && combUsable[1];
        const bool bothZero = bothUsable && combs[0].zeroDelay() && combs[1].zeroDelay();
        const bool bothGroups = bothUsable && combs[0].groups() && combs[1].groups();
        // Advances the mix over four frames and scales the comb sum by 0.7, as the frame loop
        // does. It then blends, clips and stores four frames of both channels, leaving the fourth
        // wet frame in w.
        auto blendFour = [&](int at, __m128 sumL, __m128 sumR) __attribute__((always_inline))
        {
            float mixes[4];
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
            {
                mix += mixS;
                mixes[q] = mix;
            }
            const __m128 m = _mm_setr_ps(mixes[0], mixes[1], mixes[2], mixes[3]);
            const __m128 inL = _mm_loadu_ps(left + at);
            const __m128 inR = _mm_loadu_ps(right + at);
            const __m128 wetL = _mm_mul_ps(sumL, _mm_set1_ps(0.7f));
            const __m128 wetR = _mm_mul_ps(sumR, _mm_set1_ps(0.7f));
            _mm_storeu_ps(left + at, clipLanes(_mm_add_ps(inL, _mm_mul_ps(_mm_sub_ps(wetL, inL), m)), limitV, factorV));
            _mm_storeu_ps(right + at,
                          clipLanes(_mm_add_ps(inR, _mm_mul_ps(_mm_sub_ps(wetR, inR), m)), limitV, factorV));
            w = _mm_unpackhi_ps(_mm_shuffle_ps(wetL, wetL, _MM_SHUFFLE(3, 3, 3, 3)),
                                _mm_shuffle_ps(wetR, wetR, _MM_SHUFFLE(3, 3, 3, 3)));
        };
        if (bothZero)
        {
            constexpr int kChunk = 64;
            alignas(16) float wets[2][2][kChunk];
            // Whole groups of four only, because the chunk length is rounded down: 70 remaining
            // frames run as 64, then 4, with 2 left for the frame loop.
            while (frames - i >= 4)
            {
                int count = frames - i < kChunk ? frames - i : kChunk;
                count &= ~3;
                for (int k = 0; k < 2; ++k)
                    combs[k].runZero(left + i, right + i, wets[k][0], wets[k][1], count);
                for (int q = 0; q < count; q += 4)
                {
                    const __m128 sumL = _mm_add_ps(_mm_add_ps(_mm_setzero_ps(), _mm_load_ps(wets[0][0] + q)),
                                                   _mm_load_ps(wets[1][0] + q));
                    const __m128 sumR = _mm_add_ps(_mm_add_ps(_mm_setzero_ps(), _mm_load_ps(wets[0][1] + q)),
                                                   _mm_load_ps(wets[1][1] + q));
                    blendFour(i + q, sumL, sumR);
                }
                i += count;
            }
        }
        else if (bothGroups)
        {
            // Groups of four only; a tail of 1 to 3 frames goes to the frame loop.
            for (; frames - i >= 4; i += 4)
            {
                const __m128 inL = _mm_loadu_ps(left + i);
                const __m128 inR = _mm_loadu_ps(right + i);
                __m128 l0, r0, l1, r1;
                combs[0].stepFour(inL, inR, l0, r0);
                combs[1].stepFour(inL, inR, l1, r1);
                blendFour(i, _mm_add_ps(_mm_add_ps(_mm_setzero_ps(), l0), l1),
                          _mm_add_ps(_mm_add_ps(_mm_setzero_ps(), r0), r1));
            }
        }
    }
    for (; i < frames; ++i)
    {
        const float xL = left[i];
        const float xR = right[i];
        mix += mixS;
        if constexpr (Type == 6)
        {
            float sumL = 0.0f;
            float sumR = 0.0f;
            for (int k = 0; k < 2; ++k)
            {
                // A comb that cannot run adds nothing; with neither usable, the wet frame is 0.
                if (!combUsable[k])
                    continue;
                const KwCombStage::Output o = combs[k].step(xL, xR);
                sumL += o.left;
                sumR += o.right;
            }
            w = _mm_mul_ps(_mm_setr_ps(sumL, sumR, 0.0f, 0.0f), _mm_set1_ps(0.7f));
        }
        else
        {
            __m128 sum;
            if constexpr (Type >= 8)
            {
                // Two holds in series: the second latches the first's output, each at its own
                // phase. s0 runs on the first hold's output and s1 on the second's, and addHalves
                // sums the two per channel.
                const float keyA = hold[0].advance();
                const float keyB = hold[1].advance();
                const float h1L = hold[0].latch(0, xL, keyA);
                const float h1R = hold[0].latch(1, xR, keyA);
                const float h2L = hold[1].latch(0, h1L, keyB);
                const float h2R = hold[1].latch(1, h1R, keyB);
                const SvfLanes::Taps t = first.run(_mm_setr_ps(h1L, h1R, h2L, h2R));
                sum = addHalves(Type == 8 ? t.band : t.low);
            }
            else
            {
                // The input repeated in lanes 2 and 3 feeds the second pair of stages.
                const __m128 x = _mm_setr_ps(xL, xR, xL, xR);
                if constexpr (Type == 0)
                    sum = addHalves(first.run(x).high);
                else if constexpr (Type == 1)
                    sum = addHalves(second.run(first.run(x).high).high);
                else if constexpr (Type == 2 || Type == 4)
                    sum = addHalves(first.run(x).band);
                else if constexpr (Type == 3)
                    sum = addHalves(second.run(first.run(x).band).band);
                else if constexpr (Type == 5)
                    sum = addHalves(second.run(first.run(x).low).low);
                else
                {
                    // ((s0 high + s1 low) + s2 high) + s3 low
                    const SvfLanes::Taps t01 = first.run(x);
                    const SvfLanes::Taps t23 = second.run(x);
                    // pair01 holds s0 high in lanes 0 and 1 and s1 low in lanes 2 and 3; pair23
                    // holds the same for s2 and s3.
                    const __m128 pair01 = lowFromHighFrom(t01.high, t01.low);
                    const __m128 pair23 = lowFromHighFrom(t23.high, t23.low);
                    const __m128 s01 = addHalves(pair01);
                    const __m128 s012 = _mm_add_ps(s01, pair23);
                    sum = _mm_add_ps(s012, _mm_movehl_ps(pair23, pair23));
                }
            }
            w = _mm_mul_ps(sum, _mm_set1_ps(0.7f));
        }
        const __m128 x = _mm_setr_ps(xL, xR, 0.0f, 0.0f);
        const __m128 y = clipLanes(_mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(w, x), _mm_set1_ps(mix))), limitV, factorV);
        left[i] = lane<0>(y);
        right[i] = lane<1>(y);
    }
    first.store();
    second.store();
    // Comb runs are stored only for type 6, and only for combs that ran.
    for (int k = 0; k < 2; ++k)
        if (Type == 6 && combUsable[k])
            combs[k].store(formantComb[k]);
    set.hold[0] = hold[0];
    set.hold[1] = hold[1];
    // This bank applies no input gain; only the mix and the wet frame carry over.
    mixCurrent = mix;
    wetLeft = lane<0>(w);
    wetRight = lane<1>(w);
}

void KwYIPFilter::process(float* left, float* right, int frames)
{
    // With the mix at 0 and not moving, the buffers pass through unchanged and no state advances.
    if (mixCurrent == 0.0f && mixStep == 0.0f)
        return;
    // A zero or negative frame count does nothing.
    if (frames < 1)
        return;
    using Block = void (KwYIPFilter::*)(float*, float*, int);
    // One member-function pointer per type and bank, each a routine compiled for its type, so the
    // per-frame type tests resolve at compile time.
    static constexpr Block plain[10] = {&KwYIPFilter::processPlain<0>, &KwYIPFilter::processPlain<1>,
                                        &KwYIPFilter::processPlain<2>, &KwYIPFilter::processPlain<3>,
                                        &KwYIPFilter::processPlain<4>, &KwYIPFilter::processPlain<5>,
                                        &KwYIPFilter::processPlain<6>, &KwYIPFilter::processPlain<7>,
                                        &KwYIPFilter::processPlain<8>, &KwYIPFilter::processPlain<9>};
    static constexpr Block formant[10] = {&KwYIPFilter::processFormant<0>, &KwYIPFilter::processFormant<1>,
                                          &KwYIPFilter::processFormant<2>, &KwYIPFilter::processFormant<3>,
                                          &KwYIPFilter::processFormant<4>, &KwYIPFilter::processFormant<5>,
                                          &KwYIPFilter::processFormant<6>, &KwYIPFilter::processFormant<7>,
                                          &KwYIPFilter::processFormant<8>, &KwYIPFilter::processFormant<9>};
    // setParameter holds the type to 0..9 and the bank to 0..1.
    const int type = filterType < 0 ? 0 : (filterType > 9 ? 9 : filterType);
    (this->*(formantBank == 0 ? plain : formant)[type])(left, right, frames);
}
