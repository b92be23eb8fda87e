#include "framework/gui/views/KwPresetBrowserView.h"
#include "framework/browser/KwPresetDatabase.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwButton.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwTextEdit.h"
#include "framework/gui/views/KwPresetDescriptionOwner.h"
#include "framework/gui/views/KwPresetDescriptionScreen.h"
#include "framework/gui/views/KwPresetResultList.h"
#include "framework/gui/views/KwPresetTagCloud.h"
#include "framework/gui/views/KwPrgChangeList.h"
#include "framework/gui/views/KwScrollbarX.h"
#include "framework/presets/KwProgramBank.h"
#include "platform/win/KwFileDialog.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwFileSizeLimit.h"

#include "../browser/BrowserTestFiles.h"
#include "../gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;
namespace fs = std::filesystem;

namespace
{
// Counts notifications and keeps the last sender, so a test can check that the browser itself
// reported a chosen record.
struct RecordingListener : CControlListener
{
    void valueChanged(CControl* c) override
    {
        ++changes;
        last = c;
    }
    int changes = 0;
    CControl* last = nullptr;
};

// Each preset keeps four tag slots; repeated tags in them test shared index entries.
struct PresetDef
{
    const char* folder;
    const char* file;
    const char* author;
    const char* tags[4];
    int32_t rating;
};

// The fixture's preset root: five presets in three folders, described with authors, tags and ratings.
constexpr PresetDef kPresets[] = {
    {"Pads", "WarmPad.kwe", "ANN", {"WARM", "PAD", "SOFT", "WIDE"}, 3},
    {"Pads", "DarkPad.kwe", "BO", {"DARK", "PAD", "WIDE", "WIDE"}, 1},
    {"Bass", "SubBass.kwe", "ANN", {"DARK", "BASS", "SUB", "SUB"}, 4},
    {"Bass", "Growl.kwe", "CY", {"BASS", "GRIT", "DARK", "DARK"}, 2},
    {"Keys", "Glass.kwe", "BO", {"BRIGHT", "KEYS", "SOFT", "SOFT"}, 0},
};

// describedPreset takes only the first two tags and the rating, so tags 3 and 4 are set
// afterwards; the default content is four words of 7.
void writeDescribedPreset(const fs::path& path, const PresetDef& p, std::vector<int32_t> content = {7, 7, 7, 7})
{
    PresetFileDef def = describedPreset(p.author, p.tags[0], p.tags[1], p.rating);
    def.description.tag3 = p.tags[2];
    def.description.tag4 = p.tags[3];
    def.content = std::move(content);
    writePreset(path, def);
}

// A browser of 800 x 500 in a frame of the same size, over the fixture's preset root.
struct BrowserFixture : ::testing::Test
{
    // The clock is fixed so hover phases are repeatable, and the registry path must point at the
    // root before buildPresetIndexes scans it.
    void SetUp() override
    {
        KwInputState::instance().reset();
        KwClock::setMs(1'000'000);
        root = freshTestFolder("browser-views");
        writeRegistryValue("presetpath0", folderText(root).c_str());
        for (const PresetDef& p : kPresets)
            writeDescribedPreset(root / p.folder / p.file, p);
        db.fileSuffix = "kwe";
        db.buildPresetIndexes();
        // The window origin (100, 100) is the offset that mouseAt adds to turn view coordinates
        // into screen ones.
        window = CreateWindowStandIn(RECT{100, 100, 900, 600}, nullptr, 0);
        frame = std::make_unique<KwFrame>(CRect(0, 0, 800, 500), window);
        frame->open();
        // The final true makes the browser build its children; the view built with false in the
        // first test has none.
        browser.reset(new KwPresetBrowserView(CRect(0, 0, 800, 500), &listener, 77, frame.get(), &db, true));
    }
    // Tear down in reverse: the browser uses the frame and the frame uses the window; the registry
    // value is removed so later tests start clean.
    void TearDown() override
    {
        browser.reset();
        frame.reset();
        DestroyWindowStandIn(window);
        KwClock::release();
        KwInputState::instance().reset();
        writeRegistryValue("presetpath0", nullptr);
    }
    void mouseAt(int x, int y) { KwInputState::instance().cursor = POINT{100 + x, 100 + y}; }
    // Linear search by title; -1 when no record has it, which fileOf does not check, so callers
    // must pass a fixture title.
    int32_t recordNamed(const std::string& title) const
    {
        for (std::size_t i = 0; i < db.records.size(); ++i)
            if (db.records[i].title == title)
                return static_cast<int32_t>(i);
        return -1;
    }
    // A momentary button with the browser as listener, placed below the lists; its tag chooses
    // what a press does.
    KwButton* addButton(long tag)
    {
        auto* b = new KwButton(CRect(0, 0, 40, 15), browser.get(), tag, frame.get(), "b", false, KwButton::kMomentary);
        browser->addChildAt(b, 0, 485);
        return b;
    }
    // The ASSERT returns only from this helper, so the calling test continues after a missing tag.
    void press(long tag, float value)
    {
        KwControl* c = browser->findChildByTag(tag);
        ASSERT_NE(c, nullptr) << tag;
        c->setValue(value);
        browser->valueChanged(c);
    }
    std::vector<std::string> shownTitles() const
    {
        std::vector<std::string> titles;
        // Titles in the order of the visible list, which sorting rearranges.
        for (uint32_t p : db.visibleList)
            titles.push_back(db.records[p].title);
        return titles;
    }
    fs::path fileOf(const std::string& title) const
    {
        const int32_t r = recordNamed(title);
        return root / db.records[static_cast<std::size_t>(r)].path / (title + ".kwe");
    }

    fs::path root;
    KwPresetDatabase db;
    RecordingListener listener;
    HWND window = nullptr;
    std::unique_ptr<KwFrame> frame;
    std::unique_ptr<KwPresetBrowserView, ForgetView> browser;
};
} // namespace

