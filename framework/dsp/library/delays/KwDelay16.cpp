/*
 * Runs a tempo-locked stereo delay whose left and right times are multiples of a sixteenth note.
 * setParameter stores each time as a frame target, update ramps the mix and both times toward
 * their targets once per tick, and process advances those ramps each frame, writes input plus
 * fed-back output through kwFoldToLine and reads at the ramped delay behind the write head.
 * tempoChanged recomputes the line length within the reserved room and re-derives both targets.
 */
#include "framework/dsp/library/delays/KwDelay16.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

namespace
{
std::uint32_t lineFrames(float samplesPerBeat)
{
    // Four beats plus four frames, at least 2; 22050 samples per beat gives 88204.
    return static_cast<std::uint32_t>(kwTruncClamp(4.0 * static_cast<double>(samplesPerBeat) + 4.0, 2, INT32_MAX));
}
} // namespace

KwDelay16::KwDelay16(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    length = lineFrames(systemInfo->samplesPerBeat);
    leftLine.reserve(systemInfo, stateBuffers);
    rightLine.reserve(systemInfo, stateBuffers);
    // The fed-back samples are sound too: suspend silences them with the lines.
    registerStateField(stateBuffers, lastLeft);
    registerStateField(stateBuffers, lastRight);
    tempoChanged();
    declareParameters(kParameters, true);
    joinEffectList();
}

KwDelay16::~KwDelay16()
{
    unregisterStateBuffer(stateBuffers, &lastLeft);
    unregisterStateBuffer(stateBuffers, &lastRight);
    leftLine.buffer.release();
    rightLine.buffer.release();
    leaveEffectList();
}

void KwDelay16::prepare()
{
    leftLine.reserve(systemInfo, stateBuffers);
    rightLine.reserve(systemInfo, stateBuffers);
    tempoChanged();
}

void KwDelay16::tempoChanged()
{
    length = lineFrames(systemInfo->samplesPerBeat);
    leftLine.follow(systemInfo->samplesPerBeat);
    rightLine.follow(systemInfo->samplesPerBeat);
    if (length > leftLine.buffer.size)
        length = static_cast<std::uint32_t>(leftLine.buffer.size);
    // Re-derives both time targets from their knob values for the new beat length.
    setParameter(0, values[0]);
    setParameter(1, values[1]);
    const float fl = static_cast<float>(length);
    // A ramp left beyond the shorter line snaps straight to its target.
    if (current[1] >= fl)
        current[1] = static_cast<float>(delayLeftTarget);
    if (current[2] >= fl)
        current[2] = static_cast<float>(delayRightTarget);
    if (writePosition >= length)
        writePosition = 0;
}

void KwDelay16::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    const Param param = static_cast<Param>(index);
    if (param == Param::DelayLeft || param == Param::DelayRight)
    {
        // Rounds v to 16 steps of a sixteenth note: v = 0.5 gives 9 steps, 2.25 beats, 49612.5
        // frames at 22050 samples per beat.
        const std::int32_t steps = kwTruncClamp(static_cast<double>(v * 15.0f + 0.5f), 0, 15) + 1;
        const double target = static_cast<float>(static_cast<float>(steps) * 0.25f * systemInfo->samplesPerBeat);
        (param == Param::DelayLeft ? delayLeftTarget : delayRightTarget) = target;
    }
    else if (param == Param::Feedback)
        feedback = 0.99f * v;
}

void KwDelay16::setMix(float m)
{
    mixTarget = kwUnit(m);
}

void KwDelay16::update()
{
    const float r = systemInfo->rampFactor;
    // Each tick sets the per-frame increments of the mix and both delay lanes toward their
    // targets; process adds them every frame.
    kwRampTick(mixTarget, current[0], increment[0], r, 1e-7f);
    kwRampTick(static_cast<float>(delayLeftTarget), current[1], increment[1], r, 1e-7f);
    kwRampTick(static_cast<float>(delayRightTarget), current[2], increment[2], r, 1e-7f);
}

void KwDelay16::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1 || length < 2)
        return;
    float* l = leftLine.buffer.data;
    float* rl = rightLine.buffer.data;
    const float fl = static_cast<float>(length);
    auto readLine = [&](const float* line, float delay)
    {
        // The delay never exceeds the line (both follow the tempo); held here against a context changed
        // without tempoChanged.
        if (!(delay >= 0.0f))
            delay = 0.0f;
        else if (delay >= fl)
            delay = fl - 1.0f;
        // The read position lies delay frames behind the write head, wrapped into the line.
        float p = static_cast<float>(writePosition) - delay;
        if (p < 0.0f)
            p += fl;
        auto i = static_cast<std::uint32_t>(p);
        if (i >= length)
            i = length - 1;
        const float f = p - static_cast<float>(i);
        const std::uint32_t j = i + 1 >= length ? 0 : i + 1;
        return line[i] + (1.0f - f) * (line[j] - line[i]);
    };
    for (int k = 0; k < frames; ++k)
    {
        const float inL = left[k], inR = right[k];
        // Lane 3 is scratch: seeded with the fed-back left echo and given the left input as its
        // increment, so the four-lane add both advances the ramps and forms the left feedback sum.
        current[3] = lastLeft * feedback;
        increment[3] = inL;
        for (int lane = 0; lane < 4; ++lane)
            current[lane] += increment[lane];
        const float xL = current[3];
        const float m = current[0];
        const float d = 1.0f - m;
        // The feedback sum passes through kwFoldToLine before storage; the wet output read next
        // feeds back on the following frame.
        l[writePosition] = kwFoldToLine(xL) + 1e-18f;
        const float yL = readLine(l, current[1]);
        lastLeft = yL;
        // Dry falls as the wet share m rises: out = in * (1 - m) + m * wet.
        left[k] = inL * d + m * yL;
        const float xR = inR + feedback * lastRight;
        rl[writePosition] = kwFoldToLine(xR) + 1e-18f;
        const float yR = readLine(rl, current[2]);
        lastRight = yR;
        right[k] = inR * d + m * yR;
        if (++writePosition >= length)
            writePosition = 0;
    }
}

void KwDelay16::getParameterDisplay(int, float, char* text)
{
    writeFixedDisplay(text);
}
