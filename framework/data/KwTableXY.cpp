/*
 * Holds a grid of float steps. The KwTable base keeps its own block and range, and a separately
 * allocated array of KwTable rows holds the grid's values; the rows are built at the table's
 * column count and resized with it. A current row index and a fractional row position pick the row
 * that writes, resets, shifts and randomising act on, and the forwarding reads blend the current
 * row with the next one by the position's fraction. The row array is replaced or freed only while
 * the table holds busy with readers drained. Most passes over it register with enterRead first,
 * and a refused registration makes them do nothing or answer 0.
 */
#include "framework/data/KwTableXY.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwCopyHelper.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// Clones pass a nonzero isUnregistered, which keeps them out of the context's init-interface list
// here and in the destructor. setRowCount(1) gives the table a first row, which the forwarding
// operations need before they do anything.
KwTableXY::KwTableXY(KwSystemInfo* systemInfo, uint64_t columns, int64_t initId, uint8_t isUnregistered)
    : KwTable(systemInfo, columns)
{
    flags.store(kDefaultFlags, std::memory_order_release);
    id = initId;
    rowCopyKey = -1;
    copyKey = -1;
    copyStart = 0;
    copyEnd = 0;
    unregistered = isUnregistered != 0;
    if (!unregistered)
        kwAddInitInterface(system, this);
    setRowCount(1);
    chunkTag = 5;
}

KwTableXY::~KwTableXY()
{
    // Done first, so the table stops being the current table while its rows still exist.
    leaveCurrent();
    if (!unregistered)
        kwRemoveInitInterface(system, this);
    // The rows go whatever the wait gives: the owner destroys the table only after its readers are gone.
    const bool held = acquireBusy(true);
    const uint64_t n = rowCount.load(std::memory_order_relaxed);
    for (uint64_t r = 0; r < n; ++r)
        delete rows[r];
    delete[] rows;
    rows = nullptr;
    rowCount.store(0, std::memory_order_release);
    // busy is released only if this destructor took it; when another rebuild held it, that
    // holder's bit is left alone.
    if (held)
        releaseBusy();
}

// Answers nullptr for r at or above the row count. It registers no reader, so the caller must keep
// the row array from being replaced; readChunk calls it between its enterRead and leaveRead.
KwTable* KwTableXY::row(uint64_t r) const
{
    return r < getRowCount() ? rows[r] : nullptr;
}

// Gives the row after current, or current itself on the last row. With 4 rows, 2 gives 3 and 3
// gives 3, so a blend on the last row reads that row twice and answers its own value. The caller
// must hold the table entered.
uint64_t KwTableXY::nextIndexHeld(uint64_t current) const
{
    return current + 1 < rowCount.load(std::memory_order_acquire) ? current + 1 : current;
}

// Gives the fractional part of the row position: 2.75 gives 0.75. A negative fraction, as from
// -0.5, or a NaN position yields 0, so the blend then reads only the current row.
float KwTableXY::rowFraction() const
{
    const float p = currentRowPosition.load(std::memory_order_relaxed);
    const float f = p - static_cast<float>(kwTruncInt(p));
    return f > 0.0f ? f : 0.0f;
}

// ---- rows -----------------------------------------------------------------------------------------------------

void KwTableXY::setRowCountHeld(uint64_t n)
{
    // The caller holds busy with readers drained. Existing rows are kept in place. New ones are
    // built at the table's column count with its range and read gate, reset to their default, and
    // given the table's option bits. The new array is filled before rows from n upward are deleted
    // and the old array is freed.
    const uint64_t old = rowCount.load(std::memory_order_relaxed);
    if (n == 0 || n == old)
        return;
    KwTable** fresh = new KwTable*[n];
    const uint64_t columns = size();
    // busy is set on this table while the call runs, so it and drawing are masked out of the bits
    // that new rows take.
    const uint32_t rowFlags = getFlags() & ~(busy | drawing);
    for (uint64_t r = 0; r < n; ++r)
    {
        if (r < old)
        {
            fresh[r] = rows[r];
            continue;
        }
        auto* t = new KwTable(system, columns);
        // A rebuild of the new row also waits for readers inside the table's gate.
        t->setReadGate(readGate);
        t->minimum = minimum;
        t->maximum = maximum;
        t->resetToDefault();
        t->setFlags(rowFlags);
        fresh[r] = t;
    }
    for (uint64_t r = n; r < old; ++r)
        delete rows[r];
    delete[] rows;
    rows = fresh;
    rowCount.store(n, std::memory_order_release);
    // The row position and index are pulled back inside the new count, so a shrink never leaves
    // the current row index at or past the row count.
    if (currentRowPosition.load(std::memory_order_relaxed) >= static_cast<float>(n))
        currentRowPosition.store(static_cast<float>(n) - 1e-08f, std::memory_order_relaxed);
    if (currentRowIndex.load(std::memory_order_relaxed) >= n)
        currentRowIndex.store(n - 1, std::memory_order_release);
    // The callback runs while the caller still holds busy, so lookups it makes on this table find
    // the table busy.
    if (rowCountChanged && rowCountChanged->function)
        rowCountChanged->function(rowCountChanged->argument);
}

