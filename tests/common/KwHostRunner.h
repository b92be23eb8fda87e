#pragma once

#include "tests/common/KwScratch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Running the built programs from a test: the build folder and one run of stepweave-host with its exit code and
// what it printed.

// The build folder: the test programs sit one folder below it.
inline std::filesystem::path kwBuildDir()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    buffer[n > 0 ? n : 0] = 0;
    return std::filesystem::path(buffer).parent_path().parent_path();
}

inline std::filesystem::path kwHostProgram()
{
    return kwBuildDir() / "stepweave-host";
}

// A path as one word of a shell command.
inline std::string kwQuoted(const std::filesystem::path& p)
{
    return "'" + p.string() + "'";
}

// The exit code of a shell command, -1 when it did not exit.
inline int kwShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct KwHostRun
{
    int code = -1;
    std::string out;
    std::string err;
};

// Runs stepweave-host with `args`, its output kept in `dir`; `prefix` goes before the program (environment
// settings, limits or a timeout).
inline KwHostRun kwRunHost(const std::filesystem::path& dir, const std::string& args, const std::string& prefix = "")
{
    const std::filesystem::path out = dir / "stdout.txt";
    const std::filesystem::path err = dir / "stderr.txt";
    KwHostRun r;
    r.code = kwShell(prefix + " " + kwQuoted(kwHostProgram()) + " " + args + " >" + kwQuoted(out) + " 2>" +
                     kwQuoted(err) + " </dev/null");
    r.out = kwSlurp(out);
    r.err = kwSlurp(err);
    return r;
}

// The writers' temporary files in a folder (".stepweave-" and eight letters), by name; empty when there is none.
inline std::vector<std::string> kwTemporaryFilesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".stepweave-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

// The one temporary file in a folder, or an empty path while there is none (or more than one).
inline std::filesystem::path kwTemporaryFileIn(const std::filesystem::path& dir)
{
    const std::vector<std::string> names = kwTemporaryFilesIn(dir);
    return names.size() == 1 ? dir / names.front() : std::filesystem::path();
}