// Checks each child's frame rectangle; the description screen and the program-change list share
// one place.
TEST_F(BrowserFixture, ChildrenTakeTheirPlaces)
{
    struct Case
    {
        long tag;
        CRect rect;
    } cases[] = {
        {KwPresetBrowserView::kTagResultList, CRect(0, 20, 380, 500)},
        {KwPresetBrowserView::kTagResultScrollBar, CRect(380, 20, 400, 500)},
        {KwPresetBrowserView::kTagTagCloud, CRect(400, 250, 795, 490)},
        {KwPresetBrowserView::kTagCloudScrollBar, CRect(780, 250, 800, 490)},
        {KwPresetBrowserView::kTagDescription, CRect(400, 20, 795, 250)},
        {KwPresetBrowserView::kTagPrgChangeList, CRect(400, 20, 795, 250)},
        {KwPresetBrowserView::kTagClose, CRect(400, 0, 470, 15)},
        {KwPresetBrowserView::kTagPrgListButton, CRect(480, 0, 550, 15)},
        {KwPresetBrowserView::kTagDragLabel, CRect(0, 0, 120, 20)},
    };
    for (const auto& c : cases)
    {
        KwControl* child = browser->findChildByTag(c.tag);
        ASSERT_NE(child, nullptr) << c.tag;
        EXPECT_EQ(child->getViewSize(), c.rect) << c.tag;
    }
    EXPECT_FALSE(browser->dragLabel->isVisible());
    EXPECT_EQ(browser->dragLabel->text, "hallo");
    EXPECT_FALSE(browser->descriptionScreen->isVisible());
    EXPECT_EQ(browser->rowHeight, 14);
    EXPECT_EQ(db.visibleList.size(), 5u);
    EXPECT_EQ(browser->tagCloud->words.size(), db.tagIndex.size());
    KwPresetBrowserView bare(CRect(0, 0, 800, 500), nullptr, 0, frame.get(), &db, false);
    EXPECT_TRUE(bare.getChildren().empty());
}

// Sort buttons use tags 3 to 5 and are radio-like: the pressed one turns on and the others off.
TEST_F(BrowserFixture, SortButtonsSortAndInvert)
{
    for (long tag : {3L, 4L, 5L})
        addButton(tag);
    // Tag 4 sorts by column 1, the author; pressing the same column again reverses the order.
    press(4, 1.0f);
    EXPECT_EQ(browser->sortColumn, 1);
    EXPECT_EQ(browser->findChildByTag(4)->getValue(), 1.0f);
    EXPECT_EQ(browser->findChildByTag(3)->getValue(), 0.0f);
    std::vector<std::string> authors;
    for (uint32_t p : db.visibleList)
        authors.push_back(db.records[p].author);
    EXPECT_TRUE(std::is_sorted(authors.begin(), authors.end()));
    press(4, 1.0f);
    authors.clear();
    for (uint32_t p : db.visibleList)
        authors.push_back(db.records[p].author);
    EXPECT_TRUE(std::is_sorted(authors.rbegin(), authors.rend()));
    // The first sort button now sorts by name without inverting (still descending from before).
    press(3, 1.0f);
    EXPECT_EQ(browser->sortColumn, 0);
    const std::vector<std::string> byName = shownTitles();
    // The "PrgList" button sorts exactly like it: same column, so it inverts.
    press(KwPresetBrowserView::kTagPrgListButton, 1.0f);
    std::vector<std::string> inverted = shownTitles();
    std::reverse(inverted.begin(), inverted.end());
    EXPECT_EQ(inverted, byName);
}

// Choosing row 3 sets chosenRecord and action 2 and notifies the browser's own listener once, with
// the browser as sender; a notification from the description screen sets action 1.
TEST_F(BrowserFixture, ChosenRecordReachesTheOwner)
{
    browser->resultList->setValue(3.0f);
    browser->valueChanged(browser->resultList);
    EXPECT_EQ(browser->lastAction, 2);
    EXPECT_EQ(browser->chosenRecord, 3);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(listener.last, browser.get());
    browser->valueChanged(browser->descriptionScreen);
    EXPECT_EQ(browser->lastAction, 1);
    // Close acts only on release: value 1 keeps the browser shown and value 0 hides it.
    press(KwPresetBrowserView::kTagClose, 1.0f);
    EXPECT_TRUE(browser->isVisible());
    press(KwPresetBrowserView::kTagClose, 0.0f);
    EXPECT_FALSE(browser->isVisible());
}

// Slots 3 and 10 are preset to check that a fill of three records writes only slots 0 to 2.
TEST_F(BrowserFixture, FillTakesTheVisibleRecordsInOrder)
{
    const uint32_t sentinel[6] = {6, 9, 0, 0, 26101977, 99};
    db.programList.assignSlot(3, "keep", sentinel, 6);
    db.programList.assignSlot(10, "keep", sentinel, 6);
    db.visibleList = {static_cast<uint32_t>(recordNamed("Glass")), static_cast<uint32_t>(recordNamed("Growl")),
                      static_cast<uint32_t>(recordNamed("WarmPad"))};
    addButton(KwPresetBrowserView::kTagFillList);
    press(KwPresetBrowserView::kTagFillList, 1.0f);
    // The fill runs on release (value 0), not on the press.
    EXPECT_EQ(db.programList.slots[0].name, "empty") << "the press alone fills nothing";
    press(KwPresetBrowserView::kTagFillList, 0.0f);
    // Slot names are the lower-case titles, and a slot holds the whole preset file as words, so
    // its word count is the file size / 4.
    EXPECT_EQ(db.programList.slots[0].name, "glass");
    EXPECT_EQ(db.programList.slots[1].name, "growl");
    EXPECT_EQ(db.programList.slots[2].name, "warmpad");
    EXPECT_EQ(db.programList.slots[3].name, "keep");
    EXPECT_EQ(db.programList.slots[10].name, "keep");
    EXPECT_EQ(db.programList.slots[0].wordCount(), static_cast<uint32_t>(fs::file_size(fileOf("Glass")) / 4));
    // A record whose file went away is skipped; the next one takes its slot.
    fs::remove(fileOf("Growl"));
    db.programList.clearSlot(0);
    db.programList.clearSlot(1);
    db.programList.clearSlot(2);
    press(KwPresetBrowserView::kTagFillList, 0.0f);
    EXPECT_EQ(db.programList.slots[0].name, "glass");
    EXPECT_EQ(db.programList.slots[1].name, "warmpad");
    EXPECT_FALSE(db.programList.slots[2].inUse());
}