void KwTableXY::setRowCount(uint64_t n)
{
    // Testing the count before acquireBusy avoids a wait for readers when nothing would change. A
    // refused acquire leaves the row count as it was.
    if (n == 0 || n == getRowCount())
        return;
    if (!acquireBusy(true))
        return;
    setRowCountHeld(n);
    releaseBusy();
}

// Afterwards the row count is 0: forwarding operations do nothing, blended reads answer 0, row()
// answers nullptr, and setRowCount can build rows again.
void KwTableXY::deleteRows()
{
    if (!acquireBusy(true))
        return;
    const uint64_t n = rowCount.load(std::memory_order_relaxed);
    for (uint64_t r = 0; r < n; ++r)
        delete rows[r];
    delete[] rows;
    rows = nullptr;
    rowCount.store(0, std::memory_order_release);
    releaseBusy();
}

// Out-of-range rows are ignored. The position is set to the whole row number, so rowFraction is 0
// and blends read row r alone.
void KwTableXY::setCurrentRow(uint64_t r)
{
    if (r >= getRowCount())
        return;
    currentRowIndex.store(r, std::memory_order_release);
    currentRowPosition.store(static_cast<float>(r), std::memory_order_relaxed);
}

// A negative or NaN position reads as 0, and one at or above the row count is pulled below it. The
// index is the truncated position, capped at the last row. With 4 rows, 2.6 gives index 2 and
// fraction 0.6, so blends go 60% of the way from row 2 to row 3.
void KwTableXY::setCurrentRowPosition(float position)
{
    const uint64_t n = getRowCount();
    if (n == 0 || !(position >= 0.0f))
        position = 0.0f;
    if (position >= static_cast<float>(n))
        position = static_cast<float>(n) - 1e-08f;
    const uint64_t index = std::min<uint64_t>(kwTruncIndex(position), n == 0 ? 0 : n - 1);
    currentRowPosition.store(position, std::memory_order_relaxed);
    currentRowIndex.store(index, std::memory_order_release);
}

// source must hold at least as many floats as the smaller of this table's and the current row's
// column counts. Values go in with storeDirect: no nudge and no wrap entry.
void KwTableXY::setCurrentRowValues(const float* source)
{
    if (!source || !enterRead())
        return;
    if (rowCount.load(std::memory_order_acquire) > 0)
    {
        KwTable* r = rows[currentIndexHeld()];
        const uint64_t n = std::min(size(), r->size());
        for (uint64_t i = 0; i < n; ++i)
            r->storeDirect(i, source[i]);
    }
    leaveRead();
}

// Reads the current row alone; unlike getValue, it does not blend in the next row.
float KwTableXY::getCurrentRowValue(uint64_t step)
{
    if (!enterRead())
        return 0.0f;
    float v = 0.0f;
    if (rowCount.load(std::memory_order_acquire) > 0)
        v = rows[currentIndexHeld()]->getValue(step);
    leaveRead();
    return v;
}

// Walks the rows without registering as a reader, so like the base version it is meant for setup
// before other threads use the table.
void KwTableXY::setReadGate(KwTableReadGate* gate)
{
    KwTable::setReadGate(gate);
    for (uint64_t r = 0; r < rowCount.load(std::memory_order_acquire); ++r)
        rows[r]->setReadGate(gate);
}

// Sets one range field of the table and of every row, while the table is held busy.
void KwTableXY::setFieldAll(float KwTable::*field, float value)
{
    if (!acquireBusy(false))
        return;
    this->*field = value;
    for (uint64_t r = 0; r < rowCount.load(std::memory_order_relaxed); ++r)
        rows[r]->*field = value;
    releaseBusy();
}

void KwTableXY::setMaximumAll(float value)
{
    setFieldAll(&KwTable::maximum, value);
}

void KwTableXY::setMinimumAll(float value)
{
    setFieldAll(&KwTable::minimum, value);
}

