// Untrusted words for the data matrix's reader. The first byte picks the skip flag and the layer the commands
// work on; the rest is the chunk. A refused chunk leaves the matrix as it was. An accepted one must write itself
// back, take every command a grid view or the init menu can send, and read back to the same words; run with a
// per-input timeout, so dimensions that make any of this slow fail the run.
#include "framework/core/KwRandom.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwDataMatrixPolyFloat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
std::vector<uint32_t> wordsOf(KwDataMatrixPolyFloat& matrix)
{
    KwChunk chunk;
    matrix.writeChunk(chunk);
    const uint32_t counted = chunk.position;
    chunk.allocateForWriting();
    chunk.position = 0;
    matrix.writeChunk(chunk);
    if (chunk.hasFailed() || chunk.position != counted)
        std::abort();
    return std::vector<uint32_t>(chunk.words, chunk.words + chunk.position);
}

void readsBackTo(const std::vector<uint32_t>& words)
{
    KwDataMatrixPolyFloat again(nullptr, -1, true);
    std::vector<uint32_t> copy = words;
    KwChunk chunk;
    chunk.borrow(copy.data(), copy.size() * 4);
    if (again.readChunk(chunk, 0) != 1 || chunk.position != words.size())
        std::abort();
    if (wordsOf(again) != words)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    std::vector<uint32_t> words((size - 1 + 3) / 4, 0);
    if (size > 1)
        std::memcpy(words.data(), data + 1, size - 1);
    KwChunk chunk;
    chunk.borrow(words.data(), size - 1);

    KwDataMatrixPolyFloat matrix(nullptr, -1, true);
    matrix.setDimensions(4, 2, 2, 3);
    matrix.setCell(1, 1, 2);
    const std::vector<uint32_t> before = wordsOf(matrix);
    const int32_t result = matrix.readChunk(chunk, selector & 0x01);
    if (result != 1 && result != 3)
        std::abort();
    if (result != 1)
    {
        if (wordsOf(matrix) != before)
            std::abort();
        return 0;
    }

    readsBackTo(wordsOf(matrix));

    if (matrix.layerCount > 0)
        matrix.currentLayer = (selector >> 1) % matrix.layerCount;
    KwRandom::setSeed(static_cast<int32_t>(selector) + 1);
    matrix.zeroProbability = (selector & 0x80) ? 0.25f : 0.0f;
    matrix.randomize();
    matrix.shiftLeft(0, 0);
    matrix.shiftRight(1, static_cast<int64_t>(matrix.rowCount));
    matrix.incrementCell(0, 0);
    matrix.decrementCell(matrix.rowCount, 0);
    matrix.swapCells(0, 0, matrix.rowCount - 1, matrix.columns - 1);
    std::unique_ptr<KwInitInterface> copy(matrix.clone());
    matrix.init();
    readsBackTo(wordsOf(matrix));
    return 0;
}
