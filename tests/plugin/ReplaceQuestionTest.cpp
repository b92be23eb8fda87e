#include "tests/plugin/StateTestSupport.h"

#include "framework/data/KwSettingsStore.h"
#include "platform/win/KwFileDialog.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwControllerMapFile.h"
#include "plugin/KwSectionPresets.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace KW_TEST_FILE_ID
{

// Every save dialog of the plug-in goes through the file chooser: a name that, with its extension given, names an
// existing file is replaced only when the user answers the question with OK; a "Cancel" leaves the file, the
// remembered folder and the instance as they were.
using namespace statetest;
namespace fs = std::filesystem;

namespace
{
fs::path freshFolder(const std::string& name)
{
    return kwFreshScratch(fs::path("replace-question") / name);
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> setting(const char* name)
{
    char text[kSettingStringSize] = {};
    return readRegistryString(name, text) ? std::optional<std::string>(text) : std::nullopt;
}

struct Route
{
    const char* what;
    const char* valueName; // where the dialog remembers its folder
    const char* extension;
    std::function<bool(KwUniClient&)> save; // through the dialog
    const char* failed;                     // the failure's words before the path
};

const Route kRoutes[] = {
    {"whole program", "presetsavepath0", "kwe",
     [](KwUniClient& c) { return saveSectionPreset(c.sectionPresetHost(), nullptr, 0, nullptr, nullptr, nullptr); },
     "saving preset to "},
    {"a lane's section", "presetsavepath8", "kcs",
     [](KwUniClient& c) { return saveSectionPreset(c.sectionPresetHost(), nullptr, 8, "kcs", nullptr, nullptr); },
     "saving preset to "},
    {"controller map", kCcMapFolderValue, "kwm", [](KwUniClient& c) { return saveCcMapFile(c.ccMapHost(), nullptr); },
     "saving cc map to "},
};

unsigned modeOf(const fs::path& p)
{
    struct stat st = {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}
} // namespace

TEST(ReplaceQuestion, ASaveOverAFileAsksAndCancelKeepsEverything)
{
    for (const Route& route : kRoutes)
    {
        const std::optional<std::string> before = setting(route.valueName);
        const fs::path folder = freshFolder(route.extension);
        const fs::path file = folder / (std::string("Taken.") + route.extension);
        std::ofstream(file) << "old";
        // After the client is made: the first client of the process sets up every folder setting.
        auto client = makeClient();
        writeRegistryValue(route.valueName, "/elsewhere/");
        const std::string nameBefore = client->presetFiles().sectionPresetName[8];
        KwScriptedFileDialog dialogs;
        KwRecordingMessageSink messages;

        // The typed name has another extension: with the route's own it names the existing file.
        dialogs.answerNext((folder / "Taken.old").string());
        messages.answerNext(IDCANCEL);
        EXPECT_FALSE(route.save(*client)) << route.what;
        EXPECT_EQ(slurp(file), "old") << route.what;
        EXPECT_EQ(setting(route.valueName), std::optional<std::string>("/elsewhere/")) << route.what;
        EXPECT_EQ(client->presetFiles().sectionPresetName[8], nameBefore) << route.what;
        ASSERT_EQ(messages.count(), 1u) << route.what;
        const KwRecordingMessageSink::Box question = messages.boxes()[0];
        EXPECT_EQ(question.buttons, MB_OKCANCEL) << route.what;
        EXPECT_EQ(question.text, file.string() + " already exists.\nDo you want to replace it?") << route.what;

        dialogs.answerNext((folder / "Taken").string());
        messages.answerNext(IDOK);
        EXPECT_TRUE(route.save(*client)) << route.what;
        EXPECT_NE(slurp(file), "old") << route.what;
        EXPECT_EQ(setting(route.valueName), std::optional<std::string>((folder / "").string())) << route.what;

        // A new name asks nothing.
        dialogs.answerNext((folder / "Fresh").string());
        EXPECT_TRUE(route.save(*client)) << route.what;
        EXPECT_TRUE(fs::exists(folder / (std::string("Fresh.") + route.extension))) << route.what;
        EXPECT_EQ(messages.count(), 2u) << route.what;
        writeRegistryValue(route.valueName, before ? before->c_str() : nullptr);
    }
}

// Replacing a read-only file, the question answered OK, is refused with a box that says why, and the file is kept;
// a file that may be written is replaced and keeps its mode.
TEST(ReplaceQuestion, AReadOnlyFileIsRefusedWithTheReasonAndAReplacedOneKeepsItsMode)
{
    for (const Route& route : kRoutes)
    {
        const std::optional<std::string> before = setting(route.valueName);
        const fs::path folder = freshFolder(std::string("modes-") + route.extension);
        const fs::path locked = folder / (std::string("Locked.") + route.extension);
        const fs::path mine = folder / (std::string("Mine.") + route.extension);
        std::ofstream(locked) << "old";
        std::ofstream(mine) << "old";
        ::chmod(locked.c_str(), 0444);
        ::chmod(mine.c_str(), 0600);
        auto client = makeClient();
        KwScriptedFileDialog dialogs;
        KwRecordingMessageSink messages;

        dialogs.answerNext((folder / "Locked").string());
        messages.answerNext(IDOK);
        EXPECT_FALSE(route.save(*client)) << route.what;
        EXPECT_TRUE(slurp(locked) == "old") << route.what;
        EXPECT_EQ(modeOf(locked), 0444u) << route.what;
        ASSERT_EQ(messages.count(), 2u) << route.what;
        EXPECT_EQ(messages.boxes()[1].text, route.failed + locked.string() + " failed: Permission denied")
            << route.what;

        dialogs.answerNext((folder / "Mine").string());
        messages.answerNext(IDOK);
        EXPECT_TRUE(route.save(*client)) << route.what;
        EXPECT_TRUE(slurp(mine) != "old") << route.what;
        EXPECT_EQ(modeOf(mine), 0600u) << route.what;
        EXPECT_EQ(messages.count(), 3u) << route.what;
        writeRegistryValue(route.valueName, before ? before->c_str() : nullptr);
    }
}

} // namespace KW_TEST_FILE_ID
