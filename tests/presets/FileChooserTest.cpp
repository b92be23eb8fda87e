/*
 * Tests the file chooser's save and open dialogs with a scripted dialog that answers each call
 * from a queue and records every request it was given. The fixture gives each test a fresh scratch
 * folder and empties the remembered save folder "presetsavepath3" before and after the test. The
 * tests check how a typed name gets the filter's extension, when the chosen folder is stored in
 * the settings, the overwrite question sent through a recording message sink, the editor's open
 * marker around a save, the type filters each open dialog offers, and the caller's buffer bound.
 */
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwFileChooser.h"
#include "platform/win/KwFileDialog.h"
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/KwScratch.h"
#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
std::string settingText(const char* name)
{
    char text[kSettingStringSize] = {};
    // A failed read gives the marker "<missing>" instead of an empty string, so the tests can tell
    // a value that reads back from one that does not.
    return readRegistryString(name, text) ? std::string(text) : std::string("<missing>");
}

struct FileChooserTest : ::testing::Test
{
    // Each test starts with no remembered save folder, so whatever a test reads from
    // "presetsavepath3" was written by that test.
    void SetUp() override
    {
        root = kwFreshScratch("file-chooser").string();
        writeRegistryValue("presetsavepath3", "");
    }
    // Emptying the value again keeps a stored folder from leaking into the next test, and the
    // scratch folder goes with it.
    void TearDown() override
    {
        writeRegistryValue("presetsavepath3", "");
        std::filesystem::remove_all(root);
    }
    std::string root;
    // Queues the answers (answerNext) and keeps the requests (requests()) that the chooser's
    // dialogs receive while the fixture lives; an empty vector of paths is a cancelled dialog.
    KwScriptedFileDialog dialog;
};
} // namespace

// The last extension of the file name is replaced, and a name without one gets the first filter's
// extension: "/p/Bass.old.kwe" becomes "/p/Bass.kwe". A leading dot on the filter's extension is
// not doubled, a dot in the folder ("/p.d") is not taken for an extension, and "/p/.hidden.x"
// keeps ".hidden".
TEST_F(FileChooserTest, SavedFilesTakeTheFirstFiltersExtension)
{
    struct Case
    {
        const char* typed;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"/p/Bass.old.kwe", "kwe", "/p/Bass.kwe"},  {"/p/Bass", "kwe", "/p/Bass.kwe"},
        {"/p/Bass.old.kwe", ".kwe", "/p/Bass.kwe"}, {"/p/Bass", ".kwe", "/p/Bass.kwe"},
        {"/p.d/Bass", "kwe", "/p.d/Bass.kwe"},      {"/p/.hidden.x", "kwe", "/p/.hidden.kwe"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        KwFileChooser chooser(nullptr, "Preset file", c.extension);
        // A second filter with another extension shows that only the first filter's extension is
        // applied.
        addFileTypeFilter(chooser, "Other", "kwo");
        dialog.answerNext(c.typed);
        std::string path;
        ASSERT_TRUE(openFileSelector(chooser, path, "notset", "Save File", "Default"));
        EXPECT_EQ(path, c.expected);
    }
    // Only the last round's request is inspected; it carries the kind, the title, the default name
    // and both filters in the order they were added.
    const KwFileDialogRequest request = dialog.requests().back();
    EXPECT_EQ(request.kind, KwFileDialogKind::saveFile);
    EXPECT_EQ(request.title, "Save File");
    EXPECT_EQ(request.defaultName, "Default");
    ASSERT_EQ(request.types.size(), 2u);
    EXPECT_EQ(request.types[1].description, "Other");
    EXPECT_EQ(request.types[1].extension, "kwo");
}

TEST_F(FileChooserTest, TheSaveFolderIsRememberedUnlessNotSet)
{
    KwFileChooser chooser(nullptr, "Preset file", "krv");
    std::string path = root + "/start";
    dialog.answerNext(root + "/Mine/Bass.krv");
    ASSERT_TRUE(openFileSelector(chooser, path, "notset", "Save File"));
    // With the key "notset" the caller's path is the starting folder, with a separator appended,
    // and nothing is stored.
    EXPECT_EQ(dialog.requests().back().initialPath, root + "/start/");
    EXPECT_EQ(settingText("presetsavepath3"), "<missing>");

    dialog.answerNext(root + "/Mine/Bass.krv");
    ASSERT_TRUE(openFileSelector(chooser, path, "presetsavepath3", "Save File"));
    // With a real key the start comes from the stored value, which is empty here, and not from the
    // caller's path.
    EXPECT_EQ(dialog.requests().back().initialPath, "");
    // The folder of the chosen file, with its trailing separator, is what gets remembered.
    EXPECT_EQ(settingText("presetsavepath3"), root + "/Mine/");
    dialog.answerNext(std::vector<std::string>{});
    EXPECT_FALSE(openFileSelector(chooser, path, "presetsavepath3", "Save File"));
    // Once a folder is stored, the next dialog starts in it, even when that dialog is then
    // cancelled.
    EXPECT_EQ(dialog.requests().back().initialPath, root + "/Mine/");
    EXPECT_EQ(settingText("presetsavepath3"), root + "/Mine/") << "a cancel stores nothing";
}

