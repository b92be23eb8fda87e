/*
 * Stores a grid of rows by columns, each cell a float value and a 64-bit glide flag, in two
 * parallel vectors of row vectors that resize keeps the same shape. The edit commands act on
 * currentRow only, going through the bounds-checked accessors or testing hasCurrentRow first. copy
 * hands this table and a range to a shared clipboard under copyKey; paste finds a table there by
 * the same key and repeats its range across the target range. The chunk holds the dimensions,
 * valueCount and every cell as a float word and an int word.
 */
#include "framework/data/KwGlideTable.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwTable.h"

#include <algorithm>

KwGlideTable::KwGlideTable(KwSystemInfo* systemInfo, uint64_t initialColumns, uint64_t rows, int64_t initId,
                           bool isUnregistered)
    : KwInitInterface(initId, isUnregistered), system(systemInfo)
{
    // A table made with no dimensions stays empty until resize or readChunk gives it cells.
    if (initialColumns > 0 || rows > 0)
        resize(initialColumns, rows);
    // clone makes its copies with unregistered set, so copies never enter the system's init
    // registry.
    if (!unregistered)
        kwAddInitInterface(system, this);
}

KwGlideTable::~KwGlideTable()
{
    releaseCells();
    if (!unregistered)
        kwRemoveInitInterface(system, this);
}

void KwGlideTable::resize(uint64_t newColumns, uint64_t rows)
{
    // Old contents are not kept: after a resize every value is 0 and every glide flag is 0.
    releaseCells();
    columns = newColumns;
    rowCount = rows;
    values.resize(rows);
    glides.resize(rows);
    for (uint64_t r = 0; r < rows; ++r)
    {
        values[r].assign(newColumns, 0.0f);
        glides[r].assign(newColumns, 0);
    }
    // Keeps currentRow inside the new rows, e.g. 8 rows cut to 3 moves row 5 to row 2; with no
    // rows it becomes 0, which hasCurrentRow then refuses.
    if (currentRow >= rowCount)
        currentRow = rowCount == 0 ? 0 : rowCount - 1;
}

void KwGlideTable::releaseCells()
{
    values.clear();
    glides.clear();
}

float KwGlideTable::value(uint64_t row, uint64_t column) const
{
    return row < values.size() && column < values[row].size() ? values[row][column] : 0.0f;
}

uint64_t KwGlideTable::glide(uint64_t row, uint64_t column) const
{
    return row < glides.size() && column < glides[row].size() ? glides[row][column] : 0;
}

void KwGlideTable::setValue(uint64_t row, uint64_t column, float v)
{
    if (row < values.size() && column < values[row].size())
        values[row][column] = v;
}

void KwGlideTable::setGlide(uint64_t row, uint64_t column, uint64_t flag)
{
    if (row < glides.size() && column < glides[row].size())
        glides[row][column] = flag;
}

void KwGlideTable::init()
{
    // Clears only the current row; with no rows the accessors ignore every write.
    for (uint64_t c = 0; c < columns; ++c)
    {
        setValue(currentRow, c, 0.0f);
        setGlide(currentRow, c, 0);
    }
}

void KwGlideTable::copy(int64_t from, int64_t to)
{
    // A table whose copyKey is -1 never puts anything on the clipboard.
    if (copyKey != -1)
        glideClipboard.storeCopy(this, from, to);
}

