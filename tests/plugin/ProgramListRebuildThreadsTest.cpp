#include "tests/plugin/ProbeClient.h"

#include "tests/common/KwWaitFor.h"

#include "framework/presets/KwProgramBank.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace KW_TEST_FILE_ID
{

// A rebuilt preset menu asks for a rebuild of the MIDI program list; the program loader's thread runs it between
// loads, while the audio thread keeps asking for programs.
TEST(ProgramListRebuildThreads, TheLoaderRebuildsTheBankBetweenLoads)
{
    const auto root = makeProbeBank("threads-rebuild", {{"Midi Programs", 8}});
    auto log = std::make_shared<ProbeLog>();
    auto c = std::make_unique<ProbeClient>(log);
    c->ignoreProgramChangeValue().store(0.0f);
    useProbeBank(*c, root);
    ASSERT_EQ(c->presetFiles().programBank->count(), 1u);

    // A folder the first build did not see.
    PresetFileDef preset;
    preset.content = {500, 0, 0, 0};
    std::filesystem::create_directories(root / "Added");
    writePreset(root / "Added" / "a0.kwe", preset);

    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            int program = 0;
            while (!stop.load())
            {
                sendProgramChange(*c, program++ % 8);
                float left[64] = {}, right[64] = {};
                float* io[2] = {left, right};
                c->processReplacing(io, io, 64);
                if (c->programLoaderIdle())
                    c->applyDueMidiEvents();
            }
        });
    const uint32_t before = c->loader().bankRebuilds.load();
    ASSERT_TRUE(c->requestMidiProgramListRebuild());
    const bool rebuilt = waitFor([&] { return c->loader().bankRebuilds.load() != before; });
    stop.store(true);
    audio.join();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(c->presetFiles().programBank->count(), 2u);
    ASSERT_TRUE(waitForLoader(*c));
}

} // namespace KW_TEST_FILE_ID
