/*
 * Freezes a stretch of input into a cloud of 16 grains. Each frame a mono detector with a 200 ms
 * hold sets gateOn. A rising gate restarts the capture at index 0 and every grain at position 0.
 * gateOn also drives an attack/release envelope whose crossing of one half fades the wet level in
 * or out. Grains loop over their own lengths at their own speeds, reading the capture with linear
 * interpolation under a half-sine window at 0.33 each. setParameter rebuilds speeds and lengths
 * through speedChain and lengthChain from random sets drawn with the library seed, and update
 * ramps the mix that process applies.
 */
#include "framework/dsp/library/drumverbs/KwGrainFreeze.h"

#include "framework/dsp/library/drumverbs/KwDrumverbDynamics.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwSeedRandom.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kTriggerThreshold = 0.25118866f; // -12 dB
constexpr float kGrainSpacing = 64.0f;           // grain i starts 64 i frames longer
} // namespace

KwGrainFreeze::KwGrainFreeze(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    drawSet(speedJitter);
    drawSet(lengthJitter);
    KwGrainFreeze::prepare();
    // The stored mirrors start at the defaults; applying them from 0 draws both sets again for "jttr".
    declareParameters(kParameters, true);
}

void KwGrainFreeze::drawSet(float* set)
{
    for (int i = 0; i < kGrains; ++i)
        set[i] = kwDrawSigned(systemInfo->librarySeed);
}

void KwGrainFreeze::prepare()
{
    const float sr = systemInfo->sampleRate;
    threshold = kTriggerThreshold;
    attack = kwdrumverb::halfTimeCoef(0.0011219266f * sr);
    fade = kwdrumverb::halfTimeCoef(0.002818184f * sr);
}

void KwGrainFreeze::speedChain()
{
    for (int i = 0; i < kGrains; ++i)
    {
        // Offset = drawn value x jttr^2; speed = (0.001 + 2 spd) + offset, never negative, so spd
        // 1 with no jitter moves 2.001 frames per frame.
        speedOffset[i] = speedJitter[i] * jitterSquared;
        const float raw = speedOffset[i] + baseSpeed;
        speed[i] = raw < 0.0f ? 0.0f : raw;
    }
}

void KwGrainFreeze::lengthChain()
{
    for (int i = 0; i < kGrains; ++i)
    {
        // Length = |drawn| x 3 jttr^2 x lengthBase / 4 + lengthBase + 64 i, held to 1..5119; with
        // siz 0.42 and no jitter, grain 0 spans 2150 frames and grain 15 spans 3110.
        const float raw = std::fabs(lengthJitter[i]) * lengthJitterScale + lengthBase + kGrainSpacing * i;
        const float capped = raw < kCaptureLimit ? raw : kCaptureLimit;
        length[i] = capped > 1.0f ? capped : 1.0f;
    }
}

void KwGrainFreeze::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // Held to 0..1: a speed or length outside it would move the grains off the capture.
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Speed:
        speedValue = v;
        baseSpeed = (0.001f + v) + v;
        speedChain();
        break;
    case Param::Jitter:
        jitterValue = v;
        // A set is redrawn only when jttr changes to a new nonzero value; at 0 the old sets stay,
        // but jitterSquared zeroes their effect.
        if (v != lastSpeedJitter)
        {
            lastSpeedJitter = v;
            if (v > 0.0f)
                drawSet(speedJitter);
        }
        jitterSquared = v * v;
        speedChain();
        lengthJitterGain = (jitterSquared + jitterSquared) + jitterSquared;
        if (v != lastLengthJitter)
        {
            lastLengthJitter = v;
            if (v > 0.0f)
                drawSet(lengthJitter);
        }
        lengthJitterScale = lengthJitterGain * (0.25f * lengthBase);
        lengthChain();
        break;
    case Param::Size:
        sizeValue = v;
        lengthBase = v * kCaptureLimit;
        lengthJitterScale = lengthJitterGain * (0.25f * lengthBase);
        lengthChain();
        break;
    case Param::Decay:
    default:
        decayValue = v;
        // (60 v + 20) - 60 dB as seconds: 10 ms at 0, 10 s at 1.
        release = kwdrumverb::releaseCoef(60.0f * v + 20.0f, systemInfo->sampleRate);
        break;
    }
}