// 130 visible records but 128 slots: the fill stops after slot 127, which takes record 127 % 5 =
// 2.
TEST_F(BrowserFixture, FillStopsAtTheLastSlot)
{
    db.visibleList.clear();
    for (int i = 0; i < 130; ++i)
        db.visibleList.push_back(static_cast<uint32_t>(i % 5));
    browser->fillProgramList();
    for (uint32_t s = 0; s < 128; ++s)
        EXPECT_TRUE(db.programList.slots[s].inUse()) << s;
    EXPECT_EQ(db.programList.slots[127].name, db.records[127 % 5].name);
}

// Delete clears the selected slot only when the list is shown, the key is delete and the slot
// index is in range; onKeyDown returns 0 in every case.
TEST_F(BrowserFixture, DeleteKeyClearsTheSelectedSlotOnly)
{
    const uint32_t words[6] = {6, 9, 0, 0, 26101977, 1};
    db.programList.assignSlot(4, "four", words, 6);
    VstKeyCode del;
    del.virt = KwPresetBrowserView::kVirtualKeyDelete;
    VstKeyCode other;
    other.virt = 23;
    struct Case
    {
        int32_t selected;
        bool visible;
        VstKeyCode key;
        bool cleared;
    } cases[] = {{-1, true, del, false},
                 {4, false, del, false},
                 {4, true, other, false},
                 {200, true, del, false},
                 {4, true, del, true}};
    for (const auto& c : cases)
    {
        browser->prgChangeList->selectedSlot = c.selected;
        browser->prgChangeList->setVisible(c.visible);
        VstKeyCode key = c.key;
        EXPECT_EQ(browser->onKeyDown(key), 0);
        EXPECT_EQ(!db.programList.slots[4].inUse(), c.cleared) << c.selected << c.visible;
    }
}

// The dialog answers are used one per press, in order: a cancel, "EMPTY", "x" and then the real
// path; only the last one writes a file, and the list takes the file name.
TEST_F(BrowserFixture, ProgramListSavesAndLoadsThroughTheDialog)
{
    const uint32_t words[6] = {6, 9, 0, 0, 26101977, 5};
    db.programList.assignSlot(2, "two", words, 6);
    addButton(KwPresetBrowserView::kTagSaveList);
    addButton(KwPresetBrowserView::kTagLoadList);
    KwScriptedFileDialog dialog;
    const std::string path = (root / "lists" / "mine.kwmp").string();
    fs::create_directories(root / "lists");
    dialog.answerNext(std::vector<std::string>{});
    dialog.answerNext("EMPTY");
    dialog.answerNext("x");
    dialog.answerNext(path);
    for (int i = 0; i < 4; ++i)
        press(KwPresetBrowserView::kTagSaveList, 0.0f);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(db.programList.listName, "mine.kwmp");
    // Each of the four presses opened a dialog, and every one is recorded with its title, default
    // name and file type.
    const auto requests = dialog.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].title, "Save File");
    EXPECT_EQ(requests[0].defaultName, "Default");
    EXPECT_EQ(requests[0].types.at(0).extension, "kwmp");

    // Loading from "EMPTY" leaves the cleared slot empty; loading the saved file brings slot 2
    // back.
    db.programList.clearSlot(2);
    dialog.answerNext("EMPTY");
    press(KwPresetBrowserView::kTagLoadList, 0.0f);
    EXPECT_FALSE(db.programList.slots[2].inUse());
    dialog.answerNext(path);
    press(KwPresetBrowserView::kTagLoadList, 0.0f);
    EXPECT_EQ(db.programList.slots[2].name, "two");
    // A file with another header leaves the list as it was.
    const std::string bad = (root / "lists" / "bad.kwmp").string();
    // Forty filler bytes whose header the loader rejects.
    writeBytesTo(bad, std::vector<uint8_t>(40, 0x5A));
    dialog.answerNext(bad);
    press(KwPresetBrowserView::kTagLoadList, 0.0f);
    EXPECT_EQ(db.programList.slots[2].name, "two");
}

// The program list's dialogs through the file chooser: the save remembers its folder under "midiprglistpath"
// and the next save starts there, a name without the extension gets ".kwmp", a file that is no stream file shows
// the format message, and cancels change nothing.
TEST_F(BrowserFixture, ProgramListDialogsRememberTheFolderAndTellABadFile)
{
    const uint32_t words[6] = {6, 9, 0, 0, 26101977, 5};
    db.programList.assignSlot(4, "four", words, 6);
    addButton(KwPresetBrowserView::kTagSaveList);
    addButton(KwPresetBrowserView::kTagLoadList);
    char before[kSettingStringSize] = {};
    // The earlier folder setting is kept so the test can restore it at its end.
    const bool hadFolder = readRegistryString("midiprglistpath", before);
    KwScriptedFileDialog dialog;
    KwRecordingMessageSink messages;
    const fs::path lists = root / "my lists";
    fs::create_directories(lists);

    dialog.answerNext(std::vector<std::string>{});
    press(KwPresetBrowserView::kTagSaveList, 0.0f);
    char folder[kSettingStringSize] = {};
    EXPECT_EQ(readRegistryString("midiprglistpath", folder), hadFolder) << "a cancel stores no folder";

    dialog.answerNext((lists / "Live Set").string());
    press(KwPresetBrowserView::kTagSaveList, 0.0f);
    EXPECT_TRUE(fs::exists(lists / "Live Set.kwmp"));
    ASSERT_TRUE(readRegistryString("midiprglistpath", folder));
    // The stored folder ends with a separator, which (lists / "") yields.
    EXPECT_EQ(std::string(folder), (lists / "").string());
    // This press gets no queued answer; only the dialog's starting folder is checked.
    press(KwPresetBrowserView::kTagSaveList, 0.0f);
    EXPECT_EQ(dialog.requests().back().initialPath, (lists / "").string());

    const fs::path bad = lists / "bad.kwmp";
    writeBytesTo(bad.string(), std::vector<uint8_t>(40, 0x5A));
    dialog.answerNext(bad.string());
    press(KwPresetBrowserView::kTagLoadList, 0.0f);
    EXPECT_EQ(db.programList.slots[4].name, "four");
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_NE(messages.texts()[0].find("This is no valid"), std::string::npos) << messages.texts()[0];
    EXPECT_EQ(dialog.requests().back().types.at(0).extension, "kwmp");

    db.programList.clearSlot(4);
    dialog.answerNext(std::vector<std::string>{});
    press(KwPresetBrowserView::kTagLoadList, 0.0f);
    EXPECT_FALSE(db.programList.slots[4].inUse());
    dialog.answerNext((lists / "Live Set.kwmp").string());
    press(KwPresetBrowserView::kTagLoadList, 0.0f);
    EXPECT_EQ(db.programList.slots[4].name, "four");
    writeRegistryValue("midiprglistpath", hadFolder ? before : nullptr);
}

