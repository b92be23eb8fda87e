#include "framework/dsp/KwLevelDelay.h"

#include <cstdio>
#include <new>

#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

const float KwLevelDelay::notesPerBeatTable[16] = {42.666668f, 32.0f, 21.333334f, 16.0f, 10.666667f, 8.0f,
                                                   5.333333f,  4.0f,  2.666667f,  2.0f,  1.333333f,  1.0f,
                                                   0.666667f,  0.5f,  0.333333f,  0.25f};

namespace
{
const char* const kNames[5] = {"Time_Le", "diff", "Feedbac", "width", "dry"};
const float kDefaults[5] = {0.0f, 0.2699f, 0.1499f, 0.7198f, 0.0f};
} // namespace

void KwLevelDelay::DelayTime::tick(float ticksPerMs, float rampFactor)
{
    if (target != glideTarget)
    {
        glideTarget = target;
        glideTicksLeft = 32.0f * ticksPerMs;
        glideStep = (glideValue - target) / glideTicksLeft;
    }
    if (glideValue != glideTarget)
    {
        glideTicksLeft -= 1.0f;
        glideValue -= glideStep;
        if (glideTicksLeft <= 0.0f)
        {
            glideValue = target;
            glideStep = 0.0f;
        }
    }
    Lane::rampTowards(glideValue, smoothed, frameStep, rampFactor, -1e-7f, 1e-7f);
}

KwLevelDelay::KwLevelDelay(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, 5, info, timeTables)
{
    setEffectName("Vorndelay");
    for (int i = 0; i < 16; ++i)
        notesPerBeat[i] = notesPerBeatTable[i];
    lineLength = Lane::truncClamp(6.0f * systemInfo->samplesPerBeat, 1, 1 << 28);
    leftLine.allocate(static_cast<uint64_t>(lineLength), true, true, stateBuffers);
    rightLine.allocate(static_cast<uint64_t>(lineLength), true, true, stateBuffers);
    joinEffectList();
    tempoChanged();
    leftDelay.jump();
    rightDelay.jump();
    for (int i = 0; i < 5; ++i)
    {
        setParameterName(i, kNames[i]);
        setDefaultValue(i, kDefaults[i]);
        setParameter(i, kDefaults[i]);
    }
}

KwLevelDelay::~KwLevelDelay()
{
    leaveEffectList();
    leftLine.release();
    rightLine.release();
}

void KwLevelDelay::tempoChanged()
{
    lineLength = Lane::truncClamp(systemInfo->samplesPerBeat * 4.0f, 0, 1 << 28) + 65;
    // Runs on the audio thread inside a tick: a failed allocation leaves the lines empty, and process then
    // passes the audio through instead of touching them.
    try
    {
        leftLine.resize(static_cast<uint64_t>(lineLength));
        rightLine.resize(static_cast<uint64_t>(lineLength));
    }
    catch (const std::bad_alloc&)
    {
        leftLine.release();
        rightLine.release();
    }
    // A shorter line (a tempo rise keeps the block) must not leave the write index behind its end.
    if (writeIndex >= lineLength)
        writeIndex = 0;
    setParameter(0, timeValue);
    setParameter(3, widthValue);
}

void KwLevelDelay::prepare()
{
    // A lower rate gives back what the slowest tempo no longer needs (the kept part is all a line reads); a higher
    // one grows the lines as a tempo change does.
    const uint64_t slowest = Lane::slowestFrames(*this, 4.0) + 65;
    if (leftLine.capacity > slowest)
        leftLine.resizeExact(slowest, true);
    if (rightLine.capacity > slowest)
        rightLine.resizeExact(slowest, true);
    tempoChanged();
    leftDelay.jump();
    rightDelay.jump();
}

void KwLevelDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (index)
    {
    case 0:
    {
        timeValue = value;
        int n = Lane::truncClamp(0.5f + (1.0f - value) * 15.0f, 0, 15);
        selectedNotesPerBeat = notesPerBeat[n];
        leftDelay.target = systemInfo->samplesPerBeat / selectedNotesPerBeat;
        timeFactor = 1.0f - 0.9f * value;
        rightOffset = widthValue * 64.0f * timeFactor;
        rightDelay.target = leftDelay.target + rightOffset;
        break;
    }
    case 1:
        diffValue = value;
        crossFeed = value * 0.19f;
        break;
    case 2:
        feedbackValue = value;
        feedback = value * 0.79f;
        break;
    case 3:
        widthValue = value;
        rightOffset = value * 64.0f * timeFactor;
        rightDelay.target = leftDelay.target + rightOffset;
        break;
    case 4:
        dryTarget = value;
        break;
    }
}

