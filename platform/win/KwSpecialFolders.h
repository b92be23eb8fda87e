#pragma once

#include <string>

enum class KwSettingsLoad;

// Where Windows would put per-user configuration and data, the XDG folders here.

// $HOME, else the password database's home folder, else "/".
std::string homeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string configHomeFolder();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::string dataHomeFolder();
// The product's data folder, in place of the Windows installation folder, with a trailing '/':
// $XDG_DATA_HOME/Kestrelvane/<product>/.
std::string productDataFolder(const char* productName = "Stepweave");
// The desktop folder, in place of the shell's special folder: $XDG_DESKTOP_DIR when it is an absolute path to a
// folder, else ~/Desktop when that is a folder; empty when neither exists (nothing is created).
std::string desktopFolder();
// The settings file in place of the registry: $STEPWEAVE_SETTINGS when set, else
// $XDG_CONFIG_HOME/Kestrelvane/Stepweave/settings.
std::string settingsFilePath();
// What the settings file allows a run.
enum class KwSettingsAccess
{
    full,     // read and saved
    readOnly, // what it holds is read (a file not there holds nothing); changes are not saved
    none,     // nothing is read from it and nothing is saved
};
struct KwSettingsFileCheck
{
    KwSettingsAccess access = KwSettingsAccess::full;
    // Why it does not serve fully, as one line naming the path and where it came from; empty with full access.
    std::string problem;
};
// What the settings file allows: none when it is a folder or another non-file, cannot be reached or read (a link
// loop, a folder on the way that may not be searched), or is not a settings file; readOnly when it, or the folder
// it would be made in, cannot be written or hold a file. loaded: what a load of the file just found, so that the
// file is not read again.
KwSettingsFileCheck checkSettingsFile(const KwSettingsLoad* loaded = nullptr);
// The problem of a settings file whose read failed with the system's errorNumber, worded as checkSettingsFile's.
std::string settingsFileUnreadable(int errorNumber);
// checkSettingsFile()'s problem; empty when the file serves fully.
std::string settingsFileProblem();
// The problem of a settings file that $STEPWEAVE_SETTINGS names, which a program refuses to run with: the user chose
// that path. Empty for the default place, whose problem the settings say themselves while the run goes on.
std::string settingsFileRefusal();
