/*
 * Holds grids of float step values that the step views edit one row at a time, and saves, loads,
 * copies, pastes and clones them. KwStepRow keeps the cells, the two counts and the current row.
 * The row commands (init, the randomisers, the shifts, stepping and paste) all work through
 * currentCells, so a row that was never sized, or a current row past the grid, makes each of them
 * do nothing. Loading has two phases: parseChunk reads and checks the whole chunk into a Grid, and
 * only then does readChunk resize or write anything, so a bad chunk leaves the row as it was.
 * KwBtnLine and KwListLine differ in how they initialise, randomise and wrap values, and in which
 * clipboard holds their copies.
 */
#include "framework/data/KwStepRow.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwTable.h"

#include <algorithm>

KwStepRow::KwStepRow(KwSystemInfo* systemInfo, int32_t tag, int64_t initId, bool isUnregistered)
    : KwChunkableClass(tag), KwInitInterface(initId, isUnregistered), system(systemInfo)
{
    // clone passes true here, so the copies it makes are never registered with the system.
    if (!unregistered)
        kwAddInitInterface(system, this);
}

KwStepRow::~KwStepRow()
{
    releaseCells();
    // The destructor tests the same flag, so a row is only removed when its constructor added it.
    if (!unregistered)
        kwRemoveInitInterface(system, this);
}

void KwStepRow::resize(uint64_t newColumns, uint64_t newRows)
{
    // With equal counts and cells present, the grid and its content stay as they are. With no
    // cells (a fresh row, or after releaseCells) the grid is rebuilt even when the counts are
    // equal.
    if (newColumns == columns && newRows == rowCount && !cells.empty())
        return;
    releaseCells();
    columns = newColumns;
    rowCount = newRows;
    cells.resize(newRows);
    for (auto& row : cells)
        row.assign(newColumns, fillValue);
    // A current row the new grid does not have would address nothing.
    if (currentRow >= rowCount)
        currentRow = rowCount == 0 ? 0 : rowCount - 1;
}

void KwStepRow::releaseCells()
{
    cells.clear();
}

float KwStepRow::cell(uint64_t row, uint64_t column) const
{
    // Bounds are checked against the vectors themselves rather than columns and rowCount, so a row
    // shorter than columns still cannot be overrun.
    return row < cells.size() && column < cells[row].size() ? cells[row][column] : 0.0f;
}

void KwStepRow::setCell(uint64_t row, uint64_t column, float v)
{
    if (row < cells.size() && column < cells[row].size())
        cells[row][column] = v;
}

float* KwStepRow::currentCells()
{
    // Because at least columns cells are required, callers may index 0..columns - 1 without any
    // further checks.
    if (currentRow >= cells.size() || cells[currentRow].size() < columns)
        return nullptr;
    return cells[currentRow].data();
}

void KwStepRow::writeChunk(KwChunk& chunk)
{
    // The layout is magic, version, rows, columns, current row, valueCount truncated to an int,
    // then rows by columns floats, row by row; a grid of 2 rows and 16 columns writes 6 + 32 = 38
    // words.
    chunk.writeInt(kChunkMagic);
    chunk.writeInt(kChunkVersion);
    chunk.writeInt(static_cast<int32_t>(rowCount));
    chunk.writeInt(static_cast<int32_t>(columns));
    chunk.writeInt(static_cast<int32_t>(currentRow));
    chunk.writeInt(kwTruncInt(valueCount));
    for (uint64_t r = 0; r < rowCount; ++r)
        for (uint64_t c = 0; c < columns; ++c)
            chunk.writeFloat(cell(r, c));
}

int32_t KwStepRow::parseChunk(KwChunk& chunk, Grid& out)
{
    chunk.readInt(); // magic and version are not tested: older files may carry anything there
    chunk.readInt();
    out.rows = chunk.readInt();
    out.columns = chunk.readInt();
    chunk.readInt(); // the stored current row is ignored
    out.valueCount = chunk.readInt();
    const uint64_t r = static_cast<uint64_t>(out.rows);
    const uint64_t c = static_cast<uint64_t>(out.columns);
    // Negative counts and counts past the limits are rejected before r and c are used. Both limits
    // are tested before the product, so r * c is at most 2^32 and cannot wrap. Only then is the
    // chunk asked whether r * c more values can be read.
    if (chunk.hasFailed() || out.rows < 0 || out.columns < 0 || c > kMaxColumns || r > kMaxRows || r * c > kMaxCells ||
        !chunk.canRead(r * c))
    {
        chunk.markFailed();
        return 3;
    }
    out.cells.resize(r * c);
    for (float& v : out.cells)
        v = chunk.readFloat();
    // A chunk that runs out partway through the cells still answers 3, and the caller then applies
    // nothing.
    return chunk.hasFailed() ? 3 : 1;
}

