#include "platform/win/KwSpecialFolders.h"

#include "platform/win/KwFileWriter.h"
#include "platform/win/KwSettingsFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

namespace
{

bool settingsFileNamed()
{
    const char* named = std::getenv("STEPWEAVE_SETTINGS");
    return named && named[0] != '\0';
}

// The settings file as a problem names it, ready for what is wrong with it.
std::string settingsFileWords(const std::string& path)
{
    return settingsFileNamed() ? "the settings file $STEPWEAVE_SETTINGS, " + path + "," : "the settings file " + path;
}

} // namespace

std::string settingsFileUnreadable(int errorNumber)
{
    return settingsFileWords(settingsFilePath()) + " cannot be read: " + std::strerror(errorNumber);
}

KwSettingsFileCheck checkSettingsFile(const KwSettingsLoad* loaded)
{
    const std::string path = settingsFilePath();
    const bool named = settingsFileNamed();
    const std::string source = settingsFileWords(path);
    const auto none = [&](const std::string& why) { return KwSettingsFileCheck{KwSettingsAccess::none, source + why}; };
    const auto readOnly = [&](const std::string& why) {
        return KwSettingsFileCheck{KwSettingsAccess::readOnly, source + why};
    };
    struct stat info = {};
    if (::stat(path.c_str(), &info) == 0)
    {
        if (S_ISDIR(info.st_mode))
            return none(named ? " is a folder; name a file (it is made on first use)" : " is a folder");
        if (!S_ISREG(info.st_mode))
            return none(" is not a regular file");
        if (::access(path.c_str(), R_OK) != 0)
            return none(std::string(" cannot be read: ") + std::strerror(errno));
        KwSettingsFile file;
        if ((loaded ? *loaded : file.load(path)) == KwSettingsLoad::foreign)
            return none(named ? " is not a settings file; it is left as it is: name another file"
                              : " is not a settings file; it is left as it is");
        if (::access(path.c_str(), W_OK) != 0)
            return readOnly(std::string(" cannot be written: ") + std::strerror(errno));
        return {};
    }
    // A link loop, a folder on the way that may not be searched, a name too long: there is nothing to read or make.
    if (errno != ENOENT && errno != ENOTDIR)
        return none(std::string(" cannot be read: ") + std::strerror(errno));
    // Absent: the folders up to it are made on first use, from the nearest one that exists.
    std::string folder = path;
    for (;;)
    {
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        if (::stat(folder.c_str(), &info) == 0)
            break;
        if (folder == "." || folder == "/")
            return {};
    }
    if (!S_ISDIR(info.st_mode))
        return readOnly(" cannot be made: " + folder + " is not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return readOnly(" cannot be made: the folder " + folder + " cannot be written");
    // Permissions do not tell everything (a system folder such as /proc refuses new files even to root): a file
    // made there and removed again does. The writer's own temporary file serves, listed for the signal clean-up
    // for the whole of its short life.
    KwFileWriter probe;
    if (!probe.open((folder == "/" ? std::string() : folder) + "/settings"))
        return readOnly(" cannot be made: the folder " + folder + " cannot hold a file");
    probe.discard();
    return {};
}

std::string settingsFileProblem()
{
    return checkSettingsFile().problem;
}

std::string settingsFileRefusal()
{
    return settingsFileNamed() ? settingsFileProblem() : std::string();
}

std::string desktopFolder()
{
    if (std::string folder = absoluteEnvironmentFolder("XDG_DESKTOP_DIR"); isFolder(folder))
        return folder;
    if (std::string folder = homeFolder() + "/Desktop"; isFolder(folder))
        return folder;
    return {};
}
