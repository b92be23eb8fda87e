#include "framework/browser/KwNksFile.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Whatever an NKS file holds, reading it must stay inside its bytes and bounded in memory; a refused file leaves the
// record as it was, and what was read writes back into a file that reads the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KwNksInfo info;
    info.name = "before";
    std::string message;
    const bool ok = readNksBytes(info, data, size, 7, &message);
    if (!ok)
    {
        kwfuzz::check(info.name == "before" && !message.empty());
        return 0;
    }
    kwfuzz::check(info.pluginId == 7);

    const std::string path = kwfuzz::tempPath("input.nksf");
    kwfuzz::check(writeNksFile(info, path) == 1);
    KwNksInfo back;
    kwfuzz::check(readNksFile(back, path, 7, &message));
    kwfuzz::check(back.name == info.name && back.author == info.author && back.vendor == info.vendor &&
                  back.deviceType == info.deviceType && back.comment == info.comment &&
                  back.bankChain == info.bankChain && back.modes == info.modes && back.state == info.state);
    return 0;
}
