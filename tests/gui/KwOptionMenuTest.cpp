/*
 * Tests the option menu's entry list, its selection rules, its ownership of sub-menus, its action
 * buttons and its free helper functions. Each test builds a menu through plainMenu, and the
 * MenuPtr it returns calls forget() when the test scope ends, so the menu and every sub-menu it
 * owns go away there. CountedMenu raises a shared counter when destroyed, which lets tests check
 * how often sub-menus are deleted. ActionButton is handed to valueChanged in place of an attached
 * button, and its tag picks the action. RecordingListener collects every value the menu reports,
 * in order.
 */
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwMenuHelper.h"
#include "framework/gui/KwScrollbarY.h"
#include "platform/win/KwMessageBox.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <climits>
#include <cstring>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// A sub-menu that counts its destruction.
struct CountedMenu : KwOptionMenu
{
    // Builds a bare menu with no listener, tag 7, no title and style 0; the counter must outlive
    // the menu because the destructor writes through it.
    explicit CountedMenu(int* counter)
        : KwOptionMenu(CRect(0, 0, 40, 12), nullptr, 7, nullptr, nullptr, 0), deaths(counter)
    {
    }
    // Counts deaths only: the counter is never reset here, so each test starts its own counter at
    // zero.
    ~CountedMenu() override { ++*deaths; }
    int* deaths;
};

// Owns one menu for a test scope and releases it with forget() instead of delete.
struct MenuPtr
{
    KwOptionMenu* menu;
    explicit MenuPtr(KwOptionMenu* m) : menu(m) {}
    // In SubMenusAreDeletedExactlyOnce this release is what deletes the third sub-menu and raises
    // the count from 2 to 3.
    ~MenuPtr() { menu->forget(); }
    KwOptionMenu* operator->() const { return menu; }
    KwOptionMenu& operator*() const { return *menu; }
};

// Fixed rectangle, tag 5, no font and no title; only the style bits and the listener vary between
// tests.
MenuPtr plainMenu(uint32_t style = 0, CControlListener* listener = nullptr)
{
    return MenuPtr(makeOptionMenu(CRect(10, 10, 70, 24), listener, 5, nullptr, nullptr, style));
}

// An ASSERT inside this void helper returns from fill only, so the calling test keeps running with
// a shorter list.
void fill(KwOptionMenu& menu, std::initializer_list<const char*> texts)
{
    for (const char* t : texts)
        ASSERT_EQ(menu.addEntry(t), 1);
}

// A stand-in for an attached action button.
struct ActionButton : CControl
{
    // Tests send a press (value 1) and then a release (value 0); the tests expect only the release
    // to act.
    ActionButton(long t, float v) : CControl(CRect(0, 0, 1, 1), nullptr, t) { value = v; }
};
} // namespace

// A titled file-style menu gets an allocated, empty folder path, while a plain menu keeps both
// title and folder path null and cannot give a file path.
TEST(KwOptionMenuTest, ConstructionKeepsTheDocumentedDefaults)
{
    MenuPtr withTitle(makeOptionMenu(CRect(10, 20, 110, 60), nullptr, 3, nullptr, "Presets", KwOptionMenu::kFileMenu));
    EXPECT_STREQ(withTitle->title, "Presets");
    EXPECT_NE(withTitle->folderPath, nullptr);
    EXPECT_EQ(withTitle->folderPath[0], 0);
    EXPECT_EQ(withTitle->subMenuChoicePath, "none");
    EXPECT_EQ(withTitle->typeCode, KwControl::kTypeOptionMenu);
    EXPECT_EQ(withTitle->fontColor, kWhiteCColor);
    EXPECT_EQ(withTitle->popupBackgroundColor, (CColor{245, 127, 55, 0}));
    EXPECT_EQ(withTitle->closedTextColor, (CColor{1, 1, 1, 0}));
    EXPECT_EQ(withTitle->selectedEntry, 0);
    EXPECT_EQ(withTitle->menuId, -1);
    EXPECT_EQ(withTitle->markedRow, -1);
    EXPECT_EQ(withTitle->backgroundAlpha, 245);
    EXPECT_EQ(withTitle->fontSizeReduction, 4);
    EXPECT_EQ(withTitle->insets[0], 2);
    EXPECT_EQ(withTitle->insets[1], 2);
    EXPECT_EQ(withTitle->insets[2], 5);
    EXPECT_EQ(withTitle->insets[3], 0);
    EXPECT_EQ(withTitle->scrollBar->getViewSize(), CRect(97, 39, 108, 42));
    EXPECT_FALSE(withTitle->scrollBar->isVisible());
    EXPECT_FALSE(withTitle->scrollBar->horizontalDrag);
    EXPECT_EQ(withTitle->scrollBar->getTag(), 0);
    EXPECT_EQ(withTitle->popupView->typeCode, KwControl::kTypeMenuList);
    // The popup list points back to the menu that created it.
    EXPECT_EQ(withTitle->popupView->owner, withTitle.menu);
    EXPECT_EQ(withTitle->popupView->getTag(), -1);

    auto plain = plainMenu();
    EXPECT_EQ(plain->title, nullptr);
    EXPECT_EQ(plain->folderPath, nullptr);
    char path[64] = "untouched";
    EXPECT_FALSE(plain->getSelectedFilePath(path, ""));
}

