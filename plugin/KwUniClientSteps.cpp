#include "plugin/KwUniClient.h"

// Pattern switch, engine index 480.
void KwUniClient::applyPatternSwitch(float value)
{
    patternSwitch.value = value;
}

// Lane list, engine index 500.
void KwUniClient::applyLaneList(float value)
{
    laneListValue() = value;
}

// Step length, engine index 501.
void KwUniClient::applyStepLength(float value)
{
    stepLengthValue() = value;
}

// Lane rows, engine indices 506..518 and 520.
void KwUniClient::applyLaneRow(int32_t index, float value)
{
    if (float* stored = storageFor(index))
        *stored = value;
}
