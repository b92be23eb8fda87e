#pragma once

#include "framework/core/KwShared.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwTable.h"
#include "framework/data/KwTableXY.h"
#include "plugin/KwEngineTypes.h"
#include "plugin/KwKnobTableBlock.h"
#include "plugin/KwLane.h"
#include "plugin/KwTransport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// What the knob tables ask of the plug-in: a table's output handed to its knob, the lanes whose knobs the tables
// record, and the step clock and system information whose state goes into the play state.
struct KwKnobTablesHost
{
    // The audio thread (per control tick) or any thread that applies parameters: knob `index` (2..72) takes `value`
    // as a parameter change.
    virtual void setKnobFromTable(int32_t index, float value) = 0;
    // Any thread: lane `lane` (chain order, 0..kLaneCount - 1).
    virtual const KwLane& knobTableLane(int lane) const = 0;
    // Any thread (the play state's readers and writers): the transport and the system information.
    virtual KwTransport& knobTableTransport() = 0;
    virtual KwSystemInfo& knobTableSystemInfo() = 0;

  protected:
    ~KwKnobTablesHost() = default;
};

// The per-step knob tables of the fourteen lanes (block order, Reverb .. X-Loop): the blocks of A/B tables with the
// fields their records, buttons and widgets are bound to, the playback that reads them every control tick, the
// glides and knob watches that hand their output to the lanes' knobs, the recording, the target lists and
// smoothing, and the play state a host's save carries. What they need of the rest of the plug-in comes through
// their host (KwKnobTablesHost).
class KwKnobTables
{
  public:
    // Words of the play state before its swing history: per block, the tables' detectors, glides and output slots and
    // the knob watches; then the clock state: the step clock's fields, the song position in two parts, the tick phase
    // and the count of history words that follow.
    static constexpr int kPlayWordsPerTable = 7 + kMaxTargetOptions;
    static constexpr int kPlayWordsPerWatch = 4;
    static constexpr int kPlayWordsPerBlock = 2 * kPlayWordsPerTable + (kMaxTargetOptions - 1) * kPlayWordsPerWatch;
    static constexpr int kPlayStateWords = kLaneCount * kPlayWordsPerBlock + KwTransport::kClockStateWords;

    // Only keeps the host: nothing is asked of it before the plug-in object is built.
    explicit KwKnobTables(KwKnobTablesHost& host) : host(host) {}
    KwKnobTables(const KwKnobTables&) = delete;
    KwKnobTables& operator=(const KwKnobTables&) = delete;

    // host thread (construction): makes block `block`'s two tables, read through `gate`
    void makeTables(int block, KwTableReadGate* gate);

    // Any thread: the blocks by block order, by lane (chain order), and all of them; the bound fields are the
    // block's own (KwKnobTableBlock.h).
    KwKnobTableBlock& block(int index) { return blocks[index]; }
    const KwKnobTableBlock& block(int index) const { return blocks[index]; }
    KwKnobTableBlock& ofLane(int lane) { return blocks[kLaneDefs[lane].block]; }
    const KwKnobTableBlock& ofLane(int lane) const { return blocks[kLaneDefs[lane].block]; }
    // The blocks as one array, for a part built before this one that keeps a reference to them.
    using Blocks = KwKnobTableBlock[kLaneCount];
    Blocks& allBlocks() { return blocks; }
    KwKnobTableBlock* begin() { return blocks; }
    KwKnobTableBlock* end() { return blocks + kLaneCount; }
    const KwKnobTableBlock* begin() const { return blocks; }
    const KwKnobTableBlock* end() const { return blocks + kLaneCount; }
    // Any thread: table `side` (0 A, 1 B) of a lane (chain order); null for a lane or side out of range or a table
    // not made.
    KwTableXY* table(int lane, int side);
    const KwTableXY* table(int lane, int side) const;

    // host thread (set-up): block `block`'s output slots and their list, glides, detectors and knob watches start
    // afresh
    void resetPlayback(int block);
    // audio thread, one control tick inside the table read gate: every table at step `step`, recording into row
    // `pattern` (the current pattern) where it records into the selected pattern's row, gliding over
    // `ticksPerMs` ticks per millisecond of smoothing
    void run(float step, float pattern, float ticksPerMs);
    // audio thread (tests): the step value table `which` (0 A, 1 B) of a block read in the last tick
    float stepValue(int block, int which) const { return playback[block].stepValue[which]; }
    // any thread: the first tick ran, or a state brought the play state
    bool havePlayed() const { return played.load(std::memory_order_relaxed) != 0; }

    // Any thread that applies parameters: the smoothing sliders (engine indices 73..100) and the target lists
    // (434..461, also the audio thread).
    void applyTableSmoothing(int32_t index, float value);
    void applyModeList(int32_t index, float value);
    // Any thread that applies parameters (also the audio thread, every control tick): resolves the A/B output slots
    // of a block (block order) into knob values and hands the changed ones to their knobs; combineTableSlots does
    // it for a lane (chain order).
    void applyKnobWatches(int block);
    void combineTableSlots(int lane);
    // Any thread: copies the selected knob's value and touched flag into the recording fields of both tables of a
    // lane (chain order), then the table targets; refreshTableTarget for table 0 (A) or 1 (B) alone.
    void refreshTableTargets(int lane);
    void refreshTableTarget(int lane, int table);
    // Any thread that applies parameters: both tables' play modes of a lane (chain order) from the shown table (A
    // while aTableActive, B by the A/B switch) and the record button, then their record gates.
    void updatePlayModes(int lane);
    // Any thread: the value that option `option` of a lane's target list shows the step tables (0 for option 0 and
    // "none").
    float tableOptionValue(int lane, int option) const;

    // any thread: the play state (kPlayStateWords fixed words, then the swing history); single words that the audio
    // thread stores one by one, so a save taken while audio runs may catch a tick half done, as it does the knobs.
    void capturePlayState(std::vector<float>& words) const;
    // Whether `count` words form a play state.
    static bool playStateFits(const float* words, std::size_t count);
    // any host thread, with the audio thread held; words fit (playStateFits)
    void restorePlayState(const float* words);

  private:
    // The per-tick playback of a block's tables (0 A, 1 B): the step read this tick, the change detectors and the
    // glide's ticks left. `side[i].tableOutput` is the output on its way, `side[i].glideTarget` the last target and
    // `side[i].glideStep` the step.
    struct Playback
    {
        float stepValue[2] = {};
        KwShared<float> lastRecordStep[2] = {};
        KwShared<float> followInput[2] = {};
        KwShared<float> target[2] = {};
        KwShared<float> rampTicksLeft[2] = {};
    };

    // One table (kWhich 0 A, 1 B) of a block at step `step`, whose column is `column`.
    template <int kWhich> void runTable(int block, float step, uint64_t column, float pattern, float ticksPerMs);
    // The clock state in the play state: the step clock's fields, the song position, the tick phase and the swing
    // history (the transport's words, in its order).
    void captureClockWords(std::vector<float>& words) const;
    void restoreClockWords(const float* words);

    KwKnobTablesHost& host;
    KwKnobTableBlock blocks[kLaneCount];
    Playback playback[kLaneCount];
    // Raised by the first control tick, or by a state that brings the play state.
    std::atomic<uint8_t> played{0};
};
