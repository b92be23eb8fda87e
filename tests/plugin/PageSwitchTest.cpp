/*
 * Drives page switches through setParameter on a recording client and checks which editor pages
 * become visible, reading the page mask over a range with shownPages. Two-state switches, the lane
 * selector and the filter selectors each map a float to a state, including NaN, infinities and
 * out-of-range values. A switch shows its pages only while its parent page is visible. The tests
 * also check the table rows an A/B switch sets, which child switches a panel change re-sends, the
 * redraw requests, and that no switch call allocates.
 */
#include "tests/plugin/ClientRecorder.h"

#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <limits>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Values no host should send; each test expects them to fall to the nearest state, with NaN taken
// as the lowest state.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One two-state switch: its parameter index and the page that must be visible for it to show
// anything. It also holds the inclusive page range checked, the page shown in each state, and the
// lane whose table block owns the switch, or -1 when the switch lives in laneSwitches().
struct SwitchRow
{
    int index;
    int parent;
    int firstPage;
    int lastPage;
    int page0; // visible in state 0, -1 none
    int page1; // visible in state 1, -1 none
    int abLane;
};

// Rows 474 and 475 share parent 5, and rows 478 and 479 share parent 9. Row 474 has only page 46,
// so in state 1 nothing in its range may show.
const SwitchRow kSwitches[] = {
    {463, 13, 42, 43, 42, 43, kLaneReverb},
    {464, 10, 36, 37, 36, 37, kLanePhaser},
    {465, 11, 38, 39, 38, 39, kLaneChorus},
    {466, 12, 40, 41, 40, 41, kLaneDelay},
    {467, 8, 32, 33, 32, 33, kLaneCrush},
    {468, 6, 28, 29, 28, 29, kLaneTonalDelay},
    {469, 7, 30, 31, 30, 31, kLaneStutter},
    {471, 1, 18, 19, 18, 19, kLaneLoop},
    {472, 4, 24, 25, 24, 25, kLaneReverse},
    {473, 2, 20, 21, 20, 21, kLaneStretch},
    {474, 5, 46, 46, 46, -1, -1},
    {475, 5, 26, 27, 26, 27, kLaneVinyl},
    {476, 3, 22, 23, 22, 23, kLaneScratchLoop},
    {478, 9, 34, 35, 34, 35, kLaneFilter},
    {479, 9, 47, 48, 47, 48, -1},
    {481, 14, 16, 17, 16, 17, kLaneXLoop},
};

// Visible pages from first to last inclusive, in ascending order, so the result compares directly
// against expectedPages.
std::vector<int> shownPages(KwUniClient& c, int first, int last)
{
    std::vector<int> pages;
    for (int p = first; p <= last; ++p)
        if (c.testEditorPage(p))
            pages.push_back(p);
    return pages;
}

// A page of -1 means nothing is shown, which gives an empty list.
std::vector<int> expectedPages(int page)
{
    return page < 0 ? std::vector<int>{} : std::vector<int>{page};
}
} // namespace

// Two-state switches: on from 0.4995; values no caller sends take the nearest state; the parent page decides.
TEST(PageSwitches, TwoStateSwitchesShowTheirStatePage)
{
    auto c = makeRecordingClient();
    struct Case
    {
        float value;
        int32_t state;
    };
    // 0.4994 stays in state 0 and 0.4995 goes to state 1. Values above 1 and +Inf count as 1,
    // while negative values, -Inf and NaN count as 0.
    const Case cases[] = {{0.0f, 0}, {0.4994f, 0}, {0.4995f, 1}, {0.5f, 1},  {1.0f, 1}, {3.0f, 1},
                          {kInf, 1}, {-0.2f, 0},   {-1.0f, 0},   {-kInf, 0}, {kNaN, 0}};
    for (const SwitchRow& row : kSwitches)
    {
        // Without a lane, the row whose index is kParamVinylMode uses vinylModeSwitch and the
        // other row uses filterVmSwitch.
        PageSwitch& sw = row.abLane >= 0 ? c->tablesOf(row.abLane).abSwitch
                                         : (row.index == kParamVinylMode ? c->laneSwitches().vinylModeSwitch
                                                                         : c->laneSwitches().filterVmSwitch);
        EXPECT_EQ(KwUniClient::pageSwitchParentPage(row.index), row.parent) << row.index;
        for (const Case& k : cases)
        {
            // The parent is shown first, so setting the value must leave exactly the page of the
            // new state visible.
            c->setEditorPage(row.parent, true);
            c->setParameter(row.index, k.value);
            EXPECT_EQ(sw.state, k.state) << row.index << " " << k.value;
            EXPECT_EQ(sw.stateValue.load(), static_cast<float>(k.state));
            EXPECT_EQ(shownPages(*c, row.firstPage, row.lastPage), expectedPages(k.state ? row.page1 : row.page0))
                << row.index << " " << k.value;
            // With the parent hidden the same value is applied again; the state is kept, but no
            // page in the range may show.
            c->setEditorPage(row.parent, false);
            c->setParameter(row.index, k.value);
            EXPECT_TRUE(shownPages(*c, row.firstPage, row.lastPage).empty()) << row.index;
        }
    }
}

