/*
 * Runs a stereo flanger on two 256-frame feedback combs with an integer read distance per channel.
 * A parabolic sine LFO sets those distances every 16 frames, and the countdown carries across
 * blocks. setParameter turns the unit values into LFO increments, feedback, depth, a minimum
 * offset and a phase offset for the right channel. The Rate conversion reads syncFlag when it
 * runs, so setOption must come before Rate is applied for the sync mode to take effect. run has
 * one body; process adds the dry signal and processAlternate leaves it out.
 */
#include "framework/dsp/library/modulation/KwFlanger.h"

#include "framework/dsp/library/modulation/KwSyncDivisions.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
} // namespace

KwFlanger::KwFlanger(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    syncFlag = 0;
    writePosition = 0;
    offset = 8;
    // The LFO steps once per 16 frames, so one cycle per second needs 2π / (sampleRate / 16)
    // radians per step. At 48000 Hz this factor is 0.0021, and Rate 0.2 (3.2 Hz) gives 0.0067 rad
    // per step.
    freeRateFactor = kTwoPi / (systemInfo->sampleRate * 0.0625f);
    // The start values are applied with syncFlag 0, so Rate is converted as a free rate.
    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, kStartValues[i]);
    clear();
    registerStateField(stateBuffers, lineLeft);
    registerStateField(stateBuffers, lineRight);
}

KwFlanger::~KwFlanger()
{
    unregisterStateBuffer(stateBuffers, lineLeft);
    unregisterStateBuffer(stateBuffers, lineRight);
}

void KwFlanger::prepare()
{
    freeRateFactor = kTwoPi / (systemInfo->sampleRate * 0.0625f);
}

void KwFlanger::setOption(int which, int value)
{
    if (which == 0)
        syncFlag = value;
}

void KwFlanger::clear()
{
    std::memset(lineLeft, 0, sizeof(lineLeft));
    std::memset(lineRight, 0, sizeof(lineRight));
    phaseLeft = phaseRight = 0.0f;
    farLeft = farRight = 0.0f;
    delayLeft = delayRight = 0;
    // A full countdown means the first LFO step comes 16 frames after a clear.
    countdown = kLfoStepFrames;
}

int KwFlanger::activate()
{
    phaseLeft = phaseRight = 0.0f;
    // The offset is the shortest distance the LFO can produce, so activation starts the sweep at
    // its near end.
    delayLeft = delayRight = offset;
    farLeft = farRight = 0.0f;
    countdown = kLfoStepFrames;
    return 1;
}

void KwFlanger::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        if (syncFlag != 1)
            incrementLeft = v * freeRateFactor * 16.0f;
        else
        {
            const int frames = KwSyncDivisions::periodFrames(KwSyncDivisions::row(v), systemInfo->samplesPerBeat);
            // The same step logic as free rate: a period of 24000 frames gives 2π / 1500 = 0.0042
            // rad per 16-frame step, and a non-positive period stops the LFO.
            incrementLeft = frames > 0 ? kTwoPi / (static_cast<float>(frames) * 0.0625f) : 0.0f;
        }
        // Both channels always share one increment; only their phases differ.
        incrementRight = incrementLeft;
        break;
    case Param::Feedback:
        // A unit value caps feedback at 0.99, keeping the comb's loop gain below 1.
        feedback = 0.99f * v;
        break;
    case Param::Depth:
        depth = v;
        break;
    case Param::Offset:
        // Truncation maps 0..1 to 8..255 frames: Offset 0.7 gives 247 * 0.7 + 8 = 180.9, stored as
        // 180.
        offset = static_cast<std::int32_t>(247.0f * v + 8.0f);
        break;
    case Param::Width:
        // The right phase is set from the left phase at the moment of the call, leading it by v *
        // π (π/2 at 0.5), then wrapped once into -π..π.
        phaseRight = phaseLeft + v * kPi;
        if (phaseRight > kPi)
            phaseRight -= kTwoPi;
        break;
    default:
        break;
    }
}

void KwFlanger::stepLfo()
{
    const auto delayFor = [this](float p)
    {
        // Parabolic sine with one refinement step: s ~ sin p for p in -pi..pi, refined to within 0.1%.
        const float s = (std::fabs(p) * -0.4052847f + 1.2732395f) * p;
        // The refined sine runs from -1 to 1, which maps the delay from offset up to offset + (256
        // - offset) * depth. With offset 180 and depth 0.7, r = 26.6 and the delay runs from 180
        // to 233 frames.
        const float r = static_cast<float>(kLineLength - offset) * 0.5f * depth;
        return static_cast<std::int32_t>(((std::fabs(s) * s - s) * 0.225f + 1.0f + s) * r) + offset;
    };
    delayLeft = delayFor(phaseLeft);
    phaseLeft += incrementLeft;
    if (phaseLeft > kPi)
        phaseLeft -= kTwoPi;
    delayRight = delayFor(phaseRight);
    phaseRight += incrementRight;
    if (phaseRight > kPi)
        phaseRight -= kTwoPi;
}

template <bool withDry> void KwFlanger::run(float* left, float* right, int frames)
{
    const float wet = 0.5f * wetGain;
    const float dry = dryGain;
    for (int i = 0; i < frames; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        // Masking with 255 wraps negative indices as well, since the line length is a power of
        // two. The tiny constant keeps the decaying feedback tail from settling into subnormal
        // floats.
        lineLeft[writePosition] = l + 1e-10f + lineLeft[(writePosition - delayLeft) & kMask] * feedback;
        lineRight[writePosition] = r + 1e-10f + lineRight[(writePosition - delayRight) & kMask] * feedback;
        writePosition = (writePosition + 1) & kMask;
        // After the write position advances, its slot holds the oldest sample, 256 frames back,
        // which the next frame overwrites.
        const float endLeft = lineLeft[writePosition];
        const float endRight = lineRight[writePosition];
        // The wet gain is halved because it scales the sum of two adjacent far-end samples, their
        // average.
        left[i] = (endLeft + farLeft) * wet + (withDry ? l * dry : 0.0f);
        right[i] = (endRight + farRight) * wet + (withDry ? r * dry : 0.0f);
        farLeft = endLeft;
        farRight = endRight;
        // Counting down to 1 rather than 0 makes stepLfo run on every 16th frame.
        if (countdown == 1)
        {
            countdown = kLfoStepFrames;
            stepLfo();
        }
        else
            --countdown;
    }
}

void KwFlanger::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    run<true>(left, right, frames);
}

void KwFlanger::processAlternate(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    run<false>(left, right, frames);
}

// A synced rate shows its division.
void KwFlanger::getParameterDisplay(int index, float value, char* text)
{
    if (index == static_cast<int>(Param::Rate) && syncFlag != 0)
    {
        formatSyncListEntry(value, text);
        return;
    }
    KwEffect::getParameterDisplay(index, value, text);
}

void KwFlanger::showNumber(float value, char* text)
{
    // Shows the unit value times 100 with two decimals: 0.2 shows as 20.00.
    std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(value * 100.0f));
}
