/*
 * Checks the static widget table that editorLayout() returns, and the window the editor builds
 * from it. Two helpers scan the table, by kind or by tag and kind. The plain tests compare fixed
 * numbers against the table: counts per kind and per page, tag ranges, chosen rectangles, and the
 * learn and late-layer flags. The fixture tests open the editor on the fixture's window. They
 * check that each built widget has the class its record's kind calls for and carries the record's
 * tag, and that the learn menu, the about box's children and the buttons' first values are in
 * place. These numbers depend on each other, so a change to the table usually moves several of
 * them at once.
 */
#include "framework/gui/KwButton.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwImage.h"
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwLevelMeterPic.h"
#include "framework/gui/KwLinks.h"
#include "framework/gui/KwMouseArea.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwTableView.h"
#include "framework/gui/KwViewContainer.h"
#include "framework/gui/KwZoneView.h"
#include "plugin/KwLaneTable.h"
#include "plugin/editor/KwEditorLayout.h"
#include "tests/editor/KwEditorTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <map>
#include <set>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;

namespace
{
// Counts every record of the given kind by scanning the whole table.
int countKind(KwWidgetKind kind)
{
    int n = 0;
    for (const KwWidgetPlacement& s : editorLayout())
        n += s.kind == kind ? 1 : 0;
    return n;
}

// Returns the first record that matches both tag and kind, or nullptr. A tag stored under another
// kind is not found, so callers must state the kind they expect.
const KwWidgetPlacement* placementOf(int tag, KwWidgetKind kind)
{
    for (const KwWidgetPlacement& s : editorLayout())
        if (s.tag == tag && s.kind == kind)
            return &s;
    return nullptr;
}
} // namespace

// The whole window's widgets per kind: 510 in all, of which 119 value displays and 15 strips.
TEST(EditorLayout, CountsPerKind)
{
    // The counts add up to 510: 18 + 130 + 119 + 15 + 2 + 129 + 46 + 3 + 1 + 2 + 15 + 30.
    const struct
    {
        KwWidgetKind kind;
        int count;
    } kCases[] = {
        {KwWidgetKind::Image, 18},      {KwWidgetKind::Knob, 130},    {KwWidgetKind::Display, 119},
        {KwWidgetKind::Strip, 15},      {KwWidgetKind::Meter, 2},     {KwWidgetKind::Button, 129},
        {KwWidgetKind::OptionMenu, 46}, {KwWidgetKind::MouseArea, 3}, {KwWidgetKind::LocalLink, 1},
        {KwWidgetKind::WebLink, 2},     {KwWidgetKind::LaneView, 15}, {KwWidgetKind::TableView, 30},
    };
    int total = 0;
    for (const auto& c : kCases)
    {
        EXPECT_EQ(countKind(c.kind), c.count) << static_cast<int>(c.kind);
        total += c.count;
    }
    // Comparing the table's size with this sum proves that no record has a kind missing from the
    // list above.
    EXPECT_EQ(static_cast<int>(editorLayout().size()), total);
    EXPECT_EQ(total, 510);
}

TEST(EditorLayout, CountsPerPage)
{
    // operator[] inserts a zero count for a page that is never seen, so a missing page fails its
    // equality check instead of being skipped.
    std::map<int, int> perPage;
    for (const KwWidgetPlacement& s : editorLayout())
        ++perPage[s.page];
    EXPECT_EQ(perPage[0], 71);
    EXPECT_EQ(perPage[45], 6);
    EXPECT_EQ(perPage[kNoPage], 1); // the hidden lane list
    // A panel page holds the panel's widgets with the lane's A/B switch and record button: 17 to 24 each.
    const int kPanelPage[15] = {0, 20, 19, 22, 18, 17, 22, 21, 18, 24, 22, 20, 22, 22, 20};
    for (int page = 1; page <= 14; ++page)
        EXPECT_EQ(perPage[page], kPanelPage[page]) << page;
    for (int page = 16; page <= 43; ++page)
        EXPECT_EQ(perPage[page], 5) << page;
    EXPECT_EQ(perPage[46], 3); // the Vinyl size group
    EXPECT_EQ(perPage[47], 1); // the Filter cutoff in hertz
    EXPECT_EQ(perPage[48], 1); // the Filter cutoff as a vowel
    // count() is used here because operator[] would insert the key. No lookup above touches page
    // 15 or page 44, so a present key can only come from the layout.
    for (const int unused : {15, 44})
        EXPECT_EQ(perPage.count(unused), 0u) << unused;
}

