#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h>

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwTableSvf.h"

class KwSystemInfo;

// Stereo feedback comb with a saturator and a fixed first-order low-pass (about 6 kHz) in its loop. With a
// negative feedback and a delay of half a period of F it resonates at F, 3F, 5F, ...
struct KwCombStage
{
    struct Output
    {
        float left;
        float right;
    };

    float feedback = 0.0f;
    float delayRequest = 0.0f;
    KwLinearGlide delay;
    float samplesPerMs = 0.0f;
    float lowpassT = 0.0f;
    float lowpassA = 0.0f;
    float lowpassB = 0.0f;
    float stateLeft = 0.0f;
    float stateRight = 0.0f;
    float outLeft = 0.0f;
    float outRight = 0.0f;
    float readRight = 0.0f;
    uint32_t writeIndex = 0;
    uint32_t length = 0;
    AlignedFloatBuffer lineLeft;
    AlignedFloatBuffer lineRight;

    // construction: both lines of baseLength floats, aligned, registered and zeroed
    void allocate(uint32_t baseLength, KwStateBufferList* list);
    // construction and sample-rate changes (not the audio thread)
    void prepare(uint32_t baseLength, const KwSystemInfo& info);
    // destruction: right line first, then the left one
    void release();

    // False while a line is missing or shorter than the loop (a failed allocation): the owner then skips the comb.
    bool usable() const
    {
        return lineLeft.data != nullptr && lineRight.data != nullptr && lineLeft.capacity >= length &&
               lineRight.capacity >= length && length >= 2;
    }

    // audio (per control tick through the owner)
    void setFrequency(float frequencyHz)
    {
        float f = frequencyHz > 45.0f ? frequencyHz : 45.0f;
        delayRequest = samplesPerMs * (500.0f / f);
    }

    // The per-frame state in locals for a block: the owner's audio buffers could alias the members as far as the
    // compiler knows. The delay holds for the block (it glides per control tick), so its clamp is taken once.
    // Same arithmetic as step(); store() writes the state back.
    struct Run
    {
        explicit Run(const KwCombStage& c)
            : t(c.lowpassT), a(c.lowpassA), b(c.lowpassB), feedback(c.feedback), stateLeft(c.stateLeft),
              stateRight(c.stateRight), outLeft(c.outLeft), outRight(c.outRight), readRight(c.readRight),
              writeIndex(c.writeIndex), length(c.length), left(c.lineLeft.data), right(c.lineRight.data)
        {
            // The delay glide keeps old-rate values until the cutoff moves again; never read further back than
            // the line.
            float d = c.delay.current;
            const float maxDelay = static_cast<float>(length - 1);
            if (!(d <= maxDelay))
                d = maxDelay;
            if (!(d >= 0.0f))
                d = 0.0f;
            delay = d;
        }

        __attribute__((always_inline)) Output step(float inL, float inR)
        {
            float s = (readRight - a * stateRight) * b;
            const float yR = (s + stateRight) * t;
            stateRight = s;
            outRight = yR;

            const float xL = inL + feedback * outLeft;
            const float xR = inR + feedback * yR;
            const float cL = xL * (1.0f - 0.25f * (xL < 0.0f ? -xL : xL));
            const float cR = xR * (1.0f - 0.25f * (xR < 0.0f ? -xR : xR));

            const uint32_t n = length;
            float pos = static_cast<float>(writeIndex) - delay;
            if (pos < 0.0f)
                pos += static_cast<float>(n);
            uint32_t i = static_cast<uint32_t>(pos);
            const float fr = pos - static_cast<float>(i);
            if (i >= n)
                i -= n;
            const uint32_t j = i + 1 >= n ? i + 1 - n : i + 1;

            const float vL = cL + 1e-18f;
            const float vR = cR + 1e-18f;
            left[writeIndex] = vL;
            right[writeIndex] = vR;
            float dL;
            if (i == writeIndex)
            {
                // A delay under one frame reads the frame just written: taken from the register, the loop's
                // recurrence does not wait on the line. Then fr is 0 and the blend adds a zero to a value that is
                // never -0 (v + 1e-18 rounds to +0 at worst), which leaves it as it is unless the difference is
                // not finite; the branch is foreseen, so the recurrence does not wait on the check either.
                const float differenceL = left[j] - vL;
                const float differenceR = right[j] - vR;
                if (__builtin_expect(fr == 0.0f && std::fabs(differenceL) <= std::numeric_limits<float>::max() &&
                                         std::fabs(differenceR) <= std::numeric_limits<float>::max(),
                                     1))
                {
                    dL = vL;
                    readRight = vR;
                }
                else
                {
                    dL = vL + differenceL * fr;
                    readRight = vR + fr * differenceR;
                }
            }
            else
            {
                dL = left[i] + (left[j] - left[i]) * fr;
                readRight = right[i] + fr * (right[j] - right[i]);
            }

            writeIndex += 1;
            if (writeIndex >= n)
                writeIndex = 0;

            s = (dL - a * stateLeft) * b;
            outLeft = (s + stateLeft) * t;
            stateLeft = s;
            return {outLeft, yR};
        }

