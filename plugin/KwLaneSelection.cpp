/*
 * Turns the lane rows and the lane list into one selected lane, and shows or hides editor pages as
 * page switches change. Row values become weights whose sum is one source of a lane, and the
 * list's click position is the other; pickLane takes whichever changed last, and selectLane sends
 * that lane as lane/13 through the host and moves the editor's marker. Page switches store their
 * value, state and state value, then updateSwitchPages sets the editor link's page bits inside
 * their range; the lane page switch also sends again the stored switches of each lane panel it
 * shows or hides. The pattern switch and pattern row push one row into every lane's steps and both
 * sides of every knob table.
 */
#include "plugin/KwLaneSelection.h"

#include "framework/dsp/KwYIPFilter.h"

namespace
{
// Lane rows 506..520 (519, the loop bar, is not a lane row): the lane in chain order, -1 for 519.
constexpr int kRowLane[15] = {kLaneReverb,     kLanePhaser,      kLaneChorus, kLaneDelay,   kLaneCrush,
                              kLaneTonalDelay, kLaneStutter,     kLaneLoop,   kLaneReverse, kLaneStretch,
                              kLaneVinyl,      kLaneScratchLoop, kLaneFilter, -1,           kLaneXLoop};
// Chain position + 1, except X-Loop, whose 1.001 still truncates to lane 0.
constexpr float kRowWeight[kLaneCount] = {1.001f, 2.0f, 3.0f,  4.0f,  5.0f,  6.0f,  7.0f,
                                          8.0f,   9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f};
// Scales a lane index to the lane page switch value: lane 13 gives 1.0, lane 7 gives about 0.538.
constexpr float kOneThirteenth = 1.0f / 13.0f;
// Scales a lane index to the marker position: lane 7 gives 7/14 x 252 = 126.
constexpr float kOneFourteenth = 1.0f / 14.0f;

// Page switches 463..481 (477 is the filter type selector, 480 the pattern switch): parent page, first and last
// page of the range, and for an A/B switch its lane in chain order (-1 otherwise).
struct SwitchPages
{
    // Page that must be shown before any of this switch's pages can show.
    int parentPage;
    // First..last is the inclusive page range scanned; a last page below the first marks a switch
    // without pages.
    int firstPage;
    int lastPage;
    // Lane whose knob table block holds this A/B PageSwitch.
    int abLane;
};

// A switch's position in kSwitchPages is its engine index minus this; the 20 entries cover
// 462..481.
constexpr int kFirstSwitch = kParamFirstPageSwitch;
// Example: 469 is position 7, shown under parent page 7, controlling pages 30..31, the Stutter
// lane's A/B switch.
constexpr SwitchPages kSwitchPages[20] = {
    {-1, 0, -1, -1},               // 462, no pages
    {13, 42, 43, kLaneReverb},     // 463
    {10, 36, 37, kLanePhaser},     // 464
    {11, 38, 39, kLaneChorus},     // 465
    {12, 40, 41, kLaneDelay},      // 466
    {8, 32, 33, kLaneCrush},       // 467
    {6, 28, 29, kLaneTonalDelay},  // 468
    {7, 30, 31, kLaneStutter},     // 469
    {0, 1, 14, -1},                // 470, the lane page switch
    {1, 18, 19, kLaneLoop},        // 471
    {4, 24, 25, kLaneReverse},     // 472
    {2, 20, 21, kLaneStretch},     // 473
    {5, 46, 46, -1},               // 474, Vinyl mode
    {5, 26, 27, kLaneVinyl},       // 475
    {3, 22, 23, kLaneScratchLoop}, // 476
    {-1, 0, -1, -1},               // 477, filter type, no pages
    {9, 34, 35, kLaneFilter},      // 478
    {9, 47, 48, -1},               // 479, Filter vm
    {0, 45, 45, -1},               // 480, pattern switch
    {14, 16, 17, kLaneXLoop},      // 481
};

// The switches on each lane panel page 1..14, applied again in this order when the panel appears or goes.
constexpr int kPanelChildren[15][3] = {
    {0, 0, 0},
    {kParamLoopAbSwitch, 0, 0},
    {kParamStretchAbSwitch, 0, 0},
    {kParamScratchLoopAbSwitch, 0, 0},
    {kParamReverseAbSwitch, 0, 0},
    {kParamVinylMode, kParamVinylAbSwitch, 0},
    {kParamTonalDelayAbSwitch, 0, 0},
    {kParamStutterAbSwitch, 0, 0},
    {kParamCrushAbSwitch, 0, 0},
    {kParamFilterType, kParamFilterAbSwitch, kParamFilterVm},
    {kParamPhaserAbSwitch, 0, 0},
    {kParamChorusAbSwitch, 0, 0},
    {kParamDelayAbSwitch, 0, 0},
    {kParamReverbAbSwitch, 0, 0},
    {kParamXLoopAbSwitch, 0, 0},
};

// Truncation of min(states - 1, states x value + 0.001): a negative or NaN value takes state 0, never an index
// below the state pages.
int32_t switchState(float value, int32_t states)
{
    // With 14 states, value 0.5 gives 7.001, state 7; with 2 states, 0.49 gives 0.981, state 0,
    // and 1.0 gives 2.001, clamped to 1.
    return truncClamp(static_cast<float>(states) * value + 0.001f, 0, states - 1);
}
} // namespace

