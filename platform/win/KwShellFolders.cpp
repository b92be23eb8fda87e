/*
 * Answers the Win32 shell's drive list and its desktop and documents folders from the XDG user
 * folders. SHGetSpecialFolderPathA maps the folder number to a key for xdgUserFolder.
 * xdgUserFolder reads user-dirs.dirs line by line through folderFromLine and falls back to a
 * folder under home. GetLogicalDriveStringsA reports the single root drive.
 */
#include "platform/win/KwShellFolders.h"

#include "platform/win/KwSpecialFolders.h"

#include <cstring>
#include <fstream>

namespace
{
// One line of user-dirs.dirs: XDG_<KEY>_DIR="$HOME/..." or an absolute path in quotes.
bool folderFromLine(const std::string& line, const std::string& key, std::string& out)
{
    const std::string prefix = "XDG_" + key + "_DIR=\"";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::size_t end = line.find('"', prefix.size());
    if (end == std::string::npos)
        return false;
    std::string value = line.substr(prefix.size(), end - prefix.size());
    // $HOME expands to homeFolder(); any other value must be absolute, so a relative or empty one
    // is rejected.
    if (value.compare(0, 5, "$HOME") == 0)
        value = homeFolder() + value.substr(5);
    else if (value.empty() || value[0] != '/')
        return false;
    // Trailing slashes are dropped, but a lone "/" stays.
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    out = value;
    return true;
}
} // namespace

std::string xdgUserFolder(const char* key)
{
    const std::string name = key != nullptr ? key : "";
    std::ifstream dirs(configHomeFolder() + "/user-dirs.dirs");
    std::string line;
    std::string found;
    // Each matching line overwrites found, so the last one in the file wins; a line that does not
    // match leaves found as it was.
    while (std::getline(dirs, line))
        folderFromLine(line, name, found);
    if (!found.empty())
        return found;
    std::string home = homeFolder();
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // A home of "/" yields "/Documents" rather than "//Documents", and "/home/a/" yields
    // "/home/a/Documents"; any key other than DESKTOP falls back to Documents.
    return (home == "/" ? std::string() : home) + (name == "DESKTOP" ? "/Desktop" : "/Documents");
}

DWORD GetLogicalDriveStringsA(DWORD bufferLength, char* buffer)
{
    static constexpr char kDrives[] = "/\0";
    constexpr DWORD needed = 2; // "/" and its NUL
    if (buffer == nullptr || bufferLength < needed + 1)
        return needed;
    std::memcpy(buffer, kDrives, needed + 1);
    return needed;
}

bool SHGetSpecialFolderPathA(void*, char* path, int csidl, bool)
{
    if (path == nullptr)
        return false;
    std::string folder;
    if (csidl == CSIDL_DESKTOP)
        folder = xdgUserFolder("DESKTOP");
    else if (csidl == CSIDL_PERSONAL)
        folder = xdgUserFolder("DOCUMENTS");
    else
        return false;
    // MAX_PATH counts the terminating NUL, so at most 259 characters fit.
    if (folder.empty() || folder.size() >= MAX_PATH)
        return false;
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return true;
}
