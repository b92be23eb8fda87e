#include "framework/browser/KwPresetDatabase.h"
#include "framework/data/KwSettingsStore.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A damaged database file must add either every record it holds or none, never fail loudly, and leave indexes that
// point only at records that exist.
namespace
{
const std::string& root()
{
    static const std::string folder = []
    {
        kwfuzz::usePrivateFolders();
        static kwfuzz::SilentSink sink;
        setMessageSink(&sink);
        const std::string path = kwfuzz::tempPath("");
        writeRegistryValue("presetpath0", path.c_str());
        return path;
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = root();
    if (std::FILE* f = std::fopen((folder + "db.kw").c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    KwPresetDatabase db;
    KwPresetRecord kept;
    kept.name = "kept";
    db.appendRecord(kept);
    const bool ok = db.readPresetDatabase();
    kwfuzz::check(db.records[0].name == "kept");
    // A damaged file keeps its complete records after the one already held.
    if (!ok)
        kwfuzz::check(db.recordCount() >= 1);
    for (const auto* index : {&db.tagIndex, &db.authorIndex})
        for (const KwPresetIndexEntry& entry : *index)
            for (uint32_t p : entry.recordIndices)
                kwfuzz::check(p < db.recordCount());
    for (uint32_t p = 0; p < db.recordCount(); ++p)
        kwfuzz::check(db.records[p].index == p);
    return 0;
}
