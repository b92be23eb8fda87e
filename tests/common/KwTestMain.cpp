#include "framework/core/KwThreads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

// Fontconfig keeps its configuration and caches for the life of the process (Cairo finds Liberation Sans through
// it); the leak checker is told not to count them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// A failed thread check stops a test program, where the shipping module only counts and reports it.
static void stopOnThreadCheck(const char* message, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: %s\n", file, line, message);
    std::abort();
}

// A death test of the threadsafe style runs this program again in its child, with the parent's environment, and
// the child ends without returning from main.
static bool isDeathTestChild(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return true;
    return false;
}

// Every test process gets private settings and data folders so that no test ever touches the user's own.
int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    // A death test's child works in its parent's folders, which the parent removes: a folder of its own would stay.
    const bool ownFolders = !(std::getenv("STEPWEAVE_TEST_ROOT") && isDeathTestChild(argc, argv));
    fs::path root;
    if (ownFolders)
    {
        // mkdtemp, not the process id: runs in other PID namespaces may share this temporary folder.
        std::string pattern = (fs::temp_directory_path() / "stepweave-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            std::perror("mkdtemp");
            return 1;
        }
        root = pattern;
        fs::create_directories(root / "config");
        fs::create_directories(root / "data");
        ::setenv("STEPWEAVE_SETTINGS", (root / "settings").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("STEPWEAVE_TEST_ROOT", root.c_str(), 1);
    }

    kwthreads::setThreadCheckHandler(stopOnThreadCheck);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    if (ownFolders)
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return result;
}