        // Delays of at least this many frames let four frames go as a group: no read of the group touches a
        // frame the group writes (on either side of the wrap), so the reads can come first.
        static constexpr float kGroupDelay = 5.0f;
        bool groups() const { return delay >= kGroupDelay; }

        // Four frames of step() while groups() holds: the reads first, side by side; then frame by frame the two
        // loop filters side by side (left on this frame's read, right on the previous frame's, as step() has
        // them), the saturators and the writes. The same arithmetic as four calls of step(), lane by lane.
        __attribute__((always_inline)) void stepFour(__m128 inL, __m128 inR, __m128& wetL, __m128& wetR)
        {
            const uint32_t n = length;
            uint32_t at[4];
            uint32_t wi = writeIndex;
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
            {
                at[k] = wi;
                wi += 1;
                if (wi >= n)
                    wi = 0;
            }
            const __m128 nF = _mm_set1_ps(static_cast<float>(n));
            const __m128i nI = _mm_set1_epi32(static_cast<int32_t>(n));
            const __m128 w = _mm_cvtepi32_ps(_mm_setr_epi32(static_cast<int32_t>(at[0]), static_cast<int32_t>(at[1]),
                                                            static_cast<int32_t>(at[2]), static_cast<int32_t>(at[3])));
            __m128 pos = _mm_sub_ps(w, _mm_set1_ps(delay));
            const __m128 negative = _mm_cmplt_ps(pos, _mm_setzero_ps());
            pos = _mm_or_ps(_mm_and_ps(negative, _mm_add_ps(pos, nF)), _mm_andnot_ps(negative, pos));
            // pos < n <= 2^24 here: the signed conversion is the unsigned one.
            __m128i i = _mm_cvttps_epi32(pos);
            const __m128 fr = _mm_sub_ps(pos, _mm_cvtepi32_ps(i));
            i = _mm_sub_epi32(i, _mm_andnot_si128(_mm_cmpgt_epi32(nI, i), nI));
            __m128i j = _mm_add_epi32(i, _mm_set1_epi32(1));
            j = _mm_sub_epi32(j, _mm_andnot_si128(_mm_cmpgt_epi32(nI, j), nI));
            alignas(16) int32_t iv[4], jv[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(iv), i);
            _mm_store_si128(reinterpret_cast<__m128i*>(jv), j);
            const __m128 li = _mm_setr_ps(left[iv[0]], left[iv[1]], left[iv[2]], left[iv[3]]);
            const __m128 lj = _mm_setr_ps(left[jv[0]], left[jv[1]], left[jv[2]], left[jv[3]]);
            const __m128 ri = _mm_setr_ps(right[iv[0]], right[iv[1]], right[iv[2]], right[iv[3]]);
            const __m128 rj = _mm_setr_ps(right[jv[0]], right[jv[1]], right[jv[2]], right[jv[3]]);
            const __m128 dL = _mm_add_ps(li, _mm_mul_ps(_mm_sub_ps(lj, li), fr));
            const __m128 dR = _mm_add_ps(ri, _mm_mul_ps(fr, _mm_sub_ps(rj, ri)));

            // Lane 0 the left filter, lane 1 the right one.
            alignas(16) float readsL[4], readsR[4], inputsL[4], inputsR[4];
            _mm_store_ps(readsL, dL);
            _mm_store_ps(readsR, dR);
            _mm_store_ps(inputsL, inL);
            _mm_store_ps(inputsR, inR);
            const __m128 aV = _mm_set1_ps(a), bV = _mm_set1_ps(b), tV = _mm_set1_ps(t);
            __m128 state = _mm_setr_ps(stateLeft, stateRight, 0.0f, 0.0f);
            float lastLeft = outLeft;
            float lastRead = readRight;
            float outsL[4], outsR[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
            {
                const __m128 x = _mm_setr_ps(readsL[k], lastRead, 0.0f, 0.0f);
                const __m128 s = _mm_mul_ps(_mm_sub_ps(x, _mm_mul_ps(aV, state)), bV);
                const __m128 y = _mm_mul_ps(_mm_add_ps(s, state), tV);
                state = s;
                const float yL = _mm_cvtss_f32(y);
                const float yR = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
                const __m128 in = _mm_setr_ps(inputsL[k] + feedback * lastLeft, inputsR[k] + feedback * yR, 0.0f, 0.0f);
                const __m128 negativeIn = _mm_cmplt_ps(in, _mm_setzero_ps());
                const __m128 magnitude = _mm_or_ps(_mm_and_ps(negativeIn, _mm_xor_ps(in, _mm_set1_ps(-0.0f))),
                                                   _mm_andnot_ps(negativeIn, in));
                const __m128 c =
                    _mm_mul_ps(in, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(0.25f), magnitude)));
                const __m128 v = _mm_add_ps(c, _mm_set1_ps(1e-18f));
                left[at[k]] = _mm_cvtss_f32(v);
                right[at[k]] = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
                lastLeft = yL;
                lastRead = readsR[k];
                outsL[k] = yL;
                outsR[k] = yR;
            }
            alignas(16) float st[4];
            _mm_store_ps(st, state);
            stateLeft = st[0];
            stateRight = st[1];
            outLeft = lastLeft;
            outRight = outsR[3];
            readRight = lastRead;
            writeIndex = wi;
            wetL = _mm_setr_ps(outsL[0], outsL[1], outsL[2], outsL[3]);
            wetR = _mm_setr_ps(outsR[0], outsR[1], outsR[2], outsR[3]);
        }