TEST(EditorLayout, TagsAreUniqueAndInTheirKindsRanges)
{
    std::set<int> tags;
    for (const KwWidgetPlacement& s : editorLayout())
    {
        // insert() reports false for a tag already seen, so each tag is unique across all kinds.
        // This matters because some kinds' ranges overlap: displays 146 to 328 with strips 159 to
        // 335, and knobs 1 to 144 with buttons 102 to 115.
        EXPECT_TRUE(tags.insert(s.tag).second) << "tag " << s.tag;
        switch (s.kind)
        {
        case KwWidgetKind::Image:
            EXPECT_TRUE(s.tag >= 482 && s.tag <= 499) << s.tag;
            break;
        case KwWidgetKind::Knob:
            EXPECT_TRUE(s.tag >= 1 && s.tag <= 144) << s.tag;
            break;
        case KwWidgetKind::Display:
            EXPECT_TRUE(s.tag >= 146 && s.tag <= 328) << s.tag;
            break;
        case KwWidgetKind::Strip:
            EXPECT_TRUE(s.tag >= 159 && s.tag <= 335) << s.tag;
            break;
        case KwWidgetKind::Button:
            EXPECT_TRUE((s.tag >= 102 && s.tag <= 115) || (s.tag >= 336 && s.tag <= 481)) << s.tag;
            break;
        case KwWidgetKind::OptionMenu:
            EXPECT_TRUE((s.tag >= 434 && s.tag <= 462) || s.tag == 470 || s.tag == 477 ||
                        (s.tag >= 551 && s.tag <= 565))
                << s.tag;
            break;
        case KwWidgetKind::LaneView:
            EXPECT_TRUE(s.tag >= 506 && s.tag <= 520) << s.tag;
            break;
        case KwWidgetKind::TableView:
            EXPECT_TRUE(s.tag >= 521 && s.tag <= 550) << s.tag;
            break;
        // Meters, mouse areas and links have no tag range to check.
        default:
            break;
        }
    }
}

// Rectangles and settings the window's pixels depend on.
TEST(EditorLayout, RectanglesOfRowsTracksAndBars)
{
    // Each case gives left, top, right, bottom and page. The lane rows are 18 pixels apart: row 0
    // starts at top 92, so row 5 starts at 92 + 5 x 18 = 182 and row 13 at 326. The two table
    // views share one rectangle on track pages 16 and 43.
    const struct
    {
        KwWidgetKind kind;
        int tag;
        int left, top, right, bottom, page;
    } kCases[] = {
        {KwWidgetKind::Button, 424, 147, 92, 164, 109, 0},    // X-Loop clear, row 0
        {KwWidgetKind::Button, 107, 165, 182, 182, 199, 0},   // Vinyl on/off, row 5
        {KwWidgetKind::Button, 115, 165, 326, 182, 343, 0},   // Reverb on/off, row 13
        {KwWidgetKind::LaneView, 516, 184, 182, 760, 199, 0}, // Vinyl lane
        {KwWidgetKind::LaneView, 519, 184, 73, 760, 90, 0},   // loop range
        {KwWidgetKind::TableView, 549, 185, 345, 761, 396, 16},
        {KwWidgetKind::TableView, 522, 185, 345, 761, 396, 43},
        {KwWidgetKind::OptionMenu, 453, 12, 381, 89, 396, 21},
        {KwWidgetKind::Button, 473, 136, 346, 177, 363, 2}, // Stretch A/B on the Stretch panel
        {KwWidgetKind::Button, 426, 115, 380, 132, 397, 14},
        {KwWidgetKind::Knob, 74, 137, 381, 176, 396, 17},
        {KwWidgetKind::Display, 168, 138, 381, 176, 396, 36}, // Phaser's display starts one pixel right
        {KwWidgetKind::Display, 154, 137, 381, 176, 396, 42},
        {KwWidgetKind::Image, 498, 185, 74, 202, 396, 0},
        {KwWidgetKind::Image, 489, 9, 94, 25, 114, 0},
        {KwWidgetKind::Strip, 232, 9, 92, 25, 344, 0},
        {KwWidgetKind::MouseArea, 500, 9, 91, 146, 342, 0},
        {KwWidgetKind::MouseArea, 0, 471, 53, 575, 69, 45},
        {KwWidgetKind::Knob, 101, 558, 447, 632, 521, 0},
        {KwWidgetKind::Meter, 334, 755, 414, 757, 515, 0},
        {KwWidgetKind::Button, 420, 182, 105, 243, 121, 0}, // in the about box
        {KwWidgetKind::OptionMenu, 551, 31, 20, 171, 38, 0},
    };
    for (const auto& c : kCases)
    {
        const KwWidgetPlacement* s = placementOf(c.tag, c.kind);
        ASSERT_NE(s, nullptr) << c.tag;
        EXPECT_EQ(s->left, c.left) << c.tag;
        EXPECT_EQ(s->top, c.top) << c.tag;
        EXPECT_EQ(s->right, c.right) << c.tag;
        EXPECT_EQ(s->bottom, c.bottom) << c.tag;
        EXPECT_EQ(s->page, c.page) << c.tag;
    }
}

