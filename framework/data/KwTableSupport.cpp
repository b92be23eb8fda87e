/*
 * Reads the audio context's ramp cycle, random range, samples per beat and tick length, and falls
 * back to fixed defaults when the context pointer is null. It passes init-interface and
 * state-buffer registration on to the context's lists, and does nothing when there is no context.
 * Random numbers come from KwRandom's process-wide generator.
 */
#include "framework/data/KwTableSupport.h"

#include "framework/data/KwRandom.h"
#include "framework/dsp/KwStateBufferList.h"
#include "framework/dsp/KwSystemInfo.h"

float kwRampCycle(const KwSystemInfo* system)
{
    return system ? system->rampCycle : -100.0f;
}

void kwRandomRange(const KwSystemInfo* system, float& lo, float& hi)
{
    lo = system ? system->randomLow : 0.0f;
    hi = system ? system->randomHigh : 1.0f;
}

// Steps are beats times samples per beat over the tick length. With a null context, 2 beats give 2
// * 22050 / 64 = 689.06 steps, and kwStepsToBeats(null, 689) gives about 1.9998 beats back.
float kwBeatsToSteps(const KwSystemInfo* system, float beats)
{
    const float samplesPerBeat = system ? system->samplesPerBeat : 22050.0f;
    const float tickLength = system ? system->tickLength : 64.0f;
    return beats * samplesPerBeat / tickLength;
}

float kwStepsToBeats(const KwSystemInfo* system, uint64_t steps)
{
    const float samplesPerBeat = system ? system->samplesPerBeat : 22050.0f;
    const float tickLength = system ? system->tickLength : 64.0f;
    return static_cast<float>(steps) * tickLength / samplesPerBeat;
}

float kwRandomUnit()
{
    return KwRandom::nextUnit();
}

void kwAddInitInterface(KwSystemInfo* system, KwInitInterface* item)
{
    if (system)
        system->addInitInterface(item);
}

void kwRemoveInitInterface(KwSystemInfo* system, KwInitInterface* item)
{
    if (system)
        system->removeInitInterface(item);
}

// The block's size is passed in bytes, not entries.
void kwRegisterTableBlock(KwSystemInfo* system, float* block, uint64_t bytes)
{
    if (system)
        registerStateBuffer(system->stateBuffers, block, bytes, 0.0f);
}

void kwUnregisterTableBlock(KwSystemInfo* system, const float* block)
{
    if (system)
        unregisterStateBuffer(system->stateBuffers, block);
}
