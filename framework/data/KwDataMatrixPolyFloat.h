#pragma once

#include "framework/core/KwInitInterface.h"
#include "framework/data/KwChunkableClass.h"

#include <cstdint>
#include <vector>

class KwSystemInfo;

// Cell access that grid views use. Cells outside the dimensions read 0 and ignore writes.
class KwDataMatrixBase
{
  public:
    virtual ~KwDataMatrixBase() = default;
    virtual uint64_t getCell(uint64_t row, uint64_t column) = 0;
    virtual void setCell(uint64_t row, uint64_t column, int32_t v) = 0;
    virtual int32_t incrementCell(uint64_t row, uint64_t column) = 0;
    virtual int32_t decrementCell(uint64_t row, uint64_t column) = 0;
    virtual void swapCells(uint64_t rowA, uint64_t columnA, uint64_t rowB, uint64_t columnB) = 0;
    virtual int32_t cellLimit() = 0;
};

// Steps (rows) by values per step (columns) in several layers, one of them current; every cell a small whole
// number stored as float. UI thread only.
class KwDataMatrixPolyFloat : public KwChunkableClass, public KwInitInterface, public KwDataMatrixBase
{
  public:
    static constexpr int32_t kChunkMagic = 81991533;
    static constexpr int32_t kChunkVersion = 1;
    // Bounds on what a chunk may ask for. Every loop over the matrix walks layers, steps and columns, and an
    // empty dimension does not stop the others: each counts as at least one against kMaxCells.
    static constexpr uint64_t kMaxCells = 1u << 22;
    // Step arrays (steps x layers).
    static constexpr uint64_t kMaxArrays = 1u << 16;
    static constexpr uint64_t kMaxColumns = 1u << 16;

    explicit KwDataMatrixPolyFloat(KwSystemInfo* system, int64_t id = -1, bool unregistered = false);
    ~KwDataMatrixPolyFloat() override;
    KwDataMatrixPolyFloat(const KwDataMatrixPolyFloat&) = delete;
    KwDataMatrixPolyFloat& operator=(const KwDataMatrixPolyFloat&) = delete;

    // The reader applies its data even with skip set, as this family always has. Answers 1, or 3 (unchanged)
    // for a chunk cut short or with counts it cannot hold.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    int32_t checkChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;

    uint64_t getCell(uint64_t row, uint64_t column) override;
    void setCell(uint64_t row, uint64_t column, int32_t v) override;
    int32_t incrementCell(uint64_t row, uint64_t column) override;
    int32_t decrementCell(uint64_t row, uint64_t column) override;
    void swapCells(uint64_t rowA, uint64_t columnA, uint64_t rowB, uint64_t columnB) override;
    int32_t cellLimit() override { return 128; }

    void initAll() override { init(); }
    void init() override;
    void copy(int64_t from, int64_t to) override;
    void paste(int64_t from, int64_t to) override;
    void randomize() override;
    void shiftLeft(int64_t from, int64_t to) override;
    void shiftRight(int64_t from, int64_t to) override;
    KwInitInterface* clone() override;

    void setDimensions(uint64_t rows, uint64_t columns, uint64_t layers, uint64_t valueCount);
    // Raw cell of any layer (tests, views); 0 outside the dimensions.
    float rawCell(uint64_t layer, uint64_t row, uint64_t column) const;

    int64_t reservedWords[3] = {2, 0, 1};
    uint64_t rowCount = 16;
    uint64_t columns = 1;
    uint64_t layerCount = 1;
    int64_t reservedWordA = 0;
    uint64_t currentLayer = 0;
    float zeroProbability = 0.0f;
    float fillValue = 0.0f;
    KwSystemInfo* system;
    int64_t reservedWordB = 0;
    uint64_t valueCount = 2;

  private:
    struct Stored
    {
        uint64_t rows = 0;
        uint64_t columns = 0;
        uint64_t layers = 0;
        uint64_t valueCount = 0;
        std::vector<float> cells; // in chunk order
    };
    // The chunk's counts and cells; touches nothing. 1 or 3.
    static int32_t parseChunk(KwChunk& chunk, Stored& out);

    // Cell (row, column) of the current layer; null outside the dimensions.
    float* at(uint64_t row, uint64_t column);
    void rotate(uint64_t from, uint64_t end, bool left);

    std::vector<std::vector<float>> cells; // index rowCount * layer + row
};