// Of each lane's modulator-track buttons, the A/B switch and the two randomise buttons offer MIDI learn, the
// record button does not.
TEST(EditorLayout, TrackButtonsThatOfferLearn)
{
    // Every lane's four track buttons must exist as buttons. Only the kWidgetLearnable bit decides
    // whether a button offers learn.
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwLaneDef& d = kLaneDefs[lane];
        const struct
        {
            int tag;
            bool learnable;
        } kButtons[] = {
            {d.abSwitchIndex, true}, {d.randomiseButtonA, true}, {d.randomiseButtonB, true}, {d.tableButton, false}};
        for (const auto& b : kButtons)
        {
            const KwWidgetPlacement* s = placementOf(b.tag, KwWidgetKind::Button);
            ASSERT_NE(s, nullptr) << b.tag;
            EXPECT_EQ((s->flags & kWidgetLearnable) != 0, b.learnable) << "lane " << lane << ", tag " << b.tag;
        }
    }
}

// The stacking rule: the step cursor is drawn after every lane view and step table, the 28 section buttons after
// the preset menus that cover them.
TEST(EditorLayout, StepCursorIsInTheLateLayer)
{
    // Tag 498 is the step cursor image.
    const KwWidgetPlacement* cursor = placementOf(498, KwWidgetKind::Image);
    ASSERT_NE(cursor, nullptr);
    EXPECT_NE(cursor->flags & kWidgetLateLayer, 0);
    int late = 0;
    for (const KwWidgetPlacement& s : editorLayout())
        late += (s.flags & kWidgetLateLayer) ? 1 : 0;
    // 29 late records: the step cursor plus the 28 section buttons.
    EXPECT_EQ(late, 29);
}

using EditorBuild = EditorFixture;