// The parts struct holds only references, so this copy still addresses the plug-in's own lanes,
// tables and switches.
KwLaneSelection::KwLaneSelection(KwLaneSelectionHost& selectionHost, const KwLaneSelectionParts& selectionParts)
    : host(selectionHost), parts(selectionParts)
{
}

// Indices outside the 20 switch positions give -1; 462 and 477 hold -1 in the table itself.
int KwLaneSelection::parentPageOf(int32_t index)
{
    const int position = index - kFirstSwitch;
    if (position < 0 || position >= 20)
        return -1;
    return kSwitchPages[position].parentPage;
}

// For 462 and 477 the stored last page -1 is below the first page 0, so they report false like
// unknown indices; both outputs are always written, so a loop from first to last runs zero times.
bool KwLaneSelection::pageRangeOf(int32_t index, int& firstPage, int& lastPage)
{
    const int position = index - kFirstSwitch;
    if (position < 0 || position >= 20 || kSwitchPages[position].lastPage < kSwitchPages[position].firstPage)
    {
        firstPage = 0;
        lastPage = -1;
        return false;
    }
    firstPage = kSwitchPages[position].firstPage;
    lastPage = kSwitchPages[position].lastPage;
    return true;
}

// Must run before reset, which binds the area's value slots through it; values are positions
// between 0 and 1.
void KwLaneSelection::createListArea()
{
    mouseAreaList.emplace();
    mouseAreaList->lowest = 0.0f;
    mouseAreaList->highest = 1.0f;
}

// The seen markers go back to kUnseenValue, so in pickLane the first row sum and list source after
// a reset count as changes.
void KwLaneSelection::reset()
{
    for (int k = 0; k < KwMouseAreaChunk::kValueSlots; ++k)
    {
        laneListAreaValues[k].store(0.0f);
        mouseAreaList->values[k] = &laneListAreaValues[k];
    }
    for (float& weight : laneRowWeights)
        weight = 0.0f;
    laneRowSum = lastRowSum = lastPositiveSum = 0.0f;
    laneListSource = laneSelectSource = sentValue = 0.0f;
    markerY.store(0.0f);
    seenRowSum = kUnseenValue;
    seenListSource = kUnseenValue;
}

// The whole sum is added up again on each call. lastPositiveSum keeps the last sum above zero, so
// when every row returns to 0 pickLane still has a lane; for example, only the Stutter row at 1
// gives weight 8, sum 8, lane 7.
void KwLaneSelection::setRowWeight(int lane, float weight)
{
    laneRowWeights[lane] = weight;
    float sum = 0.0f;
    for (const float w : laneRowWeights)
        sum += w;
    laneRowSum = sum;
    if (laneRowSum != lastRowSum)
    {
        lastRowSum = laneRowSum;
        if (laneRowSum > 0.0f)
            lastPositiveSum = laneRowSum;
    }
}

void KwLaneSelection::setListValue(float value)
{
    laneListValue().store(value);
    // Position 0 gives source 1.0, lane 0; position 0.5 gives 7.9995, lane 6; position 1 gives
    // 14.999, lane 13.
    laneListSource = 13.999f * laneListY().load() + 1.0f;
    // A value after the user pointed at the list is a new proposal, whatever the list proposed before.
    const uint32_t points = listPoints.load();
    // Clearing the seen source makes pickLane take the list source even when it equals the one it
    // took before.
    if (points != seenListPoints)
    {
        seenListPoints = points;
        seenListSource = kUnseenValue;
    }
}

// The list is checked after the rows, so it wins when both changed. A source of zero or below
// falls back to the last positive row sum; before any value both are 0, giving -1. A row sum of 8
// gives 7, the Stutter lane.
int32_t KwLaneSelection::pickLane()
{
    if (laneRowSum != seenRowSum)
    {
        seenRowSum = laneRowSum;
        laneSelectSource = laneRowSum;
    }
    if (laneListSource != seenListSource)
    {
        seenListSource = laneListSource;
        laneSelectSource = laneListSource;
    }
    const float input = laneSelectSource > 0.0f ? laneSelectSource : lastPositiveSum;
    return truncClamp(input - 1.0f, -1, kLaneCount - 1);
}

