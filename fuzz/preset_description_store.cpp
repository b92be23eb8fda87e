#include "framework/browser/KwPresetDatabase.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/gui/views/KwPresetDescriptionScreen.h"
#include "framework/presets/KwProgramBank.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The description screen rewrites a preset file it reads from disk: the file is untrusted. A file it refuses stays
// byte for byte as it was; one it accepts reads back with the new description and the old content after it.
namespace
{
std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static KwPresetDatabase* db = []
    {
        kwfuzz::usePrivateFolders();
        static kwfuzz::SilentSink sink;
        setMessageSink(&sink);
        std::filesystem::create_directories(kwfuzz::tempPath("root/Pads"));
        writeRegistryValue("presetpath0", kwfuzz::tempPath("root/").c_str());
        auto* database = new KwPresetDatabase;
        database->fileSuffix = "kwe";
        return database;
    }();
    const std::string path = kwfuzz::tempPath("root/Pads/fuzz.kwe");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::vector<uint8_t> before(data, data + size);
    KwPresetRecord record;
    record.path = "Pads";
    record.title = "fuzz";
    record.author = "FUZZ AUTHOR";
    record.tag1 = "T1";
    record.rating = 2;
    if (!storePresetDescription(*db, record))
    {
        kwfuzz::check(readAll(path) == before);
        return 0;
    }
    KwChunk chunk;
    kwfuzz::check(chunk.loadWholeFile(path.c_str(), true));
    kwfuzz::check(chunk.magic == 26101978u);
    KwPresetRecord back;
    readPresetDescription(back, chunk, true);
    kwfuzz::check(back.author == "FUZZ AUTHOR" && back.tag1 == "T1" && back.rating == 2);
    return 0;
}