void KwGlideTable::paste(int64_t from, int64_t to)
{
    // The clipboard lock is held for the whole paste while the source table's cells are read.
    const auto clipboardLock = glideClipboard.lock();
    auto* source = dynamic_cast<KwGlideTable*>(glideClipboard.findCopy(copyKey));
    if (!source || !hasCurrentRow() || !source->hasCurrentRow())
        return;
    // The whole-row default leaves the last column alone; a table of fewer than 2 columns has nothing to fill.
    uint64_t targetStart = 0;
    uint64_t targetEnd = columns > 0 ? columns - 1 : 0;
    // from == to means the default range; otherwise the half-open range from..to, held to 0 and to
    // columns.
    if (from != to)
    {
        targetStart = static_cast<uint64_t>(std::max<int64_t>(from, 0));
        targetEnd = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(to, 0)), columns);
    }
    uint64_t sourceStart = 0;
    // A source without its own range gives its first columns - 2 columns, e.g. 16 columns give 0
    // to 13.
    uint64_t sourceEnd = source->columns > 1 ? source->columns - 2 : 0;
    if (source->copyStart != source->copyEnd)
    {
        sourceStart = static_cast<uint64_t>(std::max<int64_t>(source->copyStart, 0));
        sourceEnd = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(source->copyEnd, 0)), source->columns);
    }
    // An empty range on either side pastes nothing, e.g. a 2-column source with no range has
    // sourceEnd 0.
    if (targetStart >= targetEnd || sourceStart >= sourceEnd)
        return;
    uint64_t s = sourceStart;
    for (uint64_t c = targetStart; c < targetEnd; ++c)
    {
        setValue(currentRow, c, source->value(source->currentRow, s));
        setGlide(currentRow, c, source->glide(source->currentRow, s));
        // The source range repeats: a range of 0..3 pasted into 0..8 writes source columns 0, 1,
        // 2, 0, 1, 2, 0, 1.
        if (++s >= sourceEnd)
            s = sourceStart;
    }
}

void KwGlideTable::randomize()
{
    if (!hasCurrentRow())
        return;
    for (uint64_t c = 0; c < columns; ++c)
    {
        float v = 0.0f;
        // With zeroProbability 0 this one draw gives the value; otherwise it only decides, the
        // cell staying 0 when it is at or below zeroProbability, and a second draw gives the
        // value.
        const float r = KwRandom::nextUnit();
        if (zeroProbability == 0.0f || r > zeroProbability)
        {
            const float x = zeroProbability == 0.0f ? r : KwRandom::nextUnit();
            // Rounds to the nearest whole number, e.g. valueCount 4 and x 0.6 give 2.4 + 0.5 =
            // 2.9, truncated to 2.
            v = static_cast<float>(kwTruncInt(x * valueCount + 0.5f));
        }
        setValue(currentRow, c, v);
        // A further draw sets the glide flag only when it exceeds zeroProbability.
        setGlide(currentRow, c, zeroProbability < KwRandom::nextUnit() ? 1 : 0);
    }
}

void KwGlideTable::shiftLeft(int64_t from, int64_t to)
{
    if (from < 0 || to < 0 || !hasCurrentRow())
        return;
    const uint64_t start = static_cast<uint64_t>(from);
    // to == 0 means up to the last column, e.g. shiftLeft(2, 0) on 8 columns rotates columns 2 to
    // 7.
    const uint64_t end = std::min<uint64_t>(to == 0 ? columns : static_cast<uint64_t>(to), columns);
    if (start >= end)
        return;
    std::vector<float>& row = values[currentRow];
    // The first value in range wraps round to the last place.
    const float kept = row[start];
    for (uint64_t c = start; c + 1 < end; ++c)
        row[c] = row[c + 1];
    row[end - 1] = kept;
    // Flags do not rotate: each flag from start to end - 2 is cleared and the last one in range
    // keeps its value.
    for (uint64_t c = start; c + 1 < end; ++c)
        glides[currentRow][c] = 0;
}

void KwGlideTable::shiftRight(int64_t from, int64_t to)
{
    if (from < 0 || to < 0 || !hasCurrentRow())
        return;
    const uint64_t start = static_cast<uint64_t>(from);
    const uint64_t end = std::min<uint64_t>(to == 0 ? columns : static_cast<uint64_t>(to), columns);
    if (start >= end)
        return;
    std::vector<float>& row = values[currentRow];
    std::vector<uint64_t>& flags = glides[currentRow];
    // Values and flags rotate together here, the last cell in range wrapping round to start.
    const float keptValue = row[end - 1];
    const uint64_t keptFlag = flags[end - 1];
    for (uint64_t c = end - 1; c > start; --c)
    {
        row[c] = row[c - 1];
        flags[c] = flags[c - 1];
    }
    row[start] = keptValue;
    flags[start] = keptFlag;
}

