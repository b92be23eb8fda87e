#include "plugin/KwKnobTables.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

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

bool validLane(int lane)
{
    return lane >= 0 && lane < kLaneCount;
}

// Which of a knob's fields its target option shows the step tables.
enum class OptionField : uint8_t
{
    Value,
    Scaled,
    Quantised,
    Normalised,
};

constexpr std::array<OptionField, 73> makeOptionFields()
{
    std::array<OptionField, 73> fields{};
    for (OptionField& f : fields)
        f = OptionField::Value;
    for (int index : {kParamReversSize, kParamCrushDistort, kParamDelayLeft})
        fields[static_cast<std::size_t>(index)] = OptionField::Quantised;
    for (int index : {kParamTonalTune, kParamTonalFeed, kParamStutterTempo, kParamStutterAttackKnob, kParamStutterDecay,
                      kParamFilterPeak})
        fields[static_cast<std::size_t>(index)] = OptionField::Normalised;
    fields[kParamTonalLevel] = OptionField::Scaled;
    return fields;
}
constexpr std::array<OptionField, 73> kOptionFields = makeOptionFields();

// The last option of each lane's list in chain order; a trailing "none" counts (the mode lists never select it).
constexpr int kLastOption[kLaneCount] = {5, 5, 6, 5, 4, 5, 6, 5, 5, 6, 5, 5, 5, 5};

// The knob an option names (its engine index), or 0 for option 0 and "none".
int optionKnob(int lane, int option)
{
    return option > 0 && option < kMaxTargetOptions ? kLaneDefs[lane].optionKnobs[option] : 0;
}

// The lane (chain order) of each smoothing pair, engine indices 73/74 .. 99/100.
constexpr int kSmoothingLane[14] = {kLaneXLoop,  kLaneLoop,       kLaneStretch, kLaneScratchLoop, kLaneReverse,
                                    kLaneVinyl,  kLaneTonalDelay, kLaneStutter, kLaneCrush,       kLaneFilter,
                                    kLanePhaser, kLaneChorus,     kLaneDelay,   kLaneReverb};

// The X-Loop lists step in sevenths like the seven-option lists although they offer six options.
int listMultiplier(int lane)
{
    return lane == kLaneXLoop ? 7 : kLaneDefs[lane].slotCount;
}

} // namespace

void KwKnobTables::makeTables(int block, KwTableReadGate* gate)
{
    KwKnobTableBlock& tables = blocks[block];
    tables.side[0].table.emplace(&host.knobTableSystemInfo(), 32, 1, 0);
    tables.side[1].table.emplace(&host.knobTableSystemInfo(), 32, 1, 0);
    tables.side[0].table->setReadGate(gate);
    tables.side[1].table->setReadGate(gate);
    // The knobs play 0..1: a stored table keeps that range whatever its range words say.
    tables.side[0].table->fixedRange = true;
    tables.side[1].table->fixedRange = true;
}

KwTableXY* KwKnobTables::table(int lane, int side)
{
    if (!validLane(lane) || (side != 0 && side != 1))
        return nullptr;
    std::optional<KwTableXY>& t = ofLane(lane).side[side].table;
    return t ? &*t : nullptr;
}

const KwTableXY* KwKnobTables::table(int lane, int side) const
{
    return const_cast<KwKnobTables*>(this)->table(lane, side);
}

void KwKnobTables::resetPlayback(int block)
{
    KwKnobTableBlock& t = blocks[block];
    const int slotCount = kLaneDefs[kLaneOfBlock[block]].slotCount;
    t.slotCount = slotCount;
    for (int k = 0; k < kMaxTargetOptions; ++k)
    {
        t.side[0].targetSlots[k].store(0.0f);
        t.side[1].targetSlots[k].store(0.0f);
        t.side[0].slotPointers[k] = k < slotCount ? &t.side[0].targetSlots[k] : nullptr;
        t.side[1].slotPointers[k] = k < slotCount ? &t.side[1].targetSlots[k] : nullptr;
    }
    // Odd start values, so that the first control tick sees a new target.
    t.side[0].tableOutput.store(0.000321f);
    t.side[1].tableOutput.store(0.000321f);
    t.side[0].glideTarget.store(0.000123f);
    t.side[1].glideTarget.store(0.000123f);
    t.side[0].glideStep.store(0.0f);
    t.side[1].glideStep.store(0.0f);
    t.side[0].glideTicks = t.side[1].glideTicks = 0;
    for (KnobMerge& merge : t.merges)
        merge = KnobMerge{};
    playback[block] = Playback{};
}

// --- playback ------------------------------------------------------------------------------------------------------

