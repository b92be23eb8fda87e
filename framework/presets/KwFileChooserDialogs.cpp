/*
 * Two dialogs that answer into a std::string. Each builds a KwFileSelectRecord and hands it to
 * runInto. runInto attaches a 256-byte local answer buffer, runs the selector on the chooser's
 * effect and copies the answer into path only on success. Only the save dialog calls the installed
 * file-dialog marker around the run.
 */
#include "framework/presets/KwFileChooserDialogs.h"

#include "framework/presets/KwFileChooser.h"
#include "platform/vst/AudioEffectX.h"
#include "platform/vst/VstFileSelect.h"
#include "platform/vstgui/CFileSelector.h"

#include <cstring>
#include <vector>

namespace
{
// The answer's buffer, as the dialogs' callers size it.
constexpr std::size_t kPathBufferSize = 256;

// Keeps at most the first 7 characters: "kwpreset" becomes "kwprese".
std::string cut7(const std::string& s)
{
    return s.substr(0, 7);
}

void setTitle(VstFileSelect& select, const char* title)
{
    // A null title is not replaced here; both callers pass a literal or a fallback.
    std::strncpy(select.title, title, sizeof select.title - 1);
}

// Runs the request with the answer in a 256-byte buffer, which becomes the path on success.
bool runInto(KwFileChooser& chooser, KwFileSelectRecord& select, std::string& path, const char* selectorOption,
             bool markOpen)
{
    char returnPath[kPathBufferSize] = {};
    select.returnPath = returnPath;
    select.sizeReturnPath = static_cast<VstInt32>(sizeof returnPath);
    // The marker is read at each run, so the routine installed last is used; with none, nothing is
    // marked.
    const KwFileDialogOpenMarker marker = markOpen ? fileDialogOpenMarker() : nullptr;
    bool chosen = false;
    {
        // The selector is released (the host closes its own, or what the run allocated is freed) as it goes.
        CFileSelector selector(dynamic_cast<AudioEffectX*>(chooser.effect));
        if (marker)
            marker(chooser.effect, true);
        chosen = selector.runFileSelector(&select, selectorOption) > 0;
        if (marker)
            marker(chooser.effect, false);
        // On a cancel, path keeps its incoming content.
        if (chosen && select.returnPath)
            path = select.returnPath;
    }
    return chosen;
}
} // namespace

bool chooseSaveFile(KwFileChooser& chooser, std::string& path, const char* extension, const char* initialPath,
                    const char* selectorOption)
{
    // A null extension gives an empty e, which takes the single-type branch with the type text
    // ".".
    const std::string e = extension ? cut7(extension) : std::string();
    // Static: filled at the first "wav" call and then shared; the record points into it.
    static std::vector<VstFileType> audioTypes;
    std::vector<VstFileType> ownType;
    std::vector<VstFileType>* types = &ownType;
    if (e == "wav")
    {
        if (audioTypes.empty())
        {
            audioTypes.emplace_back("Audio file", ".wav", "wav", "wav");
            audioTypes.emplace_back("Audio IFF file", ".aif", "aif", "aif");
        }
        types = &audioTypes;
    }
    else
        ownType.emplace_back("Vantorel", cut7("." + e).c_str(), e.c_str(), e.c_str());

    // A given initialPath wins over the content of path.
    std::string start = initialPath ? std::string(initialPath) : path;
    KwFileSelectRecord select;
    select.command = kVstFileSave;
    select.type = kVstFileType;
    select.nbFileTypes = static_cast<VstInt32>(types->size());
    select.fileTypes = types->data();
    setTitle(select, "Choose a file to save");
    select.initialPath = start.data();
    return runInto(chooser, select, path, selectorOption, true);
}

bool chooseFolder(KwFileChooser& chooser, std::string& path, const char* title)
{
    VstFileType type("Salvenox file", ".wav", "wav", "wav");
    // A copy, because runInto overwrites path while the record still points at the start text.
    std::string start = path;
    KwFileSelectRecord select;
    select.command = kVstDirectorySelect;
    select.type = kVstFileType;
    select.nbFileTypes = 1;
    select.fileTypes = &type;
    setTitle(select, title ? title : "Select Directory");
    select.initialPath = start.data();
    return runInto(chooser, select, path, nullptr, false);
}