// A program list the disk cannot take (a size limit stands in for a full disk) is told to the user with the
// system's reason, and the earlier file it was to replace stays.
TEST_F(BrowserFixture, AProgramListSaveThatFailsIsShown)
{
    // 8192 words are 32768 bytes, past the 16384-byte limit, so the write must fail; word 4 holds
    // kMagicPlain.
    std::vector<uint32_t> words(8192, 5);
    words[4] = kMagicPlain;
    db.programList.assignSlot(4, "big", words.data(), static_cast<uint32_t>(words.size()));
    addButton(KwPresetBrowserView::kTagSaveList);
    const fs::path path = root / "lists" / "full.kwmp";
    fs::create_directories(path.parent_path());
    const std::vector<uint8_t> earlier = {1, 2, 3, 4};
    writeBytesTo(path.string(), earlier);
    KwScriptedFileDialog dialog;
    KwRecordingMessageSink messages;
    dialog.answerNext(path.string());
    {
        const KwFileSizeLimit limit(16384);
        press(KwPresetBrowserView::kTagSaveList, 0.0f);
    }
    // The earlier four-byte file must be unchanged after the failed save.
    EXPECT_EQ(readFileBytes(path), earlier);
    // The dialog's question whether to replace the file (answered OK), then the failure.
    ASSERT_EQ(messages.count(), 2u);
    EXPECT_EQ(messages.texts()[1], "saving program list to " + path.string() + " failed: File too large");
}

// Result rows are 14 high below a 20-pixel header, so y 20 + 14 + 5 hits row 1, whose record is
// visibleList[1].
TEST_F(BrowserFixture, DraggedRecordDropsOnAProgramRow)
{
    browser->dragFeedback = 1;
    browser->descriptionScreen->setVisible(false);
    browser->prgChangeList->setVisible(true);
    KwPresetResultList* list = browser->resultList;
    const int32_t first = static_cast<int32_t>(db.visibleList[1]);
    CPoint p(50, 20 + 14 + 5);
    list->onMouseDown(p, kLButton);
    CPoint m(60, 20 + 14 + 5);
    list->onMouseMoved(m, kLButton);
    EXPECT_EQ(list->dragRecord, first);
    // The idle tick shows the label at the mouse and the program row under it hovers.
    mouseAt(450, 20 + 3 * 14 + 5);
    browser->updateView();
    EXPECT_TRUE(browser->dragLabel->isVisible());
    EXPECT_EQ(browser->dragLabel->text, db.records[static_cast<std::size_t>(first)].name);
    EXPECT_EQ(browser->dragLabel->getViewSize().left, 450);
    EXPECT_EQ(browser->prgChangeList->hoverSlot, 3);
    CPoint release(450, 20 + 3 * 14 + 5);
    // Release drops the dragged record into the hovered slot and resets the label, the hover and
    // the drag.
    list->onMouseUp(release, 0);
    EXPECT_EQ(db.programList.slots[3].name, db.records[static_cast<std::size_t>(first)].name);
    EXPECT_FALSE(browser->dragLabel->isVisible());
    EXPECT_EQ(browser->prgChangeList->hoverSlot, -1);
    EXPECT_EQ(list->dragRecord, -1);

    // A drop with no dragged record, or one beyond the records, changes nothing.
    for (int32_t dragged : {-1, 999})
    {
        list->dragRecord = dragged;
        browser->prgChangeList->notify(list, "drop");
        EXPECT_FALSE(db.programList.slots[3 + 1].inUse());
    }
    list->dragRecord = -1;
    // Below every row: nothing.
    list->dragRecord = first;
    // The mouse sits below the last row with the list scrolled to its end, so the drop finds no
    // slot.
    mouseAt(450, 499);
    browser->prgChangeList->scrollPosition = 1.0f;
    browser->prgChangeList->notify(list, "drop");
    list->dragRecord = -1;
    // After all the drops only slot 3 is in use.
    for (uint32_t s = 0; s < 128; ++s)
        EXPECT_EQ(db.programList.slots[s].inUse(), s == 3) << s;
}

// A smart list is added in the cloud's place; buttons 16 to 20 are the tab and reset buttons the
// browser routes by tag.
TEST_F(BrowserFixture, TabsSwitchBetweenTheCloudAndTheSmartList)
{
    auto* smart = new KwSmartListView(CRect(0, 0, 395, 240), browser.get(), 13, frame.get());
    smart->presetDatabase = &db;
    smart->browserView = browser.get();
    browser->addChildAt(smart, 400, 250);
    browser->smartList = smart;
    for (long tag = 16; tag <= 20; ++tag)
        addButton(tag);
    press(KwPresetBrowserView::kTagAuthorsTab, 1.0f);
    EXPECT_FALSE(browser->tagCloud->isVisible());
    EXPECT_TRUE(smart->isVisible());
    // Authors tab: mode 1, no selection (-1) and one entry per author index entry; button 18 turns
    // on and 16 off.
    EXPECT_EQ(smart->mode, 1);
    EXPECT_FLOAT_EQ(smart->getValue(), -1.0f);
    ASSERT_EQ(smart->listEntries.size(), db.authorIndex.size());
    EXPECT_EQ(browser->findChildByTag(18)->getValue(), 1.0f);
    EXPECT_EQ(browser->findChildByTag(16)->getValue(), 0.0f);
    press(KwPresetBrowserView::kTagFoldersTab, 1.0f);
    EXPECT_EQ(smart->mode, 2);
    // Folders tab: the three fixture folders, Bass first with its two presets.
    ASSERT_EQ(smart->listEntries.size(), 3u);
    EXPECT_EQ(smart->listEntries[0].text, "Bass");
    EXPECT_EQ(smart->listEntries[0].count, 2u);
    press(KwPresetBrowserView::kTagCloudTab, 1.0f);
    EXPECT_TRUE(browser->tagCloud->isVisible());
    EXPECT_FALSE(smart->isVisible());

    // Selecting two tags in the cloud, then the reset button.
    KwPresetTagCloud* cloud = browser->tagCloud;
    for (const char* t : {"DARK", "BASS"})
        for (KwPresetIndexEntry& e : db.tagIndex)
            if (e.text == t)
                e.selected = 1;
    cloud->buildWords();
    // Only SubBass and Growl carry both DARK and BASS.
    EXPECT_EQ(db.visibleList.size(), 2u);
    // Reset clears every tag selection and shows all five records again.
    press(KwPresetBrowserView::kTagReset, 1.0f);
    for (const KwPresetIndexEntry& e : db.tagIndex)
        EXPECT_EQ(e.selected, 0);
    EXPECT_EQ(db.visibleList.size(), 5u);
}

