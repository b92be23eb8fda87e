/*
 * Tests the file side of KwOptionMenu: turning file name lists into filtered, sorted entries,
 * building a chosen file's path from folder, entry and extension, and stepping through files in a
 * flat list or across folder sub-menus. It also covers wheel stepping with its time limit,
 * numbered file actions, random picks and the recent list kept in settings. Owned releases each
 * menu a test builds without a frame, and fileMenu gives a flat menu with a folder. Tree builds a
 * folder-tree menu whose sub-menus each hold one folder's files. Its TreeListener stands in for
 * the editor: boundName points at its shown name, which is where the next step starts.
 */
#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwOptionMenu.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// A plain file menu; kTree adds the folder-tree and file-stepping styles.
constexpr uint32_t kFlatFiles = KwOptionMenu::kFileMenu;
constexpr uint32_t kTree = KwOptionMenu::kFileMenu | KwOptionMenu::kFolderTree | KwOptionMenu::kStepFiles;

// Wraps a menu from makeOptionMenu and calls forget on it at scope end; operator-> lets tests use
// it like the menu pointer.
struct Owned
{
    KwOptionMenu* menu;
    explicit Owned(KwOptionMenu* m) : menu(m) {}
    ~Owned() { menu->forget(); }
    KwOptionMenu* operator->() const { return menu; }
};

Owned fileMenu(uint32_t style, const char* folder, CControlListener* listener = nullptr)
{
    Owned m(makeOptionMenu(CRect(0, 0, 80, 14), listener, 551, nullptr, nullptr, style));
    // Copies at most kFolderPathSize - 1 bytes, so the last byte of folderPath is never written.
    std::strncpy(m->folderPath, folder, KwOptionMenu::kFolderPathSize - 1);
    return m;
}

// Names in menu order, so a whole list compares in one check.
std::vector<std::string> entryNames(const KwOptionMenu& menu)
{
    std::vector<std::string> out;
    for (const auto& e : menu.entries)
        out.push_back(e.name);
    return out;
}

// A folder-tree preset menu: each folder a sub-menu of file entries. The listener plays the editor: it shows the
// stepped file's name, which the next step starts from.
struct TreeListener : CControlListener
{
    void valueChanged(CControl* c) override
    {
        // Each step or action reports here; shown becomes the name the next stepFile starts from.
        auto* m = static_cast<KwOptionMenu*>(c);
        shown = m->subMenuChoiceName;
        paths.push_back(m->subMenuChoicePath);
    }
    KwSharedText shown;
    std::vector<std::string> paths;
};

// Each folder becomes a sub-menu with folder /presets/<name>/, added to the top menu in the order
// given, so folder k is entry k of the top menu.
struct Tree
{
    TreeListener heard;
    // Declared after heard, so the listener already exists when the menu is built with its
    // address.
    Owned menu{makeOptionMenu(CRect(0, 0, 80, 14), &heard, 551, nullptr, nullptr, kTree)};
    Tree(std::initializer_list<std::pair<const char*, std::vector<std::string>>> folders)
    {
        menu->extension = "kwe";
        menu->boundName = &heard.shown;
        for (const auto& [name, files] : folders)
        {
            // The sub-menu's listener is the top menu, so its choices pass through the parent to
            // heard.
            auto* sub = makeOptionMenu(CRect(0, 0, 80, 14), menu.menu, 551, nullptr, nullptr, kFlatFiles);
            std::string folder = std::string("/presets/") + name + "/";
            std::strncpy(sub->folderPath, folder.c_str(), KwOptionMenu::kFolderPathSize - 1);
            std::vector<std::string> withExtension;
            for (const std::string& f : files)
                withExtension.push_back(f + ".kwe");
            sub->extension = "kwe";
            // The names get .kwe added and are then filtered by kwe, which leaves the bare names
            // as entries.
            sub->addFileEntries(withExtension, "kwe", false);
            menu->addSubMenu(sub, name);
        }
    }
};
} // namespace

