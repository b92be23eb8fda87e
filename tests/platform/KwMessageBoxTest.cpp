/*
 * Tests the message box layer. A process-wide sink receives each box; a recording sink captures
 * boxes and restores the previous sink when it goes out of scope, and the default sink writes to
 * stderr. Messages from audio threads, or sent through deferMessage, go into a fixed ring that the
 * UI side drains through the current sink. The tests cover text cutting at buffer sizes, the
 * messageBoxOpen flag, question answers, dropped-message counts and the settable title. A fixture
 * drains the ring before and after each test so leftovers never cross tests.
 */
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{

// Leaves the ring empty for the next test whatever this one did.
struct MessageBoxTest : ::testing::Test
{
    void SetUp() override { drainAll(); }
    void TearDown() override { drainAll(); }
    static void drainAll()
    {
        // Installing a recorder for the drain keeps leftover messages off stderr. The recorder
        // goes away and restores the previous sink when drainAll returns.
        KwRecordingMessageSink discard;
        // drainDeferredMessages returns how many messages it showed, so the loop ends once a pass
        // finds the ring empty.
        while (drainDeferredMessages() > 0)
        {
        }
    }
};

} // namespace

TEST_F(MessageBoxTest, SinkRecordsTitleTextAndScriptedAnswers)
{
    KwRecordingMessageSink sink;
    // Only the next box gets IDCANCEL. Later boxes fall back to IDOK.
    sink.answerNext(IDCANCEL);
    EXPECT_EQ(showMessage("unknown parameter called in KwBreverb"), IDCANCEL);
    EXPECT_EQ(showMessage("second"), IDOK); // script used up
    const auto boxes = sink.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Stepweave");
    EXPECT_EQ(boxes[0].text, "unknown parameter called in KwBreverb");
    EXPECT_EQ(boxes[0].buttons, MB_OK);
    EXPECT_FALSE(boxes[0].boxOpenFlag); // showMessage alone does not raise the flag
}

TEST_F(MessageBoxTest, SinkIsRestoredWhenRecorderGoes)
{
    KwMessageSink* before = currentMessageSink();
    {
        KwRecordingMessageSink outer;
        {
            KwRecordingMessageSink inner;
            // Each recorder installs itself on construction, and the inner one shadows the outer.
            EXPECT_EQ(currentMessageSink(), &inner);
            showMessage("inner");
            EXPECT_EQ(inner.count(), 1u);
        }
        // Destroying the inner recorder put the outer one back, and the outer one never saw the
        // inner box.
        EXPECT_EQ(currentMessageSink(), &outer);
        EXPECT_EQ(outer.count(), 0u);
    }
    EXPECT_EQ(currentMessageSink(), before);
}

TEST_F(MessageBoxTest, DefaultSinkWritesTitledTextToStderrAndAnswersOk)
{
    ::testing::internal::CaptureStderr();
    // The first argument is a printf-style format and "Stepweave" fills %s. The prefix comes from
    // the box title, not from that argument.
    const int answer = showMessageBox("\t This is no valid %s format!", "Stepweave");
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    // The box's layout tab and line breaks do not reach the console line.
    EXPECT_EQ(written, "Stepweave: This is no valid Stepweave format!\n");
    ::testing::internal::CaptureStderr();
    // Leading and trailing whitespace is trimmed and the inner newline becomes one space, giving
    // "two lines".
    showMessageBox(" two\nlines\t\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Stepweave: two lines\n");
}

