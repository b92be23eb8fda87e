#include "tests/common/KwWaitFor.h"
#include "tests/editor/KwEditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kweditor;

namespace
{
using EditorThreads = EditorFixture;
} // namespace

// The UI thread opens, refreshes and closes the window again and again while the audio thread renders: the
// window reads only what the audio thread publishes for it, and every open sees blocks rendered while it stands.
TEST_F(EditorThreads, OpenAndCloseWhileAudioRenders)
{
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> bad{0};
    std::thread audio(
        [&]
        {
            float left[128], right[128];
            float* io[2] = {left, right};
            int phase = 0;
            while (!stop.load())
            {
                for (int i = 0; i < 128; ++i, ++phase)
                    left[i] = right[i] = 0.25f * std::sin(0.03f * static_cast<float>(phase % 7000));
                client->processReplacing(io, io, 128);
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                        bad.fetch_add(1);
                blocks.fetch_add(1);
            }
        });

    for (int round = 0; round < 8; ++round)
    {
        ASSERT_TRUE(editor->open(window));
        // Wait until the audio thread has rendered two blocks with the window open, then refresh from them.
        const int seen = blocks.load();
        ASSERT_TRUE(waitFor([&] { return blocks.load() >= seen + 2; }));
        editor->idle();
        editor->idle();
        EXPECT_TRUE(std::isfinite(editor->playCursorX));
        EXPECT_GE(editor->playCursorX, 0.0f);
        editor->close();
        EXPECT_FALSE(editor->isOpen());
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(KwSkinBitmaps::useCount(), 0);
}
