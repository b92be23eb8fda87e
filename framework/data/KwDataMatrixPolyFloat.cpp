/*
 * Holds a grid of float cells with one vector of columns per row and layer, stored layer by layer:
 * the vector for a row is at rowCount*layer + row. The editing calls (set, increment, rotate,
 * paste) act on currentLayer through at(), which returns null for any out-of-range index, so
 * callers skip the cell instead of writing outside. Copy and paste go through clones in
 * matrixClipboard. Serialisation writes every layer. A read parses the whole chunk into a Stored
 * before setDimensions and the cell copy touch the matrix, so a rejected chunk leaves the matrix
 * unchanged.
 */
#include "framework/data/KwDataMatrixPolyFloat.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwTable.h"

#include <algorithm>
#include <utility>

// Sizes the cells from the member defaults before registering. Clones pass isUnregistered, so they
// are never added to the system's list.
KwDataMatrixPolyFloat::KwDataMatrixPolyFloat(KwSystemInfo* systemInfo, int64_t initId, bool isUnregistered)
    : KwInitInterface(initId, isUnregistered), system(systemInfo)
{
    setDimensions(rowCount, columns, layerCount, valueCount);
    if (!unregistered)
        kwAddInitInterface(system, this);
}

KwDataMatrixPolyFloat::~KwDataMatrixPolyFloat()
{
    cells.clear();
    if (!unregistered)
        kwRemoveInitInterface(system, this);
}

// The rebuild is skipped only when every dimension matches and cells exist. Otherwise all content
// is lost and every cell is reset to fillValue. currentLayer is pulled back into range: going from
// 3 layers to 2 moves layer 2 to layer 1.
void KwDataMatrixPolyFloat::setDimensions(uint64_t rows, uint64_t newColumns, uint64_t layers, uint64_t count)
{
    if (rows == rowCount && newColumns == columns && layers == layerCount && count == valueCount && !cells.empty())
        return;
    valueCount = count;
    cells.clear();
    rowCount = rows;
    columns = newColumns;
    layerCount = layers;
    cells.clear();
    cells.resize(rows * layers);
    for (auto& step : cells)
        step.assign(newColumns, fillValue);
    if (currentLayer >= layerCount)
        currentLayer = layerCount == 0 ? 0 : layerCount - 1;
}

// Example: with rowCount 8, currentLayer 2 and row 3, the cell is in vector 19.
float* KwDataMatrixPolyFloat::at(uint64_t row, uint64_t column)
{
    if (row >= rowCount || column >= columns || currentLayer >= layerCount)
        return nullptr;
    const uint64_t i = rowCount * currentLayer + row;
    return i < cells.size() && column < cells[i].size() ? &cells[i][column] : nullptr;
}

float KwDataMatrixPolyFloat::rawCell(uint64_t layer, uint64_t row, uint64_t column) const
{
    if (layer >= layerCount || row >= rowCount || column >= columns)
        return 0.0f;
    const uint64_t i = rowCount * layer + row;
    return i < cells.size() && column < cells[i].size() ? cells[i][column] : 0.0f;
}

uint64_t KwDataMatrixPolyFloat::getCell(uint64_t row, uint64_t column)
{
    const float* c = at(row, column);
    return c ? kwTruncIndex(*c) == UINT64_MAX ? 0 : kwTruncIndex(*c) : 0;
}

void KwDataMatrixPolyFloat::setCell(uint64_t row, uint64_t column, int32_t v)
{
    if (float* c = at(row, column))
        *c = static_cast<float>(v);
}

// Wraps within 0..valueCount-1: with valueCount 4, 3 becomes 0; with valueCount 0 the result is
// always 0.
int32_t KwDataMatrixPolyFloat::incrementCell(uint64_t row, uint64_t column)
{
    float* c = at(row, column);
    if (!c)
        return 0;
    *c += 1.0f;
    if (*c >= static_cast<float>(valueCount))
        *c = 0.0f;
    return kwTruncInt(*c);
}

// Wraps downward: with valueCount 4, 0 becomes 3.
int32_t KwDataMatrixPolyFloat::decrementCell(uint64_t row, uint64_t column)
{
    float* c = at(row, column);
    if (!c)
        return 0;
    *c -= 1.0f;
    if (*c < 0.0f)
        *c = static_cast<float>(valueCount) - 1.0f;
    return kwTruncInt(*c);
}