void KwLaneSelection::applyLaneList(float value)
{
    setListValue(value);
    selectLane();
}

// Row 519 and indices outside 506..520 are ignored; the lane keeps the raw row value, and its
// weight is that value times its chain position + 1.
void KwLaneSelection::applyLaneRow(int32_t index, float value)
{
    const int position = index - kParamFirstLaneRow;
    if (position < 0 || position >= 15 || kRowLane[position] < 0)
        return;
    const int lane = kRowLane[position];
    parts.lanes[lane].rowValue.store(value);
    setRowWeight(lane, kRowWeight[lane] * value);
    selectLane();
}

void KwLaneSelection::selectLane()
{
    // Before any row or list value no lane can be derived (-1): nothing is shown then, but the value is noted so
    // that the next valid lane, X-Loop included, counts as a change.
    const int32_t lane = pickLane();
    const float laneValue = static_cast<float>(lane) * kOneThirteenth;
    if (lane < 0)
    {
        sentValue = laneValue;
        return;
    }
    // Only a changed lane is sent to the host; the marker below is still written on every call.
    if (laneValue != sentValue)
    {
        sentValue = laneValue;
        host.setParameter(kParamLaneSelect, laneValue);
    }
    // Lane 13 gives 13/14 x 252 = 234.
    markerY.store((static_cast<float>(lane) * kOneFourteenth) * 252.0f);
}

void KwLaneSelection::applyPatternSwitch(float value)
{
    parts.patternSelect.setSwitch(value);
    // Only page 45 under the lane page 0, with no panel switches sent again.
    updateSwitchPages(parts.patternSelect.patternSwitch, 0, 45, 45, false);
    // The current pattern stands as it is: only the row follows the switch.
    applyPatternRowToLanes();
}

void KwLaneSelection::applyPatternRow()
{
    parts.patternSelect.takeNewestPattern();
    applyPatternRowToLanes();
}

// Lanes without a step container are skipped; each lane takes the same row as both its current and
// its playing pattern, and each knob table block sets the row on whichever of its two sides has a
// table.
void KwLaneSelection::applyPatternRowToLanes()
{
    const int32_t row = parts.patternSelect.updateRow();
    for (KwLane& lane : parts.lanes)
    {
        if (lane.steps)
        {
            lane.steps->setCurrentPattern(static_cast<uint64_t>(row));
            lane.steps->setPlayingPattern(static_cast<uint64_t>(row));
        }
    }
    for (KwKnobTableBlock& tables : parts.knobTables)
    {
        if (tables.side[0].table)
            tables.side[0].table->setCurrentRow(static_cast<uint64_t>(row));
        if (tables.side[1].table)
            tables.side[1].table->setCurrentRow(static_cast<uint64_t>(row));
    }
    parts.patternSelect.updateDisplay();
}

// The switches stored outside the knob tables are matched first; every other switch with an A/B
// lane reads its lane's table block, and the rest give 0.
float KwLaneSelection::storedSwitchValue(int32_t index) const
{
    const KwLaneSwitches& switches = parts.laneSwitches;
    switch (index)
    {
    case kParamLearnMenu:
        return switches.laneMenuValue.load();
    case kParamLaneSelect:
        return switches.lanePageSwitch.value.load();
    case kParamVinylMode:
        return switches.vinylModeSwitch.value.load();
    case kParamPatternOctave:
        return parts.patternSelect.patternSwitch.value.load();
    case kParamFilterType:
        return switches.filterTypeSelector.value.load();
    case kParamFilterVm:
        return switches.filterVmSwitch.value.load();
    default:
        break;
    }
    const int position = index - kFirstSwitch;
    if (position < 0 || position >= 20 || kSwitchPages[position].abLane < 0)
        return 0.0f;
    return tablesOf(kSwitchPages[position].abLane).abSwitch.value.load();
}

