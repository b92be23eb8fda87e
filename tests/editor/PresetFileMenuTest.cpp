/*
 * Tests that `buildPresetFileMenu` fills a `KwOptionMenu` from folders on disk and that
 * `copyStyleToSubMenu` passes a parent's look to a child. Each test makes a menu with
 * `menuWithStyle`, fills a scratch folder named after the test with `touch`, builds the menu, then
 * compares `entryNames` (command rows, title rows and file or folder rows in row order) with the
 * expected list. The style bits passed in choose which command rows appear and whether folders
 * become sub-menus. The custom-folder test writes registry values that the builder reads, and
 * clears the ones it set before it returns.
 */
#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwScrollbarY.h"
#include "plugin/editor/KwEditorPresetMenus.h"
#include "plugin/editor/KwPresetFileMenu.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

namespace
{
// Holds a menu made by `makeOptionMenu` and calls `forget()` on it when the test scope ends;
// copying is deleted so `forget()` runs once per menu.
struct Owned
{
    KwOptionMenu* menu;
    explicit Owned(KwOptionMenu* m) : menu(m) {}
    ~Owned() { menu->forget(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    KwOptionMenu* operator->() const { return menu; }
    KwOptionMenu& operator*() const { return *menu; }
};

// Every menu gets the same frame rect and the text "default"; only the style and the tag (552
// unless given) differ between tests.
Owned menuWithStyle(uint32_t style, long tag = 552)
{
    return Owned(makeOptionMenu(CRect(10, 20, 150, 38), nullptr, tag, nullptr, "default", style));
}

// Scratch paths sit under a shared "preset-menus" directory, one sub-folder per name.
fs::path freshFolder(const std::string& name)
{
    return kwFreshScratch(fs::path("preset-menus") / name);
}

// Named after the running test, so no two tests build menus from the same files.
fs::path testFolder()
{
    return freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Creates the parent folders first so nested paths like "Zeta/z2.kwe" can be made in one call; the
// file gets one byte.
void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// Reads the first `entryCount` rows, so command and title rows are part of the result and the
// expected lists must include them.
std::vector<std::string> entryNames(const KwOptionMenu& menu)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < menu.entryCount; ++i)
        out.push_back(menu.entries[static_cast<std::size_t>(i)].name);
    return out;
}

using Names = std::vector<std::string>;
} // namespace

// Only exact lowercase ".krb" files are listed: "Pad.KRB", "b.krb.bak", "x.kwe", the bare "krb"
// and the directory "Sub.krb" are all left out. Names lose the extension and sort naturally, so
// "a9" comes before "a10". The stored folder path gains a trailing slash.
TEST(PresetFileMenu, SectionMenuListsItsFilesInNaturalOrderAfterTheCommandRows)
{
    const fs::path folder = testFolder();
    for (const char* name : {"a10.krb", "a9.krb", "x.kwe", "Pad.KRB", "b.krb.bak", "krb"})
        touch(folder / name);
    fs::create_directories(folder / "Sub.krb");
    Owned menu = menuWithStyle(kSectionPresetMenuStyle);
    menu->headerText = kPresetMenuHeader;
    buildPresetFileMenu(menu.menu, folder.c_str(), "krb", 13, true);

    EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "--Preset--", "a9", "a10"}));
    EXPECT_FALSE(menu->entries[0].isTitle);
    EXPECT_TRUE(menu->entries[1].isTitle);
    EXPECT_EQ(menu->menuId, 13);
    EXPECT_EQ(menu->extension, "krb");
    EXPECT_EQ(std::string(menu->folderPath), folder.string() + "/");

    // A file row names only the file: the path is composed from the menu's folder and the extension.
    menu->setValue(3.0f);
    // Value 3 is the fourth row counting from 0, i.e. "a10", because the two command rows take
    // rows 0 and 1; the path is rebuilt as folder + name + ".krb".
    char path[1024];
    ASSERT_TRUE(menu->getSelectedFilePath(path, "krb"));
    EXPECT_EQ(std::string(path), (folder / "a10.krb").string());
}