void KwDataMatrixPolyFloat::swapCells(uint64_t rowA, uint64_t columnA, uint64_t rowB, uint64_t columnB)
{
    float* a = at(rowA, columnA);
    float* b = at(rowB, columnB);
    if (a && b)
        std::swap(*a, *b);
}

// Goes through setCell, so only currentLayer is filled, with fillValue truncated to an int.
void KwDataMatrixPolyFloat::init()
{
    const int32_t v = kwTruncInt(fillValue);
    for (uint64_t r = 0; r < rowCount; ++r)
        for (uint64_t c = 0; c < columns; ++c)
            setCell(r, c, v);
}

// Nothing is stored when copyKey is -1.
void KwDataMatrixPolyFloat::copy(int64_t from, int64_t to)
{
    if (copyKey != -1)
        matrixClipboard.storeCopy(this, from, to);
}

// Holds the clipboard lock for the whole paste, so the clone cannot be replaced while it is read.
// Equal from and to mean the whole matrix, and an equal stored range means the whole source.
// Source rows repeat to fill the target: a 2-row copy pasted over rows 0 to 5 (end excluded) gives
// A B A B A. Only the narrower of the two column widths is written.
void KwDataMatrixPolyFloat::paste(int64_t from, int64_t to)
{
    const auto clipboardLock = matrixClipboard.lock();
    auto* source = dynamic_cast<KwDataMatrixPolyFloat*>(matrixClipboard.findCopy(copyKey));
    if (!source)
        return;
    // Both step ranges and the values per step stay inside their own matrix.
    uint64_t targetStart = 0;
    uint64_t targetEnd = rowCount;
    if (from != to)
    {
        targetStart = static_cast<uint64_t>(std::max<int64_t>(from, 0));
        targetEnd = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(to, 0)), rowCount);
    }
    uint64_t sourceStart = 0;
    uint64_t sourceEnd = source->rowCount;
    if (source->copyStart != source->copyEnd)
    {
        sourceStart = static_cast<uint64_t>(std::max<int64_t>(source->copyStart, 0));
        sourceEnd = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(source->copyEnd, 0)), source->rowCount);
    }
    if (targetStart >= targetEnd || sourceStart >= sourceEnd)
        return;
    const uint64_t width = std::min(columns, source->columns);
    uint64_t s = sourceStart;
    for (uint64_t r = targetStart; r < targetEnd; ++r)
    {
        for (uint64_t c = 0; c < width; ++c)
            setCell(r, c, kwTruncInt(source->rawCell(source->currentLayer, s, c)));
        if (++s >= sourceEnd)
            s = sourceStart;
    }
}

// Values fall in 0..valueCount-1, rounded to nearest: valueCount 4 gives top 3, and x 0.6 gives
// 2.3, truncated to 2. With a nonzero zeroProbability the first draw decides whether the cell is
// zero, and a second draw picks the value.
void KwDataMatrixPolyFloat::randomize()
{
    const float top = static_cast<float>(valueCount) - 1.0f;
    for (uint64_t r = 0; r < rowCount; ++r)
    {
        for (uint64_t c = 0; c < columns; ++c)
        {
            const float x = KwRandom::nextUnit();
            if (zeroProbability == 0.0f)
                setCell(r, c, kwTruncInt(top * x + 0.5f));
            else if (x <= zeroProbability)
                setCell(r, c, 0);
            else
                setCell(r, c, kwTruncInt(top * KwRandom::nextUnit() + 0.5f));
        }
    }
}

// Rotates rows from..end-1 of every column by one place in the current layer, after clipping end
// to rowCount. Rotating left moves row from to the end and shifts the others up one. Values pass
// through int on the way.
void KwDataMatrixPolyFloat::rotate(uint64_t from, uint64_t end, bool left)
{
    end = std::min(end, rowCount);
    if (from >= end)
        return;
    for (uint64_t c = 0; c < columns; ++c)
    {
        float* first = at(from, c);
        float* last = at(end - 1, c);
        if (!first || !last)
            return;
        if (left)
        {
            const int32_t kept = kwTruncInt(*first);
            for (uint64_t r = from; r + 1 < end; ++r)
                setCell(r, c, kwTruncInt(*at(r + 1, c)));
            setCell(end - 1, c, kept);
        }
        else
        {
            const int32_t kept = kwTruncInt(*last);
            for (uint64_t r = end - 1; r > from; --r)
                setCell(r, c, kwTruncInt(*at(r - 1, c)));
            setCell(from, c, kept);
        }
    }
}

