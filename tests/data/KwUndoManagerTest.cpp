/*
 * Checks KwUndoManager's history of steps: the cap of 100 steps, the loss of redo steps on a new
 * push, no recording while applying or busy, parameter value steps, full-state snapshots with and
 * without compression, object steps with their chunk header, the warning for a foreign header, and
 * the zlib helpers. StandInPlugin plays the plug-in: its 600 floats are its whole preset, and it
 * counts preset writes and loads so the tests can tell when a snapshot is captured or restored. A
 * manager only makes snapshots through its plugin pointer, so those tests set it before pushing.
 */
#include "framework/data/KwUndoManager.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwTableXY.h"
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <random>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// A small stand-in for the plug-in object: a few parameters whose whole state is its "preset".
class StandInPlugin : public KwUndoPlugin
{
  public:
    float getParameter(int32_t index) override { return params[static_cast<size_t>(index)]; }
    void setParameter(int32_t index, float value) override { params[static_cast<size_t>(index)] = value; }
    // Writes in two passes: a counting pass sizes the chunk, then the same body is written into
    // the allocated space.
    void writePresetFile(KwChunk& chunk, int section, KwPresetRecord*) override
    {
        EXPECT_EQ(section, 0);
        ++writes;
        chunk.resetForCounting();
        writeBody(chunk);
        chunk.allocateForWriting();
        writeBody(chunk);
    }
    int loadPresetChunk(KwChunk& chunk, int section) override
    {
        EXPECT_EQ(section, 0);
        ++loads;
        // A chunk with a bad header leaves every parameter unchanged and reports failure with 0.
        if (!chunk.readHeader())
            return 0;
        for (float& p : params)
            p = chunk.readFloat();
        return 1;
    }

    // 600 floats behind a 5-word header make the 605-word snapshot checked in the compression
    // test.
    std::vector<float> params = std::vector<float>(600, 0.0f);
    int writes = 0;
    int loads = 0;

  private:
    void writeBody(KwChunk& chunk)
    {
        chunk.writeHeader(kMagicPlain);
        for (float p : params)
            chunk.writeFloat(p);
    }
};
} // namespace

TEST(KwUndoManager, HistoryKeepsExactlyTheLimit)
{
    KwUndoManager m;
    std::vector<KwUndoStep*> pushed;
    // One push more than the cap of 100, so the oldest step has to be dropped.
    for (int i = 0; i < 101; ++i)
    {
        pushed.push_back(new KwUndoStep);
        m.push(pushed.back());
    }
    EXPECT_EQ(m.stepCount(), 100u);
    // The index equals the step count when every step can be undone and none redone.
    EXPECT_EQ(m.index, 100u);
    EXPECT_EQ(m.stepAt(0), pushed[1]); // the first step pushed is gone
    EXPECT_EQ(m.stepAt(99), pushed[100]);
    EXPECT_EQ(m.undoAvailable, 1.0f);
    EXPECT_EQ(m.redoAvailable, 0.0f);

    // Exactly 100 pushes fill the history without dropping anything.
    KwUndoManager exact;
    for (int i = 0; i < 100; ++i)
        exact.push(new KwUndoStep);
    EXPECT_EQ(exact.stepCount(), 100u);
}

TEST(KwUndoManager, PushDropsTheRedoSteps)
{
    StandInPlugin plugin;
    KwUndoManager m;
    m.plugin = &plugin;
    for (int i = 0; i < 3; ++i)
        pushFullStateUndo(&m);
    m.undo();
    m.undo();
    EXPECT_EQ(m.index, 1u);
    EXPECT_EQ(m.redoAvailable, 1.0f);
    // At index 1 the push discards the two steps that could be redone, then adds its own: 1 + 1 =
    // 2 steps.
    pushFullStateUndo(&m);
    EXPECT_EQ(m.stepCount(), 2u);
    EXPECT_EQ(m.index, 2u);
    EXPECT_EQ(m.redoAvailable, 0.0f);
}

