#include "plugin/KwPresetBatch.h"

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwPresetRecord.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwFileUtilities.h"
#include "framework/presets/KwPresetFiles.h"
#include "framework/presets/KwPresetFolderWalk.h"
#include "framework/presets/KwPresetLoadLog.h"
#include "plugin/KwParamRecord.h"
#include "plugin/KwParamTable.h"
#include "plugin/KwSectionPresets.h"

#include <cstdlib>
#include <optional>
#include <utility>

namespace
{
constexpr const char* kWholeProgramEnding = "kwe";
constexpr const char* kLayerEnding = "kwde";

// The description block after a header whose magic announces one (the compressed form keeps it uncompressed):
// tag, author, four tags, rating, and from tag 11003 on the path. False when there is none or it is cut short.
bool readDescription(KwChunk& chunk, KwPresetRecord& out)
{
    if (chunk.magic != kMagicDescription && chunk.magic != kMagicDescriptionZipped)
        return false;
    chunk.position = kChunkHeaderWords;
    const int32_t tag = chunk.readInt();
    for (std::string* text : {&out.author, &out.tag1, &out.tag2, &out.tag3, &out.tag4})
        chunk.readString(*text);
    out.rating = chunk.readInt();
    if (tag >= kPresetDescriptionTag)
        chunk.readString(out.path);
    return !chunk.hasFailed();
}

// Reads the whole file as the batch runs' first, quiet check does; logs "LoadFail" when it cannot be read or its
// magic is not one of ours. Keeps the file's description, when it has one, in *description.
bool readsAsPreset(const std::string& path, std::optional<KwPresetRecord>* description = nullptr)
{
    KwChunk chunk;
    if (chunk.loadWholeFile(path.c_str(), true))
    {
        KwPresetRecord record;
        if (description && readDescription(chunk, record))
            description->emplace(std::move(record));
        return true;
    }
    std::string line;
    formatToString(line, "\n LoadFail %s", path.c_str());
    presetLoadLog += line;
    return false;
}

bool hasEnding(const std::string& path, const char* ending)
{
    if (endsWith(path, ending))
        return true;
    std::string line;
    formatToString(line, "\n Wrong Format %s", path.c_str());
    presetLoadLog += line;
    return false;
}

bool runOverFolder(KwPresetBatchHost& host, const char* valueName,
                   void (*operation)(const std::string&, KwPresetBatchHost&))
{
    resetPresetLoadLog();
    char root[kSettingStringSize] = {};
    if (!readRegistryString(valueName, root) || root[0] == '\0')
        return false;
    walkPresetFolder(
        root, [&](const std::string& path) { operation(path, host); }, 1);
    return writeConsistencyReport();
}
} // namespace

bool resaveWholeProgramPreset(const std::string& path, KwPresetBatchHost& host)
{
    std::optional<KwPresetRecord> description;
    if (!readsAsPreset(path, &description) || !hasEnding(path, kWholeProgramEnding))
        return false;
    // Saving after a refused load would write the state of the preset loaded before over this file.
    if (!loadSectionPreset(host.sectionPresets(), path.c_str(), 0, nullptr, appendLog))
        return false;
    // The re-saved header keeps the file's tempo. Set with the audio thread held: it writes the tempo too. Without
    // the hold the file is left as it is (a header with the running tempo would change the preset).
    if (!host.holdAudio())
    {
        std::string line;
        formatToString(line, "\n Busy %s", path.c_str());
        presetLoadLog += line;
        return false;
    }
    host.setTempo(lastLoadedPresetTempo);
    host.releaseAudio();
    // A description the file carries is written back with it: the re-save changes the format, not the preset.
    return saveSectionPreset(host.sectionPresets(), path.c_str(), 0, kWholeProgramEnding, libraryProductName(),
                             description ? &*description : nullptr);
}

void checkLayerPresetFile(const std::string& path, KwPresetBatchHost& host)
{
    (void)host;
    if (readsAsPreset(path))
        hasEnding(path, kLayerEnding);
}

bool resaveAllPresets(KwPresetBatchHost& host)
{
    return runOverFolder(host, "presetpath0",
                         [](const std::string& path, KwPresetBatchHost& h) { resaveWholeProgramPreset(path, h); });
}

bool checkLayerOnePresets(KwPresetBatchHost& host)
{
    return runOverFolder(host, "presetpath1", checkLayerPresetFile);
}

void randomiseParameters(KwPresetBatchHost& host)
{
    for (int32_t index = 0; index < kHostParamCount; ++index)
    {
        const KwParamRecord* record = host.hostParamRecord(index);
        if (record == nullptr)
            continue;
        // The generator's whole range maps to 0..1 (its maximum is 32767 on some platforms, 2^31 - 1 here).
        const double x = static_cast<double>(std::rand()) / static_cast<double>(RAND_MAX);
        // The current value as the plug-in answers it to the host: for a table-bound record that is the table's
        // value at the record's own position, never one before the table's start.
        const float current = host.getParameter(index);
        const float moved = current + static_cast<float>(2.0 * x - 1.0) * record->randomRange;
        // A NaN from a damaged stored value ends at 0, like any value below the range.
        host.setParameter(index, moved > 1.0f ? 1.0f : (moved >= 0.0f ? moved : 0.0f));
    }
}
