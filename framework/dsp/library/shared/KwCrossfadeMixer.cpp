/*
 * Turns one mix value into four lane gains and applies them to stereo dry and wet blocks, summing
 * the result into the dry blocks. setMix hands values to the audio thread through atomics: while
 * process holds busy the value goes to pendingMix, otherwise to directMix, which process applies
 * before running. apply sets the target gains and starts a ramp whenever any target differs from
 * the current gain. run moves the gains in a straight line, carries a partial ramp into the next
 * block, and takes a pending value only once no ramp is left.
 */
#include "framework/dsp/library/shared/KwCrossfadeMixer.h"

#include <cmath>
#include <cstring>

bool KwCrossfadeMixer::lawGains(std::uint32_t law, float m, float out[4])
{
    switch (law)
    {
    case 0:
        out[0] = out[1] = 1.0f - m;
        out[2] = out[3] = m;
        return true;
    case 1:
        out[0] = out[1] = std::sqrt(1.0f - m);
        out[2] = out[3] = std::sqrt(m);
        return true;
    case 2:
        out[0] = out[1] = 1.0f;
        out[2] = out[3] = m;
        return true;
    case 3:
        out[0] = out[1] = m;
        out[2] = out[3] = 1.0f;
        return true;
    case 4:
        out[0] = out[1] = 0.0f;
        out[2] = out[3] = m;
        return true;
    case 5:
        // A balance of the wet signal alone: both wet gains 1 at 0.5.
        out[0] = out[1] = 0.0f;
        // Law 5 example: m = 0.75 gives wet left 1 - 0.25 * 2 = 0.5 and wet right 1; m = 0.25
        // gives wet left 1 and wet right 0.5.
        out[2] = m > 0.5f ? 1.0f - (m - 0.5f) * 2.0f : 1.0f;
        out[3] = m < 0.5f ? 1.0f - (0.5f - m) * 2.0f : 1.0f;
        return true;
    case 6:
        out[0] = out[1] = 0.5f;
        out[2] = 1.0f - m;
        out[3] = m;
        return true;
    default:
        return false;
    }
}

void KwCrossfadeMixer::init(float m, std::uint32_t mixLaw)
{
    law = mixLaw;
    forceDry = 0.0f;
    pendingMix.store(-1.0f, std::memory_order_relaxed);
    hasDirectMix.store(false, std::memory_order_relaxed);
    rampLength = 32;
    busy.store(0, std::memory_order_relaxed);
    mix = m;
    // Gains start equal to the targets with no ramp left, so the first block plays the initial mix
    // at once.
    lawGains(law, m, targetGain);
    std::memcpy(gain, targetGain, sizeof(gain));
    rampFramesLeft = 0;
}

void KwCrossfadeMixer::apply(float m)
{
    mix = m;
    lawGains(law, m, targetGain);
    if (forceDry != 0.0f)
    {
        targetGain[0] = targetGain[1] = 1.0f;
        targetGain[2] = targetGain[3] = 0.0f;
    }
    // A ramp restarts at its full length from the current gains only when some target moved; an
    // unchanged value leaves any ramp in progress as it is.
    for (int k = 0; k < 4; ++k)
    {
        if (targetGain[k] != gain[k])
        {
            rampFramesLeft = rampLength;
            break;
        }
    }
}

void KwCrossfadeMixer::setMix(float m)
{
    if (busy.load(std::memory_order_seq_cst) != 0)
    {
        pendingMix.store(m, std::memory_order_release);
        return;
    }
    // The newer value wins over one still waiting from an earlier run.
    pendingMix.store(-1.0f, std::memory_order_relaxed);
    directMix.store(m, std::memory_order_relaxed);
    hasDirectMix.store(true, std::memory_order_release);
}

void KwCrossfadeMixer::process(float* dryLeft, float* dryRight, float* wetLeft, float* wetRight, std::uint32_t frames)
{
    busy.store(1, std::memory_order_seq_cst);
    if (hasDirectMix.exchange(false, std::memory_order_acq_rel))
        apply(directMix.load(std::memory_order_relaxed));
    run(dryLeft, dryRight, wetLeft, wetRight, frames);
    busy.store(0, std::memory_order_release);
}

void KwCrossfadeMixer::run(float* dryLeft, float* dryRight, float* wetLeft, float* wetRight, std::uint32_t frames)
{
    float* blocks[4] = {dryLeft, dryRight, wetLeft, wetRight};
    if (rampFramesLeft > 0)
    {
        // s is 0 only for an empty block. Example: with 32 frames left and 8 given, f = 0.25, so a
        // gain moving from 0 to 1 ends this block at 0.25, stepping 0.03125 per frame.
        const std::uint32_t s = rampFramesLeft < frames ? rampFramesLeft : frames;
        if (s == 0)
            return;
        float end[4];
        if (s == rampFramesLeft)
        {
            std::memcpy(end, targetGain, sizeof(end));
        }
        else
        {
            const float f = static_cast<float>(s) / static_cast<float>(rampFramesLeft);
            for (int k = 0; k < 4; ++k)
                end[k] = gain[k] + f * (targetGain[k] - gain[k]);
        }
        for (int k = 0; k < 4; ++k)
        {
            const float d = (end[k] - gain[k]) / static_cast<float>(s);
            float g = gain[k];
            float* b = blocks[k];
            for (std::uint32_t i = 0; i < s; ++i)
            {
                b[i] *= g;
                g += d;
            }
        }
        for (std::uint32_t i = 0; i < s; ++i)
        {
            dryLeft[i] += wetLeft[i];
            dryRight[i] += wetRight[i];
        }
        std::memcpy(gain, end, sizeof(gain));
        rampFramesLeft -= s;
        // Frames past the ramp's end go through the steady path, which can also take a pending
        // value.
        if (rampFramesLeft == 0 && frames > s)
            run(dryLeft + s, dryRight + s, wetLeft + s, wetRight + s, frames - s);
        return;
    }

    // A value waiting from a busy setMix is taken only here, once no ramp runs; its ramp starts
    // with the next block, since this block still plays the current gains.
    const float waiting = pendingMix.exchange(-1.0f, std::memory_order_acq_rel);
    if (waiting != -1.0f)
        apply(waiting);
    // At m = 1, laws 0, 1 and 4 give dry 0 and wet 1, so the output is the wet signal itself,
    // copied without scaling.
    if ((law == 0 || law == 1 || law == 4) && gain[3] == 1.0f && forceDry == 0.0f)
    {
        std::memcpy(dryLeft, wetLeft, sizeof(float) * frames);
        std::memcpy(dryRight, wetRight, sizeof(float) * frames);
        return;
    }
    for (int k = 0; k < 4; ++k)
    {
        const float g = gain[k];
        float* b = blocks[k];
        for (std::uint32_t i = 0; i < frames; ++i)
            b[i] *= g;
    }
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        dryLeft[i] += wetLeft[i];
        dryRight[i] += wetRight[i];
    }
}
