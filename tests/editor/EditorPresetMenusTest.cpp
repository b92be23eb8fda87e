#include "tests/editor/KwEditorTestSupport.h"

#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/presets/KwProgramBank.h"
#include "platform/win/KwFileDialog.h"
#include "plugin/KwControllerMapFile.h"
#include "plugin/KwSectionPresets.h"
#include "plugin/editor/KwEditorPresetMenus.h"
#include "plugin/editor/KwPresetFileMenu.h"
#include "tests/common/KwScratch.h"

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;
namespace fs = std::filesystem;

namespace
{
fs::path freshFolder(const std::string& name)
{
    return kwFreshScratch(fs::path("editor-preset-menus") / name);
}

void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

using Names = std::vector<std::string>;

Names entryNames(const KwOptionMenu& menu)
{
    Names out;
    for (int32_t i = 0; i < menu.entryCount; ++i)
        out.push_back(menu.entries[static_cast<std::size_t>(i)].name);
    return out;
}

void setSectionFolder(int section, const char* folder)
{
    const std::string name = "presetpath" + std::to_string(section);
    writeRegistryValue(name.c_str(), folder);
}

struct EditorPresetMenus : EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        root = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setSectionFolder(0, root.c_str());
    }
    KwOptionMenu* programMenu() const
    {
        const std::vector<KwControl*>& menus = editor->presetMenus(0);
        return menus.empty() ? nullptr : dynamic_cast<KwOptionMenu*>(menus.front());
    }
    fs::path root;
};