void KwLaneSelection::updateSwitchPages(PageSwitch& pageSwitch, int parentPage, int firstPage, int lastPage,
                                        bool withChildren)
{
    KwEditorLink& link = parts.editorLink;
    // An out-of-range state is treated as state 0.
    const int32_t state = pageSwitch.state >= 0 && pageSwitch.state < PageSwitch::kMaxStates ? pageSwitch.state : 0;
    const bool parentShown = link.testPage(parentPage);
    for (int page = firstPage; page <= lastPage; ++page)
    {
        // Pages this switch does not control are left as they are.
        if (!pageSwitch.controlledPages.test(page))
            continue;
        // A page is shown only while the parent page is shown and the state's page mask includes
        // it; pages already as wanted are skipped, so panel switches are sent again only on a real
        // change.
        const bool want = parentShown && pageSwitch.statePages[state].test(page) != 0;
        if (want == link.testPage(page))
            continue;
        link.setPage(page, want);
        // Only lane panel pages 1..kLaneCount have rows in kPanelChildren.
        if (!withChildren || page < 1 || page > kLaneCount)
            continue;
        // A lane's sub-pages appear and go with its panel.
        for (const int child : kPanelChildren[page])
        {
            if (child == 0)
                break;
            host.setParameter(child, storedSwitchValue(child));
        }
    }
    // A redraw is requested even when no page changed.
    link.requestRedraw();
}

void KwLaneSelection::applyPageSwitch(int32_t index, float value)
{
    KwLaneSwitches& switches = parts.laneSwitches;
    const int position = index - kFirstSwitch;
    if (position < 0 || position >= 20)
        return;
    // The lane menu only stores its value; it has no state and controls no pages.
    if (index == kParamLearnMenu)
    {
        switches.laneMenuValue.store(value);
        return;
    }
    if (index == kParamFilterType)
    {
        switches.filterTypeSelector.value.store(value);
        // Four states: value 0.6 gives 2.401, state 2, filter type code 5, sent to the Filter
        // effect as 0.5.
        switches.filterTypeSelector.state = switchState(value, 4);
        switches.filterTypeSelector.stateValue.store(static_cast<float>(switches.filterTypeSelector.state));
        parts.editorLink.requestRedraw();
        if (KwEffect* filter = parts.lanes[kLaneFilter].effect.get())
            filter->setParameter(static_cast<int>(KwYIPFilter::Param::Type),
                                 0.1f * parts.laneScales.filterTypeCodes[switches.filterTypeSelector.state]);
        return;
    }
    if (index == kParamPatternOctave)
    {
        applyPatternSwitch(value);
        return;
    }

    const SwitchPages& pages = kSwitchPages[position];
    if (index == kParamLaneSelect)
    {
        switches.lanePageSwitch.value.store(value);
        // Fourteen states, matching selectLane: lane 7 is sent as 0.538, which gives 7.54, state
        // 7; lane 13 as 1.0 gives 14.001, clamped to state 13.
        switches.lanePageSwitch.state = switchState(value, kLaneCount);
        switches.lanePageSwitch.stateValue.store(static_cast<float>(switches.lanePageSwitch.state));
        updateSwitchPages(switches.lanePageSwitch, pages.parentPage, pages.firstPage, pages.lastPage, true);
        return;
    }

    // A lane's A/B switch lives in its table block; without a lane this is the Vinyl mode switch
    // or, for 479, Filter Vm.
    PageSwitch& pageSwitch = pages.abLane >= 0
                                 ? tablesOf(pages.abLane).abSwitch
                                 : (index == kParamVinylMode ? switches.vinylModeSwitch : switches.filterVmSwitch);
    pageSwitch.value.store(value);
    pageSwitch.state = switchState(value, 2);
    pageSwitch.stateValue.store(static_cast<float>(pageSwitch.state));
    updateSwitchPages(pageSwitch, pages.parentPage, pages.firstPage, pages.lastPage, false);

    if (pages.abLane >= 0)
    {
        KwKnobTableBlock& t = tablesOf(pages.abLane);
        // State 0 (A) gives side A row 1 and side B row 0; state 1 (B) gives side A row 0 and side
        // B row 1; the table button's state is added to both, and each target adds its touched
        // value to its row.
        t.aTableActive = pageSwitch.stateValue.load() == 0.0f ? 1.0f : 0.0f;
        t.side[0].tableRow = t.aTableActive + t.tableButton.stateValue.load();
        t.side[0].tableTarget = t.side[0].targetTouched + t.side[0].tableRow;
        t.side[1].tableRow = pageSwitch.stateValue.load() + t.tableButton.stateValue.load();
        t.side[1].tableTarget = t.side[1].targetTouched + t.side[1].tableRow;
        return;
    }
    // The Filter Vm state, 0 or 1, goes to the Filter effect as its bank.
    if (index == kParamFilterVm)
        if (KwEffect* filter = parts.lanes[kLaneFilter].effect.get())
            filter->setParameter(static_cast<int>(KwYIPFilter::Param::Bank), pageSwitch.stateValue.load());
}
