#pragma once

#include "platform/win/KwRegistry.h"

#include <string>

// Paths are built with one separator; where a path is cut, both '/' and '\' count, since stored paths and
// preset files may carry either.
inline constexpr char kPathSeparator = '/';

inline bool isPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Appends kPathSeparator to a non-empty path that does not already end with a separator; answers whether it did.
bool appendPathSeparator(std::string& path);

// Everything after the last '/' or '\' (whichever comes later); the whole path when it holds neither.
std::string fileNameOfPath(const std::string& path);

// The holder of an open key of the settings store. closeRegistryKey closes the key once and empties the holder;
// the destructor does the same, so every way out of a function that opened a key closes it exactly once.
struct KwRegistryKeyHolder
{
    HKEY key = nullptr;

    KwRegistryKeyHolder() = default;
    explicit KwRegistryKeyHolder(HKEY k) : key(k) {}
    ~KwRegistryKeyHolder();
    KwRegistryKeyHolder(const KwRegistryKeyHolder&) = delete;
    KwRegistryKeyHolder& operator=(const KwRegistryKeyHolder&) = delete;
};
void closeRegistryKey(KwRegistryKeyHolder* holder);

// Process-wide strings, set by the library set-up of every instance (any host thread). The product name also titles
// the message boxes.
void setLibraryVersionString(std::string version);
void setLibraryProductName(std::string name);
// "0.0.0.0" and "undefined" before the first set. Any thread, no lock; the pointers stay valid for good.
const char* libraryVersionString();
const char* libraryProductName();
