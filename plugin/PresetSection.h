#pragma once

#include <cstdint>
#include <string>

// Descriptor of one preset section: section 0 is the whole program, 1..14 the lanes. Readers find a section by
// its id, never by its list position.
struct PresetSection
{
    PresetSection(const char* name, uint32_t id, uint8_t hasOwnKey, const char* key, uint8_t writeOwnKey,
                  uint8_t userSaveFolder, const char* fileTypeLabel, uint8_t countsLoads, uint8_t spareFlag)
        : key(key ? key : ""), name(name), fileTypeLabel(fileTypeLabel ? fileTypeLabel : name), id(id),
          hasOwnKey(hasOwnKey), writeOwnKey(writeOwnKey), userSaveFolder(userSaveFolder), countsLoads(countsLoads),
          spareFlag(spareFlag)
    {
    }

    std::string key;
    std::string name;
    std::string fileTypeLabel;
    uint32_t id;
    uint8_t hasOwnKey;
    uint8_t writeOwnKey;
    uint8_t userSaveFolder;
    uint8_t countsLoads;
    uint8_t spareFlag;
};

constexpr int kPresetSectionCount = 15;

// The sections in list order, with the extension of their preset files (Loop and X-Loop share one).
struct PresetSectionDef
{
    uint32_t id;
    const char* name;
    const char* extension;
};

inline constexpr PresetSectionDef kPresetSectionDefs[kPresetSectionCount] = {
    {0, "Presets", "kwe"}, {14, "X-Loop", "kxl"}, {1, "Loop", "kxl"},    {3, "ScratchLoop", "ksl"},
    {4, "Reverse", "krv"}, {2, "Stretch", "kst"}, {5, "Vinyl", "ksv"},   {6, "Tonal-Delay", "ktd"},
    {7, "Stutter", "ktr"}, {8, "Crush", "kcs"},   {9, "Filter", "kfl"},  {10, "Phaser", "kph"},
    {11, "Chorus", "kch"}, {12, "Delay", "kdl"},  {13, "Reverb", "krb"},
};

// The descriptor every section is built with; only the whole program keeps a "User" save folder.
inline PresetSection makePresetSection(const PresetSectionDef& def)
{
    return PresetSection(def.name, def.id, 0, nullptr, 0, def.id == 0 ? 1 : 0, "Preset File", 0, 1);
}

// A section's name ("Reverb"), or null for an unknown id.
inline const char* presetSectionName(uint32_t id)
{
    for (const PresetSectionDef& def : kPresetSectionDefs)
        if (def.id == id)
            return def.name;
    return nullptr;
}

// The extension of a section's preset files, or null for an unknown id.
inline const char* presetSectionExtension(uint32_t id)
{
    for (const PresetSectionDef& def : kPresetSectionDefs)
        if (def.id == id)
            return def.extension;
    return nullptr;
}