// No one can answer a question without a window: the stderr sink takes the answer that changes nothing, says so
// on the question's line and counts it, so that a program can tell by its exit code. A notice is no refusal.
TEST_F(MessageBoxTest, DefaultSinkAnswersAQuestionCancelAndSaysSo)
{
    const std::uint64_t before = refusedQuestions();
    ::testing::internal::CaptureStderr();
    const int answer =
        currentMessageSink()->show("Stepweave", "/p/A.kwe already exists.\nDo you want to replace it?", MB_OKCANCEL);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Stepweave: /p/A.kwe already exists. Do you want to replace it? Answered Cancel: no one can answer "
              "here.\n");
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(refusedQuestions(), before + 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(showMessage("told"), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Stepweave: told\n");
    // An MB_OK notice leaves the refused count unchanged.
    EXPECT_EQ(refusedQuestions(), before + 1);
}

TEST_F(MessageBoxTest, BoxOpenFlagIsSetOnlyWhileTheBoxShows)
{
    KwRecordingMessageSink sink;
    sink.answerNext(IDCANCEL);
    EXPECT_FALSE(messageBoxOpen.load());
    EXPECT_EQ(showMessageBox("unknown parameter called in %s", "KwDelay"), IDCANCEL);
    // The flag was raised only while the sink ran; boxes[0].boxOpenFlag records it as seen from
    // inside.
    EXPECT_FALSE(messageBoxOpen.load());
    const auto boxes = sink.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].boxOpenFlag);
    EXPECT_EQ(boxes[0].text, "unknown parameter called in KwDelay");
}

TEST_F(MessageBoxTest, NestedBoxClearsTheFlagOnItsWayOut)
{
    // A sink that opens a second box from inside the first, as a reentrant window procedure could.
    struct Nesting : KwMessageSink
    {
        int depth = 0;
        bool flagAfterInner = true;
        int show(const char*, const char*, unsigned int) override
        {
            // Only the first call opens an inner box. The inner call finds depth 1 and returns
            // IDOK straight away, which stops the recursion.
            if (depth++ == 0)
            {
                showMessageBox("inner");
                // Read after the inner box returns, while the outer one is still open. It is
                // false, so leaving any box lowers the flag outright rather than counting nesting
                // levels.
                flagAfterInner = messageBoxOpen.load();
            }
            return IDOK;
        }
    } nesting;
    KwMessageSink* previous = setMessageSink(&nesting);
    showMessageBox("outer");
    // setMessageSink returns the old sink, so putting it back stops the stack-local nesting sink
    // from outliving this test.
    setMessageSink(previous);
    EXPECT_FALSE(nesting.flagAfterInner);
    EXPECT_FALSE(messageBoxOpen.load());
}

TEST_F(MessageBoxTest, LongTextIsCutTo8191CharactersWithoutOverflow)
{
    KwRecordingMessageSink sink;
    const std::string longText(20000, 'x');
    // The formatted text is 20005 characters. It is cut at kMessageBufferSize - 1 = 8191, so
    // "<end>" is lost entirely.
    showMessageBox("%s<end>", longText.c_str());
    ASSERT_EQ(sink.count(), 1u);
    const std::string shown = sink.texts()[0];
    EXPECT_EQ(shown.size(), kMessageBufferSize - 1);
    EXPECT_EQ(shown, std::string(8191, 'x'));

    sink.clear();
    const std::string exact(8191, 'y');
    // Exactly 8191 characters fit with room for the terminator and come through unchanged.
    showMessageBox("%s", exact.c_str());
    EXPECT_EQ(sink.texts()[0], exact);
}

TEST_F(MessageBoxTest, NullTextsShowAsEmpty)
{
    KwRecordingMessageSink sink;
    showMessage(nullptr);
    deferMessage(nullptr);
    // The null from showMessage was shown at once as "". The deferred null is drained here, giving
    // the second "".
    EXPECT_EQ(drainDeferredMessages(), 1);
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"", ""}));
}

TEST_F(MessageBoxTest, QuietFlagIsAPlainProcessWideSwitch)
{
    EXPECT_FALSE(quietMessages.load());
    quietMessages = true;
    EXPECT_TRUE(quietMessages.load());
    // Set back to false because the flag is process-wide and later tests expect it off.
    quietMessages = false;
}

TEST_F(MessageBoxTest, DeferredMessagesDrainInOrderThroughTheSink)
{
    KwRecordingMessageSink sink;
    deferMessage("first");
    deferMessage("second");
    EXPECT_EQ(sink.count(), 0u); // nothing shows until the UI side drains
    EXPECT_EQ(drainDeferredMessages(), 2);
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(drainDeferredMessages(), 0);
}