void KwKnobTables::run(float step, float pattern, float ticksPerMs)
{
    // A step outside the table (or unreadable) reads 0 and records nowhere.
    const uint64_t column = step >= 0.0f && step < 1.0e6f ? static_cast<uint64_t>(step) : UINT64_C(1) << 40;
    // 1. Read every table's playing row first; a busy table reads 0. The 28 reads are chains of dependent loads
    // (table, row array, row, values) that run side by side this way. Nothing later in the tick changes what they
    // read: a table records only after its own read, and the knobs set by the glides touch no table.
    for (int block = 0; block < kLaneCount; ++block)
        for (int which = 0; which < 2; ++which)
        {
            std::optional<KwTableXY>& table = blocks[block].side[which].table;
            playback[block].stepValue[which] = table ? table->gatedCurrentRowValue(column) : 0.0f;
        }
    for (int block = 0; block < kLaneCount; ++block)
    {
        runTable<0>(block, step, column, pattern, ticksPerMs);
        runTable<1>(block, step, column, pattern, ticksPerMs);
    }
    if (played.load(std::memory_order_relaxed) == 0)
        played.store(1, std::memory_order_relaxed);
}

template <int kWhich>
void KwKnobTables::runTable(int block, float step, uint64_t column, float pattern, float ticksPerMs)
{
    KwKnobTableSide& side = blocks[block].side[kWhich];
    Playback& t = playback[block];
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
                table->setValueAt(column, static_cast<uint64_t>(truncClamp(pattern, 0, INT32_MAX)), recordValue);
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
        float ticks = smoothMs * ticksPerMs;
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

void KwKnobTables::applyKnobWatches(int block)
{
    if (block < 0 || block >= kLaneCount)
        return;
    KwKnobTableBlock& t = blocks[block];
    const int lane = kLaneOfBlock[block];
    const KwLaneDef& def = kLaneDefs[lane];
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
                host.setKnobFromTable(knob, std::clamp(watch.merged.load(), 0.0f, 1.0f));
        }
    }
}

void KwKnobTables::combineTableSlots(int lane)
{
    if (lane < 0 || lane >= kLaneCount)
        return;
    applyKnobWatches(kLaneDefs[lane].block);
}

// --- smoothing and target lists -------------------------------------------------------------------------------------

void KwKnobTables::applyTableSmoothing(int32_t index, float value)
{
    const int position = index - kParamFirstSmoothing;
    if (position < 0 || position >= 2 * kLaneCount)
        return;
    KwKnobTableSide& side = ofLane(kSmoothingLane[position / 2]).side[position & 1];
    side.smoothValue.store(value);
    side.smoothMs.store(1000.0f * value);
}

void KwKnobTables::applyModeList(int32_t index, float value)
{
    const int position = index - kParamFirstModeList;
    if (position < 0 || position >= 2 * kLaneCount)
        return;
    const int lane = kLaneOfBlock[position / 2];
    const int32_t lastOption = kLaneDefs[lane].slotCount - 1;
    // The audio thread indexes the slots with the option at any moment: it is complete and in range before it is
    // stored. Negative and NaN values select option 0, values above 1 the last option.
    const int32_t option = truncClamp(static_cast<float>(listMultiplier(lane)) * value, 0, lastOption);
    const int which = position & 1;
    KwKnobTableSide& side = blocks[position / 2].side[which];
    side.targetSelectValue.store(value);
    side.targetSelect.store(static_cast<float>(option));
    side.targetSelectInt = option;
    refreshTableTarget(lane, which);
    side.targetSlots[option].store(side.tableOutput.load());
    combineTableSlots(lane);
}

// --- recording fields -----------------------------------------------------------------------------------------------
// The value and touched flag of the knob a table targets, copied (not referenced) at every knob change, list change
// and A/B switch, because the audio process reads the copies at every tick.

void KwKnobTables::updatePlayModes(int lane)
{
    KwKnobTableBlock& t = ofLane(lane);
    t.side[0].tableRow = t.aTableActive + t.tableButton.stateValue.load();
    t.side[1].tableRow = t.abSwitch.stateValue.load() + t.tableButton.stateValue.load();
    t.side[0].tableTarget = t.side[0].targetTouched + t.side[0].tableRow;
    t.side[1].tableTarget = t.side[1].targetTouched + t.side[1].tableRow;
}

float KwKnobTables::tableOptionValue(int lane, int option) const
{
    if (!validLane(lane))
        return 0.0f;
    const int knob = optionKnob(lane, option);
    if (knob == 0)
        return 0.0f;
    const int slot = knob - kLaneDefs[lane].firstKnob;
    const KwLane& l = host.knobTableLane(lane);
    switch (kOptionFields[static_cast<std::size_t>(knob)])
    {
    case OptionField::Scaled:
        return l.derived[slot].scaled.load();
    case OptionField::Quantised:
        return l.derived[slot].quantised.load();
    case OptionField::Normalised:
        return l.derived[slot].normalised.load();
    case OptionField::Value:
        break;
    }
    return l.knobs[slot].value.load();
}