// An instance set up on a fresh machine: settings and content folder of its own, so that the first-use set-up
// writes its default preset and save folders, none of which exist yet.
struct FreshInstallPresetMenus : EditorFixture
{
    void SetUp() override
    {
        home = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        remember("STEPWEAVE_SETTINGS", (home / "settings").string());
        remember("XDG_DATA_HOME", (home / "data").string());
        content = home / "data" / "Kestrelvane" / "Stepweave";
        EditorFixture::SetUp();
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        for (const auto& [name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    void remember(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? old : "");
        ::setenv(name, value.c_str(), 1);
    }
    KwOptionMenu* menuOf(int section) const
    {
        const std::vector<KwControl*>& menus = editor->presetMenus(section);
        return menus.empty() ? nullptr : dynamic_cast<KwOptionMenu*>(menus.front());
    }
    fs::path home;
    fs::path content;
    std::vector<std::pair<std::string, std::string>> saved;
};

// Saves the way a person does who types only a name: into the folder the dialog opens in. Records whether that
// folder was there when the dialog opened.
struct SaveInOfferedFolder : KwFileDialogHandler
{
    explicit SaveInOfferedFolder(std::string n) : name(std::move(n)), previous(setFileDialogHandler(this)) {}
    ~SaveInOfferedFolder() override { setFileDialogHandler(previous); }
    bool choose(const KwFileDialogRequest& request, std::vector<std::string>& paths) override
    {
        offered = request.initialPath;
        offeredExisted = fs::is_directory(request.initialPath);
        paths = {(fs::path(request.initialPath) / name).string()};
        return true;
    }
    std::string name;
    KwFileDialogHandler* previous;
    std::string offered;
    bool offeredExisted = false;
};

std::string setting(const char* name)
{
    char text[kSettingStringSize] = {};
    return readRegistryString(name, text) ? std::string(text) : std::string("(missing)");
}
} // namespace

TEST(PresetMenuRows, TagsSectionsAndExtensions)
{
    // Every section once, tags 551 to 565 in build order, X-Loop and Loop sharing "kxl".
    bool seen[kPresetMenuCount] = {};
    for (int i = 0; i < kPresetMenuCount; ++i)
    {
        const KwPresetMenuRow& row = kPresetMenuRows[i];
        EXPECT_EQ(row.tag, 551 + i);
        ASSERT_GE(row.section, 0);
        ASSERT_LT(row.section, kPresetMenuCount);
        EXPECT_FALSE(seen[row.section]) << row.section;
        seen[row.section] = true;
        EXPECT_EQ(presetMenuRowForTag(row.tag), &row);
    }
    EXPECT_STREQ(presetMenuRowForTag(559)->extension, presetMenuRowForTag(565)->extension);
    EXPECT_EQ(presetMenuRowForTag(550), nullptr);
    EXPECT_EQ(presetMenuRowForTag(566), nullptr);
}

TEST(PresetMenuSetUp, SectionWithoutItsFolderSettingListsNoOtherSectionsFiles)
{
    // One folder that holds a file of every type, set for Reverb and Filter only. Each menu built after one of
    // them must not take that folder for its own.
    const fs::path shared = freshFolder("shared");
    for (const KwPresetMenuRow& row : kPresetMenuRows)
        touch(shared / (std::string("file-") + std::to_string(row.section) + "." + row.extension));
    for (const KwPresetMenuRow& row : kPresetMenuRows)
        setSectionFolder(row.section, nullptr);
    setSectionFolder(13, shared.c_str());
    setSectionFolder(9, shared.c_str());

    KwSharedText names[kPresetMenuCount];
    std::vector<KwOptionMenu*> menus;
    for (const KwPresetMenuRow& row : kPresetMenuRows)
    {
        // Built without the file bit: the set-up makes it a preset menu all the same.
        KwOptionMenu* menu = makeOptionMenu(CRect(0, 0, 140, 18), nullptr, row.tag, nullptr, "default", 0);
        setUpPresetMenu(*menu, row, &names[row.section]);
        menus.push_back(menu);
    }
    for (std::size_t i = 0; i < menus.size(); ++i)
    {
        const KwPresetMenuRow& row = kPresetMenuRows[i];
        const KwOptionMenu& menu = *menus[i];
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(menu.style, row.section == 0 ? 0x100009e8u : 0x1c8u);
        EXPECT_EQ(menu.headerText, "--Preset--");
        EXPECT_EQ(menu.boundName, &names[row.section]);
        EXPECT_EQ(menu.menuId, row.section);
        EXPECT_EQ(menu.extension, row.extension);
        // X-Loop's files lie in Filter's folder too, under the extension X-Loop lists.
        const bool hasFolder = row.section == 13 || row.section == 9;
        Names expected =
            row.section == 0 ? Names{"Save Preset", "Load Preset", "--Preset--"} : Names{"Save Preset", "--Preset--"};
        if (hasFolder)
            expected.push_back("file-" + std::to_string(row.section));
        EXPECT_EQ(entryNames(menu), expected);
        EXPECT_EQ(std::string(menu.folderPath), hasFolder ? shared.string() + "/" : std::string());
    }
    for (KwOptionMenu* menu : menus)
        menu->forget();
    setSectionFolder(13, nullptr);
    setSectionFolder(9, nullptr);
}

TEST_F(EditorPresetMenus, OpeningFillsTheProgramMenuFromThePresetRoot)
{
    touch(root / "Zeta" / "Z.kwe");
    touch(root / "Kestrelvane Basics" / "B2.kwe");
    touch(root / "Kestrelvane Basics" / "B10.kwe");
    touch(root / "root.kwe");
    editor->open(window);
    ASSERT_EQ(editor->presetMenus(0).size(), 1u);
    KwOptionMenu* menu = programMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, editor->findWidget(551, KwWidgetKind::OptionMenu));
    EXPECT_EQ(menu->style, 0x100009e8u); // with the load row and the marks across the cascade
    EXPECT_EQ(menu->headerText, "--Preset--");
    EXPECT_EQ(menu->boundName, &client->presetFiles().sectionPresetName[0]);
    EXPECT_EQ(menu->menuId, 0);
    EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "Load Preset", "--Preset--", "Kestrelvane Basics", "Zeta"}));
    ASSERT_NE(menu->entries[3].subMenu, nullptr);
    EXPECT_EQ(entryNames(*menu->entries[3].subMenu), (Names{"B2", "B10"}));
    // The program menu's look reaches its sub-menus.
    EXPECT_EQ(menu->entries[3].subMenu->popupBackgroundColor, menu->popupBackgroundColor);
    EXPECT_EQ(menu->entries[3].subMenu->popupOffset[1], -menu->fontSize);
    for (int section = 1; section < kPresetMenuCount; ++section)
        for (KwControl* control : editor->presetMenus(section))
            EXPECT_EQ(presetMenuRowForTag(static_cast<int32_t>(control->getTag()))->section, section);

    editor->close();
    EXPECT_TRUE(editor->presetMenus(0).empty());
    // A reopened window lists what the folder holds now.
    touch(root / "Added" / "A.kwe");
    editor->open(window);
    EXPECT_EQ(entryNames(*programMenu()),
              (Names{"Save Preset", "Load Preset", "--Preset--", "Kestrelvane Basics", "Added", "Zeta"}));
}

