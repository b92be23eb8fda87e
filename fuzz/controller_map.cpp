// Feeds untrusted bytes to the controller-map reader: as bytes to the file parser, and as a file on disk to the
// plug-in's map load.
//
// A parsed map holds only engine indices as tags; a refused file leaves the plug-in's map and flags as they were;
// an accepted one is the parser's map, and saving it writes a file that parses to the same map again.

#include "fuzz/KwFuzzSupport.h"
#include "plugin/KwControllerMapFile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using kwfuzz::check;

bool sameSlots(const CcMap& a, const CcMap& b)
{
    for (int n = 0; n < CcMap::kSlots; ++n)
    {
        if (a.slots[n].size() != b.slots[n].size())
            return false;
        for (std::size_t i = 0; i < a.slots[n].size(); ++i)
            if (a.slots[n][i].tag != b.slots[n][i].tag || a.slots[n][i].sub != b.slots[n][i].sub)
                return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    KwUniClient& c = kwfuzz::sharedClient();

    // The parser works on words; hand it an aligned copy.
    std::vector<uint32_t> words((size + 3) / 4, 0u);
    if (size > 0)
        std::memcpy(words.data(), data, size);
    CcMap parsed;
    const KwCcMapVerdict verdict = parseCcMapFile(words.data(), size, parsed);
    if (verdict == KwCcMapVerdict::read)
        for (const auto& slot : parsed.slots)
            for (const CcAssignment& entry : slot)
                check(entry.tag >= 0 && entry.tag < KwUniClient::kEngineIndexCount);

    const std::string path = kwfuzz::tempPath("input.kwm");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    c.ccMap().slots[5] = {{7, 7}};
    const CcMap before = c.ccMap();
    const int32_t changes = c.ccMap().changeCount.load();
    const bool loaded = loadCcMapFile(c.ccMapHost(), path.c_str());
    check(loaded == (verdict == KwCcMapVerdict::read));
    check(!c.audioHeld() && c.ccMapEditFlag().load() == 0);
    if (!loaded)
    {
        check(sameSlots(c.ccMap(), before) && c.ccMap().changeCount.load() == changes);
        return 0;
    }
    check(sameSlots(c.ccMap(), parsed) && c.ccMap().changeCount.load() == changes + 1);

    const std::string again = kwfuzz::tempPath("again.kwm");
    check(saveCcMapFile(c.ccMapHost(), again.c_str()));
    std::FILE* g = std::fopen(again.c_str(), "rb");
    check(g != nullptr);
    std::vector<uint32_t> saved(1 << 16);
    const std::size_t got = std::fread(saved.data(), 1, saved.size() * 4, g);
    std::fclose(g);
    CcMap reparsed;
    check(parseCcMapFile(saved.data(), got, reparsed) == KwCcMapVerdict::read && sameSlots(reparsed, parsed));
    return 0;
}
