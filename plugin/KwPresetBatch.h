#pragma once

#include <string>

class KwUniClient;

// The preset maintenance runs: a re-save of every whole-program preset of the preset root in the current format,
// and a check of the Loop section's folder. What they find goes into the load log (KwPresetLoadLog.h), which each
// run empties first and ends by writing as the consistency report. UI thread only.

// Re-saves one whole-program preset in place. A file that cannot be read or carries another magic is logged as
// "LoadFail", one whose name does not end with "kwe" as "Wrong Format"; a file whose load was refused (a newer
// format number, a failed read, a program change being loaded) is left as it is. A description block the file
// carries is written back with it. True when the file was saved.
bool resaveWholeProgramPreset(const std::string& path, KwUniClient& client);
// Checks that a file of the Loop section's folder reads and ends with "kwde", logging what does not; nothing is
// loaded into the plug-in.
void checkLayerPresetFile(const std::string& path, KwUniClient& client);

// The two runs: the folder of "presetpath0" and its direct sub-folders through resaveWholeProgramPreset, and the
// folder of "presetpath1" with its direct sub-folders through checkLayerPresetFile, each ending with the report.
// Without the folder's settings value a run does nothing. False when nothing was run or the report not written.
bool resaveAllPresets(KwUniClient& client);
bool checkLayerOnePresets(KwUniClient& client);

// Moves every host parameter that has a record by a random amount of up to its record's randomRange either way
// from its current value, within 0 to 1, through the parameter application.
void randomiseParameters(KwUniClient& client);
