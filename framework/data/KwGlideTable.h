#pragma once

#include "framework/core/KwInitInterface.h"
#include "framework/data/KwChunkableClass.h"

#include <cstdint>
#include <vector>

class KwSystemInfo;

// Rows (patterns) by columns (steps), each cell a value and a glide flag. UI thread only.
//
// The commands address the flags of the current row, like paste, clone and the chunk do: `glideRow` is kept
// for views but no longer steers init, randomize and the shifts away from the values they change.
class KwGlideTable : public KwChunkableClass, public KwInitInterface
{
  public:
    static constexpr int32_t kChunkMagic = 918221533;
    static constexpr int32_t kChunkVersion = 1;
    static constexpr uint64_t kMaxColumns = 1u << 16;
    static constexpr uint64_t kMaxRows = 1u << 16;
    static constexpr uint64_t kMaxCells = 1u << 21;

    explicit KwGlideTable(KwSystemInfo* system, uint64_t columns = 0, uint64_t rows = 0, int64_t id = -1,
                          bool unregistered = false);
    ~KwGlideTable() override;
    KwGlideTable(const KwGlideTable&) = delete;
    KwGlideTable& operator=(const KwGlideTable&) = delete;

    // Answers 1, or 3 (unchanged) for a chunk cut short or with counts it cannot hold.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;

    void initAll() override { init(); }
    void init() override;
    void copy(int64_t from, int64_t to) override;
    void paste(int64_t from, int64_t to) override;
    void randomize() override;
    void shiftLeft(int64_t from, int64_t to) override;
    void shiftRight(int64_t from, int64_t to) override;
    KwInitInterface* clone() override;

    void resize(uint64_t columns, uint64_t rows);
    void releaseCells();

    // Cells outside the dimensions read 0 and ignore writes.
    float value(uint64_t row, uint64_t column) const;
    uint64_t glide(uint64_t row, uint64_t column) const;
    void setValue(uint64_t row, uint64_t column, float v);
    void setGlide(uint64_t row, uint64_t column, uint64_t flag);

    KwSystemInfo* system;
    uint64_t columns = 0;
    uint64_t rowCount = 0;
    float valueCount = 1.0f;
    uint64_t currentRow = 0;
    int64_t reservedWord = 0;
    uint64_t glideRow = 0;
    float zeroProbability = 0.0f;

  private:
    bool hasCurrentRow() const { return currentRow < values.size(); }

    std::vector<std::vector<float>> values;
    std::vector<std::vector<uint64_t>> glides;
};
