#include "plugin/KwUniClient.h"

namespace
{
// The lane (chain order) of each smoothing pair, engine indices 73/74 .. 99/100.
constexpr int kSmoothingLane[14] = {kLaneXLoop,  kLaneLoop,       kLaneStretch, kLaneScratchLoop, kLaneReverse,
                                    kLaneVinyl,  kLaneTonalDelay, kLaneStutter, kLaneCrush,       kLaneFilter,
                                    kLanePhaser, kLaneChorus,     kLaneDelay,   kLaneReverb};

// The X-Loop lists step in sevenths like the seven-option lists although they offer six options.
int listMultiplier(int lane)
{
    return lane == kLaneXLoop ? 7 : kLaneSpecs[lane].slotCount;
}
} // namespace

// any thread: smoothing sliders of the knob tables, engine indices 73..100
void KwUniClient::applyTableSmoothing(int32_t index, float value)
{
    const int position = index - kParamFirstSmoothing;
    if (position < 0 || position >= 2 * kLaneCount)
        return;
    KwKnobTableSide& side = tablesOf(kSmoothingLane[position / 2]).side[position & 1];
    side.smoothValue.store(value);
    side.smoothMs.store(1000.0f * value);
}

// any thread (also the audio thread): mode lists of the knob tables, engine indices 434..461
void KwUniClient::applyModeList(int32_t index, float value)
{
    const int position = index - kParamFirstModeList;
    if (position < 0 || position >= 2 * kLaneCount)
        return;
    const int lane = kLaneOfBlock[position / 2];
    const int32_t lastOption = kLaneSpecs[lane].slotCount - 1;
    // The audio thread indexes the slots with the option at any moment: it is complete and in range before it is
    // stored. Negative and NaN values select option 0, values above 1 the last option.
    const int32_t option = truncClamp(static_cast<float>(listMultiplier(lane)) * value, 0, lastOption);
    const int which = position & 1;
    KwKnobTableSide& side = knobTables[position / 2].side[which];
    side.targetSelectValue.store(value);
    side.targetSelect.store(static_cast<float>(option));
    side.targetSelectInt = option;
    refreshTableTarget(lane, which);
    side.targetSlots[option].store(side.tableOutput.load());
    combineTableSlots(lane);
}

// any thread (also the audio thread, every control tick): the audio process's own resolution pass, so that a
// list change and a tick resolve a lane's knobs in the same call order.
void KwUniClient::combineTableSlots(int lane)
{
    if (lane < 0 || lane >= kLaneCount)
        return;
    applyKnobWatches(kLaneSpecs[lane].block);
}