void KwStepRow::applyCells(const Grid& grid)
{
    // Stored cells are row-major at the stored width, and only the overlap with the current grid
    // is set. For example, a stored grid of 2 by 20 read into 16 columns drops stored columns
    // 16..19, and cell (1, 3) comes from index 23.
    const uint64_t storedColumns = static_cast<uint64_t>(grid.columns);
    for (uint64_t r = 0; r < static_cast<uint64_t>(grid.rows); ++r)
        for (uint64_t c = 0; c < storedColumns; ++c)
            if (c < columns && r < rowCount)
                setCell(r, c, grid.cells[r * storedColumns + c]);
}

void KwStepRow::pasteCells(KwStepRow& source, int64_t from, int64_t to)
{
    float* target = currentCells();
    const float* copied = source.currentCells();
    if (!target || !copied)
        return;
    // Both ranges stay inside their own rows, whatever widths the copy and this row have.
    uint64_t targetStart = 0;
    // When from equals to, the whole current row is the target. A negative from clamps to 0, and
    // an end past the row clamps to its width.
    uint64_t targetEnd = columns;
    if (from != to)
    {
        targetStart = static_cast<uint64_t>(std::max<int64_t>(from, 0));
        targetEnd = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(to, 0)), columns);
    }
    uint64_t sourceStart = 0;
    uint64_t sourceEnd = source.columns;
    // In the same way, the source's own copyStart and copyEnd pick the part of its row to paste,
    // and the whole row is used when the two are equal.
    if (source.copyStart != source.copyEnd)
    {
        sourceStart = static_cast<uint64_t>(std::max<int64_t>(source.copyStart, 0));
        sourceEnd = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(source.copyEnd, 0)), source.columns);
    }
    if (targetStart >= targetEnd || sourceStart >= sourceEnd)
        return;
    // The source range repeats cyclically over the target. For example, source [0, 3) pasted over
    // target [2, 9) writes columns 2..8 with source cells 0, 1, 2, 0, 1, 2, 0.
    uint64_t s = sourceStart;
    for (uint64_t c = targetStart; c < targetEnd; ++c)
    {
        target[c] = copied[s];
        if (++s >= sourceEnd)
            s = sourceStart;
    }
}

void KwStepRow::rotateLeft(uint64_t from, uint64_t end)
{
    float* row = currentCells();
    end = std::min(end, columns);
    if (!row || from >= end)
        return;
    // Left rotation moves the first cell of the range to its end: a, b, c, d over [0, 4) becomes
    // b, c, d, a.
    const float kept = row[from];
    for (uint64_t c = from; c + 1 < end; ++c)
        row[c] = row[c + 1];
    row[end - 1] = kept;
}

void KwStepRow::rotateRight(uint64_t from, uint64_t end)
{
    float* row = currentCells();
    end = std::min(end, columns);
    if (!row || from >= end)
        return;
    // Right rotation moves the last cell to the front: a, b, c, d becomes d, a, b, c.
    const float kept = row[end - 1];
    for (uint64_t c = end - 1; c > from; --c)
        row[c] = row[c - 1];
    row[from] = kept;
}

void KwStepRow::copyCellsInto(KwStepRow& clone) const
{
    // The clone's fillValue is 0 only during the resize, so a rebuilt grid starts at 0 and the
    // clone keeps its own fill value afterwards. Every cell is then overwritten from this row.
    const float fill = clone.fillValue;
    clone.fillValue = 0.0f;
    clone.resize(columns, rowCount);
    clone.fillValue = fill;
    for (uint64_t r = 0; r < rowCount; ++r)
        for (uint64_t c = 0; c < columns; ++c)
            clone.setCell(r, c, cell(r, c));
    // Only the grid, the current row, id and the two copy keys are carried over. valueCount,
    // fixedSize and the subclass fields keep the values the clone already had.
    clone.currentRow = currentRow;
    clone.id = id;
    clone.rowCopyKey = rowCopyKey;
    clone.copyKey = copyKey;
}

// ---- KwBtnLine ------------------------------------------------------------------------------------------------

KwBtnLine::KwBtnLine(KwSystemInfo* systemInfo, uint64_t initialColumns, uint64_t rows, int64_t initId,
                     bool isUnregistered)
    : KwStepRow(systemInfo, 8, initId, isUnregistered)
{
    // With both counts 0 no cells exist, and the row commands do nothing until resize is called.
    if (initialColumns > 0 || rows > 0)
        resize(initialColumns, rows);
}

