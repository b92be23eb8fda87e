#include "plugin/KwUniClient.h"

#include "framework/dsp/KwYIPFilter.h"

#include <atomic>

namespace
{
// Page switches 463..481 (477 is the filter type selector, 480 the pattern switch): parent page, first and last
// page of the range, and for an A/B switch its lane in chain order (-1 otherwise).
struct SwitchPages
{
    int parentPage;
    int firstPage;
    int lastPage;
    int abLane;
};

constexpr int kFirstSwitch = kParamFirstPageSwitch;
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

// The switches on each lane panel page 1..14, re-applied in this order when the panel appears or goes.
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
    return truncClamp(static_cast<float>(states) * value + 0.001f, 0, states - 1);
}
} // namespace

// The stored value of a lane panel's child switch.
float KwUniClient::storedSwitchValue(int32_t index)
{
    switch (index)
    {
    case kParamLearnMenu:
        return laneSwitches.laneMenuValue.load();
    case kParamLaneSelect:
        return laneSwitches.lanePageSwitch.value.load();
    case kParamVinylMode:
        return laneSwitches.vinylModeSwitch.value.load();
    case kParamPatternOctave:
        return patternSelect.patternSwitch.value.load();
    case kParamFilterType:
        return laneSwitches.filterTypeSelector.value.load();
    case kParamFilterVm:
        return laneSwitches.filterVmSwitch.value.load();
    default:
        break;
    }
    const int position = index - kFirstSwitch;
    if (position < 0 || position >= 20 || kSwitchPages[position].abLane < 0)
        return 0.0f;
    return tablesOf(kSwitchPages[position].abLane).abSwitch.value.load();
}

// any thread
bool KwUniClient::testEditorPage(int bit) const
{
    return editorLink.testPage(bit);
}

// any thread
void KwUniClient::setEditorPage(int bit, bool on)
{
    editorLink.setPage(bit, on);
}

// any thread
void KwUniClient::requestRedraw()
{
    editorLink.requestRedraw();
}

// any thread
void KwUniClient::updateSwitchPages(PageSwitch& pageSwitch, int parentPage, int firstPage, int lastPage,
                                    bool withChildren)
{
    const int32_t state = pageSwitch.state >= 0 && pageSwitch.state < PageSwitch::kMaxStates ? pageSwitch.state : 0;
    const bool parentShown = testEditorPage(parentPage);
    for (int page = firstPage; page <= lastPage; ++page)
    {
        if (!pageSwitch.controlledPages.test(page))
            continue;
        const bool want = parentShown && pageSwitch.statePages[state].test(page) != 0;
        if (want == testEditorPage(page))
            continue;
        setEditorPage(page, want);
        if (!withChildren || page < 1 || page > kLaneCount)
            continue;
        // A lane's sub-pages appear and go with its panel.
        for (const int child : kPanelChildren[page])
        {
            if (child == 0)
                break;
            setParameter(child, storedSwitchValue(child));
        }
    }
    requestRedraw();
}

// any thread: lane page switches and selectors, engine indices 462..479 and 481
void KwUniClient::applyPageSwitch(int32_t index, float value)
{
    const int position = index - kFirstSwitch;
    if (position < 0 || position >= 20)
        return;
    if (index == kParamLearnMenu)
    {
        laneSwitches.laneMenuValue.store(value);
        return;
    }
    if (index == kParamFilterType)
    {
        laneSwitches.filterTypeSelector.value.store(value);
        laneSwitches.filterTypeSelector.state = switchState(value, 4);
        laneSwitches.filterTypeSelector.stateValue.store(static_cast<float>(laneSwitches.filterTypeSelector.state));
        requestRedraw();
        if (KwEffect* filter = lanes[kLaneFilter].effect.get())
            filter->setParameter(static_cast<int>(KwYIPFilter::Param::Type),
                                 0.1f * laneScales.filterTypeCodes[laneSwitches.filterTypeSelector.state]);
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
        laneSwitches.lanePageSwitch.value.store(value);
        laneSwitches.lanePageSwitch.state = switchState(value, kLaneCount);
        laneSwitches.lanePageSwitch.stateValue.store(static_cast<float>(laneSwitches.lanePageSwitch.state));
        updateSwitchPages(laneSwitches.lanePageSwitch, pages.parentPage, pages.firstPage, pages.lastPage, true);
        return;
    }

    PageSwitch& pageSwitch =
        pages.abLane >= 0 ? tablesOf(pages.abLane).abSwitch
                          : (index == kParamVinylMode ? laneSwitches.vinylModeSwitch : laneSwitches.filterVmSwitch);
    pageSwitch.value.store(value);
    pageSwitch.state = switchState(value, 2);
    pageSwitch.stateValue.store(static_cast<float>(pageSwitch.state));
    updateSwitchPages(pageSwitch, pages.parentPage, pages.firstPage, pages.lastPage, false);

    if (pages.abLane >= 0)
    {
        KwKnobTableBlock& t = tablesOf(pages.abLane);
        t.aTableActive = pageSwitch.stateValue.load() == 0.0f ? 1.0f : 0.0f;
        t.side[0].tableRow = t.aTableActive + t.tableButton.stateValue.load();
        t.side[0].tableTarget = t.side[0].targetTouched + t.side[0].tableRow;
        t.side[1].tableRow = pageSwitch.stateValue.load() + t.tableButton.stateValue.load();
        t.side[1].tableTarget = t.side[1].targetTouched + t.side[1].tableRow;
        return;
    }
    if (index == kParamFilterVm)
        if (KwEffect* filter = lanes[kLaneFilter].effect.get())
            filter->setParameter(static_cast<int>(KwYIPFilter::Param::Bank), pageSwitch.stateValue.load());
}