TEST_F(EditorPresetMenus, OneRefreshRefillsEveryMenuOfTheSectionOnly)
{
    touch(root / "First" / "a.kwe");
    const fs::path reverb = freshFolder("reverb-refresh");
    touch(reverb / "r.krb");
    editor->open(window);
    KwOptionMenu* first = programMenu();
    ASSERT_NE(first, nullptr);

    auto* second = makeOptionMenu(CRect(0, 0, 140, 18), editor, 551, frame(), "default", kProgramPresetMenuStyle);
    frame()->addView(second);
    buildPresetFileMenu(second, root.c_str(), "kwe", 0, true);
    editor->filePresetMenu(0, second);
    auto* other = makeOptionMenu(CRect(0, 0, 140, 18), editor, 552, frame(), "default", kSectionPresetMenuStyle);
    frame()->addView(other);
    buildPresetFileMenu(other, reverb.c_str(), "krb", 13, true);
    editor->filePresetMenu(13, other);
    ASSERT_EQ(editor->presetMenus(0).size(), 2u);

    touch(root / "Second" / "b.kwe");
    touch(reverb / "s.krb");
    editor->rebuildSectionMenus(0, "kwe");
    const Names expected{"Save Preset", "Load Preset", "--Preset--", "First", "Second"};
    EXPECT_EQ(entryNames(*first), expected);
    EXPECT_EQ(entryNames(*second), (Names{"Save Preset", "--Presets--", "First", "Second"}));
    EXPECT_EQ(entryNames(*other), (Names{"Save Preset", "--Presets--", "r"}));

    editor->rebuildSectionMenus(13, "krb");
    EXPECT_EQ(entryNames(*other), (Names{"Save Preset", "--Presets--", "r", "s"}));
    // Section numbers outside the table are ignored.
    editor->rebuildSectionMenus(15, "kwe");
    editor->rebuildSectionMenus(-1, "kwe");
    editor->filePresetMenu(15, second);
}

TEST_F(EditorPresetMenus, SaveRowSavesThroughTheDialogAndListsTheNewFile)
{
    fs::create_directories(root / "Mine");
    editor->open(window);
    KwOptionMenu* menu = programMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "Load Preset", "--Preset--", "Mine"}));

    KwScriptedFileDialog dialogs;
    dialogs.answerNext((root / "Mine" / "Fresh.kwe").string());
    menu->setValue(0.0f);
    EXPECT_TRUE(runPresetMenuAction(*editor, *menu));
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].kind, KwFileDialogKind::saveFile);
    EXPECT_TRUE(fs::exists(root / "Mine" / "Fresh.kwe"));
    // The save refilled the section's menu.
    ASSERT_NE(menu->entries[3].subMenu, nullptr);
    EXPECT_EQ(entryNames(*menu->entries[3].subMenu), Names{"Fresh"});
}

TEST_F(EditorPresetMenus, ChoosingAFileLoadsItIntoTheSection)
{
    fs::create_directories(root / "Bank");
    ASSERT_TRUE(saveSectionPreset(client->sectionPresetHost(), (root / "Bank" / "Hot.kwe").c_str(), 0, "kwe", nullptr,
                                  nullptr));
    client->presetFiles().sectionPresetName[0] = "before";
    editor->open(window);
    KwOptionMenu* menu = programMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(entryNames(*menu), (Names{"Save Preset", "Load Preset", "--Preset--", "Bank"}));
    KwOptionMenu* bank = menu->entries[3].subMenu;
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(entryNames(*bank), Names{"Hot"});

    KwScriptedFileDialog dialogs;
    bank->setValue(0.0f);
    char chosen[1024];
    ASSERT_TRUE(bank->getSelectedFilePath(chosen, "kwe"));
    menu->subMenuChoicePath = chosen;
    menu->setValue(static_cast<float>(menu->firstFileIndex()));
    EXPECT_TRUE(runPresetMenuAction(*editor, *menu));
    EXPECT_TRUE(dialogs.requests().empty());
    EXPECT_EQ(client->presetFiles().sectionPresetName[0], "Hot");
}