TEST(PresetFileMenu, CommandRowsFollowTheStyleBits)
{
    using M = KwOptionMenu;
    // Each case pairs a style with a header override and a load-row text, and gives the command
    // rows expected from an empty folder.
    struct Case
    {
        uint32_t style;
        const char* header;
        const char* loadText;
        Names rows;
    };
    // The header row reads "--Presets--" by default, "--Files--" with `kSampleFolder`, or the
    // header text when one is set. `kBracketRows` wraps the command names in brackets. With
    // `kSampleFolder` the load row becomes "Load Sample" even when `loadCommandText` is set.
    const Case cases[] = {
        {M::kFileMenu, "", "", {}},
        {M::kFileMenu | M::kHeaderRow, "", "", {"--Presets--"}},
        {M::kFileMenu | M::kHeaderRow | M::kSampleFolder, "", "", {"--Files--"}},
        {M::kFileMenu | M::kHeaderRow, "--Preset--", "", {"--Preset--"}},
        {M::kFileMenu | M::kSelectFolderRow | M::kSaveRow | M::kLoadRow | M::kHeaderRow,
         "",
         "",
         {"Select Folder", "Save Preset", "Load Preset", "--Presets--"}},
        {M::kFileMenu | M::kSelectFolderRow | M::kSaveRow | M::kLoadRow | M::kBracketRows,
         "",
         "",
         {"[Select Folder]", "[Save Preset]", "[Load Preset]"}},
        {M::kFileMenu | M::kLoadRow, "", "Open Map", {"Open Map"}},
        {M::kFileMenu | M::kLoadRow | M::kSampleFolder, "", "Open Map", {"Load Sample"}},
        {M::kFileMenu | M::kLoadRow | M::kSampleFolder | M::kBracketRows, "", "", {"[Load Sample]"}},
    };
    for (const Case& c : cases)
    {
        Owned menu = menuWithStyle(c.style);
        menu->headerText = c.header;
        menu->loadCommandText = c.loadText;
        buildPresetFileMenu(menu.menu, "", "kwe", -1, true);
        EXPECT_EQ(entryNames(*menu), c.rows) << std::hex << c.style;
        // The id of -1 given to the builder is stored as is on a menu that had none before.
        EXPECT_EQ(menu->menuId, -1);
    }
}

// Without `kFileMenu` the builder leaves existing rows and the extension alone and only stores the
// menu id.
TEST(PresetFileMenu, MenuWithoutTheFileBitOnlyTakesItsId)
{
    Owned menu = menuWithStyle(KwOptionMenu::kHeaderRow);
    menu->addEntry("kept");
    buildPresetFileMenu(menu.menu, "/nowhere", "kwe", 4, true);
    EXPECT_EQ(entryNames(*menu), Names{"kept"});
    EXPECT_EQ(menu->menuId, 4);
    EXPECT_TRUE(menu->extension.empty());
}

// An empty string, a path that does not exist and an existing empty folder all give the same two
// command rows, for both preset styles.
TEST(PresetFileMenu, MissingOrEmptyFolderGivesOnlyTheCommandRows)
{
    const fs::path empty = testFolder();
    for (const std::string& folder : {std::string(), (empty / "absent").string(), empty.string()})
        for (uint32_t style : {kSectionPresetMenuStyle, kProgramPresetMenuStyle})
        {
            Owned menu = menuWithStyle(style);
            menu->headerText = kPresetMenuHeader;
            buildPresetFileMenu(menu.menu, folder.c_str(), "kwe", 0, true);
            EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "--Preset--"})) << folder;
        }
}

// A null folder rebuilds from the menu's own `folderPath`, so "c.kdl", added after the first
// build, appears; -1 keeps the id 12 from the first build. Passing false as the last argument
// appends the second folder's files after the existing ones. It marks them `inSecondFolder`,
// records `secondFolder`, and leaves `folderPath` pointing at "one".
TEST(PresetFileMenu, RebuildFromItsOwnFolderAndAppendFromASecondFolder)
{
    const fs::path folder = testFolder();
    touch(folder / "one" / "b.kdl");
    touch(folder / "two" / "a.kdl");
    Owned menu = menuWithStyle(kSectionPresetMenuStyle);
    buildPresetFileMenu(menu.menu, (folder / "one").c_str(), "kdl", 12, true);
    touch(folder / "one" / "c.kdl");
    // No folder: the menu's own, emptied and filled anew.
    buildPresetFileMenu(menu.menu, nullptr, "kdl", -1, true);
    EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "--Presets--", "b", "c"}));
    EXPECT_EQ(menu->menuId, 12);

    buildPresetFileMenu(menu.menu, (folder / "two").c_str(), "kdl", -1, false);
    EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "--Presets--", "b", "c", "a"}));
    EXPECT_EQ(menu->secondFolder, (folder / "two").string());
    EXPECT_FALSE(menu->entries[3].inSecondFolder);
    EXPECT_TRUE(menu->entries[4].inSecondFolder);
    EXPECT_EQ(std::string(menu->folderPath), (folder / "one").string() + "/");
}

