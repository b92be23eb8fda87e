#include "tests/common/KwChildProcess.h"
#include "tests/common/KwScratch.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// A child that ignores TERM (as a program started under nohup does) is stopped all the same: the test that started
// it goes on instead of hanging until its run's time is up.
TEST(TestChild, OneThatIgnoresTermIsStopped)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    KwChild child;
    child.pid = ::fork();
    if (child.pid == 0)
    {
        std::signal(SIGTERM, SIG_IGN);
        ::close(ready[0]);
        if (::write(ready[1], "i", 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ASSERT_GT(child.pid, 0);
    ::close(ready[1]);
    char byte = 0;
    // TERM is ignored once the child says so.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const pid_t pid = child.pid;
    std::atomic<bool> stopped{false};
    std::thread stopper(
        [&]
        {
            child.stop();
            stopped = true;
        });
    const bool done = waitFor([&] { return stopped.load(); });
    if (!done)
        ::kill(pid, SIGKILL);
    stopper.join();
    EXPECT_TRUE(done) << "stop waited for a child that ignores TERM";
    EXPECT_EQ(child.pid, -1);
    // Reaped: no process of that id is left, not even one waiting to be reaped.
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH);
}

// A death test whose child runs this program again from its start (the style a program with threads needs).
TEST(TestRunDeathTest, AChildThatRunsThisProgramAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(::_exit(3), ::testing::ExitedWithCode(3), "");
}

// A run of a test program leaves the temporary folder as it found it, its death tests' children included.
TEST(TestRun, LeavesTheTemporaryFolderAsItFoundIt)
{
    const fs::path dir = kwTestScratch("support");
    const fs::path tmp = dir / "tmp";
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    const fs::path log = dir / "run.log";
    KwChild run;
    run.pid = ::fork();
    if (run.pid == 0)
    {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        for (const char* name : {"STEPWEAVE_TEST_ROOT", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"})
            ::unsetenv(name);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // The death test runs the program again by the name it was started with.
        const std::string program = fs::read_symlink("/proc/self/exe").string();
        ::execl(program.c_str(), program.c_str(), "--gtest_filter=TestRunDeathTest.*", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(run.pid, 0);
    ASSERT_EQ(run.wait(), 0) << kwSlurp(log);
    std::string left;
    for (const auto& entry : fs::directory_iterator(tmp))
        left += entry.path().filename().string() + " ";
    EXPECT_EQ(left, "");
}

} // namespace KW_TEST_FILE_ID