TEST_F(BrowserFixture, SnapshotOverTheFixtureRoot)
{
    CFontDesc cloudFont{"Arial", 12};
    browser->setCloudStyle(&cloudFont, 0xFFE6DED8u, 11, 13, 15, 18, 24);
    db.currentRecord = recordNamed("WarmPad");
    db.selectedIndex = 1;
    browser->descriptionScreen->showRecord(&db.records[static_cast<std::size_t>(db.currentRecord)]);
    // The embedding view shows the description screen in the place it shares with the program-change list, and
    // gives the labels a light text colour.
    browser->prgChangeList->setVisible(false);
    for (const auto* child : browser->descriptionScreen->getChildren())
        child->control->fontColor = CColor{0xD8, 0xDE, 0xE6, 255};
    KwPixelSurface surface(800, 500);
    surface.clear(0xFF15181Du);
    CDrawContext context(&surface);
    browser->draw(&context);
    surface.writePng(snapshotPath("preset_browser"));
    // Text in the first result row (name column from x 4), in the description screen's title (x 460 on) and in
    // the cloud's area.
    auto inkIn = [&](int x0, int y0, int x1, int y1)
    {
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ink += (rgbAt(surface, x, y) & 0xFF) > 0xA0;
        return ink;
    };
    EXPECT_GT(inkIn(4, 21, 124, 35), 10);
    EXPECT_GT(inkIn(460, 34, 560, 49), 10);
    EXPECT_GT(inkIn(400, 250, 780, 490), 30);

    // The same browser with the program-change list in that place.
    const uint32_t words[6] = {6, 9, 0, 0, 26101977, 1};
    // Slot names are folder paths; the list is expected to show a title for slot 0.
    db.programList.assignSlot(0, "Pads\\WarmPad.kwe", words, 6);
    db.programList.assignSlot(1, "Bass\\Growl.kwe", words, 6);
    browser->descriptionScreen->setVisible(false);
    browser->prgChangeList->setVisible(true);
    browser->prgChangeList->selectedSlot = 1;
    surface.clear(0xFF15181Du);
    browser->draw(&context);
    surface.writePng(snapshotPath("preset_browser_program_list"));
    EXPECT_GT(inkIn(428, 21, 560, 35), 10) << "the name of slot 0";
}

// The hover follows the mouse over a word and is cleared when the mouse leaves the cloud.
TEST_F(BrowserFixture, CloudHoverFollowsTheMouseAndTheClock)
{
    CFontDesc cloudFont{"Arial", 12};
    browser->setCloudStyle(&cloudFont, 0xFFFFFFFFu, 11, 13, 15, 18, 24);
    KwPresetTagCloud* cloud = browser->tagCloud;
    const KwListItem* target = nullptr;
    for (const KwCloudEntry& e : cloud->entries)
    {
        const KwListItem& w = cloud->words[e.word];
        // Takes the first visible word with a width whose top-left lies inside the cloud's area at
        // (400, 250).
        if (w.visible != 0 && w.bounds[2] > w.bounds[0] && w.bounds[0] > 400 && w.bounds[1] > 250)
        {
            target = &w;
            break;
        }
    }
    ASSERT_NE(target, nullptr);
    // 37 ms after SetUp's clock; the phase reached in that time is expected to be 3.
    KwClock::setMs(1'000'037);
    mouseAt((target->bounds[0] + target->bounds[2]) / 2, (target->bounds[1] + target->bounds[3]) / 2);
    cloud->updateView();
    EXPECT_EQ(cloud->hoverWord, static_cast<int32_t>(target->index));
    EXPECT_EQ(cloud->hoverPhase, 3);
    mouseAt(10, 10);
    cloud->updateView();
    EXPECT_EQ(cloud->hoverWord, -1);
}

TEST_F(BrowserFixture, PositionInContainerAndViewSwitch)
{
    int32_t x = -1, y = -1;
    // Gives the child's offset in its parent: the cloud sits at (400, 250); a view without a
    // parent gives false.
    EXPECT_TRUE(getPositionInContainer(browser->tagCloud, x, y));
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 250);
    EXPECT_FALSE(getPositionInContainer(browser.get(), x, y)) << "no parent";
    KwDisplay loose(CRect(0, 0, 10, 10), nullptr, 0, frame.get(), "x", false);
    EXPECT_FALSE(getPositionInContainer(&loose, x, y));

    // Value 1 shows both listed views and value 0 hides both.
    KwViewSwitch viewSwitch;
    viewSwitch.entries.push_back({browser->prgChangeList, 0, 0, 0});
    viewSwitch.entries.push_back({browser->descriptionScreen, 0, 0, 0});
    viewSwitch.setValue(1.0f);
    EXPECT_TRUE(browser->prgChangeList->isVisible());
    EXPECT_TRUE(browser->descriptionScreen->isVisible());
    viewSwitch.setValue(0.0f);
    EXPECT_FALSE(browser->prgChangeList->isVisible());
    EXPECT_FALSE(browser->descriptionScreen->isVisible());
}

// ---- description screen

