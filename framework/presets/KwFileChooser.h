#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class AudioEffect;

// The file dialogs of the preset code, the browser and the views: a chooser holds the plug-in object and the file
// types of one dialog; the dialogs run on the kit's file selector. A chooser lives on the caller's stack for one
// dialog. UI thread only.
class KwFileChooser
{
  public:
    // With both texts given they become the first filter.
    KwFileChooser(AudioEffect* effect, const char* description = nullptr, const char* extension = nullptr);
    virtual ~KwFileChooser();

    AudioEffect* effect;
    // (description, extension) in the order they were added; the first one's extension is given to saved files.
    std::vector<std::pair<std::string, std::string>> filters;
    std::string typeName = "Preset file";
};

void addFileTypeFilter(KwFileChooser& chooser, const char* description, const char* extension);

// The save dialog. Starts in the folder stored under registryValueName (or, for "notset", in the incoming path),
// gives the chosen file the first filter's extension, asks before it replaces an existing file, and stores the
// chosen folder back. True when the user chose a file (path holds it); false leaves path unusable.
bool openFileSelector(KwFileChooser& chooser, std::string& path, const char* registryValueName, const char* title,
                      const char* defaultName = nullptr);

// The open dialog for audio files (extension "wav") or one preset type. The buffer holds the start folder on
// entry and the chosen path (at most bufferSize - 1 characters) on success; a longer path is refused. With both
// extra-data references the caller receives a copy of any extra data block the selector returned (new[]).
bool chooseFile(KwFileChooser& chooser, char* buffer, const char* extension, char** extraData = nullptr,
                int32_t* extraDataSize = nullptr, std::size_t bufferSize = 256);

// The open dialog over the chooser's own filters; starts in the folder the value names and, with rememberFolder,
// remembers the chosen file's folder there like the save dialog. A value that is a save folder is not given to
// remember: a load from elsewhere does not move where saves go.
bool chooseFileToLoad(KwFileChooser& chooser, std::string& path, const char* registryValueName,
                      bool rememberFolder = true);

// The folder dialog: titled with the title (or "Select Directory"), starting in the folder the buffer holds; the
// chosen folder replaces it (at most bufferSize - 1 characters; a longer one is refused). True when one was chosen.
bool chooseFolder(KwFileChooser& chooser, char* buffer, const char* title, std::size_t bufferSize = 256);

// The editor's flag that a save dialog is open: the editor installs the routine that sets it. Unset, nothing is
// marked.
using KwFileDialogOpenMarker = void (*)(AudioEffect* effect, bool open);
void setFileDialogOpenMarker(KwFileDialogOpenMarker marker);
// The installed routine; null when none is.
KwFileDialogOpenMarker fileDialogOpenMarker();
