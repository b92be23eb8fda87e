#include "framework/gui/views/KwKeyboardView.h"
#include "platform/vstgui/CBitmap.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

// The producer drains the request lists on its own thread while the view plays notes with the mouse; every
// request reaches it exactly once, and the two sides never hold the lists together (ThreadSanitizer checks the
// second).
TEST(KwKeyboardThreadsTest, RequestsCrossToTheProducerThroughTheHandshake)
{
    KwKeyboardNoteState state;
    float base = 36.0f;
    KwKeyboardView view(CRect(0, 0, 280, 60), nullptr, 0, nullptr, false);
    view.noteState = &state;
    view.baseNoteSource = &base;
    // A press needs a white-key bitmap; its width (10) is the key width.
    CBitmap white(10, 60);
    view.whiteKeyBitmapCF = &white;

    constexpr int kRounds = 200;
    std::atomic<int> pressesSeen{0};
    std::atomic<int> releasesSeen{0};
    std::atomic<bool> stop{false};
    std::vector<int> pressedNotes;
    std::vector<int> releasedNotes;

    std::thread producer(
        [&]
        {
            while (!stop.load())
            {
                if (!state.beginConsume())
                {
                    std::this_thread::yield();
                    continue;
                }
                for (uint32_t entry : state.pressRequests)
                {
                    pressedNotes.push_back(KwKeyboardNoteState::pressNote(entry));
                    pressesSeen.fetch_add(1);
                }
                state.pressRequests.clear();
                for (int32_t note : state.releaseRequests)
                {
                    releasedNotes.push_back(note);
                    releasesSeen.fetch_add(1);
                }
                state.releaseRequests.clear();
                state.endConsume();
                std::this_thread::yield();
            }
        });

    for (int i = 0; i < kRounds; ++i)
    {
        // Alternate between two keys; wait until the producer took the press before pressing again, so the
        // duplicate rule never drops one.
        CPoint p((i % 2) == 0 ? 5 : 15, 50);
        view.onMouseDown(p, kLButton);
        while (pressesSeen.load() < i + 1)
            std::this_thread::yield();
        view.onMouseUp(p, 0);
        while (releasesSeen.load() < i + 1)
            std::this_thread::yield();
    }
    stop.store(true);
    producer.join();

    ASSERT_EQ(pressedNotes.size(), static_cast<size_t>(kRounds));
    ASSERT_EQ(releasedNotes.size(), static_cast<size_t>(kRounds));
    for (int i = 0; i < kRounds; ++i)
    {
        const int note = (i % 2) == 0 ? 36 : 38;
        EXPECT_EQ(pressedNotes[static_cast<size_t>(i)], note);
        EXPECT_EQ(releasedNotes[static_cast<size_t>(i)], note);
    }
}

} // namespace KW_TEST_FILE_ID
