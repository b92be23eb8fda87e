#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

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
