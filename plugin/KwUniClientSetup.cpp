/*
 * Builds the parameter records and the start state of the controls, lanes and tables;
 * setupPresetSections runs five setup steps in a fixed order. Each record is bound, by its engine
 * index, either to a chunkable object through objectFor or to a float slot through storageFor, and
 * storageFor in turn consults buttonFor and pageSwitchFor. The later steps then overwrite many of
 * those slots with their own start values. Preset sections are appended to presetFiles() with the
 * program's section first and then one per lane, so the section for lane n sits at position 1 + n,
 * matching kPresetSectionDefs.
 */
#include "plugin/KwUniClient.h"

#include "framework/data/KwZone.h"
#include "framework/dsp/KwReverb2.h"

namespace
{
// The page switches: the page of state 0 and 1 (-1 none), start value and state; the pages each controls are the
// lane selection's (KwLaneSelection::pageRangeOf). The lane page switch (kParamLaneSelect) is set up apart.
struct PageSwitchDef
{
    int index;
    int page0;
    int page1;
    float value;
    int32_t state;
};

// setupPageSwitches resolves each entry through pageSwitchFor and skips any index that it does not
// resolve. The three entries with value 0.5 start in state 1, and all the others start at 0.0 in
// state 0.
constexpr PageSwitchDef kPageSwitchDefs[] = {
    {463, 42, 43, 0.0f, 0}, {464, 36, 37, 0.0f, 0}, {465, 38, 39, 0.0f, 0}, {466, 40, 41, 0.0f, 0},
    {467, 32, 33, 0.0f, 0}, {468, 28, 29, 0.0f, 0}, {469, 30, 31, 0.0f, 0}, {471, 18, 19, 0.0f, 0},
    {472, 24, 25, 0.0f, 0}, {473, 20, 21, 0.0f, 0}, {474, 46, -1, 0.0f, 0}, {475, 26, 27, 0.0f, 0},
    {476, 22, 23, 0.5f, 1}, {478, 34, 35, 0.0f, 0}, {479, 47, 48, 0.0f, 0}, {480, -1, 45, 0.5f, 1},
    {481, 16, 17, 0.5f, 1},
};

constexpr uint32_t kLaneTableFlags = 0x20200;
constexpr uint32_t kEventTableFlags = 0x60300;
constexpr uint32_t kEventTableCFlags = 0x60700;
constexpr int64_t kEventTableTag = 1702;  // "EventTableXY" (533)
constexpr int64_t kEventTableCTag = 1698; // "EventTableXY_c" (534)
constexpr int64_t kLoopBarTag = 49;
constexpr int64_t kTableGroup = 1;

struct ZoneRange
{
    int pattern;
    int first;
    int last;
};
// The first zone covers steps 0 to 31 of pattern 0, which spans all 32 steps that
// setupProgramSection gives the loop range.
constexpr ZoneRange kLoopBarZones[] = {{0, 0, 31}, {6, 1, 2}, {6, 16, 19}, {6, 22, 22}, {10, 17, 17}, {10, 24, 25}};

// Preset cells of the knob tables and event tables: row and first step, then the values.
struct PresetRow
{
    int engineIndex;
    uint64_t row;
    uint64_t firstStep;
    int count;
    float values[16];
};
// setupLaneSections writes the two event-table rows, and setupKnobTables writes the knob-table
// rows of the lane whose table index matches. Only the first count values of each row are used.
constexpr PresetRow kPresetRows[] = {
    {kParamEventTableXYC, 0, 0, 8, {1, 0.59375f, 0.5f, 0.4375f, 0, 0.5f, 0.75f, 0.625f}},
    {kParamEventTableXY, 0, 0, 8, {1, 1, 0.5625f, 0.5625f, 0.5625f, 0.5625f, 0, 0}},
    {kParamStutterKnobTableA, 0, 0, 16, {0.48f, 1, 1, 1, 1, 1, 1, 1, 0.96f, 0.82f, 0.34f, 0, 0, 0, 0, 0}},
    {kParamStutterKnobTableB,
     0,
     0,
     16,
     {0.764706f, 0.843137f, 0.882353f, 0.980392f, 1, 1, 0.901961f, 0.745098f, 0.529412f, 0.529412f, 0, 0, 0, 0, 0, 0}},
    {kParamLoopKnobTableA, 2, 0, 8, {0, 0, 0, 0, 0, 0.9149f, 0, 0}},
    {kParamStretchKnobTableA, 2, 24, 8, {0, 0, 0, 0, 0, 0, 0, 0.04f}},
    {kParamXLoopKnobTableB, 4, 0, 8, {0, 0, 0, 0, 0, 0.02f, 0, 0}},
};

// Mode lists that start away from option 0.
struct StartOption
{
    int engineIndex;
    int option;
};
// setupKnobTables uses each option as an index into the lane definition's optionKnobs. An entry
// applies only to the lane whose mode list A index equals it (side 0) or is one below it (side 1).
constexpr StartOption kStartOptions[] = {
    {kParamXLoopModeListA, 5}, {kParamXLoopModeListB, 1}, {kParamScratchLoopModeListA, 2}, {kParamReverseModeListA, 4}};

// A table whose list starts on a knob starts at that knob's value on every step of every pattern, so that it
// holds the knob where it stands instead of driving it to 0 on the first tick.
void fillTable(KwTableXY& table, float value)
{
    // Covers every row, not only the current one, so each pattern starts with the same value on
    // every step.
    const uint64_t rows = table.getRowCount();
    const uint64_t columns = table.size();
    for (uint64_t row = 0; row < rows; ++row)
        for (uint64_t column = 0; column < columns; ++column)
            table.setValueAt(column, row, value);
}

void writePresetRow(KwTableXY& table, const PresetRow& preset)
{
    // Writes through the current row, then returns it to row 0. For kParamStretchKnobTableA, this
    // writes steps 24 to 31 of row 2 and only the last step gets a nonzero value, 0.04.
    table.setCurrentRow(preset.row);
    for (int i = 0; i < preset.count; ++i)
        table.setValue(preset.firstStep + static_cast<uint64_t>(i), preset.values[i]);
    table.setCurrentRow(0);
}

void setupStepTable(KwTableXY& table, int64_t tag, uint32_t flags, uint64_t rows)
{
    // Every table set up here shares rowCopyKey 1, while copyKey carries the table's own tag.
    table.setMaximumAll(1.0f);
    table.setMinimumAll(0.0f);
    table.rowCopyKey = kTableGroup;
    table.copyKey = tag;
    table.setFlagsAll(flags);
    table.setRowCount(rows);
    table.setCurrentRow(0);
}
} // namespace