// A save onto an existing file asks before replacing it, and "Cancel" is a cancelled save that stores no
// folder.
TEST_F(FileChooserTest, ASaveAsksBeforeItReplacesAFile)
{
    std::filesystem::create_directories(root + "/Mine");
    const std::string existing = root + "/Mine/Bass.krv";
    std::ofstream(existing) << "old";
    KwFileChooser chooser(nullptr, "Preset file", "krv");
    KwRecordingMessageSink sink;
    std::string path;

    // "Bass" gains ".krv" and so names the file written above, which brings up the question;
    // cancel is queued for it.
    sink.answerNext(IDCANCEL);
    dialog.answerNext(root + "/Mine/Bass");
    EXPECT_FALSE(openFileSelector(chooser, path, "presetsavepath3", "Save File"));
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_NE(sink.texts()[0].find(existing + " already exists"), std::string::npos);
    // The question offers OK and Cancel, and a cancel leaves the setting missing as well as
    // returning false.
    EXPECT_EQ(sink.boxes()[0].buttons, MB_OKCANCEL);
    EXPECT_EQ(settingText("presetsavepath3"), "<missing>");

    sink.answerNext(IDOK);
    dialog.answerNext(root + "/Mine/Bass");
    // With OK the save goes ahead onto the existing path and its folder is stored.
    EXPECT_TRUE(openFileSelector(chooser, path, "presetsavepath3", "Save File"));
    EXPECT_EQ(path, existing);
    EXPECT_EQ(settingText("presetsavepath3"), root + "/Mine/");

    // A new name asks nothing.
    dialog.answerNext(root + "/Mine/Lead");
    EXPECT_TRUE(openFileSelector(chooser, path, "notset", "Save File"));
    EXPECT_EQ(sink.count(), 2u);
}

TEST_F(FileChooserTest, TheEditorIsToldWhileASaveDialogIsOpen)
{
    // The marker callback is a lambda without captures, so it can only reach storage that does not
    // live on the stack.
    static std::vector<bool> marks;
    marks.clear();
    struct Watching : KwFileDialogHandler
    {
        // Installs itself as the dialog handler in place of the scripted one and puts the previous
        // handler back when destroyed.
        Watching() : previous(setFileDialogHandler(this)) {}
        ~Watching() override { setFileDialogHandler(previous); }
        bool choose(const KwFileDialogRequest&, std::vector<std::string>&) override
        {
            // Takes a copy of the marks as they stand while the dialog is open, then cancels.
            duringDialog.push_back(marks);
            return false;
        }
        std::vector<std::vector<bool>> duringDialog;
        KwFileDialogHandler* previous;
    } watching;
    setFileDialogOpenMarker([](AudioEffect*, bool open) { marks.push_back(open); });
    KwFileChooser chooser(nullptr, "Preset file", "kwe");
    std::string path;
    EXPECT_FALSE(openFileSelector(chooser, path, "notset", "Save File"));
    char buffer[256] = "";
    EXPECT_FALSE(chooseFile(chooser, buffer, "kwe"));
    setFileDialogOpenMarker(nullptr);
    ASSERT_EQ(watching.duringDialog.size(), 2u);
    EXPECT_EQ(watching.duringDialog[0], std::vector<bool>{true}) << "set while the save dialog runs";
    // The open dialog sees the save's true and false and adds no mark of its own.
    EXPECT_EQ(watching.duringDialog[1], (std::vector<bool>{true, false}));
    EXPECT_EQ(marks, (std::vector<bool>{true, false})) << "the open dialog sets no flag";
}