void KwGrainFreeze::update()
{
    kwRampTick(mixTarget, mixNow, mixStep, systemInfo->rampFactor, 1e-7f);
}

void KwGrainFreeze::setMix(float m)
{
    mixTarget = kwUnit(m);
}

void KwGrainFreeze::getParameterDisplay(int, float, char* text)
{
    if (text != nullptr)
        std::strcpy(text, "todo");
}

void KwGrainFreeze::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float inLeft = left[n], inRight = right[n];
        const float mono = (inLeft + inRight) * 0.5f;
        mixNow += mixStep;

        // A detector change is registered only outside a running hold; a rise starts a 200 ms freeze.
        const float detector = mono > threshold ? 1.0f : 0.0f;
        // While a hold runs, detector changes are ignored and lastDetector stays put, so input
        // still loud when the hold ends does not retrigger: it must fall below and rise again.
        if (detector != lastDetector && !(hold > 0.0f))
        {
            lastDetector = detector;
            if (detector == 1.0f)
            {
                gateOn = 1.0f;
                hold = 1.0f;
                const float product = 200.0f * systemInfo->samplesPerMs;
                // hold drops from 1 by holdStep each frame, reaching 0 after 200 ms of frames,
                // 9600 at 48 frames per ms.
                holdStep = static_cast<float>(1.0 / (static_cast<double>(product) + 1e-8));
            }
            else
            {
                // A fall outside a hold closes the gate at once; hold only moves further below 0.
                hold -= holdStep;
                gateOn = 0.0f;
            }
        }
        else if (hold > 0.0f)
        {
            hold -= holdStep;
            if (hold < 0.0f)
                gateOn = 0.0f;
        }

        kwdrumverb::follow(envelope, gateOn, attack, release);
        wet += ((envelope > 0.5f ? 1.0f : 0.0f) - wet) * fade;
        // A faded cloud is 0 (-200 dB), not a subnormal product.
        kwdrumverb::flushTiny(wet, 1e-10f);

        float wetLeft = 0.0f, wetRight = 0.0f;
        for (int i = 0; i < kGrains; ++i)
        {
            float p = position[i] + speed[i];
            // A position reaching the grain's length wraps to 0; a rising gate also restarts it,
            // while a falling one only records the change.
            if (!(p < length[i]))
                p = 0.0f;
            if (gateOn != grainGate[i])
            {
                grainGate[i] = gateOn;
                if (gateOn > 0.0f)
                    p = 0.0f;
            }
            position[i] = p;
            const float len = length[i];
            const auto k = static_cast<std::int32_t>(p);
            const float f = p - static_cast<float>(k);
            // The next index wraps to 0 at the grain's end, and the window sin(pi p / len) is 0 at
            // p = 0 and near 0 as p nears len, so a wrap is quiet; len 2150 at p 1075 gives a
            // window of 1.
            const std::int32_t k1 = static_cast<std::int32_t>(p + 1.0f) % static_cast<std::int32_t>(len);
            const float window = std::sin(3.14159265f * p / len);
            wetLeft += window * (bufferLeft[k] + (bufferLeft[k1] - bufferLeft[k]) * f) * 0.33f;
            wetRight += window * (bufferRight[k] + (bufferRight[k1] - bufferRight[k]) * f) * 0.33f;
        }

        if (gateOn != lastGate)
        {
            lastGate = gateOn;
            // A rise restarts writing at 0; otherwise writePos climbs each frame and writes stop
            // at 5119, so the capture stays frozen until the next rise.
            writePos = gateOn > 0.0f ? 0.0f : writePos + 1.0f;
        }
        else
        {
            writePos += 1.0f;
        }
        if (writePos < kCaptureLimit)
        {
            const auto w = static_cast<std::int32_t>(writePos);
            bufferLeft[w] = inLeft;
            bufferRight[w] = inRight;
        }

        // Linear crossfade: mix 0 passes the input, mix 1 gives only the faded cloud.
        left[n] = inLeft + mixNow * (wet * wetLeft - inLeft);
        right[n] = inRight + mixNow * (wet * wetRight - inRight);
    }
}