int32_t KwBtnLine::readChunk(KwChunk& chunk, uint8_t skip)
{
    Grid grid;
    // The whole chunk is parsed before anything changes, so a malformed chunk answers 3 with this
    // row untouched.
    if (parseChunk(chunk, grid) != 1)
        return 3;
    // With skip set, the chunk is still read through; it is only not applied.
    if (skip)
        return 1;
    // A fixed-size row keeps its counts and valueCount and takes only the overlapping cells. Any
    // other row takes the stored counts. At equal counts, resize keeps the old cells, and
    // applyCells then overwrites them.
    if (!fixedSize)
    {
        resize(static_cast<uint64_t>(grid.columns), static_cast<uint64_t>(grid.rows));
        valueCount = static_cast<float>(grid.valueCount);
    }
    applyCells(grid);
    return 1;
}

void KwBtnLine::init()
{
    float* row = currentCells();
    if (!row)
        return;
    // With alternateInit set, even columns get the opposite state, so a fillValue of 0 gives 1, 0,
    // 1, 0 and so on.
    for (uint64_t c = 0; c < columns; ++c)
        row[c] = (alternateInit && c % 2 == 0) ? 1.0f - fillValue : fillValue;
}

void KwBtnLine::copy(int64_t from, int64_t to)
{
    // With a copyKey of -1, copy does nothing.
    if (copyKey != -1)
        buttonClipboard.storeCopy(this, from, to);
}

void KwBtnLine::paste(int64_t from, int64_t to)
{
    // The clipboard lock is held across both the lookup and the paste. Only a copy that is a
    // KwBtnLine is pasted; anything else leaves the row unchanged.
    const auto clipboardLock = buttonClipboard.lock();
    if (auto* source = dynamic_cast<KwBtnLine*>(buttonClipboard.findCopy(copyKey)))
        pasteCells(*source, from, to);
}

void KwBtnLine::randomize()
{
    float* row = currentCells();
    if (!row)
        return;
    for (uint64_t c = 0; c < columns; ++c)
    {
        const float r = KwRandom::nextUnit();
        // With zeroProbability 0, each step is valueCount times r, rounded: valueCount 3 and r 0.6
        // give 2.3, so 2. Otherwise a first draw at or below zeroProbability gives 0, and every
        // other step takes a second draw rounded the same way.
        if (zeroProbability == 0.0f)
            row[c] = static_cast<float>(kwTruncInt(valueCount * r + 0.5f));
        else if (r <= zeroProbability)
            row[c] = 0.0f;
        else
            row[c] = static_cast<float>(kwTruncInt(KwRandom::nextUnit() * valueCount + 0.5f));
    }
}

void KwBtnLine::shiftLeft(int64_t from, int64_t to)
{
    if (from < 0 || to < 0)
        return;
    // A to of 0 means through the end of the row, and negative bounds do nothing.
    rotateLeft(static_cast<uint64_t>(from), to == 0 ? columns : static_cast<uint64_t>(to));
}

void KwBtnLine::shiftRight(int64_t from, int64_t to)
{
    if (from < 0 || to < 0)
        return;
    rotateRight(static_cast<uint64_t>(from), to == 0 ? columns : static_cast<uint64_t>(to));
}

KwInitInterface* KwBtnLine::clone()
{
    // The copy starts unregistered and without cells, and copyCellsInto then sizes and fills it.
    // Nothing here keeps the pointer.
    auto* c = new KwBtnLine(system, 0, 0, id, true);
    copyCellsInto(*c);
    return c;
}

// ---- KwListLine -----------------------------------------------------------------------------------------------

KwListLine::KwListLine(KwSystemInfo* systemInfo, uint64_t initialColumns, uint64_t rows, int64_t initId,
                       bool isUnregistered)
    : KwStepRow(systemInfo, 9, initId, isUnregistered)
{
    if (initialColumns > 0 || rows > 0)
        resize(initialColumns, rows);
}

int32_t KwListLine::readChunk(KwChunk& chunk, uint8_t skip)
{
    Grid grid;
    if (parseChunk(chunk, grid) != 1)
        return 3;
    if (skip)
        return 1;
    const uint64_t c = static_cast<uint64_t>(grid.columns);
    const uint64_t r = static_cast<uint64_t>(grid.rows);
    // A resize happens only when the counts differ. Unlike KwBtnLine, valueCount is not taken from
    // the chunk.
    if (!fixedSize && (c != columns || r != rowCount))
        resize(c, r);
    applyCells(grid);
    return 1;
}

void KwListLine::init()
{
    float* row = currentCells();
    if (!row)
        return;
    for (uint64_t c = 0; c < columns; ++c)
        row[c] = fillValue;
}

void KwListLine::copy(int64_t from, int64_t to)
{
    if (copyKey != -1)
        listClipboard.storeCopy(this, from, to);
}

void KwListLine::paste(int64_t from, int64_t to)
{
    const auto clipboardLock = listClipboard.lock();
    if (auto* source = dynamic_cast<KwListLine*>(listClipboard.findCopy(copyKey)))
        pasteCells(*source, from, to);
}