TEST_F(FileChooserTest, OpenDialogsOfferTheirOwnTypes)
{
    // A chooser built without a description or extension; each open dialog below supplies its own
    // types.
    KwFileChooser chooser(nullptr);
    char buffer[256] = "/start/folder/";
    dialog.answerNext("/samples/kick.wav");
    // "wav" brings up the four audio types, and the buffer's content is the dialog's starting
    // path.
    ASSERT_TRUE(chooseFile(chooser, buffer, "wav"));
    EXPECT_STREQ(buffer, "/samples/kick.wav");
    KwFileDialogRequest request = dialog.requests().back();
    EXPECT_EQ(request.kind, KwFileDialogKind::openFile);
    EXPECT_EQ(request.title, "Choose a file to load");
    EXPECT_EQ(request.initialPath, "/start/folder/");
    const std::pair<const char*, const char*> audio[] = {
        {"Audio file", "wav"}, {"Audio IFF file", "aiff"}, {"Audio IFF file", "aif"}, {"Audio file", "mp3"}};
    ASSERT_EQ(request.types.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(request.types[i].description, audio[i].first);
        EXPECT_EQ(request.types[i].extension, audio[i].second);
    }

    // Other extensions get a single "Preset file" filter for that extension.
    for (const char* extension : {"kxl", "kdl"})
    {
        dialog.answerNext(std::vector<std::string>{});
        EXPECT_FALSE(chooseFile(chooser, buffer, extension));
        request = dialog.requests().back();
        ASSERT_EQ(request.types.size(), 1u);
        EXPECT_EQ(request.types[0].description, "Preset file");
        EXPECT_EQ(request.types[0].extension, extension);
    }
    // A null extension gives false.
    EXPECT_FALSE(chooseFile(chooser, buffer, nullptr));
}

// The last argument bounds the path: the 37-character answer does not fit in 16 bytes, so the call
// fails and leaves both byte 0 and byte 16 as they were.
TEST_F(FileChooserTest, OpenPathsNeverPassTheCallersBuffer)
{
    KwFileChooser chooser(nullptr);
    char buffer[32];
    std::memset(buffer, 'G', sizeof buffer);
    buffer[0] = 0;
    dialog.answerNext("/a/rather/long/folder/name/preset.kwe");
    EXPECT_FALSE(chooseFile(chooser, buffer, "kwe", nullptr, nullptr, 16));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[16], 'G');
    dialog.answerNext("/a/b.kwe");
    EXPECT_TRUE(chooseFile(chooser, buffer, "kwe", nullptr, nullptr, 16));
    EXPECT_STREQ(buffer, "/a/b.kwe");
    // Both out values start at null and zero, and the calls leave them that way.
    char* extra = nullptr;
    int32_t extraSize = 0;
    dialog.answerNext("/a/b.kwe");
    EXPECT_TRUE(chooseFile(chooser, buffer, "kwe", &extra, &extraSize, sizeof buffer));
    EXPECT_EQ(extra, nullptr) << "this selector returns no extra data";
    EXPECT_EQ(extraSize, 0);
}

TEST_F(FileChooserTest, ChooseFileToLoadUsesTheFiltersAndRemembersTheFolder)
{
    // The chooser's description and extension make up the only filter of the load dialog.
    KwFileChooser chooser(nullptr, "Stepweave CC Map", "kwm");
    writeRegistryValue("cc savepath", "/maps");
    dialog.answerNext("/maps/new/live.kwm");
    std::string path;
    ASSERT_TRUE(chooseFileToLoad(chooser, path, "cc savepath"));
    EXPECT_EQ(path, "/maps/new/live.kwm");
    const KwFileDialogRequest request = dialog.requests().back();
    // The stored "/maps" is taken as a folder and gets a trailing separator as the starting path.
    EXPECT_EQ(request.initialPath, "/maps/");
    EXPECT_EQ(request.title, "Choose a file to load");
    ASSERT_EQ(request.types.size(), 1u);
    EXPECT_EQ(request.types[0].description, "Stepweave CC Map");
    // After a load the folder of the chosen file replaces the stored value.
    EXPECT_EQ(settingText("cc savepath"), "/maps/new/");
    dialog.answerNext(std::vector<std::string>{});
    EXPECT_FALSE(chooseFileToLoad(chooser, path, "cc savepath"));
    EXPECT_EQ(settingText("cc savepath"), "/maps/new/");
    // Asked not to remember, it starts in the value's folder and leaves it.
    dialog.answerNext("/elsewhere/live.kwm");
    ASSERT_TRUE(chooseFileToLoad(chooser, path, "cc savepath", false));
    EXPECT_EQ(path, "/elsewhere/live.kwm");
    EXPECT_EQ(dialog.requests().back().initialPath, "/maps/new/");
    EXPECT_EQ(settingText("cc savepath"), "/maps/new/");
    // The fixture resets only "presetsavepath3", so this key is emptied here.
    writeRegistryValue("cc savepath", "");
}

} // namespace KW_TEST_FILE_ID