TEST_F(EditorPresetMenus, HeaderOrUnknownTagLoadsNothing)
{
    touch(root / "Bank" / "x.kwe");
    editor->open(window);
    KwOptionMenu* menu = programMenu();
    ASSERT_NE(menu, nullptr);
    client->presetFiles().sectionPresetName[0] = "kept";
    KwScriptedFileDialog dialogs;
    menu->setValue(2.0f); // the header, after "Save Preset" and "Load Preset"
    EXPECT_TRUE(runPresetMenuAction(*editor, *menu));
    EXPECT_EQ(client->presetFiles().sectionPresetName[0], "kept");
    EXPECT_TRUE(dialogs.requests().empty());

    auto* stranger = makeOptionMenu(CRect(0, 0, 10, 10), nullptr, 462, nullptr, nullptr, kProgramPresetMenuStyle);
    stranger->setValue(0.0f);
    EXPECT_FALSE(runPresetMenuAction(*editor, *stranger));
    EXPECT_TRUE(dialogs.requests().empty());
    stranger->forget();
}

TEST_F(EditorPresetMenus, TheMenusOwnRescanUsesTheEditorsBuilder)
{
    editor->open(window);
    KwOptionMenu* menu = programMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(KwOptionMenu::presetMenuBuilder(), &buildPresetFileMenu);
    touch(root / "Later" / "l.kwe");
    menu->performFileAction(2, 0, 0, "", "");
    EXPECT_EQ(entryNames(*menu), (Names{"Save Preset", "Load Preset", "--Preset--", "Later"}));
}

// Opening the whole-program menu marks the folder and the file of the program the instance holds, as the program
// bank finds it by name; another program moves the mark.
TEST_F(EditorPresetMenus, OpeningMarksTheLoadedProgramsFolderAndFile)
{
    for (const char* file : {"Alpha/A1.kwe", "Bank/Cold.kwe", "Bank/Hot.kwe"})
    {
        fs::create_directories((root / file).parent_path());
        ASSERT_TRUE(saveSectionPreset(client->sectionPresetHost(), (root / file).c_str(), 0, "kwe", nullptr, nullptr));
    }
    client->buildMidiProgramList();
    client->presetFiles().sectionPresetName[0] = "Hot";
    editor->open(window);
    KwOptionMenu* menu = programMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(entryNames(*menu), (Names{"Save Preset", "Load Preset", "--Preset--", "Alpha", "Bank"}));
    menu->buildPopup(CPoint(0, 0), false);
    EXPECT_EQ(menu->markedRow, 4);
    ASSERT_NE(menu->entries[4].subMenu, nullptr);
    EXPECT_EQ(menu->entries[4].subMenu->markedRow, 1);
    menu->looseFocus();

    client->presetFiles().sectionPresetName[0] = "A1";
    menu->buildPopup(CPoint(0, 0), false);
    EXPECT_EQ(menu->markedRow, 3);
    EXPECT_EQ(menu->entries[3].subMenu->markedRow, 0);
    EXPECT_EQ(menu->entries[4].subMenu->markedRow, -1);
    menu->looseFocus();
}

// While the save dialog runs the editor carries its fileDialogOpen flag; it is down again afterwards.
TEST_F(EditorPresetMenus, TheSaveDialogRaisesTheEditorsFlagWhileItRuns)
{
    struct FlagProbe : KwFileDialogHandler
    {
        explicit FlagProbe(KwUniClientEditor* e) : editor(e), previous(setFileDialogHandler(this)) {}
        ~FlagProbe() override { setFileDialogHandler(previous); }
        bool choose(const KwFileDialogRequest&, std::vector<std::string>& paths) override
        {
            seen.push_back(editor->fileDialogOpen.load());
            paths.clear();
            return false;
        }
        KwUniClientEditor* editor;
        KwFileDialogHandler* previous;
        std::vector<bool> seen;
    };
    editor->open(window);
    KwOptionMenu* menu = programMenu();
    ASSERT_NE(menu, nullptr);
    FlagProbe probe(editor);
    EXPECT_FALSE(editor->fileDialogOpen.load());
    menu->setValue(0.0f);
    EXPECT_TRUE(runPresetMenuAction(*editor, *menu));
    EXPECT_EQ(probe.seen, std::vector<bool>{true});
    EXPECT_FALSE(editor->fileDialogOpen.load());
}

