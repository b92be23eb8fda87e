/*
 * Stereo tempo-synced delay. setParameter turns the two time controls into frame counts from
 * samplesPerBeat and kDivisions. update runs once per control tick to glide and ramp those times
 * and the mix, and process writes each input plus feedback into its own line and reads it back
 * with the other side's smoothed time. prepare sizes both lines to the sample rate and clears
 * them. While the mix rests at zero, process only clears the lines as it passes and leaves the
 * input dry.
 */
#include "framework/dsp/library/delays/KwDoubleDelay.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr std::uint32_t kLineFramesAt44100 = 250000;

// One control tick of a 32 ms linear glide toward target (the glide restarts whenever the target moves).
void glideTick(float target, float& value, float& step, float& lastTarget, float& ticks, float glideTicks)
{
    if (target != lastTarget)
    {
        lastTarget = target;
        ticks = glideTicks;
        // When the target moves, the step is the remaining distance over glideTicks, so the value
        // arrives in that many ticks and is then set exactly onto the target. For example value
        // 100, target 132 and 32 ticks give step -1, so the value goes 101, 102 up to 132. With
        // glideTicks 0 the step is 0 and the first tick jumps straight to the target.
        step = glideTicks > 0.0f ? (value - target) / glideTicks : 0.0f;
    }
    if (value != lastTarget)
    {
        ticks -= 1.0f;
        value -= step;
        if (!(ticks > 0.0f))
        {
            value = lastTarget;
            step = 0.0f;
        }
    }
}

// Reads d frames behind the frame just written at w with the "(1 - f)" weight.
float readBack(const float* line, std::uint32_t length, std::uint32_t w, double d)
{
    const auto whole = static_cast<std::uint32_t>(d) % length;
    // i is one frame further back than the whole delay and j is the frame after it, so with frac 0
    // the result is line[j], exactly d frames back. For example w 5, d 10 and length 1000 give i
    // 994 and j 995. A fraction f gives the older frame i the weight f.
    const std::uint32_t i = (w + length - 1 - whole) % length;
    const std::uint32_t j = i + 1 >= length ? 0 : i + 1;
    const double frac = d - std::floor(d);
    return line[i] + static_cast<float>(1.0 - frac) * (line[j] - line[i]);
}
} // namespace

KwDoubleDelay::KwDoubleDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    leftLine.allocate(kLineFramesAt44100, true, true, stateBuffers);
    rightLine.allocate(kLineFramesAt44100, true, true, stateBuffers);
    // The fed-back samples are sound too: suspend silences them with the lines.
    registerStateField(stateBuffers, lastLeft);
    registerStateField(stateBuffers, lastRight);
    writePosition = 0;
    length = kLineFramesAt44100;
    prepare();
    declareParameters(kParameters, true);
    joinEffectList();
}

KwDoubleDelay::~KwDoubleDelay()
{
    unregisterStateBuffer(stateBuffers, &lastLeft);
    unregisterStateBuffer(stateBuffers, &lastRight);
    leftLine.release();
    rightLine.release();
    leaveEffectList();
}

void KwDoubleDelay::prepare()
{
    // The 44100 Hz frame count is scaled by the rate and truncated: at 48000 Hz, 250000 becomes
    // 272108 frames.
    length = static_cast<std::uint32_t>(kLineFramesAt44100 * static_cast<double>(systemInfo->sampleRate) / 44100.0);
    leftLine.resize(length);
    rightLine.resize(length);
    std::memset(leftLine.data, 0, sizeof(float) * leftLine.capacity);
    std::memset(rightLine.data, 0, sizeof(float) * rightLine.capacity);
    // The write position stays: past a shorter line it still lies inside the block and wraps at its next advance.
}

void KwDoubleDelay::tempoChanged()
{
    // Re-sending the stored time values recomputes both targets from the new samplesPerBeat, and
    // the right target keeps its width offset.
    setParameter(0, values[0]);
    setParameter(1, values[1]);
}

int KwDoubleDelay::divisionIndex(float v)
{
    // High values pick short divisions. v 1 gives index 0 and v 0 gives index 15, a quarter per
    // beat, which is four beats. The Time_Left default 0.7697 gives 15 x 0.2303 + 0.5 = 3.95,
    // which is index 3, a sixteenth of a beat.
    return kwTruncClamp(static_cast<double>(15.0f * (1.0f - kwUnit(v)) + 0.5f), 0, 15);
}

void KwDoubleDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::TimeLeft:
        leftTarget = systemInfo->samplesPerBeat / kDivisions[divisionIndex(value)];
        break;
    case Param::TimeRight:
        rightBase = systemInfo->samplesPerBeat / kDivisions[divisionIndex(value)];
        rightTarget = rightBase + widthOffset;
        break;
    case Param::Diff:
        diff = 0.25f * v;
        break;
    case Param::Feedback:
        feedback = 0.8f * v;
        break;
    case Param::Width:
        // Width adds 0 to 32 frames to the right time only; both the Width and TimeRight cases
        // rebuild rightTarget from the stored parts, so either may arrive first.
        widthOffset = 32.0f * v;
        rightTarget = rightBase + widthOffset;
        break;
    default:
        break;
    }
}

void KwDoubleDelay::setMix(float m)
{
    mixTarget = kwUnit(m);
}

void KwDoubleDelay::update()
{
    const float r = systemInfo->rampFactor;
    kwRampTick(mixTarget, mixCurrent, mixIncrement, r, 1e-10f);
    const float glideTicks = 32.0f * systemInfo->ticksPerMs;
    glideTick(leftTarget, leftGlide, leftGlideStep, leftLastTarget, leftTicks, glideTicks);
    // Each side first glides linearly toward its target, then the ramp follows the glide value,
    // and process adds the ramp increment per frame.
    kwRampTick(leftGlide, leftSmoothed, leftIncrement, r, 1e-10f);
    glideTick(rightTarget, rightGlide, rightGlideStep, rightLastTarget, rightTicks, glideTicks);
    kwRampTick(static_cast<double>(rightGlide), rightSmoothed, rightIncrement, static_cast<double>(r), 1e-10);
}

void KwDoubleDelay::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1 || length == 0)
        return;
    float* l = leftLine.data;
    float* rl = rightLine.data;
    if (mixCurrent == 0.0f && mixIncrement == 0.0f)
    {
        // The lines are cleared as the write position passes and the feedback samples are zeroed,
        // so a later fade-in starts from silence.
        for (int k = 0; k < frames; ++k)
        {
            l[writePosition] = 0.0f;
            rl[writePosition] = 0.0f;
            if (++writePosition >= length)
                writePosition = 0;
        }
        lastLeft = 0.0f;
        lastRight = 0.0f;
        return;
    }
    const float r = systemInfo->rampFactor;
    float gain = 1.0f, gainStep = 0.0f;
    // A mix leaving zero fades the wet signal in from gain 0 by rampFactor per frame, and a mix
    // heading to zero fades it out from 1.
    if (mixCurrent == 0.0f)
    {
        gain = 0.0f;
        gainStep = r;
    }
    else if (mixTarget == 0.0f)
        gainStep = -r;
    // The longest time (four beats at the slowest tempo plus the width) stays inside the line; this only guards
    // a context changed without prepare.
    const double longest = static_cast<double>(length) - 2.0;
    for (int k = 0; k < frames; ++k)
    {
        gain += gainStep;
        const float inL = left[k], inR = right[k];
        const float sL = (lastLeft * feedback + inL) * gain;
        const float sR = (lastRight * feedback + inR) * gain;
        rightSmoothed += rightIncrement;
        // The left line is read with the right side's time and the right line with the left's,
        // each held to 0..longest.
        const double dR = rightSmoothed > 0.0 ? (rightSmoothed < longest ? rightSmoothed : longest) : 0.0;
        l[writePosition] = sL + 1e-18f;
        lastLeft = readBack(l, length, writePosition, dR);
        leftSmoothed += leftIncrement;
        const double dL =
            leftSmoothed > 0.0f ? (static_cast<double>(leftSmoothed) < longest ? leftSmoothed : longest) : 0.0;
        rl[writePosition] = sR + 1e-18f;
        lastRight = readBack(rl, length, writePosition, dL);
        if (++writePosition >= length)
            writePosition = 0;
        mixCurrent += mixIncrement;
        const float m = mixCurrent * 0.9999f;
        // The fractional part of the scaled mix is the wet weight. The 0.9999 scale keeps a mix of
        // exactly 1 at 0.9999; without it the fraction would wrap to 0 and the output would be
        // fully dry.
        const float c = m - std::trunc(m);
        left[k] = inL + (lastLeft - inL) * c;
        right[k] = inR + (lastRight - inR) * c;
    }
}

void KwDoubleDelay::getParameterDisplay(int, float, char* text)
{
    writeFixedDisplay(text);
}