// The selection follows its entry: inserting Z at 0 turns A,B,C into Z,A,B,C and moves the
// selection from 0 to 1.
TEST(KwOptionMenuTest, InsertionAndRemovalKeepTheSelectionOnItsEntry)
{
    auto menu = plainMenu();
    fill(*menu, {"A", "B", "C"});
    EXPECT_EQ(menu->selectedEntry, 0);
    ASSERT_EQ(menu->addEntry("Z", 0), 1);
    EXPECT_EQ(menu->selectedEntry, 1);
    EXPECT_EQ(menu->getEntry(1)->name, "A");

    // Removing the current entry makes the previous one current.
    menu->setValue(2.0f);
    // List is Z,A,B,C with B (2) current; removing B leaves A at 1 current.
    ASSERT_EQ(menu->removeEntry(2), 1);
    EXPECT_EQ(menu->selectedEntry, 1);

    // Entry 0 current and removed: no selection until the next insertion.
    auto single = plainMenu();
    fill(*single, {"only"});
    // Removing the only, current entry leaves selection -1, and the next insertion selects index 0
    // again.
    ASSERT_EQ(single->removeEntry(0), 1);
    EXPECT_EQ(single->selectedEntry, -1);
    ASSERT_EQ(single->addEntry("next"), 1);
    EXPECT_EQ(single->selectedEntry, 0);

    // Appending at a position past the end appends; the out index says where.
    int32_t at = -7;
    // The list is now Z,A,C (3 entries), so position 99 appends at 3 and the out index reports 3.
    ASSERT_EQ(menu->addEntry("tail", 99, false, &at), 1);
    EXPECT_EQ(at, menu->entryCount - 1);
}

// removeEntry deletes the sub-menu it removes, removeAllEntries deletes the rest and resets count,
// capacity and selection, and a sub-menu added afterwards dies with its parent.
TEST(KwOptionMenuTest, SubMenusAreDeletedExactlyOnce)
{
    int deaths = 0;
    {
        auto menu = plainMenu();
        auto* first = new CountedMenu(&deaths);
        auto* second = new CountedMenu(&deaths);
        ASSERT_EQ(menu->addSubMenu(first, "first"), 1);
        ASSERT_EQ(menu->addSubMenu(second, "second"), 1);
        ASSERT_EQ(menu->removeEntry(0), 1);
        EXPECT_EQ(deaths, 1);
        menu->removeAllEntries();
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(menu->entryCount, 0);
        EXPECT_EQ(menu->entryCapacity, 0);
        EXPECT_EQ(menu->selectedEntry, -1);
        auto* third = new CountedMenu(&deaths);
        ASSERT_EQ(menu->addSubMenu(third, "third"), 1);
    }
    EXPECT_EQ(deaths, 3);
}