// A to of 0 means up to the last row; negative bounds do nothing.
void KwDataMatrixPolyFloat::shiftLeft(int64_t from, int64_t to)
{
    if (from >= 0 && to >= 0)
        rotate(static_cast<uint64_t>(from), to == 0 ? rowCount : static_cast<uint64_t>(to), true);
}

void KwDataMatrixPolyFloat::shiftRight(int64_t from, int64_t to)
{
    if (from >= 0 && to >= 0)
        rotate(static_cast<uint64_t>(from), to == 0 ? rowCount : static_cast<uint64_t>(to), false);
}

// The clone is unregistered and copies every layer; the clipboard sets copyStart and copyEnd
// afterwards.
KwInitInterface* KwDataMatrixPolyFloat::clone()
{
    auto* c = new KwDataMatrixPolyFloat(system, id, true);
    c->setDimensions(rowCount, columns, layerCount, valueCount);
    c->cells = cells;
    c->currentLayer = currentLayer;
    c->rowCopyKey = rowCopyKey;
    c->copyKey = copyKey;
    return c;
}

// Layout: magic, version, four dimension words, then rows*columns*layers floats, layer by layer
// and row by row.
void KwDataMatrixPolyFloat::writeChunk(KwChunk& chunk)
{
    chunk.writeInt(kChunkMagic);
    chunk.writeInt(kChunkVersion);
    chunk.writeInt(static_cast<int32_t>(rowCount));
    chunk.writeInt(static_cast<int32_t>(columns));
    chunk.writeInt(static_cast<int32_t>(layerCount));
    chunk.writeInt(static_cast<int32_t>(valueCount));
    for (uint64_t layer = 0; layer < layerCount; ++layer)
        for (uint64_t r = 0; r < rowCount; ++r)
            for (uint64_t c = 0; c < columns; ++c)
                chunk.writeFloat(rawCell(layer, r, c));
}

// Example: 4 rows, 16 columns and 2 layers give 128 floats, and canRead requires 128 words to
// remain before any cell is read. work counts a zero dimension as 1, so the size limit still
// bounds the empty vectors setDimensions would create.
int32_t KwDataMatrixPolyFloat::parseChunk(KwChunk& chunk, Stored& out)
{
    chunk.readInt(); // magic and version are not tested
    chunk.readInt();
    const int32_t r = chunk.readInt();
    const int32_t c = chunk.readInt();
    const int32_t l = chunk.readInt();
    const int32_t n = chunk.readInt();
    if (chunk.hasFailed() || r < 0 || c < 0 || l < 0 || n < 0)
    {
        chunk.markFailed();
        return 3;
    }
    const uint64_t rows = static_cast<uint64_t>(r);
    const uint64_t cols = static_cast<uint64_t>(c);
    const uint64_t layers = static_cast<uint64_t>(l);
    const uint64_t total = rows * cols * layers;
    const uint64_t work = std::max<uint64_t>(rows, 1) * std::max<uint64_t>(cols, 1) * std::max<uint64_t>(layers, 1);
    if (rows > kMaxArrays || layers > kMaxArrays || cols > kMaxColumns || rows * layers > kMaxArrays ||
        work > kMaxCells || !chunk.canRead(total))
    {
        chunk.markFailed();
        return 3;
    }
    out.rows = rows;
    out.columns = cols;
    out.layers = layers;
    out.valueCount = static_cast<uint64_t>(n);
    out.cells.resize(total);
    for (float& v : out.cells)
        v = chunk.readFloat();
    return chunk.hasFailed() ? 3 : 1;
}

// Parses into a local Stored only, so a check never changes the matrix.
int32_t KwDataMatrixPolyFloat::checkChunk(KwChunk& chunk, uint8_t /*skip*/)
{
    Stored stored;
    return parseChunk(chunk, stored);
}

// The skip flag is ignored and the data is always applied. cells and stored.cells share the layer,
// row, column order, so a single flat index fills them in step.
int32_t KwDataMatrixPolyFloat::readChunk(KwChunk& chunk, uint8_t /*skip*/)
{
    Stored stored;
    if (parseChunk(chunk, stored) != 1)
        return 3;
    setDimensions(stored.rows, stored.columns, stored.layers, stored.valueCount);
    uint64_t k = 0;
    for (auto& arrayOfRow : cells)
        for (float& v : arrayOfRow)
            v = stored.cells[k++];
    return 1;
}
