// Feeds untrusted words to the readers of sample data, sample zones and romplers.
//
// Input: one selector byte (% 3: sample data, zone, rompler), then the chunk's words. A refused record must leave
// the object as it was; an accepted one must write back words that read again to the same words, and a skipping
// read must consume what the full read consumed.

#include "framework/data/KwChunk.h"
#include "framework/samples/KwRompler.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace
{
using kwfuzz::check;

std::vector<uint32_t> wordsOf(KwChunkableClass& object)
{
    KwChunk chunk;
    object.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.position = 0;
    object.writeChunk(chunk);
    check(!chunk.hasFailed());
    return std::vector<uint32_t>(chunk.words, chunk.words + chunk.position);
}

std::unique_ptr<KwChunkableClass> make(int kind)
{
    if (kind == 0)
        return std::make_unique<KwSampleData>();
    if (kind == 1)
        return std::make_unique<KwSampleZone>();
    auto rompler = std::make_unique<KwRompler>();
    rompler->addZone()->keyLow = 9;
    return rompler;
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
    if (size < 1)
        return 0;
    // Referenced sample paths are opened as files: keep the fuzzer away from devices that block.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find("/dev") != std::string_view::npos || text.find("/proc") != std::string_view::npos ||
        text.find("/sys") != std::string_view::npos)
        return 0;
    const int kind = data[0] % 3;

    std::unique_ptr<KwChunkableClass> object = make(kind);
    const std::vector<uint32_t> before = wordsOf(*object);
    KwChunk chunk;
    chunk.borrow(data + 1, size - 1);
    const int32_t result = object->readChunk(chunk, 0);
    check(result == 0 || result == 1 || result == 3);
    if (result == 3)
    {
        check(wordsOf(*object) == before);
        return 0;
    }

    std::unique_ptr<KwChunkableClass> skipper = make(kind);
    KwChunk again;
    again.borrow(data + 1, size - 1);
    check(skipper->readChunk(again, 1) != 3);
    check(again.position == chunk.position);
    check(wordsOf(*skipper) == before);

    const std::vector<uint32_t> written = wordsOf(*object);
    std::unique_ptr<KwChunkableClass> copy = make(kind);
    KwChunk back;
    back.borrow(written.data(), written.size() * 4);
    check(copy->readChunk(back, 0) != 3);
    check(back.position == written.size());
    check(wordsOf(*copy) == written);
    return 0;
}
