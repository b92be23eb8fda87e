// Builds without NDEBUG mark the audio thread for the length of a block process and check it in the functions only it
// may call: the module counts and reports a failed check, a test program stops on it. NDEBUG builds do neither.
#include "framework/core/KwThreads.h"
#include "tests/plugin/StateTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

TEST(AudioThreadMark, MarksTheBlockProcessOnlyInDebugBuilds)
{
    EXPECT_FALSE(kwthreads::inAudioBlock());
    {
        const KwAudioBlockMark outer;
        {
            const KwAudioBlockMark inner;
        }
#ifdef NDEBUG
        EXPECT_FALSE(kwthreads::inAudioBlock());
#else
        EXPECT_TRUE(kwthreads::inAudioBlock()) << "a nested mark ended the outer one";
#endif
    }
    EXPECT_FALSE(kwthreads::inAudioBlock());
}

// The block process, parameters set from the test's thread between blocks and a held audio thread pass the checks;
// the parameter queue's drain called by a thread that neither runs a block nor holds the audio thread off stops a
// debug build.
TEST(AudioThreadMark, TheQueueDrainAssertsItsOwner)
{
    auto c = statetest::makeClient();
    std::vector<float> left(256, 0.0f), right(256, 0.0f);
    float* io[2] = {left.data(), right.data()};
    c->setParameter(2, 0.25f);
    c->processReplacing(io, io, 256);
    c->setParameter(2, 0.75f);
    ASSERT_TRUE(c->holdAudio());
    c->setParameter(3, 0.5f);
    c->releaseAudio();
    c->processReplacing(io, io, 256);
    EXPECT_FALSE(kwthreads::inAudioBlock());
#ifdef NDEBUG
    GTEST_SKIP() << "release build: the checks are compiled out";
#else
    // The instance runs a loader thread: the child process starts afresh rather than forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(c->applyQueuedParameters(), "called on the wrong thread");
#endif
}

// Without a handler, as in the module a host loads, a failed check stops nothing: it is counted, and only the
// process's first one is reported on stderr.
TEST(AudioThreadMark, TheModuleCountsAFailedCheckAndReportsItOnce)
{
#ifdef NDEBUG
    GTEST_SKIP() << "release build: the checks are compiled out";
#else
    auto c = statetest::makeClient();
    const kwthreads::ThreadCheckHandler testHandler = kwthreads::threadCheckHandler.load();
    kwthreads::setThreadCheckHandler(nullptr);
    const uint64_t before = kwthreads::failedThreadCheckCount();
    testing::internal::CaptureStderr();
    c->applyQueuedParameters();
    c->applyQueuedParameters();
    const std::string report = testing::internal::GetCapturedStderr();
    kwthreads::setThreadCheckHandler(testHandler);
    EXPECT_EQ(kwthreads::failedThreadCheckCount() - before, 2u);
    std::size_t reports = 0;
    for (std::size_t at = report.find("called on the wrong thread"); at != std::string::npos;
         at = report.find("called on the wrong thread", at + 1))
        ++reports;
    EXPECT_EQ(reports, before == 0 ? 1u : 0u) << report;
#endif
}

} // namespace KW_TEST_FILE_ID
