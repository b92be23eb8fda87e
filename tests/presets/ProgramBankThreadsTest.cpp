#include "framework/presets/KwProgramBank.h"

#include "PresetTestFiles.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace KW_TEST_FILE_ID
{

namespace
{
namespace fs = std::filesystem;

constexpr int kPresets = 12;

PresetFileDef numbered(int32_t n)
{
    PresetFileDef def;
    def.content = {n, n, n, n};
    return def;
}

// The UI thread rebuilds and rescans the bank while a loader thread and a host thread read presets from it. Every
// preset a reader gets must be whole: its words belong to its name, however the bank changed meanwhile.
TEST(ProgramBankThreads, ReadersSeeWholePresetsWhileTheBankIsRebuilt)
{
    const fs::path root = freshTestFolder("bank-threads");
    for (int i = 0; i < kPresets; ++i)
        writePreset(root / "Midi Programs" / (std::to_string(i) + ".kwe"), numbered(i));
    writePreset(root / "Other" / "5.kwe", numbered(5));

    KwProgramBank bank("kwe", 1, 110108);
    const std::string rootText = folderText(root);
    rebuildProgramBank(bank, rootText.c_str(), true);
    ASSERT_EQ(bank.presetCount(static_cast<uint64_t>(bank.midiProgramsIndex())), static_cast<uint64_t>(kPresets));

    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::atomic<int> mismatches{0};

    auto reader = [&](int stride)
    {
        int program = 0;
        while (!done.load())
        {
            program = (program + stride) % (kPresets + 2);
            const int32_t entry = bank.midiProgramsIndex();
            if (entry < 0)
                continue;
            const KwBankPresetRef preset = presetFromBank(&bank, static_cast<uint64_t>(entry), program);
            const std::string name = programBankEntryName(&bank, entry, program);
            if (!preset)
                continue;
            KwChunk chunk;
            if (!openBankPreset(*preset, chunk, true))
            {
                ++mismatches;
                continue;
            }
            chunk.position = kChunkHeaderWords + 4;
            const int32_t word = chunk.readInt();
            if (std::to_string(word) != preset->name || chunk.hasFailed())
                ++mismatches;
            (void)name;
            ++loads;
        }
    };

    std::thread loader(reader, 1);
    std::thread host(reader, 5);
    // The rounds start once the readers run, and go on until the readers have loaded while the bank changed.
    const bool readersRun = waitFor([&] { return loads.load() > 0; });
    EXPECT_TRUE(readersRun) << "the readers never ran";
    const int beforeRounds = loads.load();
    auto deadline = std::chrono::steady_clock::time_point::max();
    bool loadedDuringRounds = true;
    for (int round = 0; readersRun && (round < 150 || loads.load() < beforeRounds + 50); ++round)
    {
        if (round == 150)
            deadline = std::chrono::steady_clock::now() + kEventBound;
        if (std::chrono::steady_clock::now() > deadline)
        {
            loadedDuringRounds = false;
            break;
        }
        if (round % 3 == 0)
            rebuildProgramBank(bank, rootText.c_str(), true);
        else if (round % 3 == 1)
            rescanBankFolder(bank, static_cast<uint64_t>(findBankFolder(bank, "Midi Programs")));
        else
            bank.clear();
    }
    rebuildProgramBank(bank, rootText.c_str(), true);
    // The readers load from the rebuilt bank too before they stop.
    const int before = loads.load();
    EXPECT_TRUE(waitFor([&] { return loads.load() >= before + 50; })) << "the readers stopped running";
    done.store(true);
    loader.join();
    host.join();

    EXPECT_TRUE(loadedDuringRounds) << "the readers never loaded while the bank changed";
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(bank.presetCount(static_cast<uint64_t>(bank.midiProgramsIndex())), static_cast<uint64_t>(kPresets));
}

} // namespace

} // namespace KW_TEST_FILE_ID