int KwUniClient::pageSwitchParentPage(int32_t index)
{
    return KwLaneSelection::parentPageOf(index);
}

KwParamRecord* KwUniClient::recordFor(int32_t index)
{
    // findParamDef gives the position in the record table, or a negative value, in which case the
    // result is nullptr.
    const int position = findParamDef(index);
    return position < 0 ? nullptr : &records()[position];
}

ButtonState* KwUniClient::buttonFor(int32_t index)
{
    // The global buttons are checked first, then each lane's buttons in lane order. The first
    // match wins, and an index that matches nothing gives nullptr.
    switch (index)
    {
    case kParamInitStutter:
        return &laneSwitches().initStutterButton;
    case kParamStretchSnap:
        return &laneSwitches().stretchSnapSwitch;
    case kParamEnvMode:
        return &laneSwitches().envModeSwitch;
    case kParamRstMidi:
        return &laneSwitches().rstMidiSwitch;
    case kParamBypass:
        return &laneSwitches().bypassSwitch;
    case kParamAbout:
        return &laneSwitches().aboutButton;
    case kParamPowerLaw:
        return &laneSwitches().powerLawSwitch;
    case kParamRetrigger:
        return &laneSwitches().retriggerSwitch;
    case kParamNextProgram:
        return &laneSwitches().nextProgramButton;
    case kParamPreviousProgram:
        return &laneSwitches().previousProgramButton;
    case kParamInit:
        return &laneSwitches().initButton;
    case kParamCopy:
        return &laneSwitches().copyButton;
    case kParamPaste:
        return &laneSwitches().pasteButton;
    case kParamChaos:
        return &laneSwitches().chaosButton;
    default:
        break;
    }
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwLaneDef& def = kLaneDefs[lane];
        KwKnobTableBlock& t = tablesOf(lane);
        if (index == def.clearButton)
            return &t.clearButton;
        if (index == def.randomiseButtonA)
            return &t.side[0].randomiseButton;
        if (index == def.tableButton)
            return &t.tableButton;
        if (index == def.randomiseButtonB)
            return &t.side[1].randomiseButton;
        if (index == def.previousPresetButton)
            return &t.previousPresetButton;
        if (index == def.nextPresetButton)
            return &t.nextPresetButton;
    }
    return nullptr;
}