// The list fills to exactly kMaxEntries; after that each add call returns 0 and adds nothing.
TEST(KwOptionMenuTest, ListLimitsHoldForEntriesAndSubMenus)
{
    auto menu = plainMenu();
    for (int i = 0; i < KwOptionMenu::kMaxEntries; ++i)
        ASSERT_EQ(menu->addEntry("x"), 1);
    EXPECT_EQ(menu->entryCapacity, KwOptionMenu::kMaxEntries);
    EXPECT_EQ(menu->addEntry("one too many"), 0);
    EXPECT_EQ(menu->addEntryWithValue("one too many", -1, 3), 0);
    // A sub-menu past the limit is refused too; the caller keeps it.
    int deaths = 0;
    auto* sub = new CountedMenu(&deaths);
    EXPECT_EQ(menu->addSubMenu(sub, "sub"), 0);
    EXPECT_EQ(menu->entryCount, KwOptionMenu::kMaxEntries);
    // A refused sub-menu stays with the caller, so nothing is deleted until forget() is called on
    // it here.
    EXPECT_EQ(deaths, 0);
    sub->forget();
    EXPECT_EQ(deaths, 1);
    // Null arguments are refused.
    EXPECT_EQ(menu->addSubMenu(nullptr, "x"), 0);
}

// The bad indices cover negative values, one past the last entry (2) and the int extremes; the
// buffer staying "keep" shows failed calls leave it unwritten.
TEST(KwOptionMenuTest, IndicesOutsideTheEntriesAreRefused)
{
    auto menu = plainMenu();
    fill(*menu, {"A", "B"});
    char buffer[1024] = "keep";
    for (int32_t bad : {-1, 2, 1024, INT_MAX, INT_MIN})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(menu->getEntry(bad), nullptr);
        EXPECT_EQ(menu->getEntryText(bad, buffer), 0);
        EXPECT_EQ(menu->setEntryText(bad, "x"), 0);
        EXPECT_EQ(menu->removeEntry(bad), 0);
        EXPECT_EQ(menu->setEntryChecked(bad, true), 0);
        EXPECT_EQ(menu->setEntryEnabled(bad, false), 0);
        EXPECT_EQ(menu->checkEntryAlone(bad), 0);
        EXPECT_EQ(menu->isEntryChecked(bad), 0);
        EXPECT_EQ(menu->setCurrent(bad), 0);
    }
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(menu->entryCount, 2);
    // A value past the entries names no entry: the face and the file path find nothing there.
    menu->setValue(5000.0f);
    EXPECT_EQ(menu->getCurrent(buffer), -1);
    EXPECT_EQ(menu->findEntry(nullptr), -1);
    EXPECT_EQ(menu->findEntryIgnoringExtension(nullptr), -1);
    // A text of over 1023 characters does not fit the 1024-byte buffer.
    ASSERT_EQ(menu->setEntryText(0, std::string(1024, 'a').c_str()), 1);
    EXPECT_EQ(menu->getEntryText(0, buffer), 0);
    EXPECT_EQ(menu->getEntryText(0, nullptr), 1);
}

// "-" is a separator and "-Title" a title; with true, setCurrent refuses the separator but accepts
// the title.
TEST(KwOptionMenuTest, CurrentEntryWithAndWithoutSeparators)
{
    auto menu = plainMenu();
    fill(*menu, {"A", "-", "-Title", "B"});
    ASSERT_EQ(menu->setCurrent(3), 1);
    char text[1024];
    EXPECT_EQ(menu->getCurrent(text, false), 1);
    EXPECT_STREQ(text, "B");
    // Without separators B counts as 1 (A is 0); with them the raw index 3 comes back.
    EXPECT_EQ(menu->getCurrent(text, true), 3);
    EXPECT_EQ(menu->setCurrent(1, true), 0);
    EXPECT_EQ(menu->setCurrent(2, true), 1);
    EXPECT_EQ(menu->selectedEntry, 2);
    // Counting off: the index-th entry that is neither a separator nor a title.
    EXPECT_EQ(menu->setCurrent(1, false), 1);
    EXPECT_EQ(menu->selectedEntry, 3);
    EXPECT_EQ(menu->setCurrentByText("A"), 1);
    EXPECT_EQ(menu->selectedEntry, 0);
    EXPECT_EQ(menu->setCurrentByText("none"), 0);
    // A small buffer gets a cut, terminated text.
    char small[2];
    // A was selected just before, so the result is its index 0, and the 2-byte buffer holds "A"
    // plus its terminator.
    EXPECT_EQ(menu->getCurrent(small, true, sizeof small), 0);
    EXPECT_STREQ(small, "A");

    auto empty = plainMenu();
    // An empty menu reports -1 and still writes "Empty" into the buffer.
    EXPECT_EQ(empty->getCurrent(text), -1);
    EXPECT_STREQ(text, "Empty");
    EXPECT_EQ(empty->selectedEntry, -1);
}

