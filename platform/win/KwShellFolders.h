#pragma once

#include "platform/win/KwWinTypes.h"

#include <string>

// The shell's drive list and special folders, answered from this system: one drive, "/", and the XDG desktop and
// documents folders.

inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr DWORD MAX_PATH = 260;

// The drive strings, each followed by a NUL and the whole list by a second NUL ("/" here). With a buffer too small
// (or none) answers the size needed without the last NUL and writes nothing; else the length written without it.
DWORD GetLogicalDriveStringsA(DWORD bufferLength, char* buffer);

// Fills path (MAX_PATH bytes) with the user's desktop (CSIDL_DESKTOP) or documents (CSIDL_PERSONAL) folder, without
// a trailing separator. False for other folders and for a folder whose path does not fit. The owner and the
// creation flag are not used.
bool SHGetSpecialFolderPathA(void* owner, char* path, int csidl, bool create);

// The XDG user folder named by key ("DESKTOP", "DOCUMENTS"): from $XDG_CONFIG_HOME/user-dirs.dirs when it names
// one, else ~/Desktop or ~/Documents.
std::string xdgUserFolder(const char* key);
