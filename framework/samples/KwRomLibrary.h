#pragma once

#include "KwRompler.h"

#include <cstdint>
#include <string>
#include <vector>

// One ROM file found by a rescan: its name, the sub-folder that holds it ("none" for the ROM folder itself), and
// the shared rompler while someone uses it.
struct KwRomEntry
{
    std::string entryName;
    std::string subFolder;
    KwRompler* rompler = nullptr;
    int32_t useCount = 0;
};

// The ROM files of a folder tree named by a settings value, handing out one shared rompler per ROM name with a
// use count and loading the file on first use. UI thread only.
class KwRomLibrary
{
  public:
    // settingName: the settings string value that holds the ROM folder.
    explicit KwRomLibrary(std::string settingName) : registryValueName(std::move(settingName)) {}
    ~KwRomLibrary();
    KwRomLibrary(const KwRomLibrary&) = delete;
    KwRomLibrary& operator=(const KwRomLibrary&) = delete;

    KwRompler* acquire(KwRompler* current, const char* name, bool deleteNow);
    void release(KwRompler* rompler);
    void flushReleased();
    // Without the settings value the entries stay as they are.
    void rescan(bool force);
    KwRomEntry* findEntry(const char* name);
    KwRomEntry* findEntryByRompler(const KwRompler* rompler);

    std::string registryValueName;
    std::string romFolder;
    std::vector<KwRomEntry> entries;
    std::vector<KwRompler*> releasedRomplers;
    std::string lastScannedFolder;
};
