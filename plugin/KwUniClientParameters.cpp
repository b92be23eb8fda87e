#include "plugin/KwUniClient.h"

#include <array>
#include <cmath>

namespace
{
using Case = KwUniClient::ParamCase;

constexpr std::array<Case, KwUniClient::kEngineIndexCount> makeCaseTable()
{
    std::array<Case, KwUniClient::kEngineIndexCount> table{};
    for (Case& c : table)
        c = Case::Empty;
    auto fill = [&table](int first, int last, Case c)
    {
        for (int i = first; i <= last; ++i)
            table[static_cast<std::size_t>(i)] = c;
    };
    fill(0, 0, Case::PatternKeys);
    fill(1, 1, Case::MasterLevel);
    fill(2, 72, Case::LaneKnob);
    fill(73, 100, Case::TableSmoothing);
    fill(kGlobalWetIndex, kGlobalWetIndex, Case::GlobalWet);
    fill(102, 115, Case::LaneSwitch);
    fill(116, 116, Case::Swing);
    fill(117, 144, Case::Envelope);
    fill(336, 433, Case::Button);
    fill(434, 461, Case::ModeList);
    fill(462, 479, Case::PageSwitch);
    fill(480, 480, Case::PatternSwitch);
    fill(481, 481, Case::PageSwitch);
    fill(500, 500, Case::LaneList);
    fill(501, 501, Case::StepLength);
    fill(506, 518, Case::LaneRow);
    fill(520, 520, Case::LaneRow);
    return table;
}

constexpr std::array<Case, KwUniClient::kEngineIndexCount> kCaseTable = makeCaseTable();
} // namespace

KwUniClient::ParamCase KwUniClient::paramCaseOf(int32_t index)
{
    // Negative indices compare as large unsigned numbers.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kEngineIndexCount))
        return ParamCase::Empty;
    return kCaseTable[static_cast<std::size_t>(index)];
}

void KwUniClient::setParameter(VstInt32 index, float v)
{
    switch (paramCaseOf(index))
    {
    case ParamCase::Empty:
        return;
    case ParamCase::PatternKeys:
        patternSelect.setKeys(v);
        applyPatternRow();
        return;
    case ParamCase::MasterLevel:
        globalMix.setMasterLevel(v);
        return;
    case ParamCase::LaneKnob:
        applyLaneKnob(index, v);
        return;
    case ParamCase::TableSmoothing:
        applyTableSmoothing(index, v);
        return;
    case ParamCase::GlobalWet:
        globalMix.setGlobalWet(v, laneSwitches.powerLawSwitch.stateValue != 0.0f);
        return;
    case ParamCase::LaneSwitch:
        lanes[index - 102].setLaneSwitch(v);
        return;
    case ParamCase::Swing:
        transport.setSwing(v);
        return;
    case ParamCase::Envelope:
    {
        const int lane = laneOfEnvelope(index);
        if (index & 1)
            lanes[lane].setRelease(v, kLaneSpecs[lane].releaseMinMs);
        else
            lanes[lane].setAttack(v, kLaneSpecs[lane].attackMinMs);
        return;
    }
    case ParamCase::Button:
        applyLaneButton(index, v);
        return;
    case ParamCase::ModeList:
        applyModeList(index, v);
        return;
    case ParamCase::PageSwitch:
        applyPageSwitch(index, v);
        return;
    case ParamCase::PatternSwitch:
        applyPatternSwitch(v);
        return;
    case ParamCase::LaneList:
        applyLaneList(v);
        return;
    case ParamCase::StepLength:
        applyStepLength(v);
        return;
    case ParamCase::LaneRow:
        applyLaneRow(index, v);
        return;
    }
}

void KwUniClient::applyPatternRow()
{
    patternSelect.takeNewestPattern();
    applyPatternRowToLanes();
}

void KwUniClient::applyPatternRowToLanes()
{
    const int32_t row = patternSelect.updateRow();
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        if (KwZoneHandlerContainer* steps = laneSteps(lane))
        {
            steps->setCurrentPattern(static_cast<uint64_t>(row));
            steps->setPlayingPattern(static_cast<uint64_t>(row));
        }
    }
    for (KwKnobTableBlock& tables : knobTables)
    {
        if (tables.side[0].table)
            tables.side[0].table->setCurrentRow(static_cast<uint64_t>(row));
        if (tables.side[1].table)
            tables.side[1].table->setCurrentRow(static_cast<uint64_t>(row));
    }
    patternSelect.updateDisplay();
}