void KwTableXY::setDefaultAll(float value)
{
    setFieldAll(&KwTable::defaultValue, value);
}

// setFlags keeps busy and drawing as they stand, so the busy this call holds on the table survives
// its own update.
void KwTableXY::setFlagsAll(uint32_t value)
{
    if (!acquireBusy(false))
        return;
    setFlags(value);
    for (uint64_t r = 0; r < rowCount.load(std::memory_order_relaxed); ++r)
        rows[r]->setFlags(value);
    releaseBusy();
}

// ---- sizes ----------------------------------------------------------------------------------------------------

void KwTableXY::resizeAllHeld(uint64_t n, int32_t mode)
{
    if (n != count.load(std::memory_order_relaxed))
        rebuildBlock(n, mode);
    for (uint64_t r = 0; r < rowCount.load(std::memory_order_relaxed); ++r)
        rows[r]->setSize(n, mode);
}

void KwTableXY::setSize(uint64_t n, int32_t mode)
{
    if (!acquireBusy(true))
        return;
    resizeAllHeld(n, mode);
    releaseBusy();
}

// lengthInBeats is stored even when the resize is refused. With a null context, 2 beats become 2 *
// 22050 / 64 = 689.06, truncated to 689 columns; a negative length gives 0.
void KwTableXY::setLengthInBeats(float beats, int32_t mode)
{
    lengthInBeats = beats;
    setSize(static_cast<uint64_t>(std::max(0, kwTruncInt(kwBeatsToSteps(system, beats)))), mode);
}

// ---- forwarding to the current row ----------------------------------------------------------------------------

// Runs fn on the current row while the table is entered for reading; nothing while it is busy or has no rows.
template <typename Fn> void KwTableXY::withCurrentRow(Fn fn)
{
    // The row array and current index cannot be replaced while the table is entered, so the row
    // reference stays valid for the whole of fn.
    if (!enterRead())
        return;
    if (rowCount.load(std::memory_order_acquire) > 0)
        fn(*rows[currentIndexHeld()]);
    leaveRead();
}

void KwTableXY::incrementRange(uint64_t from, uint64_t to)
{
    withCurrentRow([&](KwTable& row) { row.incrementRange(from, to); });
}

void KwTableXY::decrementRange(uint64_t from, uint64_t to)
{
    withCurrentRow([&](KwTable& row) { row.decrementRange(from, to); });
}

// Appends a single asterisk: a name already ending in one is left as it is, so repeated calls do
// not stack them, and an empty name becomes "*".
void KwTableXY::markModified()
{
    if (name.empty() || name.back() != '*')
        name += "*";
}

void KwTableXY::setName(const char* text)
{
    // A null text clears the name.
    name = text ? text : "";
}

// Runs lookup(n) on the row array, n rows, while the table is entered for reading; 0 while it is busy or has no
// rows. A read position, when given, is remembered once the table is entered.
template <typename Lookup> float KwTableXY::readRows(Lookup lookup, const float* position)
{
    // The position is stored only after the table is entered, so a refused read leaves
    // readPosition unchanged.
    if (!enterRead())
        return 0.0f;
    if (position)
        readPosition.store(*position, std::memory_order_relaxed);
    const uint64_t n = rowCount.load(std::memory_order_acquire);
    const float v = n > 0 ? lookup(n) : 0.0f;
    leaveRead();
    return v;
}

// Reads the same place in the current row and the next one and blends them by the row fraction.
template <typename Read> float KwTableXY::blendRows(Read read, const float* position)
{
    // With position 1.25, row 1 giving 10 and row 2 giving 30, the answer is 10 + (30 - 10) * 0.25
    // = 15.
    return readRows(
        [&](uint64_t)
        {
            const uint64_t c = currentIndexHeld();
            const float a = read(*rows[c]);
            const float b = read(*rows[nextIndexHeld(c)]);
            return a + (b - a) * rowFraction();
        },
        position);
}

// The same, between the rows around rowPosition (held below the row count); 0 for a negative or NaN position.
template <typename Read> float KwTableXY::blendBetweenRows(Read read, float rowPosition, float position)
{
    // The row index is capped at the last row, so with 2 rows a rowPosition of 3.5 reads row 1
    // twice and answers its value. The lookup position is remembered on each entered read.
    return readRows(
        [&](uint64_t n)
        {
            if (!(rowPosition >= 0.0f))
                return 0.0f;
            const uint64_t r = std::min(kwTruncIndex(rowPosition), n - 1);
            const float a = read(*rows[r]);
            const float b = read(*rows[r + 1 < n ? r + 1 : r]);
            return a + (b - a) * (rowPosition - static_cast<float>(r));
        },
        &position);
}

