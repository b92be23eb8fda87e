// Feeds untrusted words to the readers of the step-data families. The first byte picks the family, the skip flag
// and the step table's size mode; the rest is the chunk. checkChunk changes nothing and accepts what the reader
// accepts. Whatever a reader accepts must write itself back, read back to the same words and take the init
// menu's commands (run with a per-input timeout, so counts that make these crawl fail the run).
#include "framework/data/KwChunk.h"
#include "framework/data/KwDataMatrixPolyFloat.h"
#include "framework/data/KwGlideTable.h"
#include "framework/data/KwStepRow.h"
#include "framework/data/KwTableXY.h"
#include "framework/data/KwUndoManager.h"
#include "platform/win/KwMessageBox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
std::vector<uint32_t> wordsOf(KwChunkableClass& object)
{
    KwChunk chunk;
    object.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.position = 0;
    object.writeChunk(chunk);
    return std::vector<uint32_t>(chunk.words, chunk.words + chunk.position);
}

std::unique_ptr<KwChunkableClass> make(int family, int sizeMode)
{
    switch (family)
    {
    case 0:
        return std::make_unique<KwTable>(nullptr, 4);
    case 1:
    {
        auto t = std::make_unique<KwTableXY>(nullptr, 8, 1, 1);
        t->setRowCount(3);
        t->sizeMode = static_cast<uint64_t>(sizeMode);
        return t;
    }
    case 2:
        return std::make_unique<KwBtnLine>(nullptr, 4, 2, -1, true);
    case 3:
        return std::make_unique<KwListLine>(nullptr, 4, 2, -1, true);
    case 4:
        return std::make_unique<KwDataMatrixPolyFloat>(nullptr, -1, true);
    default:
        return std::make_unique<KwGlideTable>(nullptr, 4, 2, -1, true);
    }
}

void checkRoundTrip(int family, KwChunkableClass& object)
{
    const std::vector<uint32_t> first = wordsOf(object);
    std::unique_ptr<KwChunkableClass> again = make(family, 0);
    std::vector<uint32_t> copy = first;
    KwChunk chunk;
    chunk.borrow(copy.data(), copy.size() * 4);
    if (again->readChunk(chunk, 0) != 1 || chunk.position != first.size())
        std::abort();
    if (wordsOf(*again) != first)
        std::abort();
}
void runCommands(KwChunkableClass& object)
{
    auto* commands = dynamic_cast<KwInitInterface*>(&object);
    if (!commands)
        return;
    commands->randomize();
    commands->shiftLeft(0, 0);
    commands->shiftRight(0, 0);
    std::unique_ptr<KwInitInterface> copy(commands->clone());
    commands->init();
    commands->initAll();
    wordsOf(object);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    quietMessages.store(true);
    const uint8_t selector = data[0];
    const int family = selector % 7;
    const bool skip = (selector & 0x10) != 0;
    const int sizeMode = (selector >> 5) % 3;
    std::vector<uint32_t> words((size - 1 + 3) / 4, 0);
    if (size > 1)
        std::memcpy(words.data(), data + 1, size - 1);
    KwChunk chunk;
    chunk.borrow(words.data(), size - 1);

    if (family == 6)
    {
        // An object step's chunk: the header, then a step table.
        KwTableXY table(nullptr, 8, 1, 1);
        readObjectChunk(table, chunk);
        return 0;
    }
    std::unique_ptr<KwChunkableClass> object = make(family, sizeMode);
    const std::vector<uint32_t> before = wordsOf(*object);
    // The check changes nothing, whatever the family, and accepts whatever the read accepts.
    KwChunk probe;
    probe.borrow(words.data(), size - 1);
    const int32_t checked = object->checkChunk(probe, skip ? 1 : 0);
    if (wordsOf(*object) != before)
        std::abort();
    const int32_t result = object->readChunk(chunk, skip ? 1 : 0);
    if (result != 1 && result != 3)
        std::abort();
    if (result == 1 && (checked != 1 || probe.position != chunk.position))
        std::abort();
    // A refused chunk leaves the object as it was; so does a skipped one (the matrix always applies).
    if ((result != 1 || (skip && family != 4)) && wordsOf(*object) != before)
        std::abort();
    if (result == 1 && (family != 1 || sizeMode == 0))
        checkRoundTrip(family, *object);
    if (result == 1)
        runCommands(*object);
    return 0;
}
