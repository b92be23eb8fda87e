#include "plugin/KwUniClient.h"

namespace
{
// Lane rows 506..520 (519, the loop bar, is not a lane row): the lane in chain order, -1 for 519.
constexpr int kRowLane[15] = {kLaneReverb,     kLanePhaser,      kLaneChorus, kLaneDelay,   kLaneCrush,
                              kLaneTonalDelay, kLaneStutter,     kLaneLoop,   kLaneReverse, kLaneStretch,
                              kLaneVinyl,      kLaneScratchLoop, kLaneFilter, -1,           kLaneXLoop};
// Chain position + 1, except X-Loop, whose 1.001 still truncates to lane 0.
constexpr float kRowWeight[kLaneCount] = {1.001f, 2.0f, 3.0f,  4.0f,  5.0f,  6.0f,  7.0f,
                                          8.0f,   9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f};
constexpr float kOneThirteenth = 1.0f / 13.0f;
constexpr float kOneFourteenth = 1.0f / 14.0f;
} // namespace

// any thread: pattern switch, engine index 480
void KwUniClient::applyPatternSwitch(float value)
{
    patternSelect.setSwitch(value);
    updateSwitchPages(patternSelect.patternSwitch, 0, 45, 45, false);
    // The current pattern stands as it is: only the row follows the switch.
    applyPatternRowToLanes();
}

// any thread: lane list, engine index 500
void KwUniClient::applyLaneList(float value)
{
    laneSelection.setListValue(value);
    selectLane();
}

// any thread: step length, engine index 501
void KwUniClient::applyStepLength(float value)
{
    transport.setStepLength(value);
    deriveStepTiming();
}

// any thread: lane rows, engine indices 506..518 and 520
void KwUniClient::applyLaneRow(int32_t index, float value)
{
    const int position = index - kParamFirstLaneRow;
    if (position < 0 || position >= 15 || kRowLane[position] < 0)
        return;
    const int lane = kRowLane[position];
    lanes[lane].rowValue.store(value);
    laneSelection.setRowWeight(lane, kRowWeight[lane] * value);
    selectLane();
}

// The common end of the rows and the list: the source that changed last picks the lane (the list when both did).
void KwUniClient::selectLane()
{
    // Before any row or list value no lane can be derived (-1): nothing is shown then, but the value is noted so
    // that the next valid lane, X-Loop included, counts as a change.
    const int32_t lane = laneSelection.pickLane();
    const float laneValue = static_cast<float>(lane) * kOneThirteenth;
    if (lane < 0)
    {
        laneSelection.sentLaneValue = laneValue;
        return;
    }
    if (laneValue != laneSelection.sentLaneValue)
    {
        laneSelection.sentLaneValue = laneValue;
        setParameter(kParamLaneSelect, laneValue);
    }
    laneSelection.selectedLaneMarkerY.store((static_cast<float>(lane) * kOneFourteenth) * 252.0f);
}
