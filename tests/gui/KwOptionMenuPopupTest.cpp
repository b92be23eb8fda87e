/*
 * Tests the open list of KwOptionMenu inside a 200 by 150 frame: opening it by click, hover, right
 * click or showModal, choosing rows, scrolling by wheel or scroll bar, cascading sub-menus,
 * context menus shared by menus and knobs, before-popup callbacks, drops and pixel checks of what
 * is drawn. MenuFixture adds each menu to the frame with a RecordingListener that keeps every
 * reported value. Mouse events go through the fixture's down, up and move helpers, and hover
 * effects take effect on frame->idle(). rowCentre turns a row index into a y inside popupRect so a
 * click lands on a chosen row. While a list is open its popupView is the frame's modal view.
 */
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwMenuHelper.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwScrollbarY.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
constexpr uint32_t kFace = 0x202020;

struct MenuFixture : FrameFixture
{
    // Tag 9 by default; the menu reports to heard and is handed to the frame.
    KwOptionMenu* addMenu(const CRect& r, uint32_t style, std::initializer_list<const char*> texts, long tag = 9)
    {
        auto* menu = makeOptionMenu(r, &heard, tag, frame.get(), nullptr, style);
        for (const char* t : texts)
            menu->addEntry(t);
        frame->addView(menu);
        return menu;
    }
    KwOptionMenu* subMenu(std::initializer_list<const char*> texts, KwOptionMenu* parent)
    {
        // Same rect and tag as its parent, with the parent as listener, so a choice reaches the
        // parent's listener. It is not added to the frame; the test passes it to addSubMenu.
        auto* sub = makeOptionMenu(parent->getViewSize(), parent, parent->getTag(), frame.get(), nullptr, 0);
        for (const char* t : texts)
            sub->addEntry(t);
        return sub;
    }
    // Draws the whole frame and writes it beside the test output.
    std::unique_ptr<KwPixelSurface> render(const std::string& name)
    {
        auto surface = std::make_unique<KwPixelSurface>(200, 150);
        CDrawContext context(surface.get());
        frame->draw(&context);
        surface->writePng(snapshotPath(name));
        return surface;
    }
    RecordingListener heard;
};

// A list row's vertical centre: list top + top inset + k rows of 10 pixels (font size 10).
CCoord rowCentre(const KwOptionMenu* menu, int k)
{
    // With top inset 2 and rows of 10, row 3 of a list at top 20 is centred at 20 + 2 + 30 + 5 =
    // 57.
    return menu->popupRect.top + menu->insets[0] + k * menu->rowHeight() + menu->rowHeight() / 2;
}

// Counts the open and close notices the menu sends through extraCallBack.
struct CountingCallBack : KwOptionMenuExtraCallBack
{
    void popupOpened() override { ++opened; }
    void popupClosed() override { ++closed; }
    int opened = 0;
    int closed = 0;
};
} // namespace

TEST_F(MenuFixture, AClickOpensTheListAndTheReleaseOverTheFaceChoosesNothing)
{
    KwOptionMenu* menu = addMenu(CRect(20, 20, 80, 34), KwOptionMenu::kShowSelection, {"a", "b", "c", "d", "e"});
    CountingCallBack told;
    menu->extraCallBack = &told;
    EXPECT_EQ(down(25, 25), kMouseEventHandled);
    ASSERT_TRUE(menu->isPopupOpen());
    EXPECT_EQ(frame->getModalView(), menu->popupView);
    EXPECT_EQ(told.opened, 1);
    // Width: the face (60) + left inset 5 + 8; height: 5 rows of 10 + 2 + 2.
    EXPECT_EQ(menu->popupRect, CRect(20, 20, 93, 74));
    // The release at (25,25) falls on the open list's first row but chooses nothing: here only a
    // press chooses.
    up(25, 25);
    EXPECT_TRUE(menu->isPopupOpen());
    EXPECT_TRUE(heard.values.empty());

    // A click on row 3 chooses it and closes the list.
    down(30, rowCentre(menu, 3));
    EXPECT_FALSE(menu->isPopupOpen());
    ASSERT_EQ(heard.values.size(), 1u);
    EXPECT_FLOAT_EQ(heard.values[0], 3.0f);
    EXPECT_EQ(menu->selectedEntry, 3);
    EXPECT_EQ(frame->getModalView(), nullptr);
    // The list view leaves the frame when it closes.
    EXPECT_FALSE(frame->isChild(menu->popupView));
    EXPECT_EQ(told.closed, 1);
    // Releasing after the choice reports nothing more.
    up(30, rowCentre(menu, 3));
    EXPECT_EQ(heard.values.size(), 1u);
}