// In program style, root files such as "loose.kwe" are not listed; each sub-folder becomes a row
// with its own sub-menu, even "Empty". "Kestrelvane Basics" comes first and the rest follow in the
// order expected below. Files with another extension ("z1.krb") are skipped inside sub-folders
// too.
TEST(PresetFileMenu, ProgramMenuShowsSubFoldersMakerFirstAndNoRootFiles)
{
    const fs::path root = testFolder();
    touch(root / "Zeta" / "z2.kwe");
    touch(root / "Zeta" / "z10.kwe");
    touch(root / "Zeta" / "z1.krb");
    touch(root / "_Init" / "Init.kwe");
    touch(root / "Kestrelvane Basics" / "Start.kwe");
    touch(root / "loose.kwe");
    fs::create_directories(root / "Empty");

    Owned menu = menuWithStyle(kProgramPresetMenuStyle, 551);
    menu->headerText = kPresetMenuHeader;
    menu->fontSize = 17;
    menu->rowPadding = 2;
    menu->rowGap = 1;
    menu->minPopupWidth = 90;
    menu->maxPopupWidth = 300;
    menu->scrollBarWidth = 9;
    menu->popupBackgroundColor = CColor{9, 9, 9, 255};
    buildPresetFileMenu(menu.menu, root.c_str(), "kwe", 0, true);

    EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "--Preset--", "Kestrelvane Basics", "_Init", "Empty", "Zeta"}));
    struct Sub
    {
        int32_t row;
        const char* folder;
        Names files;
    };
    // Row numbers start at 2 because the two command rows come first.
    const Sub subs[] = {
        {2, "Kestrelvane Basics", {"Start"}},
        {3, "_Init", {"Init"}},
        {4, "Empty", {}},
        {5, "Zeta", {"z2", "z10"}},
    };
    for (const Sub& s : subs)
    {
        const KwOptionMenu* sub = menu->entries[static_cast<std::size_t>(s.row)].subMenu;
        ASSERT_NE(sub, nullptr) << s.folder;
        EXPECT_EQ(entryNames(*sub), s.files) << s.folder;
        EXPECT_EQ(std::string(sub->folderPath), (root / s.folder).string() + "/");
        EXPECT_EQ(sub->style, KwOptionMenu::kNumberedRows | KwOptionMenu::kFileMenu | KwOptionMenu::kPopupOnly);
        EXPECT_EQ(sub->getTag(), 551);
        EXPECT_EQ(sub->menuId, -1);
        EXPECT_EQ(sub->popupOffset[0], 0);
        // The vertical popup offset is -(fontSize + rowPadding + rowGap), here -(17 + 2 + 1) =
        // -20, while the sizes, colours, tag and view size are copied from the parent.
        EXPECT_EQ(sub->popupOffset[1], -(17 + 2 + 1));
        EXPECT_EQ(sub->minPopupWidth, 90);
        EXPECT_EQ(sub->maxPopupWidth, 300);
        EXPECT_EQ(sub->fontSize, 17);
        EXPECT_EQ(sub->scrollBarWidth, 9);
        EXPECT_EQ(sub->popupBackgroundColor, (CColor{9, 9, 9, 255}));
        EXPECT_EQ(sub->getViewSize(), menu->getViewSize());
    }
    // A file chosen in a sub-menu becomes the program menu's path.
    menu->performFileAction(0, 5 - menu->headCount(), 1, "", "");
    // The action above chooses file 1 of the sub-menu at row 5 ("Zeta"); in natural order that is
    // "z10", after "z2", and the parent menu then reports its full path.
    char path[1024];
    ASSERT_TRUE(menu->getSelectedFilePath(path, "kwe"));
    EXPECT_EQ(std::string(path), (root / "Zeta" / "z10.kwe").string());
}