TEST(KwUndoManager, NothingIsRecordedWhileApplyingOrBusy)
{
    StandInPlugin plugin;
    KwUndoManager m;
    m.plugin = &plugin;
    m.undoableParameters = {7};
    // While applying is set, none of the three push kinds records a step.
    m.applying.store(1);
    pushFullStateUndo(&m);
    pushParameterUndo(&m, 7);
    KwTableXY table(nullptr, 2, 0, 1);
    pushChunkUndo(&m, &table);
    EXPECT_EQ(m.stepCount(), 0u);
    m.applying.store(0);
    m.busy.store(1);
    pushFullStateUndo(&m);
    EXPECT_EQ(m.stepCount(), 0u);
    pushParameterUndo(&m, 7); // value steps ignore busy
    EXPECT_EQ(m.stepCount(), 1u);
}

TEST(KwUndoManager, ModeOneRecordsASnapshotUnlessTheParameterIsListed)
{
    StandInPlugin plugin;
    KwUndoManager m;
    m.plugin = &plugin;
    // Mode 0 records nothing; modes 1 and 2 record a full snapshot (parameter -1, no object)
    // because parameter 5 is not in undoableParameters.
    recordUndoForControl(&m, 0, 5);
    EXPECT_EQ(m.stepCount(), 0u);
    recordUndoForControl(&m, 1, 5);
    ASSERT_EQ(m.stepCount(), 1u);
    EXPECT_EQ(m.stepAt(0)->parameter, -1);
    EXPECT_EQ(m.stepAt(0)->object, nullptr);
    recordUndoForControl(&m, 2, 5);
    EXPECT_EQ(m.stepAt(1)->parameter, -1);
    // A null manager is expected to return without recording anything.
    recordUndoForControl(nullptr, 2, 5);
}

TEST(KwUndoManager, ValueStepsRestoreBothSides)
{
    StandInPlugin plugin;
    KwUndoManager m;
    m.plugin = &plugin;
    // Listing parameter 3 makes pushParameterUndo record a single value step instead of a
    // snapshot.
    m.undoableParameters = {3};
    plugin.params[3] = 0.25f;
    pushParameterUndo(&m, 3);
    ASSERT_EQ(m.stepAt(0)->parameter, 3);
    EXPECT_EQ(m.stepAt(0)->valueBefore, 0.25f);
    EXPECT_EQ(m.stepAt(0)->before->position, 0u); // left empty, in counting mode
    plugin.params[3] = 0.75f;
    // Undo puts back valueBefore; redo then restores the 0.75 that was current when undo ran.
    m.undo();
    EXPECT_EQ(plugin.params[3], 0.25f);
    EXPECT_EQ(m.undoAvailable, 0.0f);
    m.redo();
    EXPECT_EQ(plugin.params[3], 0.75f);
    EXPECT_EQ(m.undoAvailable, 1.0f);
    EXPECT_EQ(m.redoAvailable, 0.0f);
    m.redo(); // nothing left to redo
    EXPECT_EQ(m.index, 1u);
    // Value steps never call writePresetFile.
    EXPECT_EQ(plugin.writes, 0);
}

TEST(KwUndoManager, SnapshotsRoundTripWithAndWithoutCompression)
{
    for (uint8_t compress : {uint8_t(0), uint8_t(1)})
    {
        StandInPlugin plugin;
        KwUndoManager m;
        m.plugin = &plugin;
        m.compressSnapshots = compress;
        plugin.params[10] = 1.5f;
        pushFullStateUndo(&m);
        // 5 header words plus 600 floats at 4 bytes each make 2420 bytes.
        const uint32_t stateBytes = (5 + 600) * 4;
        if (compress)
        {
            // Compressed steps keep the raw size so they can be inflated into a buffer of that
            // size, and the manager's reserve grows to match; mostly-zero parameters zip to less
            // than the raw size.
            EXPECT_EQ(m.stepAt(0)->beforeSize, stateBytes);
            EXPECT_EQ(m.snapshotReserve, stateBytes);
            EXPECT_FALSE(m.stepAt(0)->beforeZipped.empty());
            EXPECT_LT(m.stepAt(0)->beforeZipped.size(), stateBytes);
        }
        else
            EXPECT_EQ(m.stepAt(0)->before->position, 605u);
        plugin.params[10] = 2.5f;
        plugin.params[599] = -1.0f;
        // The first undo also captures the current state as the redo side before loading the
        // snapshot.
        m.undo();
        EXPECT_EQ(plugin.params[10], 1.5f);
        EXPECT_EQ(plugin.params[599], 0.0f);
        m.redo();
        EXPECT_EQ(plugin.params[10], 2.5f);
        EXPECT_EQ(plugin.params[599], -1.0f);
        // The redo side is captured once: a second undo does not write the state again.
        const int writes = plugin.writes;
        m.undo();
        m.redo();
        EXPECT_EQ(plugin.writes, writes);
        EXPECT_EQ(plugin.params[10], 2.5f);
        // Each of the two undos and two redos loads the state once, making 4 loads.
        EXPECT_EQ(plugin.loads, 4);
    }
}