// Each A/B switch with a lane moves its table block's rows. The side the value selects becomes
// active and takes row tableButton + 1, and the other side takes row tableButton. For button 1 and
// value 0, side A is active with row 2 and target 3, and side B has row 1 and target 1.
TEST(PageSwitches, AbSwitchSetsTheTableRows)
{
    auto c = makeRecordingClient();
    for (const SwitchRow& row : kSwitches)
    {
        if (row.abLane < 0)
            continue;
        KwKnobTableBlock& t = c->tablesOf(row.abLane);
        t.side[0].targetTouched = 1.0f;
        t.side[1].targetTouched = 0.0f;
        struct Case
        {
            float button, value;
            float active, rowA, rowB;
        };
        const Case cases[] = {
            {0.0f, 0.0f, 1, 1, 0}, {0.0f, 1.0f, 0, 0, 1}, {1.0f, 0.0f, 1, 2, 1}, {1.0f, 1.0f, 0, 1, 2}};
        for (const Case& k : cases)
        {
            t.tableButton.store(k.button);
            // A hidden panel does not stop the rows.
            c->setEditorPage(row.parent, k.value == 0.0f);
            c->setParameter(row.index, k.value);
            EXPECT_EQ(t.aTableActive, k.active) << row.index;
            EXPECT_EQ(t.side[0].tableRow, k.rowA) << row.index;
            EXPECT_EQ(t.side[1].tableRow, k.rowB) << row.index;
            EXPECT_EQ(t.side[0].tableTarget, 1.0f + k.rowA);
            EXPECT_EQ(t.side[1].tableTarget, k.rowB);
        }
    }
}

TEST(PageSwitches, LanePageSwitchShowsOnePanel)
{
    auto c = makeRecordingClient();
    // Panel page of each lane in lane order: lane 0 shows page 14, lane 1 page 1, and lanes 2 to 4
    // show pages 3, 4 and 2.
    const int panelOfLane[kLaneCount] = {14, 1, 3, 4, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int n = 0; n < kLaneCount; ++n)
    {
        // Both n/13 and n/14 must select lane n, so either spacing of the selector's steps lands
        // on the same lane.
        for (float value : {static_cast<float>(n) / 13.0f, static_cast<float>(n) / 14.0f})
        {
            c->setParameter(kParamLaneSelect, value);
            EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, n) << value;
            EXPECT_EQ(shownPages(*c, 1, 14), std::vector<int>{panelOfLane[n]}) << value;
        }
    }
    struct Case
    {
        float value;
        int lane;
    };
    // Values at or above 1, 1e30 among them, select the last lane, 13. Negative values, -Inf and
    // NaN select lane 0.
    const Case cases[] = {{1.0f, 13}, {3.0f / 13.0f, 3},  {14.0f / 14.0f, 13}, {1e30f, 13},
                          {-0.5f, 0}, {-1.0f / 13.0f, 0}, {-kInf, 0},          {kNaN, 0}};
    for (const Case& k : cases)
    {
        c->setParameter(kParamLaneSelect, k.value);
        EXPECT_EQ(c->laneSwitches().lanePageSwitch.state, k.lane) << k.value;
        EXPECT_EQ(shownPages(*c, 1, 14), std::vector<int>{panelOfLane[k.lane]}) << k.value;
    }

    // Page 0 hidden: every panel goes and each child switch hides its own sub-pages.
    c->setParameter(kParamLaneSelect, 9.0f / 13.0f); // Filter: 34/35 and 47/48 below it
    ASSERT_FALSE(shownPages(*c, 34, 35).empty());
    c->setEditorPage(0, false);
    // The selector is applied again after page 0 is hidden, and that pass must clear every lane
    // panel and the sub-pages under them.
    c->setParameter(kParamLaneSelect, 9.0f / 13.0f);
    EXPECT_TRUE(shownPages(*c, 1, 14).empty());
    EXPECT_TRUE(shownPages(*c, 16, 44).empty()); // 45 is the pattern keys' page, not a lane's
    EXPECT_TRUE(shownPages(*c, 46, 48).empty());
}