float KwTableXY::valueAtReadPosition()
{
    // Each row is read at this table's read position, not at the row's own.
    return blendRows([this](KwTable& row) { return row.valueAt(readPosition.load(std::memory_order_relaxed)); });
}

// The index is remembered as the table's read position; getNormalized and normalizedAt below leave
// that position as it is.
float KwTableXY::getValue(uint64_t i)
{
    const float position = static_cast<float>(i);
    return blendRows([i](KwTable& row) { return row.getValue(i); }, &position);
}

float KwTableXY::valueAt(float p)
{
    return blendRows([p](KwTable& row) { return row.valueAt(p); }, &p);
}

float KwTableXY::getNormalized(uint64_t i)
{
    return blendRows([i](KwTable& row) { return row.getNormalized(i); });
}

float KwTableXY::normalizedAt(float p)
{
    return blendRows([p](KwTable& row) { return row.normalizedAt(p); });
}

void KwTableXY::writeAtWritePosition(float v)
{
    withCurrentRow([&](KwTable& row) { row.writeAtWritePosition(v); });
}

void KwTableXY::setValue(uint64_t i, float v)
{
    withCurrentRow([&](KwTable& row) { row.setValue(i, v); });
}

void KwTableXY::setNormalizedAt(float p, float n)
{
    withCurrentRow([&](KwTable& row) { row.setNormalizedAt(p, n); });
}

void KwTableXY::setNormalized(uint64_t i, float n)
{
    withCurrentRow([&](KwTable& row) { row.setNormalized(i, n); });
}

void KwTableXY::setIntegerSteps(bool on)
{
    // The table's own setting changes even when the table is busy. The rows then keep theirs,
    // because the loop runs only once the table is entered.
    KwTable::setIntegerSteps(on);
    if (!enterRead())
        return;
    for (uint64_t r = 0; r < rowCount.load(std::memory_order_acquire); ++r)
        rows[r]->setIntegerSteps(on);
    leaveRead();
}

uint64_t KwTableXY::getCurrentRow()
{
    return currentRowIndex.load(std::memory_order_acquire);
}

// ---- row-addressed lookups ------------------------------------------------------------------------------------

float KwTableXY::valueAtInRow(float p, uint64_t r)
{
    return readRows([&](uint64_t n) { return r < n ? rows[r]->valueAt(p) : 0.0f; }, &p);
}

float KwTableXY::valueBetweenRows(uint64_t i, float rowPosition)
{
    return blendBetweenRows([i](KwTable& row) { return row.getValue(i); }, rowPosition, static_cast<float>(i));
}

float KwTableXY::valueAtBetweenRows(float p, float rowPosition)
{
    return blendBetweenRows([p](KwTable& row) { return row.valueAt(p); }, rowPosition, p);
}

// Rows at or above the row count read the first row.
float KwTableXY::getValueAt(uint64_t column, uint64_t r)
{
    const float position = static_cast<float>(column);
    return readRows([&](uint64_t n) { return rows[r < n ? r : 0]->peek(column); }, &position);
}

float KwTableXY::getNormalizedAt(uint64_t column, uint64_t r)
{
    return readRows([&](uint64_t n) { return rows[r < n ? r : 0]->getNormalized(column); });
}

// Without the interpolate flag the position is truncated first, so 3.7 reads step 3. The flag
// tested is this table's, not the row's.
float KwTableXY::normalizedAtInRow(float p, uint64_t r)
{
    if (!hasFlag(interpolate))
        p = static_cast<float>(kwTruncInt(p));
    return readRows([&](uint64_t n) { return rows[r < n ? r : 0]->normalizedAt(p); });
}

// Rows at or above the count are ignored; writes do not fall back to row 0 as getValueAt's reads
// do.
void KwTableXY::setValueAt(uint64_t column, uint64_t r, float v)
{
    if (!enterRead())
        return;
    if (r < rowCount.load(std::memory_order_acquire))
        rows[r]->setValue(column, v);
    leaveRead();
}

// ---- init interface -------------------------------------------------------------------------------------------

void KwTableXY::initAll()
{
    KwTable::resetToDefault();
    if (!enterRead())
        return;
    for (uint64_t r = 0; r < rowCount.load(std::memory_order_acquire); ++r)
        rows[r]->resetToDefault();
    leaveRead();
}