// The open window holds one widget of the right class per record, the learnable controls, and the about box's
// children at their window positions.
TEST_F(EditorBuild, OpenWindowHoldsTheLayout)
{
    // The build must create exactly one widget for each layout record.
    editor->open(window);
    const auto& widgets = editor->widgets();
    ASSERT_EQ(widgets.size(), editorLayout().size());
    std::map<KwWidgetKind, int> built;
    for (const auto& w : widgets)
    {
        // right starts false, so a kind with no case here fails the check.
        bool right = false;
        switch (w.placement->kind)
        {
        case KwWidgetKind::Image:
            right = dynamic_cast<KwImage*>(w.control) != nullptr;
            break;
        case KwWidgetKind::Knob:
            right = dynamic_cast<KwKnob*>(w.control) != nullptr;
            break;
        case KwWidgetKind::Display:
        // Displays and strips are built from the same widget class.
        case KwWidgetKind::Strip:
            right = dynamic_cast<KwDisplay*>(w.control) != nullptr;
            break;
        case KwWidgetKind::Meter:
            right = dynamic_cast<KwLevelMeterPic*>(w.control) != nullptr;
            break;
        case KwWidgetKind::Button:
            right = dynamic_cast<KwButton*>(w.control) != nullptr;
            break;
        case KwWidgetKind::MouseArea:
            right = dynamic_cast<KwMouseArea*>(w.control) != nullptr;
            break;
        case KwWidgetKind::LocalLink:
            right = dynamic_cast<KwLocalLink*>(w.control) != nullptr;
            break;
        case KwWidgetKind::WebLink:
            right = dynamic_cast<KwWebLink*>(w.control) != nullptr;
            break;
        case KwWidgetKind::LaneView:
            right = dynamic_cast<KwZoneView*>(w.control) != nullptr;
            break;
        case KwWidgetKind::OptionMenu:
            right = dynamic_cast<KwOptionMenu*>(w.control) != nullptr;
            break;
        case KwWidgetKind::TableView:
            right = dynamic_cast<KwTableView*>(w.control) != nullptr;
            break;
        }
        EXPECT_TRUE(right) << "tag " << w.placement->tag;
        // Each widget must carry its record's tag.
        EXPECT_EQ(w.control->getTag(), w.placement->tag);
        ++built[w.placement->kind];
    }
    // Matches the 129 button records counted in the layout.
    EXPECT_EQ(built[KwWidgetKind::Button], 129);
    // 130 knobs and 60 buttons: the lane on/off buttons, the randomise buttons, the A/B switches, bypass, chaos
    // and the Vinyl and vowel-mode switches.
    EXPECT_EQ(editor->learnableControls().size(), 190u);
    // The shared learn menu is option menu tag 462. It stays hidden until a control opens it, and
    // it holds four entries.
    auto* learn = dynamic_cast<KwOptionMenu*>(editor->getLearnMenu());
    ASSERT_NE(learn, nullptr);
    EXPECT_EQ(learn->getTag(), 462);
    EXPECT_FALSE(learn->isVisible());
    EXPECT_EQ(learn->entryCount, 4);
    // Every learnable control offers the learn menu.
    for (KwControl* control : editor->learnableControls())
    {
        KwOptionMenu* menu = nullptr;
        if (auto* knob = dynamic_cast<KwKnob*>(control))
            menu = knob->contextMenu;
        else if (auto* button = dynamic_cast<KwButton*>(control))
            menu = button->contextMenu;
        EXPECT_EQ(menu, learn) << control->getTag();
    }
    // Section 0 has exactly one preset menu.
    ASSERT_EQ(editor->presetMenus(0).size(), 1u);

    // The mix curve switch lives in the about box. Its view rectangle is in window coordinates,
    // not relative to the box.
    KwControl* mixCurve = editor->findWidget(kParamPowerLaw, KwWidgetKind::Button);
    ASSERT_NE(mixCurve, nullptr);
    EXPECT_EQ(mixCurve->getViewSize().left, 366);
    EXPECT_EQ(mixCurve->getViewSize().top, 205);
    EXPECT_FALSE(editor->getAboutBox()->isVisible());
}

// The buttons show their initial state before the first idle reads the plug-in.
TEST_F(EditorBuild, ButtonsStartInTheirInitialState)
{
    // The values are read right after open(), with no idle in between, so they come from the build
    // alone.
    editor->open(window);
    const struct
    {
        int tag;
        float value;
    } kCases[] = {{102, 1.0f}, {115, 1.0f}, {418, 1.0f}, {417, 1.0f}, {480, 1.0f}, {421, 1.0f},
                  {424, 0.0f}, {433, 0.0f}, {420, 0.0f}, {481, 1.0f}, {476, 1.0f}, {471, 0.0f}};
    for (const auto& c : kCases)
    {
        KwControl* b = editor->findWidget(c.tag, KwWidgetKind::Button);
        ASSERT_NE(b, nullptr) << c.tag;
        // Each button's value must equal its initial value as listed in the cases above.
        EXPECT_EQ(b->getValue(), c.value) << c.tag;
    }
}

} // namespace KW_TEST_FILE_ID
