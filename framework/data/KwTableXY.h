#pragma once

#include "framework/core/KwInitInterface.h"
#include "framework/data/KwTable.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

// Called after every change of a step table's row count.
struct KwRowCountCallback
{
    void (*function)(void* argument) = nullptr;
    void* argument = nullptr;
};

// Rows (patterns) by columns (steps), every row a KwTable of `count` columns, with a current row. The lookups go
// to the rows; the table's own value array is kept for the operations that name it.
//
// Threads: the audio thread reads through the lookups (getCurrentRowValue per tick); the row array is replaced
// only while the table's `busy` is held and its readers have left, so a lookup never sees a half-built array.
// The current row is re-checked against the row count at every use.
class KwTableXY : public KwTable, public KwInitInterface
{
  public:
    static constexpr int32_t kChunkMagic = 666555777;
    static constexpr int32_t kChunkVersion = 1003;
    // 0.4 as a float: the first word of a one-dimensional chunk that is consumed but not applied.
    static constexpr int32_t kSkippedTableWord = 0x3ECCCCCD;
    // Limits of a chunk: far above the 12 x 32 tables of the plug-in.
    static constexpr uint64_t kMaxRows = 4096;
    static constexpr uint64_t kMaxCells = 1u << 18;

    KwTableXY(KwSystemInfo* system, uint64_t columns, int64_t id, uint8_t unregistered);
    ~KwTableXY() override;

    // UI or loader thread. Answers 1, or 3 for a malformed chunk or a table that stayed busy (unchanged then).
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;
    void setName(const char* text) override;
    const char* getName() override { return name.c_str(); }

    void setSize(uint64_t n, int32_t mode) override;
    void setLengthInBeats(float beats, int32_t mode = 0) override;
    void incrementRange(uint64_t from, uint64_t to) override;
    void decrementRange(uint64_t from, uint64_t to) override;
    void markModified() override;
    float valueAtReadPosition() override;
    float getValue(uint64_t i) override;
    float valueAt(float p) override;
    void writeAtWritePosition(float v) override;
    void setValue(uint64_t i, float v) override;
    float getNormalized(uint64_t i) override;
    float normalizedAt(float p) override;
    void setNormalizedAt(float p, float n) override;
    void setNormalized(uint64_t i, float n) override;
    void setIntegerSteps(bool on) override;
    uint64_t getCurrentRow() override;

    virtual float valueAtInRow(float p, uint64_t row);
    virtual float valueBetweenRows(uint64_t i, float rowPosition);
    virtual float getValueAt(uint64_t column, uint64_t row);
    virtual float valueAtBetweenRows(float p, float rowPosition);
    virtual float getNormalizedAt(uint64_t column, uint64_t row);
    virtual float normalizedAtInRow(float p, uint64_t row);
    virtual void setValueAt(uint64_t column, uint64_t row, float v);
    virtual void copyRow(uint64_t from, uint64_t to);
    virtual void pasteRow(uint64_t from, uint64_t to);

    // KwInitInterface. init resets the current row, initAll every row (and both the own array).
    void initAll() override;
    void init() override;
    void copy(int64_t from, int64_t to) override;
    void paste(int64_t from, int64_t to) override;
    void randomize() override;
    void shiftLeft(int64_t from, int64_t to) override;
    void shiftRight(int64_t from, int64_t to) override;
    void jitter() override;
    void setId(int64_t value) override { id = value; }
    KwInitInterface* clone() override;

    // UI or loader thread; waits (bounded) for painting views and readers. Unchanged when the wait times out.
    void setRowCount(uint64_t n);
    void deleteRows();
    void setCurrentRowValues(const float* source);
    // Any thread. Rows at or above the row count are ignored.
    void setCurrentRow(uint64_t row);
    // Sets the index and the fraction that weights lookups between rows; held inside [0, rowCount).
    void setCurrentRowPosition(float position);
    // Audio thread, once per tick: entry `step` of the current row (no interpolation between rows).
    float getCurrentRowValue(uint64_t step);
    // Setup, before other threads see the table: the gate of the table and of every row it has or makes.
    void setReadGate(KwTableReadGate* gate);
    // For a caller inside the table's read gate: getCurrentRowValue, and getValueAt(column, row), with the same
    // results and busy tests, without registering as a reader of the table and its row. The row array and the
    // rows' blocks are replaced only while this table is busy with its readers (the gate included) drained, so
    // one flag test here covers the array and a second one in the row covers its block.
    float gatedCurrentRowValue(uint64_t step)
    {
        if ((flags.load(std::memory_order_seq_cst) & busy) != 0 || rowCount.load(std::memory_order_acquire) == 0)
            return 0.0f;
        return rows[currentIndexHeld()]->gatedValue(step);
    }
    float gatedValueAt(uint64_t column, uint64_t r)
    {
        if ((flags.load(std::memory_order_seq_cst) & busy) != 0)
            return 0.0f;
        readPosition.store(static_cast<float>(column), std::memory_order_relaxed);
        const uint64_t n = rowCount.load(std::memory_order_acquire);
        return n > 0 ? rows[r < n ? r : 0]->gatedPeek(column) : 0.0f;
    }

    // Setup: set the table's field, then the same field of every row.
    void setMaximumAll(float value);
    void setMinimumAll(float value);
    void setDefaultAll(float value);
    void setFlagsAll(uint32_t value);

    uint64_t getRowCount() const { return rowCount.load(std::memory_order_acquire); }
    uint64_t getCurrentRowIndex() const { return currentRowIndex.load(std::memory_order_acquire); }
    float getCurrentRowPosition() const { return currentRowPosition.load(std::memory_order_relaxed); }
    // Row r (UI thread, while no other thread changes the row count); null when out of range.
    KwTable* row(uint64_t r) const;

    KwRowCountCallback* rowCountChanged = nullptr;
    int64_t reservedWord = -1;
    uint64_t savedRow = 0;
    std::string name = "Default";
    uint64_t rowsPerGroup = 1;
    uint64_t sizeMode = 0;

  protected:
    // Both expect `busy` held with readers drained.
    void resizeAllHeld(uint64_t n, int32_t mode);
    void setRowCountHeld(uint64_t n);
    // Current row index, held below the row count (0 when there are no rows); caller holds the array.
    uint64_t currentIndexHeld() const
    {
        const uint64_t n = rowCount.load(std::memory_order_acquire);
        const uint64_t c = currentRowIndex.load(std::memory_order_acquire);
        return n == 0 ? 0 : std::min(c, n - 1);
    }
    uint64_t nextIndexHeld(uint64_t current) const;
    float rowFraction() const;
    template <typename Lookup> float readRows(Lookup lookup, const float* position = nullptr);
    template <typename Read> float blendRows(Read read, const float* position = nullptr);
    template <typename Read> float blendBetweenRows(Read read, float rowPosition, float position);
    void setFieldAll(float KwTable::*field, float value);
    template <typename Fn> void withCurrentRow(Fn fn);
    // Writes rows of a source table's clone into this table's rows (paste and pasteRow).
    void pasteFrom(KwTableXY& source, uint64_t sourceFirstRow, uint64_t targetFirstRow, uint64_t rowsToFill,
                   int64_t from, int64_t to);
    void pasteSavedRow();

    KwTable** rows = nullptr;
    std::atomic<uint64_t> rowCount{0};
    std::atomic<float> currentRowPosition{0.0f};
    std::atomic<uint64_t> currentRowIndex{0};
};