void KwTableXY::init()
{
    KwTable::resetToDefault();
    if (!enterRead())
        return;
    if (rowCount.load(std::memory_order_acquire) > 0)
        rows[currentIndexHeld()]->resetToDefault();
    leaveRead();
}

void KwTableXY::copy(int64_t from, int64_t to)
{
    // savedRow is taken even when there is no clipboard key, so pasteSavedRow can later copy that
    // row within this table.
    savedRow = getCurrentRowIndex();
    if (copyKey != -1)
        tableClipboard.storeCopy(this, from, to);
}

void KwTableXY::copyRow(uint64_t from, uint64_t to)
{
    savedRow = getCurrentRowIndex();
    if (rowCopyKey == -1)
        return;
    // Under the row clipboard's lock, the stored copy takes this table's current row index, which
    // pasteRow later reads as the source row to copy from.
    const auto clipboardLock = tableRowClipboard.lock();
    tableRowClipboard.storeRowCopy(this, static_cast<int64_t>(from), static_cast<int64_t>(to));
    if (auto* stored = dynamic_cast<KwTableXY*>(tableRowClipboard.findRowCopy(rowCopyKey)))
        stored->currentRowIndex.store(getCurrentRowIndex(), std::memory_order_release);
}

// Copies the remembered row onto the current row, column by column up to the narrower of the two.
// A remembered row at or above the count is ignored.
void KwTableXY::pasteSavedRow()
{
    if (!enterRead())
        return;
    const uint64_t n = rowCount.load(std::memory_order_acquire);
    if (savedRow < n)
    {
        KwTable* source = rows[savedRow];
        KwTable* target = rows[currentIndexHeld()];
        const uint64_t columns = std::min(source->size(), target->size());
        for (uint64_t i = 0; i < columns; ++i)
            target->storeDirect(i, source->peek(i));
    }
    leaveRead();
}

// Copying from itself is refused. Both tables are entered, so neither row array can be replaced
// during the copy, and they are left in reverse order. Rows are paired, starting from the two
// first rows, until rowsToFill or either table's row count runs out.
void KwTableXY::pasteFrom(KwTableXY& source, uint64_t sourceFirstRow, uint64_t targetFirstRow, uint64_t rowsToFill,
                          int64_t from, int64_t to)
{
    if (&source == this || !enterRead())
        return;
    if (!source.enterRead())
    {
        leaveRead();
        return;
    }
    const uint64_t targetColumns = size();
    const uint64_t sourceColumns = source.size();
    // Both ranges are held inside their own table: a clone of a wider or narrower table never reads or writes
    // past a row.
    uint64_t targetStart = 0;
    uint64_t targetEnd = targetColumns;
    // Equal bounds mean the whole width. Otherwise the range is clamped to [0, targetColumns], and
    // a start past the end writes nothing; the source range follows the same rule with its
    // copyStart and copyEnd.
    if (from != to)
    {
        targetStart = static_cast<uint64_t>(std::max<int64_t>(0, from));
        targetEnd = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(0, to)), targetColumns);
    }
    uint64_t sourceStart = 0;
    uint64_t sourceEnd = sourceColumns;
    if (source.copyStart != source.copyEnd)
    {
        sourceStart = static_cast<uint64_t>(std::max<int64_t>(0, source.copyStart));
        sourceEnd = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(0, source.copyEnd)), sourceColumns);
    }
    const uint64_t targetRows = rowCount.load(std::memory_order_acquire);
    const uint64_t sourceRows = source.rowCount.load(std::memory_order_acquire);
    if (sourceStart < sourceEnd)
    {
        for (uint64_t k = 0; k < rowsToFill; ++k)
        {
            const uint64_t t = targetFirstRow + k;
            const uint64_t s = sourceFirstRow + k;
            if (t >= targetRows || s >= sourceRows)
                break;
            // Source columns repeat cyclically over the target range: source 2..5 into target 0..8
            // gives 2, 3, 4, 2, 3, 4, 2, 3.
            uint64_t sc = sourceStart;
            for (uint64_t c = targetStart; c < targetEnd; ++c)
            {
                rows[t]->storeDirect(c, source.rows[s]->peek(sc));
                if (++sc >= sourceEnd)
                    sc = sourceStart;
            }
        }
    }
    source.leaveRead();
    leaveRead();
}