        // A zero delay reads the frame just written: the loop then runs through both filters in series, and the
        // two channels' loops go side by side in SSE lanes. The right filter runs a frame ahead of the left one (it
        // reads the previous frame's write, see step()), so one lane step is the left filter of frame k and the
        // right filter of frame k + 1; the block's first right step and last left step go on their own.
        bool zeroDelay() const
        {
            return delay == 0.0f;
        }

        // count frames (1 or more) of step() while zeroDelay() holds: the inputs are read from inL and inR before
        // anything is written to wetL and wetR. The same arithmetic as step(), lane by lane.
        void runZero(const float* inL, const float* inR, float* wetL, float* wetR, int count)
        {
            const uint32_t n = length;
            uint32_t wi = writeIndex;
            // Frame 0's right filter on the read of the frame before.
            float s = (readRight - a * stateRight) * b;
            float yR = (s + stateRight) * t;
            __m128 state = _mm_setr_ps(stateLeft, s, 0.0f, 0.0f);
            float lastLeft = outLeft;
            float lastRead = readRight;
            const __m128 aV = _mm_set1_ps(a), bV = _mm_set1_ps(b), tV = _mm_set1_ps(t);
            for (int k = 0; k < count; ++k)
            {
                const __m128 in = _mm_setr_ps(inL[k] + feedback * lastLeft, inR[k] + feedback * yR, 0.0f, 0.0f);
                const __m128 negativeIn = _mm_cmplt_ps(in, _mm_setzero_ps());
                const __m128 magnitude = _mm_or_ps(_mm_and_ps(negativeIn, _mm_xor_ps(in, _mm_set1_ps(-0.0f))),
                                                   _mm_andnot_ps(negativeIn, in));
                const __m128 c =
                    _mm_mul_ps(in, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(0.25f), magnitude)));
                __m128 v = _mm_add_ps(c, _mm_set1_ps(1e-18f));
                const float vL = _mm_cvtss_f32(v);
                const float vR = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
                left[wi] = vL;
                right[wi] = vR;
                const uint32_t j = wi + 1 >= n ? wi + 1 - n : wi + 1;
                const float differenceL = left[j] - vL;
                const float differenceR = right[j] - vR;
                if (__builtin_expect(!(std::fabs(differenceL) <= std::numeric_limits<float>::max() &&
                                       std::fabs(differenceR) <= std::numeric_limits<float>::max()),
                                     0))
                {
                    // As step() reads back at fraction 0: a difference that is not finite turns the read to NaN.
                    const float fr = 0.0f;
                    v = _mm_setr_ps(vL + differenceL * fr, vR + fr * differenceR, 0.0f, 0.0f);
                }
                wi += 1;
                if (wi >= n)
                    wi = 0;
                wetR[k] = yR;
                lastRead = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
                if (k + 1 < count)
                {
                    // Frame k's left filter and frame k + 1's right one.
                    const __m128 f = _mm_mul_ps(_mm_sub_ps(v, _mm_mul_ps(aV, state)), bV);
                    const __m128 y = _mm_mul_ps(_mm_add_ps(f, state), tV);
                    state = f;
                    lastLeft = _mm_cvtss_f32(y);
                    yR = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
                }
                else
                {
                    const float stateL = _mm_cvtss_f32(state);
                    const float f = (_mm_cvtss_f32(v) - a * stateL) * b;
                    lastLeft = (f + stateL) * t;
                    state = _mm_move_ss(state, _mm_set_ss(f));
                }
                wetL[k] = lastLeft;
            }
            alignas(16) float st[4];
            _mm_store_ps(st, state);
            stateLeft = st[0];
            stateRight = st[1];
            outLeft = lastLeft;
            outRight = wetR[count - 1];
            readRight = lastRead;
            writeIndex = wi;
        }

        void store(KwCombStage& c) const
        {
            c.stateLeft = stateLeft;
            c.stateRight = stateRight;
            c.outLeft = outLeft;
            c.outRight = outRight;
            c.readRight = readRight;
            c.writeIndex = writeIndex;
        }

        const float t, a, b, feedback;
        float stateLeft, stateRight, outLeft, outRight, readRight;
        uint32_t writeIndex;
        const uint32_t length;
        float* const left;
        float* const right;
        float delay;
    };

    // audio: one frame
    Output step(float inL, float inR)
    {
        Run run(*this);
        const Output o = run.step(inL, inR);
        run.store(*this);
        return o;
    }
};
