/*
 * Records the body's two wet outputs into left and right rings and plays them back from each hit
 * at a shape-driven speed. process runs the body each frame and turns the held trigger into a 0/1
 * gate. A rising gate restarts the writer at once and the reader one frame later, and the
 * high-passed playback is mixed with the dry input. prepare sets the rate-derived values that
 * setOwnParameter and process read, and updateOwn ramps the shape slot towards setOwnParameter's
 * goal.
 */
#include "framework/dsp/library/drumverbs/KwScratchVerb.h"

#include "framework/dsp/library/drumverbs/KwDrumverbDynamics.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

KwScratchVerb::KwScratchVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwDrumverbFamily(typeId, info, timeTables, 0.86f)
{
    // The qualified call runs before finishConstruction because setOwnParameter turns lengths into
    // frames through samplesPerMs, which stays 0 until prepare sets it.
    KwScratchVerb::prepare();
    finishConstruction(kParameters);
}

void KwScratchVerb::prepare()
{
    const float sr = systemInfo->sampleRate;
    network.prepare(*systemInfo);
    network.designFixedLowShelf(sr);
    network.designFixedDamping(sr);
    attack = kwdrumverb::halfTimeCoef(0.0011219266f * sr);
    // The hold ramp falls from 1 to 0 in 40 ms.
    hold.releaseFactor = 1.0f / (40.0f * systemInfo->samplesPerMs + 1e-9f);
    samplesPerMs = 0.001f * sr;
    // First-order high-pass at 55 Hz over the prewarped tangent.
    const float t = kwTanApprox(55.0f * (3.14159f / sr));
    hpGain = 1.0f / (1.0f + t);
    hpFeedback = t - 1.0f;
}

std::uint32_t KwScratchVerb::ringLength() const
{
    // Truncates the rate into 1..kRingFrames, so 44100 Hz gives 44100 positions and 384000 Hz
    // gives 192000.
    const auto rate = static_cast<std::uint32_t>(kwTruncClamp(systemInfo->sampleRate, 1, kRingFrames));
    return rate < kRingFrames ? rate : kRingFrames;
}

void KwScratchVerb::setOwnParameter(int index, float v)
{
    if (index == static_cast<int>(Param::Threshold))
    {
        // Turns thr 0..1 into a shape position 0..3; the default 0.5198 gives 1.5594.
        shapeGoal = v + v + v;
        return;
    }
    const float lengthValue = 45.0f * v + 22.0f;
    release = kwdrumverb::releaseCoef(lengthValue, systemInfo->sampleRate);
    // The play length is 10^(lengthValue / 20) ms. len 0 gives about 12.6 ms; the default 0.5998
    // gives about 281.6 ms, which at 48 samples per ms truncates to 13516 frames with fadeStart at
    // 13452.
    const float playMs = std::exp(lengthValue / 20.0f * 2.3025849f);
    playFrames = std::trunc(playMs * samplesPerMs);
    fadeStart = playFrames - 64.0f;
}

void KwScratchVerb::updateOwn()
{
    network.smoothSlot(kShapeSlot, shapeGoal, systemInfo->rampFactor);
}

void KwScratchVerb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1)
        return;
    const std::uint32_t ring = ringLength();
    const auto ringEnd = static_cast<float>(ring);
    for (int n = 0; n < frames; ++n)
    {
        const float inLeft = left[n], inRight = right[n];
        const KwDrumverbBody::Outputs o = network.frame<KwDrumverbBody::Read::Split>(inLeft, inRight);

        // The envelope follows the gate of the previous frame.
        kwdrumverb::follow(envelope, gateTarget, attack, release);
        const float held = hold.step(kwdrumverb::trigger(inLeft, inRight));
        gateTarget = held > 0.5f ? 1.0f : 0.0f;
        // The reader restarts on the previous frame's gate. The writer resets in the hit's frame
        // and stores ring position 0, so by the time the reader resets a frame later that position
        // is already written.
        const float p = previousGateTarget;
        previousGateTarget = gateTarget;

        const float sineShape = std::sin(3.1415927f * envelope);
        // The fifth entry repeats the fourth so that k = 3 can read shapes[k + 1]. Position 1.5594
        // gives k = 1 and a blend 0.5594 of the way from the sine shape to 1 - envelope.
        const float shapes[5] = {envelope, sineShape, 1.0f - envelope, 1.0f - sineShape, 1.0f - sineShape};
        const float position = network.smoothValue[kShapeSlot];
        const std::int32_t k = kwTruncClamp(position, 0, 3);
        const float a = shapes[k], b = shapes[k + 1];
        const float speed = (a + (position - static_cast<float>(k)) * (b - a)) * 0.99f + 0.01f;

        readPos += speed;
        // The negated test also sends a NaN position back to 0, and the fraction past the end is
        // dropped.
        if (!(readPos < ringEnd))
            readPos = 0.0f;
        if (p != lastReadGate)
        {
            lastReadGate = p;
            if (p > 0.0f)
                readPos = 0.0f;
        }

        const float r = readPos;
        // Fade rises over positions 0..64 and falls over the 64 before playFrames: r = 32 gives
        // 0.5, and r = playFrames - 16 gives 0.25.
        float fade = r <= 64.0f ? r * 0.015625f : 1.0f;
        if (r > fadeStart)
            fade = (playFrames - r) * 0.015625f;
        if (r > playFrames)
            fade = 0.0f;
        const auto i = static_cast<std::uint32_t>(r);
        const float f = r - static_cast<float>(i);
        // Only the next index wraps: with ring 48000 and r = 47999.5, i = 47999, j = 0 and f =
        // 0.5.
        const std::uint32_t j = static_cast<std::uint32_t>(r + 1.0f) % ring;
        auto play = [&](const float* buffer, float& state)
        {
            const float v = (buffer[i] + (buffer[j] - buffer[i]) * f) * fade;
            const float last = state;
            state = (v - hpFeedback * state) * hpGain;
            // After a playback the high-pass decays on silence; it stops at 0 instead of in subnormals.
            kwdrumverb::flushTiny(state, 1e-20f);
            return state - last;
        };
        const float playedLeft = play(ringLeft, hpLeft);
        const float playedRight = play(ringRight, hpRight);

        writePos += 1.0f;
        if (!(writePos < ringEnd))
            writePos = 0.0f;
        if (gateTarget != lastGate)
        {
            lastGate = gateTarget;
            if (gateTarget > 0.0f)
                writePos = 0.0f;
        }
        const auto w = static_cast<std::uint32_t>(writePos);
        ringLeft[w] = network.mid(o);
        ringRight[w] = network.sideWithMidGains(o);

        const float wet = network.wet(), dry = network.dry();
        left[n] = wet * playedLeft + dry * inLeft;
        right[n] = wet * playedRight + dry * inRight;
    }
}