void KwTableXY::paste(int64_t from, int64_t to)
{
    if (copyKey == -1)
    {
        pasteSavedRow();
        return;
    }
    const auto clipboardLock = tableClipboard.lock();
    auto* source = dynamic_cast<KwTableXY*>(tableClipboard.findCopy(copyKey));
    // rowsPerGroup 0 pastes nothing. With two or more, the paste starts at the current row's
    // group: current row 7 with groups of 4 fills rows 4 to 7 from the source's current row
    // onward.
    const uint64_t g = rowsPerGroup;
    if (!source || g == 0)
        return;
    uint64_t first = getCurrentRowIndex();
    if (g >= 2)
        first -= first % g;
    pasteFrom(*source, source->getCurrentRowIndex(), first, g, from, to);
}

// Works as paste does, for exactly one row, with the row clipboard.
void KwTableXY::pasteRow(uint64_t from, uint64_t to)
{
    if (rowCopyKey == -1)
    {
        pasteSavedRow();
        return;
    }
    const auto clipboardLock = tableRowClipboard.lock();
    auto* source = dynamic_cast<KwTableXY*>(tableRowClipboard.findRowCopy(rowCopyKey));
    if (!source)
        return;
    pasteFrom(*source, source->getCurrentRowIndex(), getCurrentRowIndex(), 1, static_cast<int64_t>(from),
              static_cast<int64_t>(to));
}

// Holds this table busy without draining readers while the current row is rewritten; the rows
// themselves are not held. n is this table's column count.
void KwTableXY::randomize()
{
    const uint64_t n = size();
    if (n == 0 || !acquireBusy(false))
        return;
    if (rowCount.load(std::memory_order_acquire) > 0)
    {
        KwTable* target = rows[currentIndexHeld()];
        float lo = 0.0f;
        float hi = 1.0f;
        kwRandomRange(system, lo, hi);
        // A reversed range wraps through 1: lo 0.8 and hi 0.2 give span 0.4, so v starts at 0.8,
        // and anything above 1 drops by 1, landing between 0.8 and 1 or between 0 and 0.2.
        const float span = lo <= hi ? hi - lo : 1.0f - (lo - hi);
        const float cycle = kwRampCycle(system);
        for (uint64_t i = 0; i < n; ++i)
        {
            const float r = KwRandom::nextUnit();
            float v = r * span + lo;
            if (v > 1.0f)
                v -= 1.0f;
            // With a ramp default, a cycle other than 100 and a maximum above cycle - 1, v is
            // scaled down by (cycle - 1) / maximum: cycle 5 and maximum 8 halve it.
            if (cycle != 100.0f && defaultValue == kRampDefault && maximum > cycle - 1.0f)
                v *= (cycle - 1.0f) / maximum;
            // With probability randomDensity an entry is set to defaultValue instead. A density of
            // 0 skips the second draw entirely.
            if (randomDensity > 0.0f && randomDensity > KwRandom::nextUnit())
                target->setValue(i, defaultValue);
            else
                target->setNormalized(i, v);
        }
    }
    releaseBusy();
}

// Each normalized value moves by r * 0.2 - 0.1: r = 0.75 adds 0.05, and r = 0.25 subtracts 0.05.
void KwTableXY::jitter()
{
    const uint64_t n = size();
    if (n == 0 || !acquireBusy(false))
        return;
    if (rowCount.load(std::memory_order_acquire) > 0)
    {
        KwTable* target = rows[currentIndexHeld()];
        for (uint64_t i = 0; i < n; ++i)
        {
            const float r = KwRandom::nextUnit();
            target->setNormalized(i, r * 0.2f + (target->getNormalized(i) - 0.1f));
        }
    }
    releaseBusy();
}

void KwTableXY::shiftLeft(int64_t from, int64_t to)
{
    // Negative bounds are refused before they are converted to unsigned indices.
    if (from < 0 || to < 0 || !enterRead())
        return;
    if (rowCount.load(std::memory_order_acquire) > 0)
        rows[currentIndexHeld()]->rotateLeft(static_cast<uint64_t>(from), static_cast<uint64_t>(to));
    leaveRead();
}

void KwTableXY::shiftRight(int64_t from, int64_t to)
{
    if (from < 0 || to < 0 || !enterRead())
        return;
    if (rowCount.load(std::memory_order_acquire) > 0)
        rows[currentIndexHeld()]->rotateRight(static_cast<uint64_t>(from), static_cast<uint64_t>(to));
    leaveRead();
}

