#pragma once

#include <cstdint>
#include <string>

class KwParamRecord;
struct KwSectionPresetHost;

// The preset maintenance runs: a re-save of every whole-program preset of the preset root in the current format,
// and a check of the Loop section's folder. What they find goes into the load log (KwPresetLoadLog.h), which each
// run empties first and ends by writing as the consistency report. UI thread only.

// What the batch runs reach of the plug-in: the section preset files, the audio hand-over for the tempo, and the
// host parameters.
struct KwPresetBatchHost
{
    virtual ~KwPresetBatchHost() = default;
    virtual KwSectionPresetHost& sectionPresets() = 0;
    // Holds the audio thread off with the plug-in's usual bound of the wait; false (nothing held) when it did not
    // leave its block process in time. Every successful hold is let go by releaseAudio.
    virtual bool holdAudio() = 0;
    virtual void releaseAudio() = 0;
    // The tempo of the audio context, set with the audio thread held (it writes the tempo too).
    virtual void setTempo(double beatsPerMinute) = 0;
    // The record behind host parameter `index` (null for none), and the parameter's value as the host reads and
    // writes it.
    virtual const KwParamRecord* hostParamRecord(int32_t index) = 0;
    virtual float getParameter(int32_t index) = 0;
    virtual void setParameter(int32_t index, float value) = 0;
};

// Re-saves one whole-program preset in place. A file that cannot be read or carries another magic is logged as
// "LoadFail", one whose name does not end with "kwe" as "Wrong Format"; a file whose load was refused (a newer
// format number, a failed read, a program change being loaded) is left as it is. A description block the file
// carries is written back with it. True when the file was saved.
bool resaveWholeProgramPreset(const std::string& path, KwPresetBatchHost& host);
// Checks that a file of the Loop section's folder reads and ends with "kwde", logging what does not; nothing is
// loaded into the plug-in.
void checkLayerPresetFile(const std::string& path, KwPresetBatchHost& host);

// The two runs: the folder of "presetpath0" and its direct sub-folders through resaveWholeProgramPreset, and the
// folder of "presetpath1" with its direct sub-folders through checkLayerPresetFile, each ending with the report.
// Without the folder's settings value a run does nothing. False when nothing was run or the report not written.
bool resaveAllPresets(KwPresetBatchHost& host);
bool checkLayerOnePresets(KwPresetBatchHost& host);

// Moves every host parameter that has a record by a random amount of up to its record's randomRange either way
// from its current value, within 0 to 1, through the parameter application.
void randomiseParameters(KwPresetBatchHost& host);
