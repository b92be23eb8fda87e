#pragma once

#include <string>

class KwFileChooser;

// Two further dialogs of the file chooser, on the kit's file selector for the chooser's plug-in object. UI thread.

// The save dialog: offers the two audio types for "wav" (built once, at the first such call), else one type
// "Vantorel" for the extension; type texts and extensions are cut to 7 characters. It starts at the initial
// path, or at the path's own content without one, and marks the editor's file dialog open while it runs. The
// selector option goes to the selector unchanged. True when a path was chosen: the path then holds it (at most
// 255 characters; a longer one is refused).
bool chooseSaveFile(KwFileChooser& chooser, std::string& path, const char* extension, const char* initialPath = nullptr,
                    const char* selectorOption = nullptr);

// A folder dialog titled with the title or "Select Directory", starting at the path; true when a folder was
// chosen, which the path then holds.
bool chooseFolder(KwFileChooser& chooser, std::string& path, const char* title = nullptr);
