/*
 * Reads the input two ways: as an in-memory program-list body and as a file on disk. Each list
 * starts with slot 64 filled, so a refused read can be checked against it. An accepted body is
 * written out and read into a fresh list, whose own words must match.
 */
#include "framework/browser/KwMidiPrgList.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A program-list body or file is untrusted: every slot count is checked before it allocates, a refused body leaves
// the list as it was, and an accepted one writes back into the same words.
namespace
{
// Writes the list twice: the first pass sizes the chunk, allocateForWriting gives it a buffer, and
// the position must go back to 0 before the second pass fills it.
std::vector<uint32_t> bodyWords(KwMidiPrgList& list)
{
    KwChunk chunk;
    list.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.position = 0;
    list.writeChunk(chunk);
    const auto* words = reinterpret_cast<const uint32_t*>(chunk.bytes());
    return std::vector<uint32_t>(words, words + chunk.byteSize() / 4);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const uint32_t sentinel[] = {6, 9, 0, 0, 26101977, 1};
    auto list = std::make_unique<KwMidiPrgList>();
    // Slot 64 holds a known name and six words, so a read that cleared or replaced it shows up.
    list->assignSlot(64, "sentinel", sentinel, 6);

    KwChunk chunk;
    chunk.borrow(data, size);
    const int32_t result = list->readChunk(chunk, 0);
    if (result != kChunkReadOk)
    {
        kwfuzz::check(list->slots[64].name == "sentinel" && list->slots[64].wordCount() == 6);
    }
    else
    {
        // The accepted list's words must be taken by a fresh list that writes the same words back.
        const std::vector<uint32_t> words = bodyWords(*list);
        auto again = std::make_unique<KwMidiPrgList>();
        KwChunk reader;
        reader.borrow(words.data(), words.size() * 4);
        kwfuzz::check(again->readChunk(reader, 0) == kChunkReadOk);
        kwfuzz::check(bodyWords(*again) == words);
    }

    const std::string path = kwfuzz::tempPath("input.kwmp");
    if (std::FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto fromFile = std::make_unique<KwMidiPrgList>();
    fromFile->assignSlot(64, "sentinel", sentinel, 6);
    std::string message;
    // A refused file must come with a message and leave the sentinel slot in place.
    if (!fromFile->loadFromFile(path, &message))
        kwfuzz::check(fromFile->slots[64].name == "sentinel" && !message.empty());
    return 0;
}