TEST(KwOptionMenuFilesTest, FileEntriesAreFilteredAndSortedNaturally)
{
    struct Case
    {
        const char* fileType;
        const char* extension;
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    // With fileType wav and no extension, c.txt and av are dropped and the rest keep their full
    // names. With krb only names ending exactly in .krb stay, shown without it. An empty type
    // keeps all four and sorts them naturally: _a, Track1, track2, Track10. An empty list gives no
    // entries.
    const Case cases[] = {
        {"wav",
         nullptr,
         {"a.wav", "b.AIFF", "c.txt", "dwav", "e.mp3", "f.aif", "av"},
         {"a.wav", "b.AIFF", "dwav", "e.mp3", "f.aif"}},
        {"krb", "krb", {"p1.krb", "p2.KRB", "p3.krb.bak", "krb"}, {"p1"}},
        {"", nullptr, {"Track10", "track2", "_a", "Track1"}, {"_a", "Track1", "track2", "Track10"}},
        {"kwe", "kwe", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fileType);
        auto menu = fileMenu(kFlatFiles, "/presets/");
        menu->extension = c.fileType;
        // Returns 1 even for the empty list; the true argument marks every added entry as coming
        // from the second folder, checked below.
        ASSERT_EQ(menu->addFileEntries(c.names, c.extension, true), 1);
        EXPECT_EQ(entryNames(*menu.menu), c.expected);
        for (const auto& e : menu->entries)
            EXPECT_TRUE(e.inSecondFolder);
    }
}

TEST(KwOptionMenuFilesTest, TheChosenFileGetsItsFolderAndExtension)
{
    struct Case
    {
        const char* entry;
        const char* folder;
        const char* extension;
        const char* expected;
    };
    // A folder without a trailing slash gets one. The extension is added unless the entry already
    // ends in a dot and that extension, so Song.xrb and Songkrb both get .krb. For wav, Kick.aif
    // is kept as it is. An empty extension adds nothing, not even a dot, and an empty folder
    // leaves the bare file name.
    const Case cases[] = {
        {"Song", "/presets", "krb", "/presets/Song.krb"},
        {"Song.krb", "/presets/", "krb", "/presets/Song.krb"},
        {"Song.xrb", "/presets/", "krb", "/presets/Song.xrb.krb"},
        {"Songkrb", "/presets/", "krb", "/presets/Songkrb.krb"},
        {"Song", "/pre.sets/", "wav", "/pre.sets/Song.wav"},
        {"Kick.aif", "/pre.sets/", "wav", "/pre.sets/Kick.aif"},
        {"Song", "/presets/", "", "/presets/Song"},
        {"Song", "", "kwe", "Song.kwe"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        auto menu = fileMenu(kFlatFiles, c.folder);
        menu->addEntry(c.entry);
        menu->setValue(0.0f);
        char path[1024];
        // The array overload passes the buffer's size on to the sized form.
        ASSERT_TRUE(menu->getSelectedFilePath(path, c.extension));
        EXPECT_STREQ(path, c.expected);
    }
}

TEST(KwOptionMenuFilesTest, APathNeverPassesTheCallersBuffer)
{
    auto menu = fileMenu(kFlatFiles, "/presets/");
    menu->addEntry("Song");
    menu->setValue(0.0f);
    // sizeof a string literal counts its terminating null, so this buffer fits the path exactly.
    char exact[sizeof "/presets/Song.kwe"];
    EXPECT_TRUE(menu->getSelectedFilePath(exact, "kwe"));
    EXPECT_STREQ(exact, "/presets/Song.kwe");
    char guard[32];
    std::memset(guard, 'G', sizeof guard);
    // Too small: the call returns false, leaves an empty string and writes nothing past the 8
    // bytes it was given.
    EXPECT_FALSE(menu->getSelectedFilePath(guard, 8, "kwe"));
    EXPECT_EQ(guard[0], 0);
    EXPECT_EQ(guard[8], 'G');
    EXPECT_FALSE(menu->getSelectedFilePath(nullptr, 64, "kwe"));
    // A value past the entries names no file.
    menu->setValue(7.0f);
    char path[1024];
    EXPECT_FALSE(menu->getSelectedFilePath(path, "kwe"));
    // The second folder serves entries marked for it.
    menu->secondFolder = "/user";
    menu->addFileEntries({"Mine.kwe"}, "kwe", true);
    menu->setValue(1.0f);
    ASSERT_TRUE(menu->getSelectedFilePath(path, "kwe"));
    EXPECT_STREQ(path, "/user/Mine.kwe");
}

TEST(KwOptionMenuFilesTest, SteppingThroughFoldersWrapsBothWays)
{
    Tree tree({{"A", {"a1", "a2"}}, {"B", {}}, {"C", {"c1"}}});
    struct Step
    {
        bool forward;
        const char* expected;
    };
    // From a name found nowhere the first file is taken; the empty folder is passed over both ways.
    tree.heard.shown = "nowhere";
    // Folders hold a1 a2 | (empty) | c1. Forward from nowhere: a1, a2, then c1, skipping B, then
    // wrapping to a1. Backward from a1 wraps to c1, then a2, a1, and wraps again to c1.
    const Step steps[] = {{true, "a1"},  {true, "a2"},  {true, "c1"},  {true, "a1"},
                          {false, "c1"}, {false, "a2"}, {false, "a1"}, {false, "c1"}};
    for (const Step& s : steps)
    {
        tree.menu->stepFile(s.forward);
        EXPECT_EQ(tree.heard.shown, s.expected);
    }
    EXPECT_EQ(tree.heard.paths.back(), "/presets/C/c1.kwe");
    // After the last step the top menu's value is 5.0 and the current file menu is folder C's
    // sub-menu.
    EXPECT_FLOAT_EQ(tree.menu->getValue(), 5.0f);
    EXPECT_EQ(tree.menu->currentFileMenu, tree.menu->getEntry(2)->subMenu);
}

TEST(KwOptionMenuFilesTest, FlatSteppingSkipsTheHeadEntries)
{
    TreeListener heard;
    // The save and header styles mean the first two entries are head rows that stepping never
    // lands on.
    auto menu = fileMenu(kFlatFiles | KwOptionMenu::kSaveRow | KwOptionMenu::kHeaderRow, "/presets/", &heard);
    menu->extension = "kwe";
    menu->boundName = &heard.shown;
    menu->addEntry("Save Preset");
    // The third argument makes this a title entry.
    menu->addEntry("--Presets--", -1, true);
    menu->addFileEntries({"one.kwe", "two.kwe", "three.kwe"}, "kwe", false);
    struct Step
    {
        const char* from;
        bool forward;
        const char* expected;
    };
    // Sorted, the files sit at indices 2 one, 3 three, 4 two. Back from one wraps to two, forward
    // from two wraps to one, a name not found starts at one, and three steps to either neighbour.
    for (const Step& s : {Step{"one", false, "two"}, Step{"two", true, "one"}, Step{"absent", true, "one"},
                          Step{"three", true, "two"}, Step{"three", false, "one"}})
    {
        heard.shown = s.from;
        menu->stepFile(s.forward);
        EXPECT_EQ(heard.shown, s.expected) << s.from;
    }
    // Entries sort naturally: one, three, two.
    EXPECT_EQ(entryNames(*menu.menu), (std::vector<std::string>{"Save Preset", "--Presets--", "one", "three", "two"}));
}

TEST(KwOptionMenuFilesTest, WheelStepsThroughFilesAtMostOncePer330Ms)
{
    // A fixed clock makes the 330 ms spacing exact.
    KwClock::setMs(5'000'000);
    Tree tree({{"A", {"a1", "a2", "a3"}}});
    tree.heard.shown = "a1";
    const CPoint over(5, 5);
    // A negative turn steps forward, a1 to a2, and the call returns false.
    EXPECT_FALSE(tree.menu->onWheel(over, -1.0f, 0));
    EXPECT_EQ(tree.heard.shown, "a2");
    KwClock::advanceMs(200);
    tree.menu->onWheel(over, -1.0f, 0);
    EXPECT_EQ(tree.heard.shown, "a2") << "too soon";
    // 200 + 131 = 331 ms after the first accepted turn, so this one counts and steps back to a1.
    KwClock::advanceMs(131);
    tree.menu->onWheel(over, 1.0f, 0);
    EXPECT_EQ(tree.heard.shown, "a1");
    KwClock::advanceMs(1000);
    // A zero distance steps nothing, so only two files were ever chosen.
    tree.menu->onWheel(over, 0.0f, 0);
    EXPECT_EQ(tree.heard.paths.size(), 2u);
    KwClock::release();
}

TEST(KwOptionMenuFilesTest, FileActions)
{
    Tree tree({{"A", {"a1", "a2"}}, {"B", {"b1", "b2", "b3"}}});
    // Action 0 picks folder 1 (B), file 2 (b3), sets both choice fields and the value 1.0, and
    // tells the listener once.
    tree.menu->performFileAction(0, 1, 2, "", "");
    EXPECT_EQ(tree.menu->subMenuChoicePath, "/presets/B/b3.kwe");
    EXPECT_EQ(tree.menu->subMenuChoiceName, "b3");
    EXPECT_FLOAT_EQ(tree.menu->getValue(), 1.0f);
    ASSERT_EQ(tree.heard.paths.size(), 1u);
    // A folder that does not exist changes nothing and tells no one.
    tree.menu->performFileAction(0, 9, 0, "", "");
    EXPECT_EQ(tree.heard.paths.size(), 1u);
    // Action 3 takes the given path and name as the choice, and getSelectedFilePath then returns
    // that path rather than building one.
    tree.menu->performFileAction(3, 0, 0, "/elsewhere/x.kwe", "x");
    EXPECT_EQ(tree.menu->subMenuChoicePath, "/elsewhere/x.kwe");
    EXPECT_EQ(tree.heard.paths.size(), 2u);
    char path[1024];
    ASSERT_TRUE(tree.menu->getSelectedFilePath(path, "kwe"));
    EXPECT_STREQ(path, "/elsewhere/x.kwe");
    // Action 1 sets the value back to 0.
    tree.menu->performFileAction(1, 0, 0, "", "");
    EXPECT_FLOAT_EQ(tree.menu->getValue(), 0.0f);

    // Static, so the capture-free lambdas, which can become plain function pointers, can still
    // reach the counter.
    static int rebuilt;
    rebuilt = 0;
    KwOptionMenu::setPresetMenuBuilder([](KwOptionMenu*, const char* folder, const char*, int32_t, bool rebuild)
                                       { rebuilt += folder == nullptr && rebuild ? 1 : 100; });
    KwOptionMenu::setProgramListRebuilder([](KwOptionMenu*) { rebuilt += 10; });
    const std::size_t before = tree.heard.paths.size();
    tree.menu->performFileAction(2, 0, 0, "", "");
    KwOptionMenu::setPresetMenuBuilder(nullptr);
    KwOptionMenu::setProgramListRebuilder(nullptr);
    EXPECT_EQ(rebuilt, 11);
    // Action 2 rebuilds without telling the listener.
    EXPECT_EQ(tree.heard.paths.size(), before);
}

TEST(KwOptionMenuFilesTest, RandomFileFromAGivenFolder)
{
    Tree tree({{"A", {"a1"}}, {"B", {"b1", "b2", "b3"}}});
    const float folder = 1.0f;
    // randomFolder points at folder index 1, so the pick comes from B.
    tree.menu->randomFolder = &folder;
    tree.menu->pickRandomFile(-1, true);
    EXPECT_EQ(tree.menu->subMenuChoicePath.rfind("/presets/B/b", 0), 0u) << tree.menu->subMenuChoicePath;
    EXPECT_NE(tree.menu->subMenuChoicePath.find(".kwe"), std::string::npos);
    ASSERT_EQ(tree.heard.paths.size(), 1u);
    // The top menu's value becomes headCount().
    EXPECT_FLOAT_EQ(tree.menu->getValue(), static_cast<float>(tree.menu->headCount()));
    // Folder indices outside the entries choose nothing unsafe.
    const float far = 1e9f;
    tree.menu->randomFolder = &far;
    tree.menu->pickRandomFile(-1, false);
    // After the pick with the far index the choice still names a B file.
    EXPECT_EQ(tree.menu->subMenuChoicePath.rfind("/presets/B/b", 0), 0u);
}

TEST(KwOptionMenuFilesTest, TheRecentListIsReadBeforeTheListOpens)
{
    ASSERT_TRUE(writeRegistryValue("recentkit0", "newest"));
    // Slot 1 stays unset, and slot 2 holds 1030 characters.
    ASSERT_TRUE(writeRegistryValue("recentkit2", std::string(1030, 'x').c_str()));
    std::vector<std::string> list;
    // Reading up to 4 slots skips the unset ones and cuts a value to 1024 characters.
    EXPECT_TRUE(KwOptionMenu::readRecentList("recentkit", list, 4));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], "newest");
    EXPECT_EQ(list[1].size(), 1024u);

    Owned menu(makeOptionMenu(CRect(0, 0, 80, 14), nullptr, 3, nullptr, nullptr, KwOptionMenu::kRecentList));
    menu->addEntry("stale");
    menu->recentListName = "recentkit";
    menu->recentCount = 1;
    // Before opening, the stale entries are replaced by the recent list, capped at recentCount 1,
    // so only newest remains.
    EXPECT_TRUE(menu->preparePopup());
    EXPECT_EQ(entryNames(*menu.menu), (std::vector<std::string>{"newest"}));
    // Writing empty values clears the slots so later tests start without them.
    writeRegistryValue("recentkit0", "");
    writeRegistryValue("recentkit2", "");
}

TEST(KwOptionMenuFilesTest, StripExtension)
{
    const std::pair<const char*, const char*> cases[] = {{"/a/b/Song.kwe", "Song"},
                                                         {"C:\\P\\Song.old.kwe", "Song.old"},
                                                         {"Song", "Song"},
                                                         {"dir.x/Song", "Song"},
                                                         {"", ""}};
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(KwOptionMenu::stripExtension(path), expected) << path;
}

} // namespace KW_TEST_FILE_ID
