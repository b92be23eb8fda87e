#pragma once

#include "framework/core/KwInitInterface.h"
#include "framework/data/KwChunkableClass.h"

#include <cstdint>
#include <vector>

class KwCopyHelper;
class KwSystemInfo;

// What the two step rows share: a grid of float cells, rows by columns, with a current row, one chunk format
// (magic 91851533) and one resize routine. UI thread only.
class KwStepRow : public KwChunkableClass, public KwInitInterface
{
  public:
    static constexpr int32_t kChunkMagic = 91851533;
    static constexpr int32_t kChunkVersion = 1;
    // Limits of a chunk: a grid beyond these is malformed.
    static constexpr uint64_t kMaxColumns = 1u << 16;
    static constexpr uint64_t kMaxRows = 1u << 16;
    static constexpr uint64_t kMaxCells = 1u << 22;

    ~KwStepRow() override;
    KwStepRow(const KwStepRow&) = delete;
    KwStepRow& operator=(const KwStepRow&) = delete;

    void writeChunk(KwChunk& chunk) override;

    // When either count differs or no cells exist: all cells anew, every one `fillValue`; old content is lost.
    void resize(uint64_t newColumns, uint64_t newRows);
    void releaseCells();

    // Cell access for views and tests; out-of-range cells read 0 and ignore writes.
    float cell(uint64_t row, uint64_t column) const;
    void setCell(uint64_t row, uint64_t column, float v);
    // The row the commands work on; null when `currentRow` names no row.
    float* currentCells();

    KwSystemInfo* system;
    uint64_t columns = 0;
    uint64_t rowCount = 0;
    float valueCount = 1.0f;
    uint64_t currentRow = 0;
    float fillValue = 0.0f;
    bool fixedSize = false;

  protected:
    KwStepRow(KwSystemInfo* system, int32_t tag, int64_t id, bool unregistered);

    // A chunk as read, before it is applied; answers 1 or 3.
    struct Grid
    {
        int32_t rows = 0;
        int32_t columns = 0;
        int32_t valueCount = 0;
        std::vector<float> cells;
    };
    static int32_t parseChunk(KwChunk& chunk, Grid& out);
    void applyCells(const Grid& grid);
    // The shared paste rule from `source`'s current row into this current row.
    void pasteCells(KwStepRow& source, int64_t from, int64_t to);
    // Rotations of [from, end) of the current row; `end` already resolved by the class.
    void rotateLeft(uint64_t from, uint64_t end);
    void rotateRight(uint64_t from, uint64_t end);
    void copyCellsInto(KwStepRow& clone) const;

    std::vector<std::vector<float>> cells;
};

// A row of button states: 0 off, up to `valueCount`.
class KwBtnLine : public KwStepRow
{
  public:
    KwBtnLine(KwSystemInfo* system, uint64_t columns = 0, uint64_t rows = 0, int64_t id = -1,
              bool unregistered = false);

    // Answers 1, or 3 for a chunk cut short or with counts it cannot hold (the row is unchanged then).
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;

    void initAll() override { init(); }
    void init() override;
    void copy(int64_t from, int64_t to) override;
    void paste(int64_t from, int64_t to) override;
    void randomize() override;
    void shiftLeft(int64_t from, int64_t to) override;
    void shiftRight(int64_t from, int64_t to) override;
    KwInitInterface* clone() override;

    // The button-line views' operations on the current row. stepUp: one state up, 0 from valueCount or more.
    // randomizeNonZero: every step that is not 0 moves up by a random share of valueCount - 1 (1 when it reaches
    // valueCount, valueCount - 1 when it would not stay above 0); steps in state 0 stay 0. This is not randomize,
    // which draws every step anew. pasteRange: the clipboard copy over [from, to), the whole row when equal.
    void stepUp(uint64_t step);
    void randomizeNonZero();
    void pasteRange(int64_t from, int64_t to) { paste(from, to); }

    uint64_t markedColumn = 0;
    int64_t reservedWord = 0;
    float zeroProbability = 0.0f;
    bool alternateInit = false;
};

// A row of indices into a list of `valueCount` choices.
class KwListLine : public KwStepRow
{
  public:
    KwListLine(KwSystemInfo* system, uint64_t columns = 0, uint64_t rows = 0, int64_t id = -1,
               bool unregistered = false);

    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;

    void initAll() override { init(); }
    void init() override;
    void copy(int64_t from, int64_t to) override;
    void paste(int64_t from, int64_t to) override;
    void randomize() override;
    void shiftLeft(int64_t from, int64_t to) override;
    void shiftRight(int64_t from, int64_t to) override;
    KwInitInterface* clone() override;

    void incrementCycle(uint64_t from, uint64_t to);
    void decrementCycle(uint64_t from, uint64_t to);
    void randomizeNonZero();
    void pasteFromRowClipboard(int64_t from, int64_t to);

    int64_t reservedWordA = 0;
    int64_t reservedWordB = 0;
    float randomMode = 0.0f;
};
