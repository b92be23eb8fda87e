/*
 * Runs two independent lines, one per channel. Each line is fed by the input scaled by the mix
 * plus its own previous tap, saturated and scaled by feedback; the output is only the tap scaled
 * by level. setParameter and tempoChanged set a target length of samplesPerBeat / divisor. update
 * glides to that target and ramps four lanes once per tick, and process steps the lanes every
 * frame. prepare resizes the lines for the sample rate.
 */
#include "framework/dsp/library/delays/KwMoxDelay.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

namespace
{
constexpr float kLineFramesAt44100 = 1920000.0f;
}

KwMoxDelay::KwMoxDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    glide.current = 0.000321f;
    glide.target = 0.000123f;
    const auto length = static_cast<std::int32_t>(systemInfo->sampleRateRatio * kLineFramesAt44100);
    for (Line* l : {&leftLine, &rightLine})
    {
        l->allocate(length, stateBuffers);
        // The tap is fed back, so it is registered as state alongside the buffer.
        registerStateField(stateBuffers, l->tap);
    }
    prepare();
    declareParameters(kParameters, true);
    joinEffectList();
}

KwMoxDelay::~KwMoxDelay()
{
    for (Line* l : {&leftLine, &rightLine})
    {
        unregisterStateBuffer(stateBuffers, &l->tap);
        l->buffer.release();
    }
    leaveEffectList();
}

void KwMoxDelay::prepare()
{
    const auto length = static_cast<std::int32_t>(systemInfo->sampleRateRatio * kLineFramesAt44100);
    for (Line* l : {&leftLine, &rightLine})
    {
        l->resize(length);
    }
    tempoChanged();
}

void KwMoxDelay::tempoChanged()
{
    delayTarget = systemInfo->samplesPerBeat / divisor;
}

void KwMoxDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Time:
        time = v;
        timeScaled = v * 15.0f;
        // For example, v = 0.3599 gives 5.3985, index 5 and divisor 8, a delay of samplesPerBeat /
        // 8 frames; an index outside 0..15 leaves the divisor as it was.
        timeIndex = kwTruncClamp(static_cast<double>(timeScaled), -1, 16);
        if (timeIndex >= 0 && timeIndex <= 15)
            divisor = kDivisors[timeIndex];
        delayTarget = systemInfo->samplesPerBeat / divisor;
        break;
    case Param::Feedback:
        feedbackTarget = v;
        break;
    case Param::Level:
        levelTarget = v;
        break;
    default:
        break;
    }
}

void KwMoxDelay::setMix(float m)
{
    mixTarget = kwUnit(m);
}

void KwMoxDelay::update()
{
    const float r = systemInfo->rampFactor;
    if (delayTarget != glide.target)
        glide.retarget(delayTarget, 32.0f * systemInfo->ticksPerMs);
    glide.tick();
    kwRampTick(glide.current, current[0], increment[0], r, 1e-7f);
    kwRampTick(feedbackTarget, current[1], increment[1], r, 1e-7f);
    kwRampTick(levelTarget, current[2], increment[2], r, 1e-7f);
    kwRampTick(mixTarget, current[3], increment[3], r, 1e-7f);
}

void KwMoxDelay::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    // The input is taken before this check, and a line under 2 frames leaves the buffers
    // untouched.
    if (frames < 1 || leftLine.length < 2)
        return;
    for (int k = 0; k < frames; ++k)
    {
        const float inL = left[k], inR = right[k];
        for (int lane = 0; lane < 4; ++lane)
            current[lane] += increment[lane];
        // The lines (43.5 s) outlast the longest delay (four beats at the slowest tempo); the hold only guards a
        // context changed without prepare.
        float d = current[0];
        const auto longest = static_cast<float>(leftLine.length - 2);
        d = d > 0.0f ? (d < longest ? d : longest) : 0.0f;
        auto runLine = [&](Line& l, float in)
        {
            const float y = l.tap;
            // Stores last frame's tap, folded and scaled by feedback, plus the input scaled by the
            // mix, and then reads the new tap d frames behind the write position.
            l.buffer.data[l.position] = kwFoldToLine(y) * current[1] + in * current[3];
            l.tap = kwReadBehind(l.buffer.data, l.length, l.position, d);
            l.advance();
        };
        runLine(leftLine, inL);
        runLine(rightLine, inR);
        // No dry signal is added here.
        left[k] = leftLine.tap * current[2];
        right[k] = rightLine.tap * current[2];
    }
}

void KwMoxDelay::getParameterDisplay(int, float, char* text)
{
    writeFixedDisplay(text);
}
