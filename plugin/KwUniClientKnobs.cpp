#include "plugin/KwUniClient.h"

// Lane knobs, engine indices 2..72: each knob keeps its value in its lane's KnobState.
void KwUniClient::applyLaneKnob(int32_t index, float value)
{
    const int lane = laneOfKnob(index);
    if (lane < 0)
        return;
    lanes[lane].knobs[index - kLaneSpecs[lane].firstKnob].value = value;
}

// The Stutter and Filter lane values that follow the step timing are derived with their knobs.
void KwUniClient::deriveLaneStepTiming() {}
