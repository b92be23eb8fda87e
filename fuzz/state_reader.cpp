// Feeds untrusted bytes to the state reader of one plug-in instance, constructed once and reused.
//
// Input: one selector byte, then the chunk's bytes. Selector % 16 of 0 or 15 hands the bytes to setChunk (the
// host's state); 1..14 reads them as that lane section's preset. After every accepted chunk the instance's own
// state must survive write -> read -> write unchanged.

#include "fuzz/KwFuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using kwfuzz::check;

// The host's save, play state included.
std::vector<uint32_t> ownState(KwUniClient& c)
{
    void* saved = nullptr;
    const VstInt32 savedBytes = c.getChunk(&saved, false);
    check(savedBytes > 0 && saved != nullptr);
    return std::vector<uint32_t>(static_cast<const uint32_t*>(saved),
                                 static_cast<const uint32_t*>(saved) + savedBytes / 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    KwUniClient& c = kwfuzz::sharedClient();
    if (size < 1)
        return 0;
    const int section = data[0] % 16;
    std::vector<uint8_t> bytes(data + 1, data + size);
    bool accepted = false;
    if (section == 0 || section == 15)
    {
        // Every accepted read raises the redraw flag.
        c.systemInfo().displayDirty.store(0);
        c.setChunk(bytes.empty() ? nullptr : bytes.data(), static_cast<VstInt32>(bytes.size()), false);
        accepted = c.systemInfo().displayDirty.load() != 0;
    }
    else
    {
        KwChunk chunk;
        chunk.borrow(bytes.empty() ? nullptr : bytes.data(), bytes.size());
        accepted = c.applyPresetChunk(chunk, section, false, false, false, false);
    }
    check(!c.audioHeld() && c.presetLoadingFlag().load() == 0 && c.ccMapEditFlag().load() == 0);
    if (!accepted)
        return 0;

    const std::vector<uint32_t> first = ownState(c);
    KwChunk again;
    again.borrow(first.data(), first.size() * 4);
    check(c.applyPresetChunk(again, 0, true, true, false, false));
    check(ownState(c) == first);
    return 0;
}
