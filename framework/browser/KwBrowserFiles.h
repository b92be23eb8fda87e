#pragma once

#include <string>

// True when the path names a regular file (links followed). The browser's readers open only such files, so that a
// FIFO or a device named like a preset cannot block the UI thread in fopen.
bool isRegularFile(const std::string& path);
