#pragma once

#include "framework/core/KwSharedText.h"
#include "plugin/PresetSection.h"

#include <string>
#include <vector>

class KwProgramBank;

// The preset files of one instance: the section descriptors (section 0 the whole program, 1..14 the lanes), the
// name, path and folder of the preset each section last loaded or saved, the preset folder and the program bank
// built from it. The state reader, the program loader and the section preset files (UI or loader thread) keep it;
// a program load and a section preset load take turns through the object's program-state lock.
struct KwSectionPresetState
{
    std::vector<PresetSection> presetSections;
    // Read by the editor while a state load or the program loader sets them.
    KwSharedText sectionPresetName[kPresetSectionCount];
    std::string sectionPresetPath[kPresetSectionCount];
    std::string sectionPresetFolder[kPresetSectionCount];
    // The settings value "presetpath0" with a trailing separator; empty when it is not set.
    std::string presetFolder;
    // Owned: built by the loader, freed when the loader is shut down.
    KwProgramBank* programBank = nullptr;
    float loadCounter = 0.0f; // +1 per load of a section whose descriptor counts loads
};