void KwLevelDelay::update()
{
    const float ramp = systemInfo->rampFactor;
    leftDelay.tick(systemInfo->ticksPerMs, ramp);
    rightDelay.tick(systemInfo->ticksPerMs, ramp);
    Lane::rampTowards(wetTarget, wetCurrent, wetStep, ramp, -1e-7f, 1e-7f);
    Lane::rampTowards(dryTarget, dryCurrent, dryStep, ramp, -1e-7f, 1e-7f);
}

void KwLevelDelay::getParameterDisplay(int, float, char* text)
{
    std::snprintf(text, kDisplayTextSize, "todo");
}

bool KwLevelDelay::linesUsable() const
{
    return leftLine.data != nullptr && rightLine.data != nullptr && lineLength >= 2 &&
           leftLine.capacity >= static_cast<uint64_t>(lineLength) &&
           rightLine.capacity >= static_cast<uint64_t>(lineLength);
}

// Reads the line `delay` frames behind the write index. The glide can still hold a delay from before a tempo
// rise shortened the line, so the distance is held inside the line and the position wraps only once.
namespace
{
// The tap read shared by read() and the block loop, on the line's length and write index.
inline float readLine(const float* line, float delay, int32_t lineLength, int32_t writeIndex)
{
    const float length = static_cast<float>(lineLength);
    const float maxDelay = length - 1.0f;
    if (!(delay <= maxDelay))
        delay = maxDelay;
    if (!(delay >= 0.0f))
        delay = 0.0f;
    float p = static_cast<float>(writeIndex) - delay;
    if (p <= -1.0f)
        p += length;
    int32_t i = static_cast<int32_t>(p);
    if (i >= lineLength)
        i -= lineLength;
    int32_t next = i + 1 >= lineLength ? i + 1 - lineLength : i + 1;
    return line[i] + (p - static_cast<float>(i)) * (line[next] - line[i]);
}
} // namespace

float KwLevelDelay::read(const float* line, float delay) const
{
    return readLine(line, delay, lineLength, writeIndex);
}

void KwLevelDelay::process(float* left, float* right, int frames)
{
    if (!linesUsable())
        return;
    float* lineL = leftLine.data;
    float* lineR = rightLine.data;
    if (wetCurrent <= 0.0f && wetStep <= 0.0f && dryCurrent == 1.0f && dryStep == 0.0f)
    {
        // Bypass: keep the lines flowing with silence so that no old echo returns at the next fade-in; the last
        // taps would otherwise feed one old sample back into the emptied lines.
        leftTap = 0.0f;
        rightTap = 0.0f;
        for (int n = 0; n < frames; ++n)
        {
            lineL[writeIndex] = 0.0f;
            lineR[writeIndex] = 0.0f;
            if (++writeIndex >= lineLength)
                writeIndex = 0;
        }
        return;
    }
    const float eps = 1e-18f;
    // Locals over the block: the host buffers could alias the members as far as the compiler knows.
    float leftSmoothed = leftDelay.smoothed;
    const float leftStep = leftDelay.frameStep;
    float rightSmoothed = rightDelay.smoothed;
    const float rightStep = rightDelay.frameStep;
    float wet = wetCurrent;
    const float wetS = wetStep;
    float dry = dryCurrent;
    const float dryS = dryStep;
    const float fb = feedback;
    const float cross = crossFeed;
    const int32_t length = lineLength;
    int32_t wi = writeIndex;
    float lTap = leftTap;
    float rTap = rightTap;
    float lIn = leftInput;
    float rIn = rightInput;
    float lSat = leftSaturated;
    float rSat = rightSaturated;
    for (int n = 0; n < frames; ++n)
    {
        leftSmoothed += leftStep;
        rightSmoothed += rightStep;
        wet += wetS;
        dry += dryS;
        float inL = left[n];
        float inR = right[n];

        float x = inR + fb * rTap + cross * lTap;
        rIn = x;
        x = x * (1.0f - (x < 0.0f ? -x : x) * 0.25f);
        rSat = x;
        lineR[wi] = x + eps;
        rTap = readLine(lineR, rightSmoothed, length, wi);

        float y = inL + fb * lTap + cross * rTap;
        lIn = y;
        y = y * (1.0f - (y < 0.0f ? -y : y) * 0.25f);
        lSat = y;
        lineL[wi] = y + eps;
        lTap = readLine(lineL, leftSmoothed, length, wi);

        if (++wi >= length)
            wi = 0;
        left[n] = lTap * wet + dry * inL;
        right[n] = rTap * wet + dry * inR;
    }
    leftDelay.smoothed = leftSmoothed;
    rightDelay.smoothed = rightSmoothed;
    wetCurrent = wet;
    dryCurrent = dry;
    writeIndex = wi;
    leftTap = lTap;
    rightTap = rTap;
    leftInput = lIn;
    rightInput = rIn;
    leftSaturated = lSat;
    rightSaturated = rSat;
}