namespace
{
// Copies option `select` of the lane's list into value and touched; a selection outside the list keeps both.
void refreshOne(const KwKnobTables& tables, const KwLane& l, int lane, float select, float& value, float& touched)
{
    // The integer part of the selection must be 0 .. last option; NaN fails both tests.
    if (!(select > -1.0f && select < static_cast<float>(kLastOption[lane] + 1)))
        return;
    const int option = static_cast<int>(select);
    const int knob = optionKnob(lane, option);
    if (knob == 0)
    {
        value = 0.0f;
        touched = 0.0f;
        return;
    }
    value = tables.tableOptionValue(lane, option);
    // The editor's knob holds the flag while the user turns it.
    touched = (l.knobs[knob - kLaneDefs[lane].firstKnob].touched).load();
}
} // namespace

void KwKnobTables::refreshTableTargets(int lane)
{
    if (!validLane(lane))
        return;
    KwKnobTableBlock& t = ofLane(lane);
    refreshOne(*this, host.knobTableLane(lane), lane, t.side[0].targetSelect.load(), t.side[0].targetValue,
               t.side[0].targetTouched);
    refreshOne(*this, host.knobTableLane(lane), lane, t.side[1].targetSelect.load(), t.side[1].targetValue,
               t.side[1].targetTouched);
    t.side[0].tableTarget = t.side[0].targetTouched + t.side[0].tableRow;
    t.side[1].tableTarget = t.side[1].targetTouched + t.side[1].tableRow;
}

void KwKnobTables::refreshTableTarget(int lane, int table)
{
    if (!validLane(lane))
        return;
    if (table != 0 && table != 1)
        return;
    KwKnobTableSide& side = ofLane(lane).side[table];
    refreshOne(*this, host.knobTableLane(lane), lane, side.targetSelect.load(), side.targetValue, side.targetTouched);
    side.tableTarget = side.targetTouched + side.tableRow;
}

// --- play state -----------------------------------------------------------------------------------------------------
// Block by block, per table (A, B) the change detectors, the glide and the output slots, then the lane's knob
// watches; then the step clock's own state, the frames since the last control tick, and the newest entries of the
// swing history, as many as the swing reads (their count first).

void KwKnobTables::capturePlayState(std::vector<float>& words) const
{
    words.clear();
    words.reserve(static_cast<std::size_t>(kPlayStateWords));
    for (int block = 0; block < kLaneCount; ++block)
    {
        const KwKnobTableBlock& t = blocks[block];
        const Playback& play = playback[block];
        for (int which = 0; which < 2; ++which)
        {
            const KwKnobTableSide& side = t.side[which];
            for (const KwShared<float>* field :
                 {&play.lastRecordStep[which], &play.followInput[which], &play.target[which],
                  &play.rampTicksLeft[which], &side.glideTarget, &side.tableOutput, &side.glideStep})
                words.push_back(field->load());
            for (const KwShared<float>& slot : side.targetSlots)
                words.push_back(slot.load());
        }
        for (const KnobMerge& watch : t.merges)
            for (const KwShared<float>* field : {&watch.merged, &watch.seenA, &watch.seenB, &watch.applied})
                words.push_back(field->load());
    }
    captureClockWords(words);
}

void KwKnobTables::captureClockWords(std::vector<float>& words) const
{
    host.knobTableTransport().captureClockState(words);
}

bool KwKnobTables::playStateFits(const float* words, std::size_t count)
{
    if (count < static_cast<std::size_t>(kPlayStateWords))
        return false;
    const float history = words[kPlayStateWords - 1];
    return history >= 0.0f && history <= 1.0e6f &&
           count == static_cast<std::size_t>(kPlayStateWords) + static_cast<std::size_t>(history);
}

void KwKnobTables::restorePlayState(const float* words)
{
    for (int block = 0; block < kLaneCount; ++block)
    {
        KwKnobTableBlock& t = blocks[block];
        Playback& play = playback[block];
        for (int which = 0; which < 2; ++which)
        {
            KwKnobTableSide& side = t.side[which];
            for (KwShared<float>* field :
                 {&play.lastRecordStep[which], &play.followInput[which], &play.target[which],
                  &play.rampTicksLeft[which], &side.glideTarget, &side.tableOutput, &side.glideStep})
                field->store(*words++);
            for (KwShared<float>& slot : side.targetSlots)
                slot.store(*words++);
        }
        for (KnobMerge& watch : t.merges)
            for (KwShared<float>* field : {&watch.merged, &watch.seenA, &watch.seenB, &watch.applied})
                field->store(*words++);
    }
    restoreClockWords(words);
    played.store(1, std::memory_order_relaxed);
}

void KwKnobTables::restoreClockWords(const float* words)
{
    host.knobTableTransport().restoreClockState(words);
}