PageSwitch* KwUniClient::pageSwitchFor(int32_t index)
{
    switch (index)
    {
    case kParamLaneSelect:
        return &laneSwitches().lanePageSwitch;
    case kParamVinylMode:
        return &laneSwitches().vinylModeSwitch;
    case kParamFilterVm:
        return &laneSwitches().filterVmSwitch;
    case kParamPatternOctave:
        return &patternSelect().patternSwitch;
    default:
        break;
    }
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (kLaneDefs[lane].abSwitchIndex == index)
            return &tablesOf(lane).abSwitch;
    return nullptr;
}

KwShared<float>* KwUniClient::storageFor(int32_t index)
{
    // The tests run in this order and the first match decides. An index inside the smoothing range
    // that is not any lane's smoothIndexA or smoothIndexA + 1 returns nullptr without trying the
    // later tests.
    if (index == kParamPatternKeys)
        return &patternSelect().patternKeysLastValue();
    if (index == kParamMasterLevel)
        return &globalMix().masterLevelValue;
    // A knob's slot is its offset from the lane's firstKnob.
    if (const int lane = laneOfKnob(index); lane >= 0)
        return &lanes()[lane].knobs[index - kLaneDefs[lane].firstKnob].value;
    if (index >= kParamFirstSmoothing && index <= kParamLastSmoothing)
    {
        for (int lane = 0; lane < kLaneCount; ++lane)
        {
            if (kLaneDefs[lane].smoothIndexA == index)
                return &tablesOf(lane).side[0].smoothValue;
            if (kLaneDefs[lane].smoothIndexA + 1 == index)
                return &tablesOf(lane).side[1].smoothValue;
        }
        return nullptr;
    }
    if (index == kParamGlobalWet)
        return &globalMix().globalWetValue;
    if (index >= kParamFirstLaneSwitch && index <= kParamLastLaneSwitch)
        return &lanes()[index - kParamFirstLaneSwitch].laneSwitchValue;
    if (index == kParamSwing)
        return &transport().swingValue();
    if (const int lane = laneOfEnvelope(index); lane >= 0)
        return (index & 1) ? &lanes()[lane].releaseValue : &lanes()[lane].attackValue;
    if (ButtonState* button = buttonFor(index))
        return &button->value;
    if (index >= kParamFirstModeList && index <= kParamLastModeList)
    {
        // Mode lists come two per knob-table block. The block is the offset divided by 2, and the
        // side is the low bit of the index itself.
        KwKnobTableBlock& t = knobTables().block((index - kParamFirstModeList) / 2);
        return &t.side[index & 1].targetSelectValue;
    }
    if (index == kParamLearnMenu)
        return &laneSwitches().laneMenuValue;
    if (index == kParamFilterType)
        return &laneSwitches().filterTypeSelector.value;
    if (PageSwitch* pageSwitch = pageSwitchFor(index))
        return &pageSwitch->value;
    if (index == kParamMouseArea)
        return &laneSelection().laneListValue();
    if (index == kParamTempo)
        return &transport().stepLengthValue();
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (kLaneDefs[lane].rowIndex == index)
            return &lanes()[lane].rowValue;
    return nullptr;
}

