/*
 * Scans the ROM folder named by a settings value, one level of sub-folders deep, and hands out one
 * shared rompler per ROM name. acquire swaps a caller's rompler for another name's, lowering the
 * old use count and loading the new file on first use. rescan rebuilds the entry list but keeps
 * the entries still in use.
 */
#include "KwRomLibrary.h"

#include "KwSamplePaths.h"

#include "framework/data/KwSettingsStore.h"
#include "platform/win/KwDirectory.h"

namespace
{
bool isRomName(const std::string& name)
{
    // Matches any name ending in the letters kwr, case-sensitively, with or without a dot before
    // them.
    return name.size() >= 3 && name.compare(name.size() - 3, 3, "kwr") == 0;
}
} // namespace

KwRomLibrary::~KwRomLibrary()
{
    // Every rompler is deleted, parked ones and those still counted as in use.
    flushReleased();
    for (KwRomEntry& entry : entries)
        delete entry.rompler;
}

KwRomEntry* KwRomLibrary::findEntry(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Names can repeat across sub-folders; the first in list order wins.
    for (KwRomEntry& entry : entries)
        if (entry.entryName == name)
            return &entry;
    return nullptr;
}

KwRomEntry* KwRomLibrary::findEntryByRompler(const KwRompler* rompler)
{
    if (rompler == nullptr)
        return nullptr;
    for (KwRomEntry& entry : entries)
        if (entry.rompler == rompler)
            return &entry;
    return nullptr;
}

KwRompler* KwRomLibrary::acquire(KwRompler* current, const char* name, bool deleteNow)
{
    KwRomEntry* oldEntry = findEntryByRompler(current);
    KwRomEntry* newEntry = findEntry(name);
    // The same entry, or no entry for both, changes nothing, not even the use count.
    if (oldEntry == newEntry)
        return current;
    if (oldEntry != nullptr && --oldEntry->useCount <= 0)
    {
        oldEntry->useCount = 0;
        if (deleteNow)
            delete oldEntry->rompler;
        else
            releasedRomplers.push_back(oldEntry->rompler);
        oldEntry->rompler = nullptr;
    }
    if (newEntry == nullptr)
        return nullptr;
    if (newEntry->rompler != nullptr)
    {
        ++newEntry->useCount;
        return newEntry->rompler;
    }
    auto* rompler = new KwRompler();
    newEntry->rompler = rompler;
    // romFolder ends in a separator and the sub-folder name is appended directly, e.g. romFolder +
    // "piano" joined with "grand.kwr".
    std::string path = romFolder;
    if (newEntry->subFolder != "none")
        path += newEntry->subFolder;
    path = joinPath(path, newEntry->entryName + ".kwr");
    rompler->loadRomFile(path.c_str());
    newEntry->useCount = 1;
    return rompler;
}

void KwRomLibrary::release(KwRompler* rompler)
{
    KwRomEntry* entry = findEntryByRompler(rompler);
    if (entry == nullptr)
        return;
    // Unlike acquire, release deletes at once when the count reaches zero.
    if (--entry->useCount <= 0)
    {
        entry->useCount = 0;
        delete entry->rompler;
        entry->rompler = nullptr;
    }
}

void KwRomLibrary::flushReleased()
{
    for (KwRompler* rompler : releasedRomplers)
        delete rompler;
    releasedRomplers.clear();
}

void KwRomLibrary::rescan(bool force)
{
    char text[kSettingStringSize] = {};
    if (!readRegistryString(registryValueName.c_str(), text))
        return;
    std::string folder = text;
    appendPathSeparator(folder);
    if (!force && folder == lastScannedFolder)
        return;

    // Entries in use keep their romplers and are appended again after the scan; the others go.
    // Pointers from findEntry do not survive a rescan, since the vector is cleared.
    std::vector<KwRomEntry> kept;
    for (KwRomEntry& entry : entries)
        if (entry.useCount != 0)
            kept.push_back(entry);
        else
            delete entry.rompler;
    entries.clear();
    romFolder = folder;

    std::vector<KwDirectoryEntry> items;
    readDirectory(folder, items);
    // Files in each sub-folder come first, then the root folder's own files; deeper folders are
    // not read.
    for (const KwDirectoryEntry& sub : items)
    {
        if (!sub.isDirectory)
            continue;
        std::vector<KwDirectoryEntry> files;
        readDirectory(folder + sub.name, files);
        for (const KwDirectoryEntry& file : files)
            if (!file.isDirectory && isRomName(file.name))
                entries.push_back({fileBaseName(file.name), sub.name, nullptr, 0});
    }
    for (const KwDirectoryEntry& file : items)
        if (!file.isDirectory && isRomName(file.name))
            entries.push_back({fileBaseName(file.name), "none", nullptr, 0});
    lastScannedFolder = folder;
    for (KwRomEntry& entry : kept)
        entries.push_back(entry);
}
