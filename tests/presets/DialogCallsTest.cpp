#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

// Every file dialog goes through the file chooser (or, for a folder of the GUI kit, its selector): no source
// outside the dialog layer runs the dialog handler itself.
namespace
{
namespace fs = std::filesystem;

// The source tree: the first folder above this program that holds tools/check-layers.sh.
fs::path sourceRoot()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    buffer[n > 0 ? n : 0] = 0;
    for (fs::path p = fs::path(buffer).parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
        if (fs::exists(p / "tools" / "check-layers.sh"))
            return p;
    return {};
}
} // namespace

TEST(DialogCalls, OnlyTheChooserAndTheDialogLayerRunTheDialogHandler)
{
    const fs::path root = sourceRoot();
    ASSERT_FALSE(root.empty());
    const std::set<std::string> allowed = {
        "platform/win/KwFileDialog.h",      "platform/win/KwFileDialog.cpp",     "platform/win/KwDesktopDialog.h",
        "platform/win/KwDesktopDialog.cpp", "platform/vstgui/CFileSelector.cpp", "framework/presets/KwFileChooser.cpp",
    };
    std::vector<std::string> callers;
    for (const char* folder : {"aax", "framework", "platform", "plugin", "skin", "tools"})
    {
        if (!fs::exists(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder))
        {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            const std::string relative = fs::relative(entry.path(), root).string();
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find("runFileDialog(") != std::string::npos && !allowed.count(relative))
                callers.push_back(relative);
        }
    }
    EXPECT_TRUE(callers.empty()) << "runFileDialog called from " << ::testing::PrintToString(callers);
}

} // namespace KW_TEST_FILE_ID