KwChunkableClass* KwUniClient::objectFor(int32_t index)
{
    // Objects held in an optional give nullptr while empty. Event table [0] answers to
    // kParamEventTableXYC and [1] to kParamEventTableXY.
    switch (index)
    {
    case kParamPatternKeys:
        return patternSelect().patternChoice ? &*patternSelect().patternChoice : nullptr;
    case kParamMouseArea:
        return laneSelection().listArea();
    case kParamTempo:
        return transport().tempoChoice();
    case kParamLoopBar:
        return transport().loopRange();
    case kParamEventTableXY:
        return lanes()[kLaneStutter].eventTables[1] ? &*lanes()[kLaneStutter].eventTables[1] : nullptr;
    case kParamEventTableXYC:
        return lanes()[kLaneStutter].eventTables[0] ? &*lanes()[kLaneStutter].eventTables[0] : nullptr;
    default:
        break;
    }
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        if (kLaneDefs[lane].rowIndex == index)
            return laneSteps(lane);
        const int tableIndex = knobTableIndexA(lane);
        // Each lane's two knob tables take consecutive indices: table A is side 0 and the one
        // after it is side 1.
        if (index == tableIndex || index == tableIndex + 1)
        {
            KwKnobTableBlock& t = tablesOf(lane);
            std::optional<KwTableXY>& table = t.side[index - tableIndex].table;
            return table ? &*table : nullptr;
        }
    }
    return nullptr;
}

void KwUniClient::setupPresetSections()
{
    // Record binding runs first, so the values that the later steps store replace the defaults
    // written into the bound slots.
    setupRecordLists();
    setupPageSwitches();
    setupProgramSection();
    setupLaneSections();
    setupKnobTables();
}

void KwUniClient::setupRecordLists()
{
    // Record lists, host parameters and bindings, in record-table order.
    for (int i = 0; i < kParamRecordCount; ++i)
    {
        const KwParamDef& def = kParamDefs[i];
        KwParamRecord* record = &records()[i];
        allRecords.push_back(record);
        if (def.recordNumber != -1)
            sectionRecords[0].push_back(record);
        if (def.laneSection > 0 && def.laneSection < kPresetSectionCount)
            sectionRecords[def.laneSection].push_back(record);
        if (def.engineIndex >= 0 && def.engineIndex < kHostParamCount)
            hostParamRecords[def.engineIndex] = record;

        record->kind = 1;
        if (def.kind == KwParamKind::Object)
        {
            record->object = objectFor(def.engineIndex);
        }
        else
        {
            // A record whose storageFor lookup gives nullptr gets no default stored.
            record->valuePtr = storageFor(def.engineIndex);
            if (def.kind == KwParamKind::Switch)
                record->flags = KwParamRecord::kSwitchFlags;
            if (record->valuePtr)
                record->valuePtr->store(def.defaultValue);
        }
    }
    struct ResetEntry
    {
        int engineIndex;
        float value;
    };
    // These three records get a fixed default and reset value in section 0, and are listed in
    // presetResetRecords, which StateCodecBridge::presetResetRecords hands to the codec. An index
    // that recordFor does not find is skipped.
    for (const ResetEntry& entry :
         {ResetEntry{kParamPowerLaw, 0.0f}, ResetEntry{kParamRetrigger, 1.0f}, ResetEntry{kParamGlobalWet, 1.0f}})
    {
        if (KwParamRecord* record = recordFor(entry.engineIndex))
        {
            record->defaultValue = entry.value;
            record->resetValue = entry.value;
            record->resetSection = 0;
            presetResetRecords.push_back(record);
        }
    }
}