// `kNoHighlightFill`, `kMarkedAcrossCascade` and `kWidthFromTexts` are passed down to sub-menus
// but `kStriped` is not. A parent's `kNamesWithoutExtension` is not passed down either. For the
// "wav" extension the sub-menu gains `kNamesWithoutExtension` yet lists "s.wav" with its
// extension.
TEST(PresetFileMenu, SubMenusInheritTheParentsCascadeBits)
{
    const fs::path root = testFolder();
    touch(root / "A" / "s.wav");
    touch(root / "A" / "t.kwe");
    using M = KwOptionMenu;
    struct Case
    {
        uint32_t extraBits;
        const char* extension;
        uint32_t inherited;
        Names files;
    };
    const Case cases[] = {
        {M::kNoHighlightFill | M::kMarkedAcrossCascade | M::kWidthFromTexts | M::kStriped, "kwe",
         M::kNoHighlightFill | M::kMarkedAcrossCascade | M::kWidthFromTexts, Names{"t"}},
        {M::kNamesWithoutExtension, "kwe", 0, Names{"t"}},
        {0, "wav", M::kNamesWithoutExtension, Names{"s.wav"}},
    };
    for (const Case& c : cases)
    {
        Owned menu = menuWithStyle(M::kFileMenu | M::kFolderTree | c.extraBits, 551);
        buildPresetFileMenu(menu.menu, root.c_str(), c.extension, -1, true);
        ASSERT_EQ(menu->entryCount, 1);
        const KwOptionMenu* sub = menu->entries[0].subMenu;
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->style, M::kNumberedRows | M::kFileMenu | M::kPopupOnly | c.inherited) << c.extension;
        EXPECT_EQ(entryNames(*sub), c.files) << c.extension;
    }
}

// With `kSampleFolder` and `kFolderTree`, four "Custom Folder" rows come before the disk folders.
// Their paths come from the registry values "presetuserpath100" to "presetuserpath103", and each
// row's menu id matches that value's number.
TEST(PresetFileMenu, SampleVariantPutsFourCustomFoldersFirst)
{
    const fs::path root = testFolder();
    touch(root / "Kits" / "kick.wav");
    const fs::path mine = root.string() + "-own";
    // Removes files left by an earlier run, since this folder sits beside the scratch folder
    // rather than inside it.
    fs::remove_all(mine);
    touch(mine / "snare.WAV");
    touch(mine / "notes.txt");
    // Only the first custom folder has files; 101 and 102 are cleared and 103 names a folder that
    // does not exist, so those three sub-menus show only their command rows.
    writeRegistryValue("presetuserpath100", mine.c_str());
    writeRegistryValue("presetuserpath101", nullptr);
    writeRegistryValue("presetuserpath102", nullptr);
    writeRegistryValue("presetuserpath103", (root / "absent").c_str());

    using M = KwOptionMenu;
    Owned menu =
        menuWithStyle(M::kFileMenu | M::kFolderTree | M::kSampleFolder | M::kHeaderRow | M::kMarkedAcrossCascade);
    buildPresetFileMenu(menu.menu, root.c_str(), "wav", 7, true);
    EXPECT_EQ(entryNames(*menu),
              (Names{"--Files--", "Custom Folder 1", "Custom Folder 2", "Custom Folder 3", "Custom Folder 4", "Kits"}));
    for (int n = 0; n < 4; ++n)
    {
        const KwOptionMenu* custom = menu->entries[static_cast<std::size_t>(1 + n)].subMenu;
        ASSERT_NE(custom, nullptr);
        EXPECT_EQ(custom->menuId, 100 + n);
        EXPECT_EQ(custom->style, M::kSampleFolder | M::kHeaderRow | M::kSelectFolderRow | M::kFileMenu | M::kPopupOnly |
                                     M::kMarkedAcrossCascade);
        // In sample mode the extension match ignores case ("snare.WAV"), names keep their
        // extension, and "notes.txt" is skipped.
        const Names expected =
            n == 0 ? Names{"Select Folder", "--Files--", "snare.WAV"} : Names{"Select Folder", "--Files--"};
        EXPECT_EQ(entryNames(*custom), expected) << n;
    }
    EXPECT_EQ(std::string(menu->entries[1].subMenu->folderPath), mine.string() + "/");
    // A custom folder with no registry value has an empty `folderPath`.
    EXPECT_EQ(std::string(menu->entries[2].subMenu->folderPath), "");
    EXPECT_EQ(entryNames(*menu->entries[5].subMenu), Names{"kick.wav"});
    // Clears the values this test set so later tests and runs see them unset.
    writeRegistryValue("presetuserpath100", nullptr);
    writeRegistryValue("presetuserpath103", nullptr);
}

