#include "plugin/KwUniClient.h"

// any thread: pattern switch, engine index 480
void KwUniClient::applyPatternSwitch(float value)
{
    laneSelection().applyPatternSwitch(value);
}

// any thread: lane list, engine index 500
void KwUniClient::applyLaneList(float value)
{
    laneSelection().applyLaneList(value);
}

// any thread: step length, engine index 501
void KwUniClient::applyStepLength(float value)
{
    transport().setStepLength(value);
    deriveStepTiming();
}

// any thread: lane rows, engine indices 506..518 and 520
void KwUniClient::applyLaneRow(int32_t index, float value)
{
    laneSelection().applyLaneRow(index, value);
}
