#pragma once

#include <cstdint>

class KwSystemInfo;
class KwInitInterface;

// What the step-data classes take from the audio context, in one place. A null context gives the defaults of a
// fresh context at 120 beats per minute and a 64-frame tick.

// Value at which a ramp reset restarts at 0 (unless exactly 100.0).
float kwRampCycle(const KwSystemInfo* system);
// The random range of randomising: lo and hi as the context holds them.
void kwRandomRange(const KwSystemInfo* system, float& lo, float& hi);
// Steps of one control tick each for a length in beats, and back.
float kwBeatsToSteps(const KwSystemInfo* system, float beats);
float kwStepsToBeats(const KwSystemInfo* system, uint64_t steps);
// The next unit random number of the process-wide generator.
float kwRandomUnit();

// Enters and removes an object in the context's init-interface list (nothing with a null context).
void kwAddInitInterface(KwSystemInfo* system, KwInitInterface* item);
void kwRemoveInitInterface(KwSystemInfo* system, KwInitInterface* item);

// Enters and removes a table's value block in the context's state-buffer list (fill 0.0).
void kwRegisterTableBlock(KwSystemInfo* system, float* block, uint64_t bytes);
void kwUnregisterTableBlock(KwSystemInfo* system, const float* block);