KwInitInterface* KwGlideTable::clone()
{
    // Built without cells and registry entry, then given its own copies of both grids, the current
    // row and both copy keys.
    auto* c = new KwGlideTable(system, 0, 0, id, true);
    c->resize(columns, rowCount);
    c->values = values;
    c->glides = glides;
    c->currentRow = currentRow;
    c->rowCopyKey = rowCopyKey;
    c->copyKey = copyKey;
    return c;
}

void KwGlideTable::writeChunk(KwChunk& chunk)
{
    chunk.writeInt(kChunkMagic);
    chunk.writeInt(kChunkVersion);
    // Dimensions go out as 32-bit words; readChunk accepts at most kMaxColumns by kMaxRows.
    chunk.writeInt(static_cast<int32_t>(rowCount));
    chunk.writeInt(static_cast<int32_t>(columns));
    chunk.writeInt(static_cast<int32_t>(currentRow));
    chunk.writeInt(kwTruncInt(valueCount));
    for (uint64_t r = 0; r < rowCount; ++r)
    {
        for (uint64_t c = 0; c < columns; ++c)
        {
            chunk.writeFloat(value(r, c));
            // Only the low 32 bits of each glide flag are stored.
            chunk.writeInt(static_cast<int32_t>(static_cast<uint32_t>(glide(r, c))));
        }
    }
}

int32_t KwGlideTable::readChunk(KwChunk& chunk, uint8_t skip)
{
    chunk.readInt(); // magic and version are not tested
    chunk.readInt();
    const int32_t r = chunk.readInt();
    const int32_t c = chunk.readInt();
    chunk.readInt(); // the stored current row is ignored
    const int32_t n = chunk.readInt();
    // The cell count is taken in 64 bits before the limits are checked, and canRead asks for two
    // words per cell.
    const uint64_t cellsIn = static_cast<uint64_t>(r) * static_cast<uint64_t>(c);
    if (chunk.hasFailed() || r < 0 || c < 0 || static_cast<uint64_t>(c) > kMaxColumns ||
        static_cast<uint64_t>(r) > kMaxRows || cellsIn > kMaxCells || !chunk.canRead(cellsIn * 2))
    {
        chunk.markFailed();
        return 3;
    }
    // Every cell is read into locals first, so a chunk cut short fails before the table is
    // touched.
    std::vector<float> storedValues(cellsIn);
    std::vector<int32_t> storedFlags(cellsIn);
    for (uint64_t i = 0; i < cellsIn; ++i)
    {
        storedValues[i] = chunk.readFloat();
        storedFlags[i] = chunk.readInt();
    }
    if (chunk.hasFailed())
        return 3;
    // skip consumes the table's words and answers 1 with the table unchanged.
    if (skip)
        return 1;
    // resize zeroes every cell before the stored ones go in; the stored current row is not
    // restored, so currentRow is only held inside the new rows.
    resize(static_cast<uint64_t>(c), static_cast<uint64_t>(r));
    valueCount = static_cast<float>(n);
    for (uint64_t row = 0; row < static_cast<uint64_t>(r); ++row)
    {
        for (uint64_t col = 0; col < static_cast<uint64_t>(c); ++col)
        {
            const uint64_t i = row * static_cast<uint64_t>(c) + col;
            setValue(row, col, storedValues[i]);
            // The flag word passes through a float on its way in.
            const int32_t flag = kwTruncInt(static_cast<float>(storedFlags[i]));
            setGlide(row, col, static_cast<uint64_t>(static_cast<int64_t>(flag)));
        }
    }
    return 1;
}
