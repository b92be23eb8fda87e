#include "plugin/KwUniClient.h"

#include <climits>

namespace
{
// Order in which a lane's knobs are resolved (options of its list); 0 ends a list.
constexpr int kWatchOrder[kLaneCount][kMaxLaneKnobs + 1] = {
    {2, 3, 4, 5, 1, 0}, // X-Loop
    {1, 2, 3, 4, 5, 0}, // Loop
    {1, 2, 3, 4, 5, 6}, // ScratchLoop
    {1, 2, 3, 4, 0},    // Reverse
    {1, 2, 3, 4, 0},    // Stretch
    {1, 2, 3, 4, 0},    // Vinyl
    {1, 2, 3, 4, 5, 6}, // Tonal-Delay
    {1, 2, 3, 4, 0},    // Stutter
    {1, 2, 3, 4, 0},    // Crush
    {1, 2, 3, 4, 5, 6}, // Filter
    {1, 2, 4, 5, 3, 0}, // Phaser
    {1, 2, 3, 4, 5, 0}, // Chorus
    {1, 2, 3, 4, 5, 0}, // Delay
    {1, 2, 3, 4, 5, 0}, // Reverb
};

// Tables that record into their current row rather than the selected pattern's.
bool recordsIntoCurrentRow(int lane, int which)
{
    return lane == kLaneDelay || (lane == kLaneReverse && which == 0);
}

int32_t slotOf(int32_t selected)
{
    return selected < 0 ? 0 : (selected >= kMaxTargetOptions ? kMaxTargetOptions - 1 : selected);
}
} // namespace

void KwUniClient::runKnobTables()
{
    const float step = transport.currentStep;
    // A step outside the table (or unreadable) reads 0 and records nowhere.
    const uint64_t column = step >= 0.0f && step < 1.0e6f ? static_cast<uint64_t>(step) : UINT64_C(1) << 40;
    // 1. Read every table's playing row first; a busy table reads 0. The 28 reads are chains of dependent loads
    // (table, row array, row, values) that run side by side this way. Nothing later in the tick changes what they
    // read: a table records only after its own read, and the knobs set by the glides touch no table.
    for (KwKnobTableBlock& t : knobTables)
        for (int which = 0; which < 2; ++which)
        {
            std::optional<KwTableXY>& table = t.side[which].table;
            t.stepValue[which] = table ? table->gatedCurrentRowValue(column) : 0.0f;
        }
    for (int block = 0; block < kLaneCount; ++block)
    {
        runKnobTable<0>(block, step, column);
        runKnobTable<1>(block, step, column);
    }
}

template <int kWhich> void KwUniClient::runKnobTable(int block, float step, uint64_t column)
{
    KwKnobTableBlock& t = knobTables[block];
    KwKnobTableSide& side = t.side[kWhich];
    std::optional<KwTableXY>& table = side.table;

    const float stepValue = t.stepValue[kWhich];

    // 2. Record: once per step change while the gate is open, and once more when it closes.
    const float recordGate = side.tableTarget;
    const float r = recordGate >= 3.0f ? step : 0.0f;
    if (r != t.lastRecordStep[kWhich])
    {
        t.lastRecordStep[kWhich] = r;
        if (table)
        {
            const float recordValue = side.targetValue;
            if (recordsIntoCurrentRow(kLaneOfBlock[block], kWhich))
                table->setValue(column, recordValue);
            else
                table->setValueAt(column, static_cast<uint64_t>(truncClamp(patternSelect.currentPattern, 0, INT32_MAX)),
                                  recordValue);
        }
    }

    // 3. Follow and glide.
    const int32_t mode = truncClamp(side.tableRow, INT32_MIN, INT32_MAX);
    const float p = (mode == 0 || mode == 1) ? stepValue : 0.0f;
    if (p != t.followInput[kWhich])
    {
        t.followInput[kWhich] = p;
        t.target[kWhich] = stepValue;
    }
    const float target = t.target[kWhich];
    float& current = side.tableOutput;
    float& lastTarget = side.glideTarget;
    // A steady table, the usual case, ends here.
    if (target == lastTarget && current == target)
        return;
    float& increment = side.glideStep;
    float* slots = side.targetSlots;
    const int32_t selected = slotOf(side.targetSelectInt);
    if (target != lastTarget)
    {
        lastTarget = target;
        const float smoothMs = side.smoothMs.load();
        float ticks = smoothMs * systemInfo.ticksPerMs;
        if (smoothMs == 0.0f || !(ticks == ticks))
        {
            current = target;
            slots[selected] = current;
            applyKnobWatches(block);
            return;
        }
        t.rampTicksLeft[kWhich] = ticks;
        increment = (current - target) / ticks;
    }
    if (current != target)
    {
        t.rampTicksLeft[kWhich] -= 1.0f;
        current -= increment;
        if (t.rampTicksLeft[kWhich] <= 0.0f || !(current == current))
        {
            current = target;
            increment = 0.0f;
        }
        slots[selected] = current;
        applyKnobWatches(block);
    }
}

void KwUniClient::applyKnobWatches(int block)
{
    if (block < 0 || block >= kLaneCount)
        return;
    KwKnobTableBlock& t = knobTables[block];
    const int lane = kLaneOfBlock[block];
    const KwLaneSpec& def = kLaneSpecs[lane];
    for (const int option : kWatchOrder[lane])
    {
        if (option == 0)
            break;
        KnobMerge& watch = t.merges[option - 1];
        const float a = t.side[0].targetSlots[option];
        const float b = t.side[1].targetSlots[option];
        if (a != watch.seenA)
        {
            watch.seenA = a;
            watch.merged = a;
        }
        // Examined second: when both changed, table B wins.
        if (b != watch.seenB)
        {
            watch.seenB = b;
            watch.merged = b;
        }
        if (watch.merged != watch.applied)
        {
            watch.applied = watch.merged;
            const int knob = def.optionKnobs[option];
            if (knob > 0)
                setParameter(knob, watch.merged);
        }
    }
}
