/*
 * Checks that the process-wide product name and version string hold together while two threads
 * keep setting them and the test thread reads them. Each setter loops until told to stop, and the
 * reader counts any text that is none of the set values nor the value from before the test. The
 * predicate ends the wait once there have been at least 1000 reads and 1000 sets. The original
 * strings are put back at the end.
 */
#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace KW_TEST_FILE_ID
{

// Every instance's set-up sets the product and version strings, on whichever host thread builds it, while other
// instances read them (settings folders, message boxes): a reader always gets one whole text that was set.
TEST(PathHelpersThreads, LibraryStringsSetAndReadOnSeveralThreads)
{
    // Saved both to accept a read made before any setter has run and to restore the strings
    // afterwards.
    const std::string product = libraryProductName();
    const std::string version = libraryVersionString();
    std::atomic<int> sets{0};
    std::atomic<int> reads{0};
    std::atomic<int> strayTexts{0};
    std::atomic<bool> stop{false};
    auto setter = [&](const char* name, const char* number)
    {
        while (!stop.load())
        {
            setLibraryProductName(name);
            setLibraryVersionString(number);
            sets.fetch_add(1);
        }
    };
    std::thread first(setter, "Stepweave", "1.0.0.000");
    std::thread second(setter, "Testweave", "2.0.0.000");
    const bool overlapped = waitFor(
        [&]
        {
            const char* name = libraryProductName();
            const char* number = libraryVersionString();
            // The texts are compared by content; a text that matches no set value and not the
            // earlier one counts as stray.
            if (std::strcmp(name, "Stepweave") != 0 && std::strcmp(name, "Testweave") != 0 &&
                name != std::string_view(product))
                strayTexts.fetch_add(1);
            if (std::strcmp(number, "1.0.0.000") != 0 && std::strcmp(number, "2.0.0.000") != 0 &&
                number != std::string_view(version))
                strayTexts.fetch_add(1);
            reads.fetch_add(1);
            return reads.load() >= 1000 && sets.load() >= 1000;
        });
    // The setters loop until stop is set, so it must be stored before joining, or the joins would
    // never return.
    stop.store(true);
    first.join();
    second.join();
    EXPECT_TRUE(overlapped) << "reads " << reads.load() << ", sets " << sets.load();
    EXPECT_EQ(strayTexts.load(), 0);
    const std::string title = messageBoxTitle();
    // Either setter may have been the last to run, so the title may be either name.
    EXPECT_TRUE(title == "Stepweave" || title == "Testweave") << title;
    // Puts the earlier strings back so that later tests in the same process see them.
    setLibraryProductName(product);
    setLibraryVersionString(version);
}

} // namespace KW_TEST_FILE_ID