TEST(KwUndoManager, ObjectStepsCarryTheHeaderAndRestoreTheObject)
{
    KwUndoManager m;
    KwTableXY table(nullptr, 2, 0, 1);
    table.setValueAt(0, 0, 0.5f);
    pushChunkUndo(&m, &table);
    ASSERT_EQ(m.stepCount(), 1u);
    const KwChunk& before = *m.stepAt(0)->before;
    ASSERT_NE(before.words, nullptr);
    float tempo, rate;
    // memcpy reads the header words as floats without breaking aliasing rules.
    std::memcpy(&tempo, &before.words[2], 4);
    std::memcpy(&rate, &before.words[3], 4);
    // Word 0 holds the chunk length in words; words 4 and 5 hold fixed values, and changing word 4
    // makes the header foreign.
    EXPECT_EQ(before.words[0], before.position);
    EXPECT_EQ(before.words[1], 9u);
    EXPECT_EQ(tempo, 120.0f);
    EXPECT_EQ(rate, 44100.0f);
    EXPECT_EQ(before.words[4], 26101977u);
    EXPECT_EQ(before.words[5], 666555777u);

    table.setValueAt(0, 0, 0.25f);
    table.setRowCount(3);
    // Undo restores both the value and the row count from the same chunk.
    m.undo();
    EXPECT_EQ(table.getValueAt(0, 0), 0.5f);
    EXPECT_EQ(table.getRowCount(), 1u);
    m.redo();
    EXPECT_EQ(table.getValueAt(0, 0), 0.25f);
    EXPECT_EQ(table.getRowCount(), 3u);
}

TEST(KwUndoManager, ForeignHeaderIsReportedAndStillRead)
{
    KwRecordingMessageSink sink;
    // Turns quiet mode off so the warning reaches the sink; the old setting is restored at the
    // end.
    const bool quiet = quietMessages.exchange(false);
    KwTableXY table(nullptr, 2, 0, 1);
    KwChunk chunk;
    writeStateChunk(table, chunk);
    chunk.words[4] = 12345;
    // A foreign header is reported but the object is still read.
    EXPECT_TRUE(readObjectChunk(table, chunk));
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_NE(sink.texts()[0].find("This is no valid"), std::string::npos);
    quietMessages.store(true);
    // In quiet mode the same read adds no second message.
    EXPECT_TRUE(readObjectChunk(table, chunk));
    EXPECT_EQ(sink.count(), 1u);
    quietMessages.store(quiet);
}

TEST(KwUndoManager, CompressionIsAZlibStreamThatRoundTrips)
{
    std::vector<uint8_t> source(100000);
    std::mt19937 gen(7);
    for (auto& b : source)
        b = static_cast<uint8_t>(gen() & 0x0F); // compressible but larger than one output step when zipped
    // Junk in the vector shows that the result replaces its contents, since the zlib header must
    // be at index 0.
    std::vector<uint8_t> zipped = {1, 2, 3};
    ASSERT_TRUE(compressToVector(source.data(), source.size(), zipped));
    ASSERT_GT(zipped.size(), 8192u);
    EXPECT_EQ(zipped[0], 0x78); // zlib header, best compression
    EXPECT_EQ(zipped[1], 0xDA);
    std::vector<uint8_t> back(source.size());
    // Gives the inflated byte count, and -1 for a destination too small, empty input or a
    // corrupted stream.
    EXPECT_EQ(inflateBytes(zipped, back.data(), back.size()), static_cast<int64_t>(source.size()));
    EXPECT_EQ(back, source);
    EXPECT_EQ(inflateBytes(zipped, back.data(), back.size() - 1), -1); // too small a destination
    EXPECT_EQ(inflateBytes({}, back.data(), back.size()), -1);
    zipped[zipped.size() / 2] ^= 0xFF;
    EXPECT_EQ(inflateBytes(zipped, back.data(), back.size()), -1);
}

} // namespace KW_TEST_FILE_ID