void KwUniClient::setupPageSwitches()
{
    // Page switches: pages per state, start value and state; the state as a float follows at re-application.
    for (const PageSwitchDef& def : kPageSwitchDefs)
    {
        PageSwitch* pageSwitch = pageSwitchFor(def.index);
        if (!pageSwitch)
            continue;
        *pageSwitch = PageSwitch{};
        int firstPage = 0;
        int lastPage = -1;
        // lastPage starts below firstPage, so if pageRangeOf leaves the range unset, the loop
        // marks no controlled pages.
        KwLaneSelection::pageRangeOf(def.index, firstPage, lastPage);
        for (int page = firstPage; page <= lastPage; ++page)
            pageSwitch->controlledPages.assign(page, 1);
        if (def.page0 >= 0)
            pageSwitch->statePages[0].assign(def.page0, 1);
        if (def.page1 >= 0)
            pageSwitch->statePages[1].assign(def.page1, 1);
        pageSwitch->value.store(def.value);
        pageSwitch->state = def.state;
    }
    laneSwitches().lanePageSwitch = PageSwitch{};
    // The lane page switch controls pages 1 to kLaneCount, and its state n selects the section id
    // of lane n.
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        laneSwitches().lanePageSwitch.controlledPages.assign(lane + 1, 1);
        laneSwitches().lanePageSwitch.statePages[lane].assign(kLaneDefs[lane].sectionId, 1);
    }
    laneSwitches().lanePageSwitch.value.store(1.0f / 14.0f);
    laneSwitches().lanePageSwitch.state = 1;
    laneSwitches().filterTypeSelector.value.store(0.75f);
    laneSwitches().filterTypeSelector.state = 3;
    laneSwitches().filterTypeSelector.stateValue.store(0.0f);
}

void KwUniClient::setupProgramSection()
{
    // The whole program's section, then the loop-bar block.
    presetFiles().presetSections.push_back(makePresetSection(kPresetSectionDefs[0]));
    transport().swingValue().store(0.0f);
    laneSwitches().rstMidiSwitch.set(0.5f, 1.0f, 1);
    transport().loopRange()->setStepCount(32);
    transport().loopRange()->copyKey = kLoopBarTag;
    for (const ZoneRange& range : kLoopBarZones)
    {
        // A pattern with no handler, or a handler that cannot create a zone, is skipped. The zone
        // is deleted here only when addZone refuses it; otherwise the handler keeps it.
        KwFloatZoneHandler* handler = transport().loopRange()->handlerAt(static_cast<uint64_t>(range.pattern));
        if (!handler)
            continue;
        KwZone* zone = handler->createZone(0);
        if (!zone)
            continue;
        zone->setRange(range.first, range.last);
        if (!handler->addZone(zone))
            delete zone;
    }
    // The loop range keeps its zones when the INIT button clears the lanes.
    transport().loopRange()->resettable = 0;
    transport().bindTempoArea();
    transport().allocateStepHistory(stateBuffers());
    laneSwitches().bypassSwitch.set(0.5f, 1.0f, 1);
    laneSwitches().powerLawSwitch.set(0.0f, 0.0f, 0);
    laneSwitches().retriggerSwitch.set(0.5f, 1.0f, 1);
    transport().resetRetriggerFactor();
    globalMix().masterLevelValue.store(0.50475f);
    // masterLevel is kept at twice the stored value, here 2 × 0.50475 = 1.0095.
    globalMix().masterLevel = 2.0f * globalMix().masterLevelValue.load();
    patternSelect().bindArea();
}