// Negative and NaN values are stored as the value but leave the last selection in place.
TEST(KwOptionMenuTest, ValueSetsTheSelectionOnlyForIndicesFromZero)
{
    auto menu = plainMenu();
    fill(*menu, {"A", "B", "C"});
    menu->setValue(2.0f);
    EXPECT_EQ(menu->selectedEntry, 2);
    menu->setValue(-1.0f);
    EXPECT_FLOAT_EQ(menu->getValue(), -1.0f);
    EXPECT_EQ(menu->selectedEntry, 2);
    menu->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(menu->selectedEntry, 2);
}

TEST(KwOptionMenuTest, CheckMarksAndUserValues)
{
    auto menu = plainMenu();
    fill(*menu, {"A", "B", "C"});
    ASSERT_EQ(menu->setEntryChecked(0, true), 1);
    ASSERT_EQ(menu->setEntryChecked(2, true), 1);
    // Checks A and C first, so the test shows checkEntryAlone clearing every other check.
    ASSERT_EQ(menu->checkEntryAlone(1), 1);
    EXPECT_EQ(menu->isEntryChecked(0), 0);
    EXPECT_EQ(menu->isEntryChecked(1), 1);
    EXPECT_EQ(menu->isEntryChecked(2), 0);
    // Inserting at position 1 puts D between A and B and attaches a long user value of 42.
    ASSERT_EQ(menu->addEntryWithValue("D", 1, 42), 1);
    auto* user = dynamic_cast<KwOptionMenuUserEntryLong*>(menu->getEntry(1)->userEntry);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->value, 42);
    EXPECT_EQ(menu->getEntry(1)->name, "D");
}