// The first save from the program menu of a fresh installation goes to the preset root's "User" folder, which the
// dialog opens in; the menu lists it under "User" at once, the program bank has the new folder (rebuilt from the
// root, as the folder was no entry yet) and the save-folder setting still names "User". A lane's first save goes
// to the lane's own folder and its menu lists it.
TEST_F(FreshInstallPresetMenus, FirstSavesLandInTheSaveFoldersAndShowInTheirMenus)
{
    const fs::path user = content / "Presets" / "User";
    const fs::path reverb = content / "Reverb";
    EXPECT_EQ(setting("presetsavepath0"), user.string() + "/");
    // The save folders are there from the first use, before anything is saved.
    EXPECT_TRUE(fs::is_directory(user));
    EXPECT_TRUE(fs::is_directory(reverb));
    editor->open(window);
    KwOptionMenu* program = menuOf(0);
    ASSERT_NE(program, nullptr);
    {
        SaveInOfferedFolder dialog("First Light");
        program->setValue(0.0f);
        EXPECT_TRUE(runPresetMenuAction(*editor, *program));
        EXPECT_EQ(dialog.offered, user.string() + "/");
        EXPECT_TRUE(dialog.offeredExisted);
    }
    EXPECT_TRUE(fs::is_regular_file(user / "First Light.kwe"));
    ASSERT_EQ(entryNames(*program), (Names{"Save Preset", "Load Preset", "--Preset--", "User"}));
    ASSERT_NE(program->entries[3].subMenu, nullptr);
    EXPECT_EQ(entryNames(*program->entries[3].subMenu), Names{"First Light"});
    EXPECT_EQ(setting("presetsavepath0"), user.string() + "/");
    const int32_t entry = findBankFolder(*client->presetFiles().programBank, "User");
    ASSERT_GE(entry, 0);
    EXPECT_EQ(client->stateCodec().programBankPosition(), entry);
    EXPECT_EQ(findBankPreset(*client->presetFiles().programBank, static_cast<uint64_t>(entry), "First Light"), 0);

    KwOptionMenu* lane = menuOf(13);
    ASSERT_NE(lane, nullptr);
    {
        SaveInOfferedFolder dialog("Wide Hall");
        lane->setValue(0.0f);
        EXPECT_TRUE(runPresetMenuAction(*editor, *lane));
        EXPECT_EQ(dialog.offered, reverb.string() + "/");
        EXPECT_TRUE(dialog.offeredExisted);
    }
    EXPECT_TRUE(fs::is_regular_file(reverb / "Wide Hall.krb"));
    EXPECT_EQ(entryNames(*lane), (Names{"Save Preset", "--Preset--", "Wide Hall"}));
    EXPECT_EQ(setting("presetsavepath13"), reverb.string() + "/");
    // Nothing was written into the content root, where files are no presets.
    for (const fs::directory_entry& item : fs::directory_iterator(content))
        EXPECT_TRUE(item.is_directory()) << item.path();
}

// The controller-map save folder ("cc savepath", "CC Maps" under the content folder) is made with the preset save
// folders, so the learn menu's first "Save CC Map..." opens in it and the map lands there.
TEST_F(FreshInstallPresetMenus, TheControllerMapSaveFolderIsThereFromTheFirstUse)
{
    const fs::path maps = content / "CC Maps";
    EXPECT_EQ(setting("cc savepath"), maps.string());
    EXPECT_TRUE(fs::is_directory(maps));
    fs::remove_all(maps);
    {
        SaveInOfferedFolder dialog("Knobs");
        ASSERT_TRUE(saveCcMapFile(client->ccMapHost(), nullptr));
        EXPECT_EQ(dialog.offered, maps.string() + "/");
        EXPECT_TRUE(dialog.offeredExisted) << "a save makes the folder again when it was removed";
    }
    EXPECT_TRUE(fs::is_regular_file(maps / "Knobs.kwm"));
}

} // namespace KW_TEST_FILE_ID
