#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Folders for the files a test writes, below STEPWEAVE_TEST_ROOT (the build's test folder under ctest) or /tmp.

// A folder below STEPWEAVE_TEST_ROOT (or /tmp), made when missing.
inline std::filesystem::path kwScratch(const std::filesystem::path& name)
{
    const char* root = std::getenv("STEPWEAVE_TEST_ROOT");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// The same, emptied first.
inline std::filesystem::path kwFreshScratch(const std::filesystem::path& name)
{
    const char* root = std::getenv("STEPWEAVE_TEST_ROOT");
    std::filesystem::remove_all(std::filesystem::path(root ? root : "/tmp") / name);
    return kwScratch(name);
}

// A folder of the running test's own below `area`: ctest runs the programs side by side.
inline std::filesystem::path kwTestScratch(const std::string& area)
{
    return kwScratch(std::filesystem::path(area) / ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// A device in `dir` for a test to name as an output: a node of the null device where one may be made (as root), else a
// link to /dev/null. A run that wrongly wrote over it would replace the scratch folder's name, never the system's
// device. Empty when neither can be made.
inline std::filesystem::path kwScratchDevice(const std::filesystem::path& dir, const std::string& name = "null")
{
    const std::filesystem::path device = dir / name;
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
        return device;
    std::error_code error;
    std::filesystem::create_symlink("/dev/null", device, error);
    return error ? std::filesystem::path() : device;
}

inline std::string kwSlurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
