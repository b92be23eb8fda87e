#include "plugin/KwUniClient.h"

#include <algorithm>
#include <array>
#include <atomic>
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
    const float step = transport.currentStep();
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
    if (knobTablesPlayed.load(std::memory_order_relaxed) == 0)
        knobTablesPlayed.store(1, std::memory_order_relaxed);
}

template <int kWhich> void KwUniClient::runKnobTable(int block, float step, uint64_t column)
{
    KwKnobTableBlock& t = knobTables[block];
    KwKnobTableSide& side = t.side[kWhich];
    std::optional<KwTableXY>& table = side.table;

    const float stepValue = t.stepValue[kWhich];

    // The play state is stored as single words: a host's save reads it beside this thread.
    // 2. Record: once per step change while the gate is open, and once more when it closes.
    const float recordGate = side.tableTarget;
    const float r = recordGate >= 3.0f ? step : 0.0f;
    if (r != t.lastRecordStep[kWhich].load())
    {
        t.lastRecordStep[kWhich].store(r);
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
    if (p != t.followInput[kWhich].load())
    {
        t.followInput[kWhich].store(p);
        t.target[kWhich].store(stepValue);
    }
    const float target = t.target[kWhich].load();
    float current = side.tableOutput.load();
    const float lastTarget = side.glideTarget.load();
    // A steady table, the usual case, ends here.
    if (target == lastTarget && current == target)
        return;
    float increment = side.glideStep.load();
    KwShared<float>* slots = side.targetSlots;
    const int32_t selected = slotOf(side.targetSelectInt);
    if (target != lastTarget)
    {
        side.glideTarget.store(target);
        const float smoothMs = side.smoothMs.load();
        float ticks = smoothMs * systemInfo.ticksPerMs;
        if (smoothMs == 0.0f || !(ticks == ticks))
        {
            side.tableOutput.store(target);
            slots[selected].store(target);
            applyKnobWatches(block);
            return;
        }
        t.rampTicksLeft[kWhich].store(ticks);
        increment = (current - target) / ticks;
        side.glideStep.store(increment);
    }
    if (current != target)
    {
        const float ticksLeft = t.rampTicksLeft[kWhich].load() - 1.0f;
        t.rampTicksLeft[kWhich].store(ticksLeft);
        current -= increment;
        if (ticksLeft <= 0.0f || !(current == current))
        {
            current = target;
            side.glideStep.store(0.0f);
        }
        side.tableOutput.store(current);
        slots[selected].store(current);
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
        const float a = t.side[0].targetSlots[option].load();
        const float b = t.side[1].targetSlots[option].load();
        if (a != watch.seenA.load())
        {
            watch.seenA.store(a);
            watch.merged.store(a);
        }
        // Examined second: when both changed, table B wins.
        if (b != watch.seenB.load())
        {
            watch.seenB.store(b);
            watch.merged.store(b);
        }
        if (watch.merged.load() != watch.applied.load())
        {
            watch.applied.store(watch.merged.load());
            const int knob = def.optionKnobs[option];
            // Held to 0..1 as the host's automation and a state's records are, so that what a knob plays is what a
            // save of it loads back.
            if (knob > 0)
                setParameter(knob, std::clamp(watch.merged.load(), 0.0f, 1.0f));
        }
    }
}

// The play state: block by block, per table (A, B) the change detectors, the glide and the output slots, then the
// lane's knob watches; then the step clock's own state, the frames since the last control tick, and the newest
// entries of the swing history, as many as the swing reads (their count first).
namespace
{
constexpr int kPlayWordsPerTable = 7 + kMaxTargetOptions;
constexpr int kPlayWordsPerWatch = 4;
constexpr int kPlayWordsPerBlock = 2 * kPlayWordsPerTable + (kMaxTargetOptions - 1) * kPlayWordsPerWatch;
} // namespace

const int KwUniClient::kPlayStateWords = kLaneCount * kPlayWordsPerBlock + KwTransport::kClockStateWords;

// any thread: reads single words that the audio thread stores one by one; a save taken while audio runs may catch
// a tick half done, as it does the knobs.
void KwUniClient::capturePlayState(std::vector<float>& words) const
{
    words.clear();
    words.reserve(static_cast<std::size_t>(kPlayStateWords));
    for (const KwKnobTableBlock& t : knobTables)
    {
        for (int which = 0; which < 2; ++which)
        {
            const KwKnobTableSide& side = t.side[which];
            for (const KwShared<float>* field :
                 {&t.lastRecordStep[which], &t.followInput[which], &t.target[which], &t.rampTicksLeft[which],
                  &side.glideTarget, &side.tableOutput, &side.glideStep})
                words.push_back(field->load());
            for (const KwShared<float>& slot : side.targetSlots)
                words.push_back(slot.load());
        }
        for (const KnobMerge& watch : t.merges)
            for (const KwShared<float>* field : {&watch.merged, &watch.seenA, &watch.seenB, &watch.applied})
                words.push_back(field->load());
    }
    transport.captureClockState(words);
}

bool KwUniClient::playStateFits(const float* words, std::size_t count)
{
    if (count < static_cast<std::size_t>(kPlayStateWords))
        return false;
    const float history = words[kPlayStateWords - 1];
    return history >= 0.0f && history <= 1.0e6f &&
           count == static_cast<std::size_t>(kPlayStateWords) + static_cast<std::size_t>(history);
}

// any host thread, with the audio thread held; words fit (playStateFits)
void KwUniClient::restorePlayState(const float* words)
{
    for (KwKnobTableBlock& t : knobTables)
    {
        for (int which = 0; which < 2; ++which)
        {
            KwKnobTableSide& side = t.side[which];
            for (KwShared<float>* field :
                 {&t.lastRecordStep[which], &t.followInput[which], &t.target[which], &t.rampTicksLeft[which],
                  &side.glideTarget, &side.tableOutput, &side.glideStep})
                field->store(*words++);
            for (KwShared<float>& slot : side.targetSlots)
                slot.store(*words++);
        }
        for (KnobMerge& watch : t.merges)
            for (KwShared<float>* field : {&watch.merged, &watch.seenA, &watch.seenB, &watch.applied})
                field->store(*words++);
    }
    transport.restoreClockState(words);
    knobTablesPlayed.store(1, std::memory_order_relaxed);
}