TEST_F(MessageBoxTest, FullRingDropsAndCountsTheRest)
{
    KwRecordingMessageSink sink;
    const std::uint64_t droppedBefore = droppedDeferredMessages();
    // Five more than the ring holds. The first kDeferredMessageSlots are kept, and only the newest
    // five are dropped.
    for (std::size_t i = 0; i < kDeferredMessageSlots + 5; ++i)
        deferMessage(std::to_string(i).c_str());
    // The dropped counter is cumulative across tests, so only the increase is checked.
    EXPECT_EQ(droppedDeferredMessages() - droppedBefore, 5u);
    EXPECT_EQ(drainDeferredMessages(), static_cast<int>(kDeferredMessageSlots));
    const auto texts = sink.texts();
    ASSERT_EQ(texts.size(), kDeferredMessageSlots);
    EXPECT_EQ(texts.front(), "0");
    EXPECT_EQ(texts.back(), std::to_string(kDeferredMessageSlots - 1));

    // Room again after the drain, and the ring wraps cleanly.
    sink.clear();
    // Single enqueue-then-drain rounds after a full cycle move the read and write positions past
    // the ring's end.
    for (int round = 0; round < 3; ++round)
    {
        deferMessage("again");
        EXPECT_EQ(drainDeferredMessages(), 1);
    }
    EXPECT_EQ(sink.count(), 3u);
}

TEST_F(MessageBoxTest, DeferredTextIsCutToTheSlot)
{
    KwRecordingMessageSink sink;
    const std::string longText(3000, 'z');
    // 3000 characters are cut at deferral to kDeferredMessageSize - 1, not when shown.
    deferMessage(longText.c_str());
    drainDeferredMessages();
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_EQ(sink.texts()[0], std::string(kDeferredMessageSize - 1, 'z'));
}

TEST_F(MessageBoxTest, AudioThreadDefersWithoutAllocatingOrShowing)
{
    KwRecordingMessageSink sink;
    {
        // Marks this thread as an audio thread until the scope ends.
        KwAudioThreadScope audio;
        EXPECT_TRUE(isAudioThread());
        // Counts heap allocations while it lives. None are allowed on the audio path.
        KwAllocationGuard guard;
        // On an audio thread, both calls queue their text and return IDOK without reaching the
        // sink. showMessageBox formats its text first.
        EXPECT_EQ(showMessage("unknown parameter called in KwReverserX"), IDOK);
        EXPECT_EQ(showMessageBox("unknown parameter called in %s", "KwPhaser"), IDOK);
        deferMessage("direct");
        EXPECT_EQ(guard.count(), 0u);
        EXPECT_FALSE(messageBoxOpen.load());
    }
    EXPECT_FALSE(isAudioThread());
    EXPECT_EQ(sink.count(), 0u);
    // Once the thread is no longer an audio thread, draining shows all three queued messages in
    // the order they were sent.
    EXPECT_EQ(drainDeferredMessages(), 3);
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"unknown parameter called in KwReverserX",
                                                      "unknown parameter called in KwPhaser", "direct"}));
}

TEST_F(MessageBoxTest, TitleCanBeSetAndIsCutToItsBuffer)
{
    KwRecordingMessageSink sink;
    setMessageBoxTitle(std::string(1000, 't').c_str());
    // The title is cut at kMessageTitleSize - 1.
    EXPECT_EQ(messageBoxTitle(), std::string(kMessageTitleSize - 1, 't'));
    deferMessage("late");
    drainDeferredMessages();
    // A null title shows as an empty one.
    setMessageBoxTitle(nullptr);
    showMessage("untitled");
    // Restoring kMessageBoxTitle, "Stepweave", keeps the changed title from leaking into later
    // tests.
    setMessageBoxTitle(kMessageBoxTitle);
    showMessage("back");
    const auto boxes = sink.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].title, std::string(kMessageTitleSize - 1, 't')); // deferred boxes get the title too
    EXPECT_EQ(boxes[1].title, "");
    EXPECT_EQ(boxes[2].title, "Stepweave");
}

} // namespace KW_TEST_FILE_ID
