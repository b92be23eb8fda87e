#pragma once

#include "framework/data/KwChunkableClass.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class KwChunk;
class KwSystemInfo;

// A reader that visits many tables in one go (the audio thread's control tick) registers here once instead of with
// every table it reads; a rebuild of any table that names the gate waits for it as for the table's own readers.
// Inside the gate the gated lookups below cost a flag test and a load, with no read-modify-write per table.
class KwTableReadGate
{
  public:
    void enter() { readers.fetch_add(1, std::memory_order_seq_cst); }
    void leave() { readers.fetch_sub(1, std::memory_order_release); }
    bool occupied() const { return readers.load(std::memory_order_seq_cst) != 0; }

  private:
    std::atomic<uint32_t> readers{0};
};

// Holds a read gate for the scope.
class KwTableReadScope
{
  public:
    explicit KwTableReadScope(KwTableReadGate& g) : gate(g) { gate.enter(); }
    ~KwTableReadScope() { gate.leave(); }
    KwTableReadScope(const KwTableReadScope&) = delete;
    KwTableReadScope& operator=(const KwTableReadScope&) = delete;

  private:
    KwTableReadGate& gate;
};

// A cyclic table of float steps with a value range, shared with the audio thread without locks.
//
// Thread protocol: `flags` carries `busy` (the table is being rebuilt) and `drawing` (a view paints it), changed
// only by atomic read-modify-write. Lookups register in `readers` while they touch the value block and return 0
// when they find the table busy; a rebuild takes `busy`, waits a bounded time for `drawing` and the readers to
// leave, and only then replaces memory. Single values are read and written as relaxed 32-bit atomics.
class KwTable : public KwChunkableClass
{
  public:
    static constexpr uint32_t busy = 0x1;
    static constexpr uint32_t drawing = 0x2;
    static constexpr uint32_t interpolate = 0x8;
    static constexpr uint32_t distinctNeighbours = 0x1000;
    static constexpr uint32_t integerSteps = 0x8000;
    static constexpr uint32_t stateBufferRegistered = 0x80000;
    static constexpr uint32_t kDefaultFlags = 0x60188;
    static constexpr int32_t kChunkMagic = -3456378;
    static constexpr int32_t kChunkVersion = 1;
    static constexpr float kRampDefault = -0.33f;
    // Largest step count a chunk may ask for; far above any table the system builds.
    static constexpr uint64_t kMaxSteps = 1u << 20;
    // Bound of a rebuild's wait for a painting view (the view gives up much sooner).
    static constexpr int kRebuildWaitMs = 2000;

    KwTable(KwSystemInfo* system, uint64_t count);
    ~KwTable() override;
    KwTable(const KwTable&) = delete;
    KwTable& operator=(const KwTable&) = delete;

    // UI or loader thread. Answers 1 read, 3 malformed or not free to change in time; a refused chunk leaves the
    // table as it was.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;
    void setValues(const std::vector<float>& list) override;
    void readValues(KwChunk& chunk, std::vector<float>& out) override;

    // UI or loader thread; the resize operations wait (bounded) for a painting view.
    virtual void setSize(uint64_t n, int32_t mode);
    virtual void setLengthInBeats(float beats, int32_t mode = 0);
    virtual void setLengthInBars(float bars, int32_t mode = 0);
    virtual void incrementRange(uint64_t from, uint64_t to);
    virtual void decrementRange(uint64_t from, uint64_t to);
    virtual void resetToDefault();
    virtual void markModified();
    // Any thread, audio included: no allocation, no wait.
    virtual float valueAtReadPosition();
    virtual float getValue(uint64_t i);
    virtual float valueAt(float p);
    virtual void writeAtWritePosition(float v);
    virtual void setValue(uint64_t i, float v);
    virtual void storeAtWritePosition(float v);
    virtual void storeRoundedAtWritePosition(float v);
    virtual float getNormalized(uint64_t i);
    virtual float normalizedAt(float p);
    virtual void setNormalizedAt(float p, float n);
    virtual void setNormalized(uint64_t i, float n);
    virtual void setIntegerSteps(bool on);
    virtual uint64_t getCurrentRow();
    virtual void makeCurrent();
    virtual void copyFromCurrent();

    // The body of setSize without its equal-count test.
    void resizeValues(uint64_t n, int32_t mode);
    void smoothRange(uint64_t from, uint64_t to);
    void clampAllValues();
    void resetOutOfRangeValues();
    void rotateLeft(uint64_t from, uint64_t to);
    void rotateRight(uint64_t from, uint64_t to);
    void makeNeighboursDistinct();
    void jitter();

    // Flag word access. setFlags replaces the option bits but keeps `busy` and `drawing` as they are.
    uint32_t getFlags() const { return flags.load(std::memory_order_acquire); }
    void setFlags(uint32_t value);
    void setFlag(uint32_t bit, bool on);
    bool hasFlag(uint32_t bit) const { return (getFlags() & bit) != 0; }
    bool isBusy() const { return hasFlag(busy); }

