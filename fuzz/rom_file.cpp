// Feeds untrusted bytes to the ROM sample file loader as a file on disk. A refused file must leave the rompler
// as it was; an accepted one must save, load and save again to the same bytes.

#include "framework/samples/KwRompler.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using kwfuzz::check;

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static kwfuzz::SilentSink sink;
    static bool once = []
    {
        kwfuzz::usePrivateFolders();
        setMessageSink(&sink);
        return true;
    }();
    (void)once;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find("/dev") != std::string_view::npos || text.find("/proc") != std::string_view::npos ||
        text.find("/sys") != std::string_view::npos)
        return 0;

    const std::string path = kwfuzz::tempPath("input.kwr");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    KwRompler rompler;
    rompler.addZone()->keyLow = 33;
    rompler.romName = "before";
    if (!rompler.loadRomFile(path.c_str()))
    {
        check(rompler.zones.size() == 1 && rompler.zones[0]->keyLow == 33 && rompler.romName == "before");
        return 0;
    }
    check(rompler.romName == "input");
    const std::string first = kwfuzz::tempPath("first.kwr");
    const std::string second = kwfuzz::tempPath("second.kwr");
    check(rompler.saveRomFile(first.c_str()));
    KwRompler loaded;
    check(loaded.loadRomFile(first.c_str()));
    check(loaded.zones.size() == rompler.zones.size());
    check(loaded.saveRomFile(second.c_str()));
    check(fileBytes(first) == fileBytes(second));
    return 0;
}