TEST(PageSwitches, PanelChangeReappliesTheChildrenOfChangedPagesOnly)
{
    auto c = makeRecordingClient();
    c->setParameter(kParamLaneSelect, 0.0f); // X-Loop
    // These stored values are written directly without being applied, so the recorded children
    // show that a panel change re-sends what is stored.
    c->tablesOf(kLaneXLoop).abSwitch.value.store(0.5f);
    c->laneSwitches().filterTypeSelector.value.store(0.25f);
    c->startRecording();
    c->setParameter(kParamLaneSelect, 9.0f / 13.0f); // to Filter: page 9 appears, then page 14 goes
    std::vector<std::pair<int, float>> children;
    // Only calls at depth 1 are kept, the ones issued from within the top-level setParameter.
    for (int i = 0; i < c->count; ++i)
        if (c->calls[static_cast<std::size_t>(i)].depth == 1)
            children.emplace_back(c->calls[static_cast<std::size_t>(i)].index,
                                  c->calls[static_cast<std::size_t>(i)].value);
    // Filter's three children come first in this order, then X-Loop's A/B switch carrying the 0.5
    // stored above.
    const std::vector<std::pair<int, float>> expected = {
        {kParamFilterType, 0.25f},
        {kParamFilterAbSwitch, c->tablesOf(kLaneFilter).abSwitch.value.load()},
        {kParamFilterVm, c->laneSwitches().filterVmSwitch.value.load()},
        {kParamXLoopAbSwitch, 0.5f}};
    EXPECT_EQ(children, expected);
    EXPECT_TRUE(shownPages(*c, 16, 17).empty());
    // Filter's A/B switch, at its stored value, is in state 0, so only page 34 of its pair shows.
    EXPECT_EQ(shownPages(*c, 34, 35), std::vector<int>{34});

    // Bits already matching: no child, but still a redraw.
    c->startRecording();
    const uint32_t redraws = c->editorLink().redrawRequests.load();
    c->setParameter(kParamLaneSelect, 9.0f / 13.0f);
    // With the page bits already matching, only the top-level call is recorded.
    EXPECT_EQ(c->count, 1);
    EXPECT_EQ(c->editorLink().redrawRequests.load(), redraws + 1);
}

// The filter type selector has four states, and each one forwards a fixed value to the filter
// effect's third value: 0.1, 0.3, 0.5 and 0.6.
TEST(PageSwitches, FilterSelectors)
{
    auto c = makeRecordingClient();
    KwEffect& filter = *c->lanes()[kLaneFilter].effect;
    struct Case
    {
        float value;
        int32_t state;
        float sent;
    };
    // 0.25 already selects state 1 while 0.2496 stays at 0. Values at 0.75 and above stay in state
    // 3, and negative values, -Inf and NaN fall to state 0.
    const Case cases[] = {{0.0f, 0, 0.1f}, {0.25f, 1, 0.3f}, {0.5f, 2, 0.5f},  {0.75f, 3, 0.6f}, {1.0f, 3, 0.6f},
                          {9.0f, 3, 0.6f}, {-0.3f, 0, 0.1f}, {-kInf, 0, 0.1f}, {kNaN, 0, 0.1f},  {0.2496f, 0, 0.1f}};
    for (const Case& k : cases)
    {
        const uint32_t redraws = c->editorLink().redrawRequests.load();
        c->setParameter(kParamFilterType, k.value);
        EXPECT_EQ(c->laneSwitches().filterTypeSelector.state, k.state) << k.value;
        EXPECT_EQ(c->laneSwitches().filterTypeSelector.stateValue.load(), static_cast<float>(k.state));
        EXPECT_FLOAT_EQ(filter.values[2], k.sent) << k.value;
        // Every call requests exactly one redraw, even when the state does not change, as from
        // 0.75 to 1.0.
        EXPECT_EQ(c->editorLink().redrawRequests.load(), redraws + 1);
    }
    for (float v : {1.0f, 0.0f, 0.7f, -4.0f})
    {
        c->setParameter(kParamFilterVm, v);
        // The filter VM switch sends 1 or 0 to the effect's fourth value, using the same 0.4995
        // threshold as the two-state switches.
        EXPECT_EQ(filter.values[3], v >= 0.4995f ? 1.0f : 0.0f) << v;
    }
    c->setParameter(kParamLearnMenu, 0.37f);
    // The learn menu keeps the raw value as sent, with no mapping to a state.
    EXPECT_EQ(c->laneSwitches().laneMenuValue.load(), 0.37f);
}

TEST(PageSwitches, SwitchesAllocateNothing)
{
    auto c = makeRecordingClient();
    KwAllocationGuard guard;
    // The four rounds send 0, 0.3, 0.6 and 0.9 to every page switch index, so each two-state
    // switch passes through both of its states.
    for (int round = 0; round < 4; ++round)
        for (int index = kParamFirstPageSwitch; index <= kParamLastPageSwitch; ++index)
            c->setParameter(index, 0.3f * static_cast<float>(round));
    EXPECT_EQ(guard.count(), 0u);
}

} // namespace KW_TEST_FILE_ID