void KwUniClient::setupLaneSections()
{
    // The lanes in chain order, each closed by its section descriptor.
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        // Every lane gets cleared knob touches, 32 steps tagged with its sequence tag, and open
        // switch and gate values before its own settings are applied.
        const KwLaneDef& def = kLaneDefs[lane];
        KwLane& l = lanes()[lane];
        for (KnobState& knob : l.knobs)
            knob.touched.store(0.0f);
        l.steps->setStepCount(32);
        l.steps->copyKey = def.sequenceTag;
        l.laneSwitchValue.store(0.5f);
        l.laneSwitch.store(1.0f);
        l.gateValue = 1.0f;
        l.lastStepValue = 0.0f;
        switch (lane)
        {
        case kLaneVinyl:
            if (l.altEffect)
                l.altEffect->setOption(0, 0);
            break;
        case kLaneTonalDelay:
            if (l.effect)
                l.effect->setOption(-1, 1);
            break;
        case kLaneStutter:
            for (int e = 0; e < 2; ++e)
            {
                // Both event tables are dereferenced without a check, so the stutter lane must
                // hold them. Table [0] gets the "_c" tag and flags, and each table gets one row.
                KwTableXY& table = *l.eventTables[e];
                setupStepTable(table, e == 0 ? kEventTableCTag : kEventTableTag,
                               e == 0 ? kEventTableCFlags : kEventTableFlags, 1);
            }
            for (const PresetRow& preset : kPresetRows)
                if (preset.engineIndex == kParamEventTableXY || preset.engineIndex == kParamEventTableXYC)
                    writePresetRow(*l.eventTables[preset.engineIndex == kParamEventTableXYC ? 0 : 1], preset);
            l.eventMerge = KnobMerge{};
            if (l.effect)
                l.effect->setMix(0.0f);
            break;
        case kLanePhaser:
            if (l.effect)
                l.effect->setOption(0, 1);
            break;
        case kLaneReverb:
            if (l.effect)
                l.effect->setParameter(static_cast<int>(KwReverb2::Param::Strength), 1.0f);
            break;
        default:
            break;
        }
        // This is appended after the lane's settings, at position 1 + lane.
        presetFiles().presetSections.push_back(makePresetSection(kPresetSectionDefs[1 + lane]));
    }
}

void KwUniClient::setupKnobTables()
{
    // Global wet, then the knob tables per lane in block order.
    globalMix().globalWetValue.store(1.0f);
    for (int block = 0; block < kLaneCount; ++block)
    {
        // Blocks follow kLaneOfBlock, so block order can differ from lane order.
        const int lane = kLaneOfBlock[block];
        const KwLaneDef& def = kLaneDefs[lane];
        KwKnobTableBlock& t = knobTables().block(block);
        const KwLane& l = lanes()[lane];
        setupStepTable(*t.side[0].table, def.tableTagA, kLaneTableFlags, 12);
        setupStepTable(*t.side[1].table, def.tableTagB, kLaneTableFlags, 12);
        // Both sides start on option 0 unless a kStartOptions entry matches this lane's mode list.
        t.side[0].targetSelect.store(0.0f);
        t.side[1].targetSelect.store(0.0f);
        t.side[0].targetSelectInt = t.side[1].targetSelectInt = 0;
        const int listA = modeListIndexA(lane);
        for (const StartOption& start : kStartOptions)
        {
            const int knob = def.optionKnobs[start.option];
            // A knob index of 0 or less means no knob, and the table is then filled with 0.
            const float knobValue = knob > 0 ? l.knobs[knob - def.firstKnob].value.load() : 0.0f;
            if (start.engineIndex == listA)
            {
                t.side[0].targetSelect.store(static_cast<float>(start.option));
                t.side[0].targetSelectInt = start.option;
                fillTable(*t.side[0].table, knobValue);
            }
            else if (start.engineIndex == listA + 1)
            {
                t.side[1].targetSelect.store(static_cast<float>(start.option));
                t.side[1].targetSelectInt = start.option;
                fillTable(*t.side[1].table, knobValue);
            }
        }
        const int tableIndex = knobTableIndexA(lane);
        // Preset rows are written after the fill, so on their cells they replace the knob value.
        for (const PresetRow& preset : kPresetRows)
        {
            if (preset.engineIndex == tableIndex)
                writePresetRow(*t.side[0].table, preset);
            else if (preset.engineIndex == tableIndex + 1)
                writePresetRow(*t.side[1].table, preset);
        }
        knobTables().resetPlayback(block);

        // laneSelection is reset once per setup, right after the stutter lane's block.
        if (lane == kLaneStutter)
        {
            laneSelection().reset();
        }
    }
}