    // UI thread, views: raise `drawing`, then wait up to waitMs while the table is busy. false: the view must not
    // paint (the flag is already cleared again).
    bool beginDrawing(int waitMs = 50);
    void endDrawing();

    uint64_t size() const { return count.load(std::memory_order_acquire); }
    // Entry i, wrap entry included, straight from the block; 0 while busy or out of range.
    float rawEntry(uint64_t i) const;
    // Entry i (below the count) without moving readPosition; 0 while busy or out of range.
    float peek(uint64_t i) const;
    // Stores v at entry i (below the count) as it is: no nudge, no wrap entry. Ignored while busy.
    void storeDirect(uint64_t i, float v);

    // Setup, before other threads see the table: rebuilds wait for readers inside this gate too.
    void setReadGate(KwTableReadGate* gate) { readGate = gate; }
    // getValue and peek for a caller that keeps the block from being replaced: inside the table's read gate (whose
    // holder registered before this flag test, as enterRead does, so a rebuild that raises `busy` after it waits
    // for the gate to be left), or inside a read of the step table that owns this row. The same results and busy
    // test as the registering lookups.
    float gatedValue(uint64_t i)
    {
        if ((flags.load(std::memory_order_seq_cst) & busy) != 0 || i >= count.load(std::memory_order_relaxed))
            return 0.0f;
        // i is below the count, so the signed conversion gives the same float.
        readPosition.store(static_cast<float>(static_cast<int64_t>(i)), std::memory_order_relaxed);
        return load(i);
    }
    float gatedPeek(uint64_t i) const
    {
        if ((flags.load(std::memory_order_seq_cst) & busy) != 0 || i >= count.load(std::memory_order_relaxed))
            return 0.0f;
        return load(i);
    }
    // setValue for the same callers.
    void gatedSetValue(uint64_t i, float v)
    {
        if ((flags.load(std::memory_order_seq_cst) & busy) == 0 && i < count.load(std::memory_order_relaxed))
            setValueUnchecked(i, v);
    }

    // A one-dimensional table chunk as read, before it is applied.
    struct ChunkData
    {
        float defaultValue = 0.0f;
        float maximum = 1.0f;
        float minimum = 0.0f;
        bool normalised = true;
        std::vector<float> values;
    };
    // Reads one table chunk without touching any table; answers 1 or 3 (a count the chunk cannot hold, a word
    // that is no number, or a read past the end).
    static int32_t parseChunk(KwChunk& chunk, ChunkData& out);
    // A read value as the table takes it: held to its range, whichever way round its ends are, with fixedRange.
    float heldToRange(float v) const;
    float getReadPosition() const { return readPosition.load(std::memory_order_relaxed); }
    float normalize(float v) const;
    float denormalize(float n) const;

    static KwTable* getCurrentTable() { return currentTable.load(std::memory_order_acquire); }
    // Held while the current table is copied from, and by a table leaving that place: instances on other threads
    // may release the current table meanwhile.
    static std::unique_lock<std::mutex> lockCurrentTable();

    KwSystemInfo* system;
    float writePosition = 0.0f;
    int32_t viewSettings[2] = {10, 1};
    float lengthInBeats = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float randomDensity = 0.0f;
    float activeStart = 0.0f;
    float activeEnd = 0.0f;
    // Set up by an owner that plays the values within the table's own range only: a chunk's range words are then
    // checked but not taken, and its values are held to the range the table has.
    bool fixedRange = false;

  protected:
    // Holds `busy` for a rebuild. quiesce: also wait for views and readers to leave (needed before memory is
    // replaced). Answers false, with the table unchanged, when another rebuild holds it or the wait timed out.
    bool acquireBusy(bool quiesce);
    void releaseBusy();
    bool enterRead() const;
    void leaveRead() const;

    float load(uint64_t i) const { return std::atomic_ref<float>(values[i]).load(std::memory_order_relaxed); }
    void store(uint64_t i, float v);
    // Left neighbour in the cyclic table.
    float leftOf(uint64_t i) const;
    // The reset rule of resetToDefault applied to the entries of the current block (caller holds the table).
    void fillDefaults();
    void setValueUnchecked(uint64_t i, float v);
    void setNormalizedUnchecked(uint64_t i, float n);
    float interpolated(float p) const;
    float rangeSpan() const;
    float incrementStep() const;
    // Replaces the value block with n + 1 entries filled by mode (caller holds the table quiesced).
    void rebuildBlock(uint64_t n, int32_t mode);
    void releaseBlock();
    // Stops being the current table; the most derived destructor calls it first.
    void leaveCurrent();

    std::atomic<uint32_t> flags{kDefaultFlags};
    mutable std::atomic<uint32_t> readers{0};
    KwTableReadGate* readGate = nullptr;
    std::atomic<float> readPosition{0.0f};
    float* values = nullptr;
    std::atomic<uint64_t> count{0};

    static std::atomic<KwTable*> currentTable;
};

// Truncation toward zero with NaN and out-of-range values clamped, for indices taken from floats.
uint64_t kwTruncIndex(float p);
int32_t kwTruncInt(float v);
