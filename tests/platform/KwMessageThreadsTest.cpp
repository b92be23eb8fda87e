/*
 * Stress-tests the deferred message ring under concurrency. Two producer threads, each marked as
 * an audio thread, call showMessage, which queues instead of showing. Meanwhile this thread drains
 * until both finish or a 20-second deadline passes, then joins them and drains the rest. Every
 * recorded text must be whole and unique, in order within its producer, and shown plus dropped
 * must equal the 4000 sent.
 */
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

namespace KW_TEST_FILE_ID
{

// Audio threads defer while the UI thread drains: every message arrives whole, once, or is counted as dropped.
TEST(MessageThreads, DeferWhileDraining)
{
    KwRecordingMessageSink sink;
    // Leftovers from earlier tests are drained first, and clear then empties the recorder so that
    // only this test's texts are counted.
    while (drainDeferredMessages() > 0)
    {
    }
    sink.clear();
    const std::uint64_t droppedBefore = droppedDeferredMessages();

    constexpr int kProducers = 2;
    constexpr int kPerProducer = 2000;
    std::atomic<int> running{kProducers};
    std::thread producers[kProducers];
    for (int p = 0; p < kProducers; ++p)
    {
        producers[p] = std::thread(
            [p, &running]
            {
                KwAudioThreadScope audio;
                char text[64];
                for (int i = 0; i < kPerProducer; ++i)
                {
                    // Every text has the same 16-character form, for example "p1 message 01999". A
                    // cut or mixed-up slot therefore shows up as a wrong length or a bad parse.
                    std::snprintf(text, sizeof text, "p%d message %05d", p, i);
                    showMessage(text);
                }
                running.fetch_sub(1);
            });
    }

    int shown = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline bounds the drain loop. The drains after join still collect whatever is left.
    while (running.load() > 0 && std::chrono::steady_clock::now() < deadline)
        shown += drainDeferredMessages();
    for (auto& t : producers)
        t.join();
    // Messages queued after the last in-loop drain are collected here until a pass returns 0.
    while (int more = drainDeferredMessages())
        shown += more;

    const auto texts = sink.texts();
    EXPECT_EQ(static_cast<int>(texts.size()), shown);
    std::set<std::string> unique(texts.begin(), texts.end());
    EXPECT_EQ(unique.size(), texts.size());
    int last[kProducers] = {-1, -1};
    for (const std::string& t : texts)
    {
        ASSERT_EQ(t.size(), std::string("p0 message 00000").size()) << t;
        // One producer's messages keep their order.
        const int p = t[1] - '0';
        // Character 1 is the producer digit, and the five digits from offset 11 are the message
        // index.
        const int i = std::stoi(t.substr(11));
        ASSERT_GT(i, last[p]);
        last[p] = i;
    }
    // Every message sent is accounted for exactly once: either shown, or counted as dropped when
    // the ring was full.
    EXPECT_EQ(static_cast<std::uint64_t>(shown) + (droppedDeferredMessages() - droppedBefore),
              static_cast<std::uint64_t>(kProducers * kPerProducer));
}

} // namespace KW_TEST_FILE_ID