void KwListLine::pasteFromRowClipboard(int64_t from, int64_t to)
{
    const auto clipboardLock = listRowClipboard.lock();
    // The copy is looked up by rowCopyKey in the row clipboard, not by copyKey.
    if (auto* source = dynamic_cast<KwListLine*>(listRowClipboard.findRowCopy(rowCopyKey)))
        pasteCells(*source, from, to);
}

void KwListLine::randomize()
{
    float* row = currentCells();
    if (!row)
        return;
    for (uint64_t c = 0; c < columns; ++c)
    {
        const float r = KwRandom::nextUnit();
        // In mode 0, valueCount 5 and r 0.9 give 4 * 0.9 + 0.5 = 4.1, so 4; results span
        // 0..valueCount - 1. Mode -1 takes a second draw and never rounds up, so valueCount 5
        // gives 1..3 for draws below 1. Any other mode is the chance of getting fillValue.
        if (randomMode == 0.0f)
            row[c] = static_cast<float>(kwTruncInt((valueCount - 1.0f) * r + 0.5f));
        else if (randomMode == -1.0f)
            row[c] = static_cast<float>(kwTruncInt((valueCount - 2.0f) * KwRandom::nextUnit())) + 1.0f;
        else if (r <= randomMode)
            row[c] = fillValue;
        else
            row[c] = static_cast<float>(kwTruncInt((valueCount - 1.0f) * KwRandom::nextUnit() + 0.5f));
    }
}

void KwListLine::randomizeNonZero()
{
    float* row = currentCells();
    if (!row)
        return;
    for (uint64_t c = 0; c < columns; ++c)
    {
        if (row[c] == 0.0f)
            continue;
        // Values are not rounded. With valueCount 5, a value of 3 and a draw of 0.8 give 4.6. A
        // value of 4 and a draw of 0.6 give 5.2, which wraps to 1. A result not above 0 becomes
        // valueCount - 1.
        float v = row[c] + KwRandom::nextUnit() * 0.5f * (valueCount - 1.0f);
        if (v >= valueCount)
            v = 1.0f;
        row[c] = v > 0.0f ? v : valueCount - 1.0f;
    }
}

void KwListLine::incrementCycle(uint64_t from, uint64_t to)
{
    float* row = currentCells();
    if (!row)
        return;
    // The range is [from, min(to, columns)). With valueCount 4, a value of 3 steps up to 4 and
    // wraps to 0.
    for (uint64_t c = from; c < std::min(to, columns); ++c)
    {
        row[c] += 1.0f;
        if (row[c] >= valueCount)
            row[c] = 0.0f;
    }
}

void KwListLine::decrementCycle(uint64_t from, uint64_t to)
{
    float* row = currentCells();
    if (!row)
        return;
    // Decrement wraps the other way: 0, or anything below it, becomes valueCount - 1.
    for (uint64_t c = from; c < std::min(to, columns); ++c)
        row[c] = row[c] <= 0.0f ? valueCount - 1.0f : row[c] - 1.0f;
}

void KwListLine::shiftLeft(int64_t from, int64_t to)
{
    // A row of 0 columns is refused because columns - 1 would wrap. A to of 0 here rotates [from,
    // columns - 1), so the last column stays where it is, unlike shiftRight.
    if (from < 0 || to < 0 || columns == 0)
        return;
    rotateLeft(static_cast<uint64_t>(from), to == 0 ? columns - 1 : static_cast<uint64_t>(to));
}

void KwListLine::shiftRight(int64_t from, int64_t to)
{
    if (from < 0 || to < 0)
        return;
    rotateRight(static_cast<uint64_t>(from), to == 0 ? columns : static_cast<uint64_t>(to));
}

KwInitInterface* KwListLine::clone()
{
    auto* c = new KwListLine(system, 0, 0, id, true);
    copyCellsInto(*c);
    return c;
}

void KwBtnLine::stepUp(uint64_t step)
{
    float* row = currentCells();
    if (!row || step >= columns)
        return;
    // States run from 0 to valueCount: with valueCount 2, a step goes 0, 1, 2, 0.
    row[step] = row[step] >= valueCount ? 0.0f : row[step] + 1.0f;
}

void KwBtnLine::randomizeNonZero()
{
    float* row = currentCells();
    if (!row)
        return;
    for (uint64_t c = 0; c < columns; ++c)
    {
        // A NaN is not 0 and gets a new state too.
        if (row[c] == 0.0f)
            continue;
        // The rule is the same as in KwListLine::randomizeNonZero.
        float v = row[c] + KwRandom::nextUnit() * 0.5f * (valueCount - 1.0f);
        if (v >= valueCount)
            v = 1.0f;
        row[c] = v > 0.0f ? v : valueCount - 1.0f;
    }
}
