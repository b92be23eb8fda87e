#include "platform/win/KwFileWriter.h"
#include "platform/win/KwTemporaryFiles.h"
#include "tests/common/KwScratch.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace KW_TEST_FILE_ID
{

namespace fs = std::filesystem;

// A signal's clean-up on one thread while another makes a listed file: it waits for the making and removes the file,
// and once it has begun, nothing more is made.
TEST(FileWriter, TheCleanUpWaitsForAFileBeingMadeOnAnotherThread)
{
    const fs::path dir = kwFreshScratch("temporary-files-threads");
    const std::string path = (dir / ".stepweave-making").string();
    KwTemporaryFiles list;
    ASSERT_GE(list.add(path.c_str()), 0);
    std::atomic<bool> making{false}, go{false};
    std::thread maker(
        [&]
        {
            const KwTemporaryFiles::Making m(list);
            making = true;
            while (!go)
                std::this_thread::yield();
            if (m.allowed())
                ::close(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
        });
    while (!making)
        std::this_thread::yield();
    std::thread cleanUp([&] { list.removeAll(); });
    // The clean-up has begun once a new making is refused.
    while (KwTemporaryFiles::Making(list).allowed())
        std::this_thread::yield();
    go = true;
    maker.join();
    cleanUp.join();
    EXPECT_FALSE(fs::exists(path));

    KwFileWriter late;
    kwUseTemporaryFiles(&list);
    EXPECT_FALSE(late.open((dir / "late").string()));
    kwUseTemporaryFiles(nullptr);
    EXPECT_TRUE(fs::is_empty(dir));
}

// A making that never ends (a file system that hangs in the call) holds the clean-up back for a while only: removeAll
// returns and removes the listed file all the same, even beside the making's thread keeping the one core they share
// busy, where every yield of the waiting thread gives that thread a whole time slice.
TEST(FileWriter, TheCleanUpEndsItsWaitForAMakingThatNeverEnds)
{
    const fs::path dir = kwFreshScratch("temporary-files-threads-hung");
    const std::string path = (dir / ".stepweave-hung").string();
    KwTemporaryFiles list;
    ASSERT_GE(list.add(path.c_str()), 0);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
        {
            CPU_SET(cpu, &one);
            break;
        }
    std::atomic<bool> making{false}, cleaned{false}, release{false};
    std::thread maker(
        [&]
        {
            ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
            const KwTemporaryFiles::Making m(list);
            if (m.allowed())
                ::close(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
            making = true;
            while (!release)
            {
            }
        });
    ASSERT_TRUE(waitFor([&] { return making.load(); }));
    std::thread cleanUp(
        [&]
        {
            ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
            list.removeAll();
            cleaned = true;
        });
    const bool returned = waitFor([&] { return cleaned.load(); });
    release = true;
    maker.join();
    cleanUp.join();
    EXPECT_TRUE(returned) << "the clean-up waited on for the making";
    EXPECT_FALSE(fs::exists(path));
}

} // namespace KW_TEST_FILE_ID
