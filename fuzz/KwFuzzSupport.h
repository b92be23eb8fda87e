#pragma once

// What the fuzz targets share: checks that trap, a private temporary folder that is removed when the process
// exits, and a plug-in instance that reads and writes only there and never shows a box.

#include "plugin/KwUniClient.h"

#include "platform/win/KwMessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kwfuzz
{
inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A folder of this process under $TMPDIR (else /tmp), created on first use and removed at exit.
inline const char* tempRoot()
{
    static char path[4096] = {};
    if (path[0] == '\0')
    {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(path, sizeof path, "%s/kw-fuzz-XXXXXX", base != nullptr && *base != '\0' ? base : "/tmp");
        if (::mkdtemp(path) == nullptr)
            std::abort();
        // The path lives in a plain array, so it is still there when exit handlers run.
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            });
    }
    return path;
}

inline std::string tempPath(const char* name)
{
    return std::string(tempRoot()) + "/" + name;
}

// Settings, configuration and data folders inside the private folder, never the user's.
inline void usePrivateFolders()
{
    ::setenv("STEPWEAVE_SETTINGS", tempPath("settings").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", tempPath("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", tempPath("data").c_str(), 1);
}

inline VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

// Boxes are answered at once and shown nowhere.
class SilentSink : public KwMessageSink
{
  public:
    int show(const char*, const char*, unsigned int) override { return IDOK; }
};

// One plug-in instance per process, on private folders, reused by every input.
inline KwUniClient& sharedClient()
{
    static KwUniClient* instance = []
    {
        usePrivateFolders();
        static SilentSink sink;
        setMessageSink(&sink);
        return new KwUniClient(silentHost, 0, 0);
    }();
    return *instance;
}
} // namespace kwfuzz