TEST_F(MenuFixture, TitlesAndDisabledEntriesCannotBeChosen)
{
    // Rows are a (0), b (1, disabled) and the title (2).
    KwOptionMenu* menu = addMenu(CRect(20, 100, 80, 114), 0, {"a", "b"});
    menu->addEntry("--Title--", -1, true);
    menu->setEntryEnabled(1, false);
    down(25, 105);
    up(25, 105);
    ASSERT_TRUE(menu->isPopupOpen());
    for (int row : {1, 2})
    {
        down(30, rowCentre(menu, row));
        up(30, rowCentre(menu, row));
        EXPECT_TRUE(menu->isPopupOpen()) << row;
    }
    EXPECT_TRUE(heard.values.empty());
    // A click outside the list closes it without a choice.
    down(190, 5);
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_TRUE(heard.values.empty());
}

TEST_F(MenuFixture, AListTallerThanTheFrameScrollsFromTheTop)
{
    // 20 rows of 10 plus insets 2 + 2 need 204 pixels, but the frame is 150 high, so the list
    // fills it from top 0 and shows 146 of them.
    KwOptionMenu* menu = addMenu(CRect(20, 100, 80, 114), 0, {});
    for (int i = 0; i < 20; ++i)
        menu->addEntry(("entry " + std::to_string(i)).c_str());
    menu->showModal(2);
    ASSERT_TRUE(menu->isPopupOpen());
    EXPECT_EQ(menu->popupRect.top, 0);
    EXPECT_EQ(menu->popupRect.bottom, 150);
    ASSERT_TRUE(menu->scrollBar->isVisible());
    EXPECT_FLOAT_EQ(menu->scrollPosition, 0.0f);
    EXPECT_NEAR(menu->hiddenShare, 1.0f - 146.0f / 204.0f, 1e-6);
    EXPECT_EQ(menu->scrollBar->handleRect().top, menu->scrollBarRect.top + 2);
    // 146 / 10 = 14.6, so 14 whole rows fit and the top row can be at most 20 - 14 = 6.
    EXPECT_EQ(menu->visibleRows(), 14);

    const CPoint inside(menu->popupRect.left + 5, 50);
    // 0.4 rows per wheel unit, downwards for a negative distance, stopping at both ends.
    menu->onWheel(inside, -1.0f, 0);
    // The position runs from 0 to 1 over 6 rows, so one unit of 0.4 rows is 0.4 / 6.
    EXPECT_NEAR(menu->scrollPosition * 6.0f, 0.4f, 1e-5);
    menu->onWheel(inside, 2.0f, 0);
    // Two units up would pass the top, so the position stops at 0.
    EXPECT_FLOAT_EQ(menu->scrollPosition, 0.0f);
    for (int i = 0; i < 30; ++i)
        menu->onWheel(inside, -1.0f, 0);
    // 30 units are 12 rows, well past the 6 the list can move.
    EXPECT_FLOAT_EQ(menu->scrollPosition, 1.0f);
    EXPECT_EQ(menu->firstVisibleRow(), 6);
    // The first visible row is now entry 6.
    down(inside.x, rowCentre(menu, 0));
    ASSERT_EQ(heard.values.size(), 1u);
    EXPECT_FLOAT_EQ(heard.values[0], 6.0f);
    render("option-menu-scrolled");
}

TEST_F(MenuFixture, TheWheelOverAClosedMenuSkipsTheHeadEntriesWhenItWraps)
{
    // Save and Load at 0 and 1 are head rows; the files x, y, z are at 2, 3 and 4.
    const uint32_t head = KwOptionMenu::kSaveRow | KwOptionMenu::kLoadRow;
    KwOptionMenu* menu = addMenu(CRect(20, 20, 80, 34), head, {"Save", "Load", "x", "y", "z"});
    struct Case
    {
        float from;
        float distance;
        float expected;
    };
    // Each turn moves one entry by its sign, whatever its size, wrapping past the head rows. 4
    // plus 1 wraps to 2, 2 plus 1 gives 3, 0 minus 1 wraps to 4, a zero turn acts like a negative
    // one, and 3 minus 2 gives only 2.
    for (const Case& c : {Case{4, 1, 2}, Case{2, 1, 3}, Case{0, -1, 4}, Case{0, 0, 4}, Case{3, -2, 2}})
    {
        menu->setValue(c.from);
        EXPECT_TRUE(menu->onWheel(CPoint(25, 25), c.distance, 0));
        EXPECT_FLOAT_EQ(menu->getValue(), c.expected) << c.from << " " << c.distance;
    }
    // Each of the five turns is reported.
    EXPECT_EQ(heard.values.size(), 5u);
}