// With four entries a..d, each case steps once. With no rows, next from 3 wraps to 0 and previous
// from 0 wraps to 3. With kSaveRow, next from 3 wraps to 1, and with save and load rows it wraps
// to 2.
TEST(KwOptionMenuTest, ActionButtonsStepAndWrap)
{
    struct Case
    {
        uint32_t style;
        float from;
        long button;
        float expected;
    };
    const Case cases[] = {
        {KwOptionMenu::kSaveRow, 3.0f, KwOptionMenu::kTagNext, 1.0f},
        {KwOptionMenu::kSaveRow | KwOptionMenu::kLoadRow, 3.0f, KwOptionMenu::kTagNext, 2.0f},
        {0, 3.0f, KwOptionMenu::kTagNext, 0.0f},
        {0, 1.0f, KwOptionMenu::kTagNext, 2.0f},
        {0, 0.0f, KwOptionMenu::kTagPrevious, 3.0f},
        {KwOptionMenu::kSaveRow, 2.0f, KwOptionMenu::kTagPrevious, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        RecordingListener heard;
        auto menu = plainMenu(c.style, &heard);
        fill(*menu, {"a", "b", "c", "d"});
        menu->setValue(c.from);
        ActionButton pressed(c.button, 1.0f);
        menu->valueChanged(&pressed);
        // Only the release (value 0) should step the selection and notify the listener, exactly
        // once.
        EXPECT_TRUE(heard.values.empty()) << "the press itself changes nothing";
        ActionButton released(c.button, 0.0f);
        menu->valueChanged(&released);
        ASSERT_EQ(heard.values.size(), 1u);
        EXPECT_FLOAT_EQ(heard.values[0], c.expected);
        EXPECT_EQ(menu->selectedEntry, static_cast<int32_t>(c.expected));
    }
}

// The action and random tags report fixed listener values instead of an entry index, while an
// unknown tag only posts a message.
TEST(KwOptionMenuTest, ActionValuesAndUnknownTags)
{
    RecordingListener heard;
    auto menu = plainMenu(0, &heard);
    fill(*menu, {"a", "b"});
    ActionButton action(KwOptionMenu::kTagAction, 0.0f);
    menu->valueChanged(&action);
    ASSERT_EQ(heard.values.size(), 1u);
    EXPECT_FLOAT_EQ(heard.values[0], 10053.0f);
    ActionButton random(KwOptionMenu::kTagRandom, 0.0f);
    menu->valueChanged(&random);
    ASSERT_EQ(heard.values.size(), 2u);
    EXPECT_FLOAT_EQ(heard.values[1], 10054.0f);

    KwRecordingMessageSink sink;
    ActionButton stranger(4711, 0.0f);
    menu->valueChanged(&stranger);
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_EQ(sink.texts()[0], "unknown value in KwOptionMenu::valueChanged : val:");
    // Silences the message sink for one call and then restores the flag so later tests still see
    // messages.
    quietMessages = true;
    menu->valueChanged(&stranger);
    quietMessages = false;
    EXPECT_EQ(sink.count(), 1u);
    EXPECT_EQ(heard.values.size(), 2u);
}

// Tree is a, folder(s0,s1,s2), b. Choosing s2 inside the folder reports 1 row ahead (a) plus 2,
// giving 3.
TEST(KwOptionMenuTest, FlatNumberingCountsSubMenuEntries)
{
    RecordingListener heard;
    auto menu = plainMenu(KwOptionMenu::kFlatNumbering, &heard);
    // The sub-menu's listener is the parent, so valueChanged(sub) plays the sub-menu reporting its
    // choice upward.
    auto* sub = makeOptionMenu(CRect(0, 0, 10, 10), menu.menu, 5, nullptr, nullptr, 0);
    fill(*sub, {"s0", "s1", "s2"});
    fill(*menu, {"a"});
    ASSERT_EQ(menu->addSubMenu(sub, "folder"), 1);
    fill(*menu, {"b"});
    sub->setValue(2.0f);
    menu->valueChanged(sub);
    ASSERT_EQ(heard.values.size(), 1u);
    EXPECT_FLOAT_EQ(heard.values[0], 3.0f);
    // The menu's own choice of the last entry: one plain entry and three sub-menu entries before it.
    menu->setValue(2.0f);
    menu->valueChanged(menu.menu);
    EXPECT_FLOAT_EQ(heard.values.back(), 4.0f);
}

// With save and header rows, the command rows are skipped and the first of the duplicate "Song"
// entries (index 2) is found.
TEST(KwOptionMenuTest, EntryListHelpers)
{
    auto menu = plainMenu(KwOptionMenu::kFileMenu | KwOptionMenu::kSaveRow | KwOptionMenu::kHeaderRow);
    EXPECT_EQ(findFileEntry(*menu, "Song"), -1);
    fill(*menu, {"Save Preset", "--Presets--"});
    EXPECT_EQ(findFileEntry(*menu, "Save Preset"), -1) << "command rows are skipped";
    fill(*menu, {"Song", "Song"});
    EXPECT_EQ(findFileEntry(*menu, "Song"), 2);
    EXPECT_EQ(findFileEntry(*menu, nullptr), -1);

    auto tree = plainMenu();
    EXPECT_EQ(rowsAheadOfSubMenu(*tree, nullptr), 0);
    auto* first = makeOptionMenu(CRect(0, 0, 1, 1), nullptr, 5, nullptr, nullptr, 0);
    fill(*first, {"x", "y"});
    auto* inner = makeOptionMenu(CRect(0, 0, 1, 1), nullptr, 5, nullptr, nullptr, 0);
    ASSERT_EQ(first->addSubMenu(inner, "inner"), 1);
    ASSERT_EQ(tree->addSubMenu(first, "first"), 1);
    fill(*tree, {"a", "b"});
    EXPECT_EQ(rowsAheadOfSubMenu(*tree, first), 0);
    int stray = 0;
    // Never added to the tree, so the search walks all of it: first's 3 rows (x, y, inner) plus a
    // and b make 5.
    CountedMenu foreign(&stray);
    EXPECT_EQ(rowsAheadOfSubMenu(*tree, &foreign), 3 + 2);
    std::vector<int32_t> path;
    EXPECT_TRUE(findSubMenuPath(*tree, inner, path));
    // inner is entry 2 of first, and first is entry 0 of the tree, so the path is listed innermost
    // first.
    EXPECT_EQ(path, (std::vector<int32_t>{2, 0}));
    path.clear();
    EXPECT_FALSE(findSubMenuPath(*tree, &foreign, path));
    EXPECT_TRUE(hasSubMenus(*tree));
    // Replacing the list with plain texts also removes both sub-menus.
    setEntriesFromList(*tree, {"p", "q"});
    EXPECT_FALSE(hasSubMenus(*tree));
    EXPECT_EQ(tree->entryCount, 2);
    EXPECT_EQ(tree->getEntry(1)->name, "q");

    // Eight bytes hold "ArialMT" and its terminator exactly.
    char name[8];
    int32_t fontSize = 0;
    CColor fillColour, text;
    tree->getTextStyle(name, sizeof name, fontSize, fillColour, text);
    EXPECT_STREQ(name, "ArialMT");
    EXPECT_EQ(fontSize, 10);
    EXPECT_EQ(fillColour, (CColor{245, 127, 55, 0}));
}

// Option names replace the whole list. Each new entry carries a long user value of -1, and the
// value resets to 0. The call reports success only when names came back, and the list is emptied
// otherwise.
TEST(KwOptionMenuTest, OptionNameEntriesReplaceTheListAndCarryMinusOne)
{
    // A provider answering names for options 1 and 2 only.
    struct Names : KwOptionNameProvider
    {
        void appendOptionNames(int32_t which, std::vector<std::string>& names) override
        {
            asked.push_back(which);
            if (which == 1)
                names.insert(names.end(), {"Lowpass", "Bandpass", "Highpass"});
            else if (which == 2)
                names.push_back("Only");
        }
        std::vector<int32_t> asked;
    } names;
    struct Case
    {
        KwOptionNameProvider* provider;
        int32_t option;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {&names, 1, {"Lowpass", "Bandpass", "Highpass"}},
        {&names, 2, {"Only"}},
        {&names, 7, {}},
        {nullptr, 1, {}},
    };
    for (const Case& c : cases)
    {
        auto menu = plainMenu();
        fill(*menu, {"old", "older", "oldest"});
        menu->setValue(2.0f);
        EXPECT_EQ(setEntriesFromOptionNames(*menu, KwOptionNameSource{c.provider, c.option}), !c.expected.empty())
            << c.option;
        ASSERT_EQ(menu->entryCount, static_cast<int32_t>(c.expected.size())) << c.option;
        EXPECT_FLOAT_EQ(menu->getValue(), 0.0f);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            const KwOptionMenuEntryInfo* entry = menu->getEntry(static_cast<int32_t>(i));
            EXPECT_EQ(entry->name, c.expected[i]);
            auto* value = dynamic_cast<KwOptionMenuUserEntryLong*>(entry->userEntry);
            ASSERT_NE(value, nullptr) << entry->name;
            EXPECT_EQ(value->value, -1);
        }
        if (!c.expected.empty())
        {
            char text[1024];
            EXPECT_EQ(menu->getCurrent(text), 0);
            EXPECT_EQ(std::string(text), c.expected[0]);
        }
    }
    // The null-provider case adds no call, so only options 1, 2 and 7 were asked.
    EXPECT_EQ(names.asked, (std::vector<int32_t>{1, 2, 7}));
}

} // namespace KW_TEST_FILE_ID
