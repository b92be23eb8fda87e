#include "platform/win/KwFileWriter.h"
#include "platform/win/KwTemporaryFiles.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <fcntl.h>
#include <filesystem>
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

} // namespace KW_TEST_FILE_ID