TEST_F(MenuFixture, ARightClickOpensTheContextMenuAtTheMouse)
{
    KwOptionMenu* menu = addMenu(CRect(20, 20, 80, 34), 0, {"a"}, 123);
    // A zero-width, popup-only menu that serves as the context list.
    KwOptionMenu* context = addMenu(CRect(0, 0, 0, 15), KwOptionMenu::kPopupOnly, {"Midi Learn", "Clear"}, 462);
    menu->setContextMenu(context);
    // The right click at (30,28) opens the context list rather than the menu's own list.
    EXPECT_EQ(down(30, 28, kRButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_FALSE(menu->isPopupOpen());
    ASSERT_TRUE(context->isPopupOpen());
    // The context list takes the clicked menu's tag as its owner and is moved to the click, with
    // its list opening at (31,29).
    EXPECT_EQ(context->getOwnerTag(), 123);
    EXPECT_EQ(context->popupRect.left, 31);
    EXPECT_EQ(context->popupRect.top, 29);
    EXPECT_EQ(context->getViewSize().left, 30);
    EXPECT_EQ(frame->getModalView(), context->popupView);
}

TEST_F(MenuFixture, SubMenusCascadeOnHoverAndOneClickOutsideClosesThemAll)
{
    // Rows are plain (0), folder (1), empty (2) and last (3).
    KwOptionMenu* menu = addMenu(CRect(20, 20, 80, 34), 0, {"plain"});
    KwOptionMenu* sub = subMenu({"one", "two", "three"}, menu);
    // addSubMenu returns 1 when it takes the sub-menu.
    ASSERT_EQ(menu->addSubMenu(sub, "folder"), 1);
    KwOptionMenu* empty = subMenu({}, menu);
    ASSERT_EQ(menu->addSubMenu(empty, "empty"), 1);
    menu->addEntry("last");
    down(25, 25);
    up(25, 25);
    ASSERT_TRUE(menu->isPopupOpen());

    move(30, rowCentre(menu, 1));
    frame->idle();
    ASSERT_EQ(menu->openSubMenu, sub);
    EXPECT_TRUE(sub->isPopupOpen());
    EXPECT_EQ(sub->rootMenu, menu);
    EXPECT_EQ(menu->openSubMenuRow, 1);
    // The sub-list opens 2 pixels right of the parent list, and its popupView becomes the modal
    // view.
    EXPECT_EQ(sub->popupRect.left, menu->popupRect.right + 2);
    EXPECT_EQ(frame->getModalView(), sub->popupView);
    render("option-menu-cascade");

    // An empty sub-menu opens nothing; a plain row closes the open sub-menu.
    move(30, rowCentre(menu, 2));
    frame->idle();
    EXPECT_EQ(menu->openSubMenu, nullptr);
    EXPECT_FALSE(sub->isPopupOpen());
    move(30, rowCentre(menu, 1));
    frame->idle();
    ASSERT_EQ(menu->openSubMenu, sub);

    // A choice in the sub-menu reaches the top menu's listener through the parent.
    down(sub->popupRect.left + 4, rowCentre(sub, 2));
    ASSERT_EQ(heard.values.size(), 1u);
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_FALSE(sub->isPopupOpen());
    // The sub-menu keeps its own selection while the value reaches heard through the parent.
    EXPECT_EQ(sub->selectedEntry, 2);
    EXPECT_EQ(frame->getModalView(), nullptr);

    // Open again, cascade, and click outside every list.
    down(25, 25);
    up(25, 25);
    move(30, rowCentre(menu, 1));
    frame->idle();
    ASSERT_TRUE(sub->isPopupOpen());
    // A press in the frame's far corner is outside both lists.
    down(195, 145);
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_FALSE(sub->isPopupOpen());
    EXPECT_EQ(frame->getModalView(), nullptr);
    // The sub-menu leaves the frame when the cascade closes.
    EXPECT_FALSE(frame->isChild(sub));
    EXPECT_EQ(heard.values.size(), 1u);
}

TEST_F(MenuFixture, TheFrameClosingWithAnOpenCascadeFreesEverythingOnce)
{
    // The test deletes nothing itself: the frame holds the menu and the menu holds its sub-menu.
    KwOptionMenu* menu = addMenu(CRect(20, 20, 80, 34), 0, {"plain"});
    KwOptionMenu* sub = subMenu({"one", "two"}, menu);
    ASSERT_EQ(menu->addSubMenu(sub, "folder"), 1);
    down(25, 25);
    up(25, 25);
    move(30, rowCentre(menu, 1));
    frame->idle();
    ASSERT_TRUE(sub->isPopupOpen());
    frame.reset(); // the sanitizer build reports any double free or leak here
}

TEST_F(MenuFixture, ABeforePopupCallbackCanKeepTheListClosed)
{
    KwOptionMenu* menu = addMenu(CRect(20, 20, 80, 34), 0, {"a"});
    // Static, so the capture-free lambda, which becomes a plain function pointer, can count calls.
    static int calls;
    calls = 0;
    // Runs on each press before the list opens; it may rebuild the entries, and a return of 0
    // keeps the list closed.
    menu->beforePopupCallback = [](KwOptionMenu* m, void* data)
    {
        ++calls;
        m->removeAllEntries();
        m->addEntry("Midi Learn");
        m->addEntry("Clear");
        // The user data decides: null keeps the list closed, any pointer opens it.
        return data ? 1 : 0;
    };
    down(25, 25);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(menu->isPopupOpen());
    // Once data is set, the same press opens the list with the two entries the callback just
    // added.
    int yes = 1;
    menu->beforePopupUserData = &yes;
    down(25, 25);
    EXPECT_TRUE(menu->isPopupOpen());
    EXPECT_EQ(menu->entryCount, 2);
}

TEST_F(MenuFixture, ADropSetsTheDroppedPathOnlyForTheListenerCall)
{
    // A file menu with no entries that also takes drops.
    KwOptionMenu* menu = addMenu(CRect(20, 20, 80, 34), KwOptionMenu::kFileMenu | KwOptionMenu::kAcceptDrops, {});
    struct PathListener : CControlListener
    {
        // Reads the value and path during the listener call, the only time the dropped path is
        // set.
        void valueChanged(CControl* c) override
        {
            auto* m = static_cast<KwOptionMenu*>(c);
            value = m->getValue();
            ok = m->getSelectedFilePath(path, "kwe");
        }
        char path[1024] = {};
        float value = 0;
        bool ok = false;
    } listener;
    menu->setListener(&listener);
    CDragContainer drag("/presets/Dropped.kwe");
    // onDrop returns false even though it handled the drop and told the listener.
    EXPECT_FALSE(menu->onDrop(&drag, CPoint(25, 25)));
    EXPECT_TRUE(listener.ok);
    EXPECT_STREQ(listener.path, "/presets/Dropped.kwe");
    // During that call the value is 5.0 and the path is the dropped file's.
    EXPECT_FLOAT_EQ(listener.value, 5.0f);
    EXPECT_TRUE(menu->overridePath.empty());
    // Without the drop style nothing happens.
    menu->style &= ~KwOptionMenu::kAcceptDrops;
    listener.ok = false;
    menu->onDrop(&drag, CPoint(25, 25));
    // Without kAcceptDrops the listener is not called.
    EXPECT_FALSE(listener.ok);
}

TEST_F(MenuFixture, OpenMenuSnapshotShowsTheHoverRowAndTheFace)
{
    // Face (20,20,90,34) with three entries; the second is selected.
    KwOptionMenu* menu = addMenu(CRect(20, 20, 90, 34), KwOptionMenu::kShowSelection, {"Sine", "Square", "Saw"});
    menu->popupBackgroundColor = CColor{40, 40, 48, 255};
    menu->highlightColor = CColor{242, 193, 78, 255};
    menu->drawPopupOutline = true;
    menu->popupOutlineColor = CColor{0, 200, 0, 255};
    menu->setValue(1.0f);
    const CColor keep = menu->popupBackgroundColor;
    auto closed = render("option-menu-closed");
    // The face only draws its text: what lies below shows around it.
    EXPECT_NE(rgb(keep.red, keep.green, keep.blue), rgb(128, 128, 128));
    // The corner pixel keeps the frame's 128 grey, so the closed face fills no background in its
    // own colour.
    EXPECT_EQ(rgbAt(*closed, 21, 21), rgb(128, 128, 128));
    bool text = false;
    // Any pixel inside the face that is not grey counts as text.
    for (int x = 21; x < 89 && !text; ++x)
        for (int y = 21; y < 33 && !text; ++y)
            text = rgbAt(*closed, x, y) != rgb(128, 128, 128);
    EXPECT_TRUE(text) << "the face shows the selected entry";

    down(25, 25);
    up(25, 25);
    move(30, rowCentre(menu, 2));
    frame->idle();
    // Hovering the row and calling idle sets hoverRow.
    EXPECT_EQ(menu->hoverRow, 2);
    auto open = render("option-menu-open");
    const CRect& list = menu->popupRect;
    // The hovered row is filled with the highlight colour, other rows show the list background,
    // the list's left edge carries the outline, and the rest of the frame stays grey.
    EXPECT_EQ(rgbAt(*open, list.left + 2, rowCentre(menu, 2)), rgb(242, 193, 78)) << "hover row filled";
    EXPECT_EQ(rgbAt(*open, list.right - 3, rowCentre(menu, 0)), rgb(40, 40, 48)) << "plain row";
    EXPECT_EQ(rgbAt(*open, list.left, list.top + 3), rgb(0, 200, 0)) << "outline";
    EXPECT_EQ(rgbAt(*open, 150, 100), rgb(128, 128, 128)) << "frame background";
}

// The picture menus (a filter-type list, the assign lists, the learn menu) draw their rows from bitmaps cut to
// the face's height. With a 16-pixel font over 15-pixel pictures the rows drifted and the last entry fell out
// of the list; with more entries than pictures the last entry had no row at all.
TEST_F(MenuFixture, EveryEntryOfAPictureMenuHasAReachableRow)
{
    struct Case
    {
        const char* name;
        int width;
        int pictures;
        int entries;
        int fontSize;
    };
    const Case cases[] = {
        {"filter-type", 57, 4, 4, 16}, {"assign-stretch", 77, 7, 7, 16}, {"assign-xloop", 77, 6, 7, 15}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        heard.values.clear();
        // A 15-pixel face with no entries; the entries and pictures are added below.
        KwOptionMenu* menu = addMenu(CRect(20, 20, 20 + c.width, 35), KwOptionMenu::kShowSelection, {});
        for (int i = 0; i < c.entries; ++i)
            menu->addEntry("entry");
        // One picture per frame, each 15 pixels high, at the face's width.
        BitmapPtr pictures = makeStrip(c.width, 15, c.pictures);
        BitmapPtr highlight = makeSolid(c.width, 15 * c.pictures, rgb(250, 250, 0));
        menu->setBackground(pictures.get());
        menu->highlightRowBitmap = highlight.get();
        // The font is 15 or 16 here, while each row must stay 15 high to match the pictures.
        menu->fontSize = c.fontSize;
        for (int32_t& inset : menu->insets)
            inset = 0;
        menu->popupOffset[1] = 16;
        menu->backgroundAlpha = 255;
        menu->popupBackgroundColor = CColor{0, 0, 0, 255};

        for (int k = 0; k < c.entries; ++k)
        {
            down(25, 25);
            up(25, 25);
            ASSERT_TRUE(menu->isPopupOpen());
            // Rows follow the pictures: 15 pixels per row for the larger of the picture and entry
            // counts, so the assign-xloop list with 6 pictures and 7 entries is 105 high.
            EXPECT_EQ(menu->popupRect.height(), 15 * std::max(c.pictures, c.entries));
            // Middle of row k: 15 per row plus 7.
            const CCoord y = menu->popupRect.top + 15 * k + 7;
            // Entries past the last picture are only checked for being choosable, not for what
            // they draw.
            if (k < c.pictures)
            {
                auto shot = render(std::string("option-menu-bitmap-") + c.name);
                EXPECT_EQ(frameAt(*shot, menu->popupRect.left + 3, y), k) << "picture row " << k;
            }
            down(menu->popupRect.left + 3, y);
            ASSERT_FALSE(menu->isPopupOpen());
            ASSERT_FALSE(heard.values.empty());
            EXPECT_FLOAT_EQ(heard.values.back(), static_cast<float>(k));
            if (k < c.pictures)
            {
                auto face = render(std::string("option-menu-bitmap-face-") + c.name);
                // After the choice the face draws the chosen entry's picture.
                EXPECT_EQ(frameAt(*face, 25, 27), k) << "the face shows entry " << k;
            }
        }
        // Removes the menu and releases it, so the next case starts without it.
        frame->removeView(menu, true);
    }
}

TEST_F(MenuFixture, HoverOpensAMenuWithTheHoverStyleOnce)
{
    KwOptionMenu* menu = addMenu(CRect(20, 20, 80, 34), KwOptionMenu::kOpenOnHover, {"a", "b"});
    // The pointer away from the face opens nothing.
    move(100, 100);
    frame->idle();
    EXPECT_FALSE(menu->isPopupOpen());
    move(30, 25);
    frame->idle();
    ASSERT_TRUE(menu->isPopupOpen());
    // The list is marked as opened by hover.
    EXPECT_TRUE(menu->openedByHover);
}

TEST_F(MenuFixture, AKnobsRightClickOpensTheSharedMenuWithItsOwnerPair)
{
    // A hidden, zero-width learn menu that the knobs share as their context list.
    KwOptionMenu* learn = addMenu(CRect(150, 10, 150, 25), KwOptionMenu::kPopupOnly, {"Midi Learn", "Clear"}, 462);
    learn->setVisible(false);
    auto* knob = new KwKnob(CRect(40, 60, 70, 90), &heard, 17, frame.get(), nullptr, 30, 1, 1.0f);
    frame->addView(knob);
    knob->setContextMenu(learn);
    EXPECT_EQ(down(50, 70, kRButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_TRUE(learn->isPopupOpen());
    EXPECT_TRUE(learn->isVisible());
    // The knob's tag and index become the learn menu's owner pair, and the menu is moved to the
    // click at (50,70), opening its list at (51,71).
    EXPECT_EQ(learn->getOwnerTag(), 17);
    EXPECT_EQ(learn->getOwnerIndex(), 0);
    EXPECT_EQ(learn->getViewSize().left, 50);
    EXPECT_EQ(learn->getViewSize().top, 70);
    EXPECT_EQ(learn->popupRect.left, 51);
    // Choosing Clear (row 1) reports 1.0 to heard and closes the list.
    down(learn->popupRect.left + 3, rowCentre(learn, 1));
    ASSERT_EQ(heard.values.size(), 1u);
    EXPECT_FLOAT_EQ(heard.values[0], 1.0f);
    EXPECT_FALSE(learn->isPopupOpen());

    // Near the right edge the knob's list ends 2 pixels left of its opening point instead of covering it.
    auto* edgeKnob = new KwKnob(CRect(170, 60, 198, 90), &heard, 18, frame.get(), nullptr, 30, 1, 1.0f);
    frame->addView(edgeKnob);
    edgeKnob->setContextMenu(learn);
    // The click at x 190 is near the frame's 200-pixel right edge.
    down(190, 70, kRButton);
    ASSERT_TRUE(learn->isPopupOpen());
    // The same menu now serves the second knob, with its tag.
    EXPECT_EQ(learn->getOwnerTag(), 18);
    EXPECT_EQ(learn->popupRect.right, 189); // the list opens at the click + (1, 1)
}

TEST_F(MenuFixture, DraggingTheScrollBarScrollsWithoutChoosing)
{
    // Tag 0, the scroll bar's own tag: a drag must still not count as a choice.
    KwOptionMenu* menu = addMenu(CRect(20, 100, 80, 114), 0, {}, 0);
    // 30 rows of 10 plus insets give 304 pixels, twice the frame's height, so the scroll bar
    // shows.
    for (int i = 0; i < 30; ++i)
        menu->addEntry("row");
    menu->showModal(2);
    ASSERT_TRUE(menu->scrollBar->isVisible());
    const CRect bar = menu->scrollBarRect;
    const CCoord x = (bar.left + bar.right) / 2;
    // The press is on the scroll bar at y 20, not on a row.
    down(x, 20);
    move(x, 60, kLButton);
    EXPECT_NEAR(menu->scrollPosition, 0.2f, 1e-5) << "0.005 per pixel";
    move(x, 400, kLButton);
    // Dragging far below the frame stops at the end.
    EXPECT_FLOAT_EQ(menu->scrollPosition, 1.0f);
    up(x, 400);
    EXPECT_TRUE(menu->isPopupOpen());
    EXPECT_TRUE(heard.values.empty());
    // At position 1 the top row is the last one that still fills the view: 30 minus the visible
    // rows.
    EXPECT_EQ(menu->firstVisibleRow(), 30 - menu->visibleRows());
}

} // namespace KW_TEST_FILE_ID