// The clone is built unregistered, so it stays out of the init-interface list. Its rows copy this
// table's values row by row; if this table is busy, they keep their defaults. Its current row is
// rounded down to its group start, as paste does, and the copy keys carry over, so it finds the
// same clipboard entries.
KwInitInterface* KwTableXY::clone()
{
    auto* c = new KwTableXY(system, size(), id, 1);
    c->setRowCount(getRowCount());
    if (enterRead())
    {
        const uint64_t n = std::min(rowCount.load(std::memory_order_acquire), c->getRowCount());
        for (uint64_t r = 0; r < n; ++r)
        {
            const uint64_t columns = std::min(rows[r]->size(), c->rows[r]->size());
            for (uint64_t i = 0; i < columns; ++i)
                c->rows[r]->storeDirect(i, rows[r]->peek(i));
        }
        leaveRead();
    }
    uint64_t current = getCurrentRowIndex();
    if (rowsPerGroup >= 2)
        current -= current % rowsPerGroup;
    c->currentRowIndex.store(std::min(current, c->getRowCount() - 1), std::memory_order_release);
    c->rowCopyKey = rowCopyKey;
    c->copyKey = copyKey;
    return c;
}

// ---- chunk ----------------------------------------------------------------------------------------------------

void KwTableXY::writeChunk(KwChunk& chunk)
{
    const uint64_t columns = size();
    const uint64_t n = getRowCount();
    // Layout: magic word, version, maximum, minimum, column count, row count, the cells row by
    // row, then the name.
    chunk.writeInt(kChunkMagic);
    chunk.writeInt(kChunkVersion);
    chunk.writeFloat(maximum);
    chunk.writeFloat(minimum);
    chunk.writeInt(static_cast<int32_t>(columns));
    chunk.writeInt(static_cast<int32_t>(n));
    // The cells as getValueAt gives them, with the table entered once rather than once per cell: a busy table
    // writes zeros, and the read position ends on the last column. Inside the table's read, its rows' blocks
    // stay (they are replaced only while the table is busy with its readers drained); a busy row reads 0.
    const bool entered = enterRead();
    const uint64_t held = entered ? rowCount.load(std::memory_order_acquire) : 0;
    for (uint64_t r = 0; r < n; ++r)
    {
        const KwTable* row = held > 0 ? rows[r < held ? r : 0] : nullptr;
        for (uint64_t c = 0; c < columns; ++c)
            chunk.writeFloat(row != nullptr ? row->gatedPeek(c) : 0.0f);
    }
    if (entered && n > 0 && columns > 0)
        readPosition.store(static_cast<float>(columns - 1), std::memory_order_relaxed);
    if (entered)
        leaveRead();
    chunk.writeString(name.c_str());
}