TEST_F(BrowserFixture, DescriptionScreenLaysOutItsChildren)
{
    // Offsets are relative to the screen, which sits at (400, 20) in the browser.
    KwPresetDescriptionScreen* screen = browser->descriptionScreen;
    struct Case
    {
        long tag;
        int x, y, w, h;
    } cases[] = {{1, 0, 14, 55, 15},     {0, 60, 14, 100, 15},   {4, 0, 40, 55, 15},    {3, 55, 40, 100, 15},
                 {2, 155, 40, 20, 15},   {15, 0, 66, 55, 15},    {11, 55, 66, 100, 15}, {7, 155, 66, 20, 15},
                 {14, 55, 144, 100, 15}, {10, 155, 144, 20, 15}, {5, 0, 170, 55, 15},   {6, 55, 170, 100, 15},
                 {24, 55, 196, 100, 15}, {100, 0, 222, 165, 15}};
    for (const auto& c : cases)
    {
        KwControl* child = KwPresetBrowserView::findChildByTag(screen, c.tag);
        ASSERT_NE(child, nullptr) << c.tag;
        EXPECT_EQ(child->getViewSize(), CRect(400 + c.x, 20 + c.y, 400 + c.x + c.w, 20 + c.y + c.h)) << c.tag;
    }
    auto* authors = dynamic_cast<KwOptionMenu*>(KwPresetBrowserView::findChildByTag(screen, 2));
    ASSERT_NE(authors, nullptr);
    EXPECT_EQ(authors->getNbEntries(), static_cast<int32_t>(db.authorIndex.size()));
    auto* tags = dynamic_cast<KwOptionMenu*>(KwPresetBrowserView::findChildByTag(screen, 9));
    ASSERT_NE(tags, nullptr);
    char first[1024] = {};
    tags->getEntryText(0, first);
    // BASS sorts first among the fixture's tags.
    EXPECT_STREQ(first, "BASS");
    auto* rating = dynamic_cast<KwOptionMenu*>(KwPresetBrowserView::findChildByTag(screen, 6));
    // One menu entry per rating 0 to 4.
    EXPECT_EQ(rating->getNbEntries(), 5);
}

// titleOf keeps the part after the last slash or backslash, up to its first dot: "c.d.e" gives
// "c".
TEST_F(BrowserFixture, TitlesOfNames)
{
    struct Case
    {
        const char* name;
        const char* title;
    } cases[] = {{"folder\\Big Pad.kwe", "Big Pad"}, {"", ""}, {"a/b/c.d.e", "c"}, {"plain", "plain"}};
    for (const auto& c : cases)
        EXPECT_EQ(KwPresetDescriptionScreen::titleOf(c.name), c.title);
}

namespace
{
// Reads a preset back from disk to check what an edit wrote; the magic must match.
KwPresetRecord descriptionInFile(const fs::path& path)
{
    KwChunk chunk;
    KwPresetRecord r;
    EXPECT_TRUE(chunk.loadWholeFile(path.string().c_str(), true));
    EXPECT_EQ(chunk.magic, 26101978u);
    readPresetDescription(r, chunk, true);
    return r;
}
} // namespace

TEST_F(BrowserFixture, AuthorEditsRewriteTheFileAndTheIndex)
{
    KwPresetDescriptionScreen* screen = browser->descriptionScreen;
    db.currentRecord = recordNamed("Growl"); // the only record of author CY
    KwPresetRecord& record = db.records[static_cast<std::size_t>(db.currentRecord)];
    screen->showRecord(&record);
    const std::vector<uint8_t> before = readFileBytes(fileOf("Growl"));

    // Tag 3 is the author text field; committing it must also end the frame's text entry.
    auto* field = dynamic_cast<KwTextEdit*>(KwPresetBrowserView::findChildByTag(screen, 3));
    frame->textEntryActive = true;
    field->entry().setText("Dee");
    screen->valueChanged(field);
    EXPECT_FALSE(frame->textEntryActive);
    EXPECT_EQ(record.author, "Dee") << "authors keep their case";
    EXPECT_EQ(descriptionInFile(fileOf("Growl")).author, "Dee");
    // The content after the description is the old file's, word for word.
    const std::vector<uint8_t> after = readFileBytes(fileOf("Growl"));
    // The last 28 bytes of the file must be the same before and after the rewrite.
    const std::size_t tail = 7 * 4;
    EXPECT_TRUE(std::equal(before.end() - tail, before.end(), after.end() - tail));
    // The rewrite goes through a ".saving" file beside the preset, which must not remain.
    EXPECT_FALSE(fs::exists(fileOf("Growl").string() + ".saving"));
    // CY had only this record: its entry went and the author menu was refilled.
    EXPECT_TRUE(std::none_of(db.authorIndex.begin(), db.authorIndex.end(),
                             [](const KwPresetIndexEntry& e) { return e.text == "CY"; }));
    auto* authors = dynamic_cast<KwOptionMenu*>(KwPresetBrowserView::findChildByTag(screen, 2));
    EXPECT_EQ(authors->getNbEntries(), static_cast<int32_t>(db.authorIndex.size()));
    EXPECT_GE(authors->findEntry("Dee"), 0);

    // Choosing an author from the menu does what typing it does.
    const int32_t ann = authors->findEntry("ANN");
    authors->setValue(static_cast<float>(ann));
    screen->valueChanged(authors);
    EXPECT_EQ(record.author, "ANN");
    EXPECT_EQ(field->entry().text(), "ANN");
    EXPECT_EQ(descriptionInFile(fileOf("Growl")).author, "ANN");
}

