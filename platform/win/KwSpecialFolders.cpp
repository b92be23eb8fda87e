#include "platform/win/KwSpecialFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string absoluteEnvironmentFolder(const char* name)
{
    const char* value = std::getenv(name);
    // The XDG rules ignore relative values.
    if (value && value[0] == '/')
        return value;
    return {};
}

bool isFolder(const std::string& path)
{
    struct stat info = {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return home;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string configHomeFolder()
{
    std::string folder = absoluteEnvironmentFolder("XDG_CONFIG_HOME");
    return folder.empty() ? homeFolder() + "/.config" : folder;
}

std::string dataHomeFolder()
{
    std::string folder = absoluteEnvironmentFolder("XDG_DATA_HOME");
    return folder.empty() ? homeFolder() + "/.local/share" : folder;
}

std::string productDataFolder(const char* productName)
{
    return dataHomeFolder() + "/Kestrelvane/" + (productName ? productName : "") + "/";
}

std::string settingsFilePath()
{
    if (const char* path = std::getenv("STEPWEAVE_SETTINGS"); path && path[0] != '\0')
        return path;
    return configHomeFolder() + "/Kestrelvane/Stepweave/settings";
}

std::string desktopFolder()
{
    if (std::string folder = absoluteEnvironmentFolder("XDG_DESKTOP_DIR"); isFolder(folder))
        return folder;
    if (std::string folder = homeFolder() + "/Desktop"; isFolder(folder))
        return folder;
    return {};
}