int32_t KwTableXY::readChunk(KwChunk& chunk, uint8_t skip)
{
    // A first word other than the magic marks a one-dimensional chunk. It is pushed back so that
    // parseChunk reads it again.
    const int32_t w = chunk.readInt();
    if (chunk.hasFailed())
        return 3;
    if (w != kChunkMagic)
    {
        chunk.unreadWord();
        ChunkData data;
        if (KwTable::parseChunk(chunk, data) != 1)
            return 3;
        // The cell check counts every row, because setSize below resizes all of them, not just the
        // current one.
        if (data.values.size() * std::max<uint64_t>(getRowCount(), 1) > kMaxCells)
        {
            chunk.markFailed();
            return 3;
        }
        // A skip, or a chunk whose first word is kSkippedTableWord, is read and checked but not
        // applied.
        if (skip || w == kSkippedTableWord)
            return 1;
        // A one-dimensional chunk lands in the current row through the forwarding operations.
        if (!fixedRange)
        {
            maximum = data.maximum;
            minimum = data.minimum;
        }
        // The range is taken first, so heldToRange clamps the default and the raw values against
        // it.
        defaultValue = heldToRange(data.defaultValue);
        setSize(data.values.size(), 0);
        for (uint64_t i = 0; i < data.values.size(); ++i)
        {
            if (data.normalised)
                setNormalized(i, data.values[i]);
            else
                setValue(i, heldToRange(data.values[i]));
        }
        return 1;
    }

    const int32_t version = chunk.readInt();
    // Versions below 1003 carry one more float before the range, which is read and dropped.
    if (version < 1003)
        chunk.readFloat();
    const float newMaximum = chunk.readFloat();
    const float newMinimum = chunk.readFloat();
    const int32_t storedColumns = chunk.readInt();
    const int32_t storedRows = chunk.readInt();
    // Every count is checked before any cell is read: a negative count, one above the column or
    // row limits, too many cells, or a cell count that canRead refuses fails the chunk.
    if (chunk.hasFailed() || storedColumns < 0 || storedRows < 0 || static_cast<uint64_t>(storedColumns) > kMaxSteps ||
        static_cast<uint64_t>(storedRows) > kMaxRows ||
        static_cast<uint64_t>(storedColumns) * static_cast<uint64_t>(storedRows) > kMaxCells ||
        !chunk.canRead(static_cast<uint64_t>(storedColumns) * static_cast<uint64_t>(storedRows)))
    {
        chunk.markFailed();
        return 3;
    }
    const uint64_t columnsIn = static_cast<uint64_t>(storedColumns);
    const uint64_t rowsIn = static_cast<uint64_t>(storedRows);
    // Taking the stored columns over resizes every row this table keeps as well.
    if (sizeMode == 0 && columnsIn * std::max(rowsIn, getRowCount()) > kMaxCells)
    {
        chunk.markFailed();
        return 3;
    }
    // All cells and the name are read into local storage first, so a chunk found malformed or
    // non-finite leaves the table exactly as it was.
    std::vector<float> cells(columnsIn * rowsIn);
    bool finite = std::isfinite(newMaximum) && std::isfinite(newMinimum);
    for (float& v : cells)
    {
        v = chunk.readFloat();
        finite = finite && std::isfinite(v);
    }
    std::unique_ptr<char[]> storedName;
    if (version >= 1001)
        storedName.reset(chunk.readStringAlloc());
    if (!finite)
        chunk.markFailed();
    if (chunk.hasFailed())
        return 3;
    if (skip)
        return 1;

    // A refused acquire answers 3 after the whole chunk has been consumed, and the table is left
    // unchanged.
    if (!acquireBusy(true))
        return 3;
    if (!fixedRange)
    {
        maximum = newMaximum;
        minimum = newMinimum;
    }
    // Only sizeMode 0 takes the stored shape. Other modes keep the table's columns and rows, and
    // the cells are mapped onto them below.
    if (sizeMode == 0)
    {
        resizeAllHeld(columnsIn, 0);
        setRowCountHeld(rowsIn);
    }
    releaseBusy();

    const uint64_t columns = size();
    // The cells go in as setValueAt puts them, with the table entered once for all of them rather than twice per
    // cell; its rows' blocks stay while it is entered, and a busy row ignores its cells.
    const bool entered = enterRead();
    const uint64_t held = entered ? rowCount.load(std::memory_order_acquire) : 0;
    // Cells are clamped to the table's range first, and rows at or above the count held at entry
    // are skipped.
    auto put = [this, held](uint64_t column, uint64_t r, float v)
    {
        if (r < held)
            rows[r]->gatedSetValue(column, heldToRange(v));
    };
    for (uint64_t r = 0; r < rowsIn; ++r)
    {
        const float* stored = cells.data() + r * columnsIn;
        // Versions below 1002 are written through setNormalized, and rows beyond the count land on
        // row 0.
        if (version < 1002)
        {
            const uint64_t target = r < getRowCount() ? r : 0;
            for (uint64_t c = 0; c < columnsIn; ++c)
                if (KwTable* t = row(target))
                    t->setNormalized(c, stored[c]);
            continue;
        }
        if (columnsIn == columns || sizeMode == 2)
        {
            for (uint64_t c = 0; c < std::min(columnsIn, columns); ++c)
                put(c, r, stored[c]);
        }
        else if (columnsIn > columns && columns > 0)
        {
            // With more stored columns than the table has, each column gets the mean of k stored
            // ones. 16 into 4 gives k = 4. 10 into 4 gives k = 2 and five means; the fifth goes to
            // column 4, which gatedSetValue ignores as past the count.
            const uint64_t k = columnsIn / columns;
            for (uint64_t j = 0; j < columnsIn / k; ++j)
            {
                float sum = 0.0f;
                for (uint64_t q = 0; q < k; ++q)
                    sum += stored[j * k + q];
                put(j, r, sum / static_cast<float>(k));
            }
        }
        else if (columnsIn > 0 && columnsIn < columns)
        {
            // With fewer stored columns, each is repeated k times: 3 into 8 gives k = 2, filling
            // columns 0 to 5 and leaving 6 and 7 as they were.
            const uint64_t k = columns / columnsIn;
            for (uint64_t c = 0; c < columnsIn; ++c)
                for (uint64_t q = 0; q < k; ++q)
                    put(c * k + q, r, stored[c]);
        }
    }
    if (entered)
        leaveRead();
    // Versions before 1001 have no name and get "Default"; an empty stored name keeps the current
    // one.
    if (version < 1001)
        name = "Default";
    else if (storedName && storedName[0] != 0) // a text of zero bytes is no name, as a zero length is
        name = storedName.get();
    return 1;
}
