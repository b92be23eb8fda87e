#include "framework/data/KwSettingsStore.h"
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// Instances on several threads (editor, constructor, destructor write-back) change the store at once: each change
// reads, modifies and rewrites the whole file, so none may be lost to another.
TEST(SettingsThreads, ConcurrentWritersLoseNothing)
{
    const std::string saved = std::getenv("STEPWEAVE_SETTINGS");
    const fs::path folder = fs::path(std::getenv("STEPWEAVE_TEST_ROOT")) / "settings-threads";
    fs::remove_all(folder);
    ::setenv("STEPWEAVE_SETTINGS", (folder / "settings").c_str(), 1);

    constexpr int kThreads = 4;
    constexpr int kValues = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back(
            [t]
            {
                for (int i = 0; i < kValues; ++i)
                {
                    const std::string name = "t" + std::to_string(t) + "v" + std::to_string(i);
                    writeSettingInt(name.c_str(), static_cast<std::uint32_t>(t * 1000 + i));
                    readSettingInt(name.c_str());
                }
            });
    for (auto& w : writers)
        w.join();

    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kValues; ++i)
        {
            const std::string name = "t" + std::to_string(t) + "v" + std::to_string(i);
            EXPECT_EQ(readSettingInt(name.c_str()), static_cast<std::uint32_t>(t * 1000 + i)) << name;
        }
    ::setenv("STEPWEAVE_SETTINGS", saved.c_str(), 1);
}

// A damaged file met by several threads at once, reading and changing it: said once, whichever thread meets it
// first, where it is kept aside said once, and every thread's change kept.
TEST(SettingsThreads, ADamagedFileIsSaidOnceAcrossThreads)
{
    const std::string saved = std::getenv("STEPWEAVE_SETTINGS");
    const fs::path folder = fs::path(std::getenv("STEPWEAVE_TEST_ROOT")) / "settings-threads-damaged";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ::setenv("STEPWEAVE_SETTINGS", (folder / "settings").c_str(), 1);
    std::ofstream(folder / "settings", std::ios::binary)
        << "; Stepweave settings\n[Software\\Kestrelvane\\Stepweave]\ndword a=1\ndword b=cut";

    KwRecordingMessageSink sink;
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t]
            {
                readSettingInt("a");
                writeSettingInt(("t" + std::to_string(t)).c_str(), static_cast<std::uint32_t>(t + 1));
                readSettingInt("a");
            });
    for (auto& thread : threads)
        thread.join();

    // Each thread says what it met once no lock is held: the two lines may come in either order.
    std::vector<std::string> texts = sink.texts();
    std::sort(texts.begin(), texts.end());
    const std::string file = (folder / "settings").string();
    EXPECT_EQ(texts,
              (std::vector<std::string>{"The settings file " + file + " as it was is kept in " + file + ".damaged.",
                                        "The settings file " + file + " was damaged; its readable values are kept."}));
    EXPECT_TRUE(fs::exists(folder / "settings.damaged"));
    EXPECT_EQ(readSettingInt("a"), 1u);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(readSettingInt(("t" + std::to_string(t)).c_str()), static_cast<std::uint32_t>(t + 1)) << t;
    ::setenv("STEPWEAVE_SETTINGS", saved.c_str(), 1);
}

} // namespace KW_TEST_FILE_ID
