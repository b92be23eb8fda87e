#include "plugin/KwUniClient.h"

#include <array>

// The recording fields of the per-step knob tables: the value and touched flag of the knob a table targets,
// copied (not referenced) at every knob change, list change and A/B switch, because the audio process reads the
// copies at every tick.

namespace
{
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

bool validLane(int lane)
{
    return lane >= 0 && lane < kLaneCount;
}

// The knob an option names (its engine index), or 0 for option 0 and "none".
int optionKnob(int lane, int option)
{
    return option > 0 && option < kMaxTargetOptions ? kLaneSpecs[lane].optionKnobs[option] : 0;
}

// Copies option `select` of the lane's list into value and touched; a selection outside the list keeps both.
void refreshOne(const KwUniClient& c, int lane, float select, float& value, float& touched)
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
    value = c.tableOptionValue(lane, option);
    // The editor's knob holds the flag while the user turns it.
    touched = (c.lanes[lane].knobs[knob - kLaneSpecs[lane].firstKnob].touched).load();
}
} // namespace

// any thread
float KwUniClient::tableOptionValue(int lane, int option) const
{
    if (!validLane(lane))
        return 0.0f;
    const int knob = optionKnob(lane, option);
    if (knob == 0)
        return 0.0f;
    const int slot = knob - kLaneSpecs[lane].firstKnob;
    const KwLane& l = lanes[lane];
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

// any thread
void KwUniClient::refreshTableTargets(int lane)
{
    if (!validLane(lane))
        return;
    KwKnobTableBlock& t = tablesOf(lane);
    refreshOne(*this, lane, t.side[0].targetSelect.load(), t.side[0].targetValue, t.side[0].targetTouched);
    refreshOne(*this, lane, t.side[1].targetSelect.load(), t.side[1].targetValue, t.side[1].targetTouched);
    t.side[0].tableTarget = t.side[0].targetTouched + t.side[0].tableRow;
    t.side[1].tableTarget = t.side[1].targetTouched + t.side[1].tableRow;
}

// any thread
void KwUniClient::refreshTableTarget(int lane, int table)
{
    if (!validLane(lane))
        return;
    if (table != 0 && table != 1)
        return;
    KwKnobTableSide& side = tablesOf(lane).side[table];
    refreshOne(*this, lane, side.targetSelect.load(), side.targetValue, side.targetTouched);
    side.tableTarget = side.targetTouched + side.tableRow;
}
