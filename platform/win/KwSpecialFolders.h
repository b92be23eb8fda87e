#pragma once

#include <string>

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
// Why the settings file cannot serve (it is a folder or another non-file, a file that is not a settings file, or
// it or the folder it would be made in cannot be written or hold a file), as one line naming the path and where it
// came from; empty when it can.
std::string settingsFileProblem();
