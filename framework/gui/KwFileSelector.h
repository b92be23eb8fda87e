#pragma once

#include "platform/vstgui/CFileSelector.h"

#include <string>

class AudioEffectX;

// The toolkit's folder chooser over the kit's file selector. The folder dialog starts in the folder stored under
// settingName (unless it is "notset") and stores the chosen folder there, ending with a separator. Answers 1 when
// a folder was chosen (result holds it), 0 when the dialog was cancelled (nothing stored). UI thread.
int chooseDirectory(AudioEffectX* owner, std::string& result, const char* settingName, const char* title);