// The screen reaches whatever shows it through its owner side: after each edit the owner refreshes its lists,
// dropping the smart list's selection in the mode whose entry the edit removed (authors 2, first tags 0, else
// none), lays out its cloud after tag edits and redraws; the owner decides whether changed fields are marked.
TEST_F(BrowserFixture, DescriptionScreenTellsAnyOwnerAboutEdits)
{
    // Records every owner call so the test can check the refresh mode passed for each edit.
    struct Owner : KwPresetDescriptionOwner
    {
        bool marks = true;
        std::vector<int32_t> refreshes;
        int32_t redraws = 0;
        mutable int32_t cloudRequests = 0;
        bool marksDescriptionChanges() const override { return marks; }
        void refreshAfterDescriptionEdit(int32_t clearInMode) override { refreshes.push_back(clearInMode); }
        KwPresetTagCloud* descriptionTagCloud() const override
        {
            ++cloudRequests;
            return nullptr;
        }
        void redrawAfterDescriptionEdit() override { ++redraws; }
        void descriptionSaved(CControl*) override {}
    } owner;
    std::unique_ptr<KwPresetDescriptionScreen, ForgetView> screen(
        new KwPresetDescriptionScreen(CRect(0, 0, 395, 240), &listener, 5, frame.get(), &owner, &db));
    const auto edit = [&](const char* preset, long field, const char* text)
    {
        db.currentRecord = recordNamed(preset);
        screen->showRecord(&db.records[static_cast<std::size_t>(db.currentRecord)]);
        auto* edit = dynamic_cast<KwTextEdit*>(screen->findChildByTag(field));
        ASSERT_NE(edit, nullptr);
        edit->entry().setText(text);
        screen->valueChanged(edit);
    };
    const long firstTag = KwPresetDescriptionScreen::kFirstTagField;
    // The author field's change marker (tag 30), which a skin may add.
    auto* marker = new KwButton(CRect(0, 0, 8, 8), screen.get(), 30, frame.get(), "m", false, KwButton::kMomentary);
    screen->addChildAt(marker, 0, 0);
    marker->setVisible(false);

    owner.marks = false;
    edit("SubBass", KwPresetDescriptionScreen::kAuthorField, "ANNA"); // WarmPad keeps ANN in the index
    EXPECT_FALSE(marker->isVisible()) << "not asked for";
    owner.marks = true;
    edit("Growl", KwPresetDescriptionScreen::kAuthorField, "Dee"); // CY goes from the author index
    edit("Glass", firstTag, "SHINY");                              // BRIGHT goes from the tag index
    edit("Growl", firstTag + 1, "RASP");                           // a second tag never drops a selection
    // Traced: ANNA keeps ANN (WarmPad), so -1; Dee removes CY, so 2; SHINY removes BRIGHT, held
    // only by Glass, so 0; a second tag gives -1.
    EXPECT_EQ(owner.refreshes, (std::vector<int32_t>{-1, 2, 0, -1}));
    // Only the two tag edits ask for the cloud; every edit redraws.
    EXPECT_EQ(owner.cloudRequests, 2);
    EXPECT_EQ(owner.redraws, 4);
    EXPECT_TRUE(marker->isVisible()) << "asked for";
}

TEST_F(BrowserFixture, TagEditsFollowCaseAndSharedValues)
{
    KwPresetDescriptionScreen* screen = browser->descriptionScreen;
    db.currentRecord = recordNamed("SubBass"); // tags DARK, BASS, SUB, SUB
    KwPresetRecord& record = db.records[static_cast<std::size_t>(db.currentRecord)];
    screen->showRecord(&record);
    auto tagEntry = [&](const std::string& text) -> const KwPresetIndexEntry*
    {
        for (const KwPresetIndexEntry& e : db.tagIndex)
            if (e.text == text)
                return &e;
        return nullptr;
    };
    // tag3 SUB is shared with tag4: the record stays under SUB.
    auto* tag3 = dynamic_cast<KwTextEdit*>(KwPresetBrowserView::findChildByTag(screen, 13));
    tag3->entry().setText("deep");
    screen->valueChanged(tag3);
    EXPECT_EQ(record.tag3, "DEEP") << "keepCase 0 stores tags in upper case";
    ASSERT_NE(tagEntry("SUB"), nullptr);
    // SUB still holds the record through tag 4, listed once.
    EXPECT_EQ(tagEntry("SUB")->recordIndices, std::vector<uint32_t>{record.index});
    ASSERT_NE(tagEntry("DEEP"), nullptr);
    EXPECT_EQ(descriptionInFile(fileOf("SubBass")).tag3, "DEEP");
    auto* menu = dynamic_cast<KwOptionMenu*>(KwPresetBrowserView::findChildByTag(screen, 7));
    EXPECT_GE(menu->findEntry("DEEP"), 0) << "a new tag refills the menus";

    // tag4 SUB was the last holder: the entry goes.
    auto* tag4Menu = dynamic_cast<KwOptionMenu*>(KwPresetBrowserView::findChildByTag(screen, 10));
    tag4Menu->setValue(static_cast<float>(tag4Menu->findEntry("WARM")));
    screen->valueChanged(tag4Menu);
    EXPECT_EQ(record.tag4, "WARM");
    EXPECT_EQ(dynamic_cast<KwTextEdit*>(KwPresetBrowserView::findChildByTag(screen, 14))->entry().text(), "WARM");
    EXPECT_EQ(tagEntry("SUB"), nullptr);
    // The cloud knows the tag set again.
    EXPECT_EQ(browser->tagCloud->words.size(), db.tagIndex.size());
}

TEST_F(BrowserFixture, RatingAndUpdateButton)
{
    KwPresetDescriptionScreen* screen = browser->descriptionScreen;
    db.currentRecord = recordNamed("WarmPad");
    KwPresetRecord& record = db.records[static_cast<std::size_t>(db.currentRecord)];
    screen->showRecord(&record);
    auto* rating = dynamic_cast<KwOptionMenu*>(KwPresetBrowserView::findChildByTag(screen, 6));
    // The same rating writes nothing: the file's time and bytes stay.
    const auto stamp = fs::last_write_time(fileOf("WarmPad"));
    fs::last_write_time(fileOf("WarmPad"), stamp - std::chrono::hours(1));
    rating->setValue(3.0f);
    screen->valueChanged(rating);
    EXPECT_EQ(fs::last_write_time(fileOf("WarmPad")), stamp - std::chrono::hours(1));
    rating->setValue(1.0f);
    screen->valueChanged(rating);
    EXPECT_EQ(record.rating, 1);
    EXPECT_EQ(descriptionInFile(fileOf("WarmPad")).rating, 1);

    // UPDATE with an empty author field: every visible record in memory only.
    auto* field = dynamic_cast<KwTextEdit*>(KwPresetBrowserView::findChildByTag(screen, 3));
    field->entry().setText("");
    frame->textEntryActive = true;
    auto* update = KwPresetBrowserView::findChildByTag(screen, 24);
    update->setValue(0.0f);
    screen->valueChanged(update);
    for (uint32_t p : db.visibleList)
        EXPECT_EQ(db.records[p].author, "");
    EXPECT_EQ(descriptionInFile(fileOf("Glass")).author, "BO");
    EXPECT_TRUE(frame->textEntryActive);
}