TEST(PresetFileMenu, LongSubFolderPathsAreListedWholeOrLeftOut)
{
    // Sub-folder paths longer than 512 bytes are listed with their files; a path that would not fit the sub-menu's
    // folder (1022 characters) is left out rather than cut into another folder's name.
    const fs::path root = testFolder();
    // Builds a path of exactly `total` characters. For example, with a 60-character root and
    // `total` 511, 511 - 60 - 1 = 450 > 250 adds one 200-character level (parent length 261), then
    // 511 - 261 - 1 = 249 becomes the last name.
    auto nameFor = [&](std::size_t total)
    {
        // Levels of 200-character folders while the rest is too long for one name, then the last name.
        fs::path parent = root;
        while (total - parent.string().size() - 1 > 250)
            parent /= std::string(200, 'p');
        return std::pair{parent, std::string(total - parent.string().size() - 1, 'n')};
    };
    struct Case
    {
        std::size_t pathLength;
        bool listed;
    };
    const Case cases[] = {{511, true}, {513, true}, {700, true}, {1022, true}, {1023, false}, {1100, false}};
    for (const Case& c : cases)
    {
        auto [parent, name] = nameFor(c.pathLength);
        // Keeps each single name within the usual 255-byte file-name limit so the folders can be
        // created.
        ASSERT_LE(name.size(), 255u);
        // Each case starts from an empty root so only the one deep folder is found.
        fs::remove_all(root);
        fs::create_directories(parent / name);
        touch(parent / name / "deep.kwe");
        ASSERT_EQ((parent / name).string().size(), c.pathLength);

        Owned menu = menuWithStyle(kProgramPresetMenuStyle, 551);
        buildPresetFileMenu(menu.menu, parent.c_str(), "kwe", 0, true);
        if (!c.listed)
        {
            EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "--Presets--"})) << c.pathLength;
            continue;
        }
        ASSERT_EQ(menu->entryCount, 3) << c.pathLength;
        const KwOptionMenu* sub = menu->entries[2].subMenu;
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(std::string(sub->folderPath), (parent / name).string() + "/");
        EXPECT_EQ(entryNames(*sub), Names{"deep"});
    }
}

// A 1022-character folder is kept with its slash appended. A 1023-character one leaves
// `folderPath` empty and lists only the command rows, rather than a shortened path.
TEST(PresetFileMenu, FolderTooLongForTheMenuIsNotCut)
{
    const std::string longest(1022, 'a');
    const std::string tooLong(1023, 'a');
    Owned menu = menuWithStyle(kSectionPresetMenuStyle);
    buildPresetFileMenu(menu.menu, ("/" + longest.substr(1)).c_str(), "krb", 13, true);
    EXPECT_EQ(std::string(menu->folderPath), "/" + longest.substr(1) + "/");
    buildPresetFileMenu(menu.menu, ("/" + tooLong.substr(1)).c_str(), "krb", 13, true);
    EXPECT_EQ(std::string(menu->folderPath), "");
    EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "--Presets--"}));
}

