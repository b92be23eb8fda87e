#include "plugin/KwTransport.h"
#include "framework/core/KwShared.h"

#include <atomic>
#include <cmath>

void KwTransport::setSwing(float v)
{
    swingValue.store(v);
    const float amount = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    swingAmount = std::pow(amount, 0.9f);
    swingSamples = samplesPerStep * swingAmount;
    swingDelayTicks.store(swingSamples / swingTickSpan);
}

void KwTransport::setStepLength(float value)
{
    stepLengthValue().store(value);
    stepAreaX().store(value);
    const int32_t n = truncClamp(6.0f * value, 0, 5);
    stepLengthIndex.store(static_cast<float>(n));
    stepsPerBeat = stepsPerBeatTable[5 - n];
}

void KwTransport::deriveStepTiming(float samplesPerBeat, float sampleRate, float noteGate)
{
    samplesPerStep = samplesPerBeat / stepsPerBeat;
    stepsPerSecond = sampleRate / samplesPerStep;
    swingSamples = samplesPerStep * swingAmount;
    swingDelayTicks.store(swingSamples / swingTickSpan);
    stepsPerTick = secondsPerTick * stepsPerSecond;
    freeRunStepsPerTick = stepsPerTick * noteGate;
}

void KwTransport::advanceSongPosition(int32_t frames)
{
    const double rate = songPositionRate;
    auto positionAt = [this, rate](int32_t frame)
    { return runStartPosition + static_cast<double>(frame - runStartFrame) * rate; };
    if (cycleWrap)
    {
        for (int32_t j = 0; j < frames; ++j)
        {
            ++blockFrame;
            // The remainder past the cycle end is dropped: the frame that reaches it starts again at the cycle
            // start.
            if (static_cast<float>(positionAt(blockFrame)) >= cycleWrapAt)
            {
                runStartPosition = cycleStart;
                runStartFrame = blockFrame;
            }
        }
    }
    else
        blockFrame += frames;
    // A host's save reads the position beside this thread.
    songPosition.store(positionAt(blockFrame));
    songPositionF = static_cast<float>(songPosition.load());
}