// With no current record the screen still shows, but the author field takes no mouse, the author
// menu is hidden and edits change nothing.
TEST_F(BrowserFixture, NoCurrentRecordIgnoresInput)
{
    KwPresetDescriptionScreen* screen = browser->descriptionScreen;
    db.currentRecord = -1;
    screen->showRecord(&db.records[0]);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(KwPresetBrowserView::findChildByTag(screen, 3)->getMouseEnabled());
    EXPECT_FALSE(KwPresetBrowserView::findChildByTag(screen, 2)->isVisible());
    auto* field = dynamic_cast<KwTextEdit*>(KwPresetBrowserView::findChildByTag(screen, 3));
    field->entry().setText("Zed");
    screen->valueChanged(field);
    EXPECT_NE(db.records[0].author, "Zed");
    screen->showRecord(nullptr);
}

// storePresetDescription returns false and leaves the bytes alone for an unreadable header, a
// compressed body or a missing file.
TEST_F(BrowserFixture, StoreLeavesUnreadableFilesAlone)
{
    KwPresetRecord& record = db.records[static_cast<std::size_t>(recordNamed("Glass"))];
    // A header no reader accepts.
    writeBytesTo(fileOf("Glass"), std::vector<uint8_t>(64, 0x11));
    EXPECT_FALSE(storePresetDescription(db, record));
    EXPECT_EQ(readFileBytes(fileOf("Glass")), std::vector<uint8_t>(64, 0x11));
    // A compressed preset (magic 26453980) is accepted by readers but not rewritten: its body stays compressed.
    std::vector<uint32_t> compressed = {9, 9, floatBits(120.0f), floatBits(44100.0f), 26453980u, 1, 2, 3, 4};
    std::vector<uint8_t> compressedBytes(compressed.size() * 4);
    std::memcpy(compressedBytes.data(), compressed.data(), compressedBytes.size());
    writeBytesTo(fileOf("Glass"), compressedBytes);
    EXPECT_FALSE(storePresetDescription(db, record));
    EXPECT_EQ(readFileBytes(fileOf("Glass")), compressedBytes);
    // No file at all.
    fs::remove(fileOf("Glass"));
    EXPECT_FALSE(storePresetDescription(db, record));
    EXPECT_FALSE(fs::exists(fileOf("Glass")));
    // A file without a description block gets one; its content stays after it.
    PresetFileDef plain;
    plain.content = {1, 2, 3, 4, 5};
    writePreset(fileOf("Glass"), plain);
    const std::vector<uint8_t> before = readFileBytes(fileOf("Glass"));
    record.author = "NEW";
    ASSERT_TRUE(storePresetDescription(db, record));
    const std::vector<uint8_t> after = readFileBytes(fileOf("Glass"));
    EXPECT_EQ(descriptionInFile(fileOf("Glass")).author, "NEW");
    ASSERT_GT(after.size(), before.size());
    // The old file's bytes after its first 20 must end the new file, and the first word holds the
    // new length in words.
    EXPECT_TRUE(std::equal(before.begin() + 20, before.end(), after.end() - (before.size() - 20)));
    EXPECT_EQ(wordsOf(after)[0], after.size() / 4);
}

TEST_F(BrowserFixture, StoreThatCannotWriteKeepsTheOldFile)
{
    // The new file is written beside the old one first; when that fails (here at a size limit, as on a full disk)
    // the old file stays whole and nothing is left beside it.
    KwPresetRecord& record = db.records[static_cast<std::size_t>(recordNamed("DarkPad"))];
    const std::vector<uint8_t> before = readFileBytes(fileOf("DarkPad"));
    // Counts the folder's entries, so a leftover temporary file would show.
    const auto entries = [&]
    { return std::distance(fs::directory_iterator(fileOf("DarkPad").parent_path()), fs::directory_iterator()); };
    const auto count = entries();
    record.author = "LOST";
    KwRecordingMessageSink messages;
    {
        // 16 bytes is smaller than any preset file, so the write must fail.
        const KwFileSizeLimit limit(16);
        EXPECT_FALSE(storePresetDescription(db, record));
    }
    EXPECT_EQ(readFileBytes(fileOf("DarkPad")), before);
    EXPECT_EQ(entries(), count);
    // The user who edited the description is told that it was not saved.
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.texts()[0], "saving preset to " + fileOf("DarkPad").string() + " failed: File too large");
}

// The dialog's children sit at offsets from its origin (100, 100); the name field starts with the
// text "textedit".
TEST_F(BrowserFixture, SaveDialogReportsToItsOwner)
{
    KwPresetDesriptionSaveDialog dialog(CRect(100, 100, 400, 250), nullptr, 90, frame.get(), &db);
    dialog.owner = browser.get();
    KwControl* save = KwPresetBrowserView::findChildByTag(&dialog, 24);
    KwControl* name = KwPresetBrowserView::findChildByTag(&dialog, 0);
    ASSERT_NE(save, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(save->getViewSize(), CRect(100 + 90, 100 + 115, 100 + 210, 100 + 140));
    EXPECT_EQ(name->getViewSize(), CRect(100 + 90, 100 + 25, 100 + 210, 100 + 50));
    EXPECT_EQ(dialog.presetName(), "textedit");

    frame->textEntryActive = true;
    // Committing the name ends text entry but leaves the dialog's value at 0.
    dialog.valueChanged(name);
    EXPECT_FALSE(frame->textEntryActive);
    EXPECT_FLOAT_EQ(dialog.getValue(), 0.0f);

    KwCursorRecorder::instance().reset();
    // Releasing save sets the value to 1, and the cursor goes to wait and back to the arrow around
    // the save.
    save->setValue(0.0f);
    dialog.valueChanged(save);
    EXPECT_FLOAT_EQ(dialog.getValue(), 1.0f);
    const auto& cursors = KwCursorRecorder::instance().calls;
    ASSERT_GE(cursors.size(), 2u);
    EXPECT_EQ(cursors.front(), LoadCursorA(nullptr, IDC_WAIT));
    EXPECT_EQ(cursors.back(), LoadCursorA(nullptr, IDC_ARROW));
}

} // namespace KW_TEST_FILE_ID