// With 1030 files the menu stops at `kMaxEntries` rows in total. Row 2 holds "f0", so row k holds
// f(k - 2), and "f1021" at row `kMaxEntries` - 1 means 1022 files were listed after the two
// command rows.
TEST(PresetFileMenu, FilesPastTheMenuLimitAreNotListed)
{
    const fs::path folder = testFolder();
    for (int i = 0; i < 1030; ++i)
        touch(folder / ("f" + std::to_string(i) + ".kcs"));
    Owned menu = menuWithStyle(kSectionPresetMenuStyle);
    buildPresetFileMenu(menu.menu, folder.c_str(), "kcs", 8, true);
    EXPECT_EQ(menu->entryCount, KwOptionMenu::kMaxEntries);
    EXPECT_EQ(menu->entries[2].name, "f0");
    EXPECT_EQ(menu->entries[KwOptionMenu::kMaxEntries - 1].name, "f1021");
}

// `copyStyleToSubMenu` copies colours, insets, font, sizes, outline and edge flags and the scroll
// thumb bitmap, and it sets the child's `charSpacing` to 0 instead of copying the parent's 2.
TEST(PresetFileMenu, CopyStyleGivesTheChildTheParentsLook)
{
    Owned parent = menuWithStyle(kProgramPresetMenuStyle);
    Owned child = menuWithStyle(KwOptionMenu::kFileMenu);
    // These bitmaps are locals declared after the menus, so they are destroyed before the `Owned`
    // destructors call `forget()`.
    CBitmap mark(4, 4);
    CBitmap thumb(4, 4);
    const CFontDesc font("Arial", 12, 0);
    parent->subMenuMarkBitmap = &mark;
    parent->popupBackgroundColor = CColor{1, 2, 3, 255};
    parent->highlightColor = CColor{4, 5, 6, 255};
    parent->highlightTextColor = CColor{7, 8, 9, 255};
    parent->popupOutlineColor = CColor{10, 11, 12, 255};
    parent->spareColor = CColor{13, 14, 15, 255};
    parent->scrollTrackColor = CColor{16, 17, 18, 255};
    parent->scrollThumbColor = CColor{19, 20, 21, 255};
    parent->fontColor = CColor{22, 23, 24, 255};
    for (int i = 0; i < 4; ++i)
        parent->insets[i] = 10 + i;
    parent->fontSize = 15;
    parent->font = &font;
    parent->charSpacing = 2.0f;
    parent->frameBitmapRightEdge = true;
    parent->drawPopupOutline = true;
    parent->rowPadding = 3;
    parent->rowGap = 4;
    parent->scrollBarGap = 5;
    parent->scrollBarWidth = 6;
    parent->scrollBar->handleMiddle = &thumb;
    child->charSpacing = 3.0f;
    copyStyleToSubMenu(parent.menu, child.menu);

    EXPECT_EQ(child->subMenuMarkBitmap, &mark);
    EXPECT_EQ(child->popupBackgroundColor, parent->popupBackgroundColor);
    EXPECT_EQ(child->highlightColor, parent->highlightColor);
    EXPECT_EQ(child->highlightTextColor, parent->highlightTextColor);
    EXPECT_EQ(child->popupOutlineColor, parent->popupOutlineColor);
    EXPECT_EQ(child->spareColor, parent->spareColor);
    EXPECT_EQ(child->scrollTrackColor, parent->scrollTrackColor);
    EXPECT_EQ(child->scrollThumbColor, parent->scrollThumbColor);
    EXPECT_EQ(child->fontColor, parent->fontColor);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(child->insets[i], 10 + i);
    EXPECT_EQ(child->fontSize, 15);
    EXPECT_EQ(child->font, &font);
    EXPECT_EQ(child->charSpacing, 0.0f);
    EXPECT_TRUE(child->frameBitmapRightEdge);
    EXPECT_TRUE(child->drawPopupOutline);
    EXPECT_EQ(child->rowPadding, 3);
    EXPECT_EQ(child->rowGap, 4);
    EXPECT_EQ(child->scrollBarGap, 5);
    EXPECT_EQ(child->scrollBarWidth, 6);
    EXPECT_EQ(child->scrollBar->handleMiddle, &thumb);
    // Clears the pointers to the local bitmaps before they go out of scope, so neither menu still
    // refers to them when `forget()` runs.
    parent->subMenuMarkBitmap = nullptr;
    child->subMenuMarkBitmap = nullptr;
    parent->scrollBar->handleMiddle = nullptr;
    child->scrollBar->handleMiddle = nullptr;
}

} // namespace KW_TEST_FILE_ID
