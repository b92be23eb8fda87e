#include "framework/presets/KwPresetOrder.h"
#include "framework/presets/KwProgramBank.h"
#include "fuzz/KwFuzzSupport.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Preset files are untrusted bytes: the content checks, the description reader and a folder scan over a file
// holding the input must stay inside the bytes and never fail loudly. The two leading bytes also split the input
// into two names whose natural order must stay asymmetric.
namespace
{

const std::string& scanFolder()
{
    static const std::string folder = []
    {
        const std::string path = kwfuzz::tempPath("Midi Programs");
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            std::abort();
        return path + "/";
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        KwChunk chunk;
        chunk.borrow(data, size);
        presetContentAccepted(chunk, 1, 110108);
        chunk.borrow(data, size);
        chunk.position = kChunkHeaderWords;
        KwPresetRecord record;
        readPresetDescription(record, chunk, size % 2 == 0);
    }

    if (size >= 1)
    {
        const std::size_t cut = data[0] % size;
        const std::string a(reinterpret_cast<const char*>(data) + 1, cut > 0 ? cut - 1 : 0);
        const std::string b(reinterpret_cast<const char*>(data) + cut, size - cut);
        if (compareNatural(a, b) && compareNatural(b, a))
            std::abort();
        if (compareNatural(a, a) || compareNamesMakerFirst(a, a))
            std::abort();
    }

    const std::string& folder = scanFolder();
    const std::string path = folder + "input.kwe";
    if (std::FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    KwProgramBankEntry entry;
    std::string folderPath = folder;
    scanPresetFolder(entry, folderPath, "kwe", 1, 110108, 0);
    for (const KwBankPresetRef& preset : entry.presets)
    {
        KwChunk reader;
        if (openBankPreset(*preset, reader, true))
        {
            reader.position = kChunkHeaderWords;
            while (!reader.hasFailed())
                reader.readInt();
        }
    }
    return 0;
}
