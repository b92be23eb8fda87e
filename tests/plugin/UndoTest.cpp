#include "tests/plugin/StateTestSupport.h"

#include "platform/win/KwMessageBox.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

using namespace statetest;

namespace
{
float stored(KwUniClient& c, int index)
{
    return c.storageFor(index)->load();
}
} // namespace

TEST(Undo, ManagerServesThePlugin)
{
    auto c = makeClient();
    ASSERT_NE(c->undoManager().plugin, nullptr);
    c->setParameter(kParamReverbRoom, 0.375f);
    EXPECT_EQ(c->undoManager().plugin->getParameter(kParamReverbRoom), c->getParameter(kParamReverbRoom));
    c->undoManager().plugin->setParameter(kParamReverbRoom, 0.5f);
    EXPECT_EQ(stored(*c, 67), 0.5f);
    KwChunk chunk;
    c->undoManager().plugin->writePresetFile(chunk, 0, nullptr);
    EXPECT_EQ(Words(chunk.words, chunk.words + chunk.position), stateWords(*c));
}

// Undo restores the snapshot and redo the state that was current before the undo, with and without compression;
// the redo side is taken at the step's first undo only.
TEST(Undo, SnapshotStepUndoAndRedo)
{
    for (uint8_t compress : {0, 1})
    {
        auto c = makeClient();
        c->undoManager().compressSnapshots = compress;
        c->setParameter(kParamReverbRoom, 0.2f);
        pushFullStateUndo(&c->undoManager());
        const Words before = stateWords(*c);
        changeEverything(*c);
        // A snapshot is read as a preset: the bank position stays what it is.
        c->stateCodec().setProgramBankPosition(0);
        const Words after = stateWords(*c);
        ASSERT_NE(before, after);

        c->undo();
        EXPECT_EQ(stateWords(*c), before) << int(compress);
        EXPECT_EQ(c->undoManager().undoAvailable, 0.0f);
        EXPECT_EQ(c->undoManager().redoAvailable, 1.0f);
        KwUndoStep& step = *c->undoManager().stepAt(0);
        if (compress)
        {
            EXPECT_FALSE(step.afterZipped.empty());
            EXPECT_EQ(step.afterSize, after.size() * 4);
            EXPECT_EQ(step.after->words, nullptr);
        }
        c->redo();
        EXPECT_EQ(stateWords(*c), after) << int(compress);
        EXPECT_EQ(c->undoManager().redoAvailable, 0.0f);
        EXPECT_EQ(c->undoManager().undoAvailable, 1.0f);

        // A later undo captures nothing: redo comes back to the first capture, not to this state.
        c->setParameter(kParamReverbRoom, 0.9f);
        c->undo();
        EXPECT_EQ(stateWords(*c), before);
        c->redo();
        EXPECT_EQ(stateWords(*c), after);
        EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
    }
}

TEST(Undo, ParameterAndBoundFloatSteps)
{
    auto c = makeClient();
    c->setParameter(kParamCrushBit, 0.7f);

    // A bound-float step remembers the float for redo.
    auto* bound = new KwUndoStep;
    bound->parameter = 40;
    bound->boundValue = c->storageFor(kParamCrushBit);
    bound->valueBefore = 0.3f;
    c->undoManager().push(bound);
    // A parameter step remembers what the plug-in reads back.
    auto* plain = new KwUndoStep;
    plain->parameter = 41;
    plain->valueBefore = 0.25f;
    c->undoManager().push(plain);
    c->setParameter(kParamCrushReduce, 0.8f);
    const float readBack = c->getParameter(kParamCrushReduce);

    c->undo();
    EXPECT_EQ(stored(*c, 41), 0.25f);
    EXPECT_EQ(plain->valueAfter, readBack);
    c->undo();
    EXPECT_EQ(stored(*c, 40), 0.3f);
    EXPECT_EQ(bound->valueAfter, 0.7f);
    EXPECT_EQ(c->undoManager().undoAvailable, 0.0f);
    EXPECT_EQ(c->undoManager().redoAvailable, 1.0f);
    c->undo(); // nothing left
    EXPECT_EQ(c->undoManager().index, 0u);

    c->redo();
    EXPECT_EQ(stored(*c, 40), 0.7f);
    EXPECT_EQ(c->undoManager().undoAvailable, 1.0f);
    EXPECT_EQ(c->undoManager().redoAvailable, 1.0f);
    c->redo();
    EXPECT_EQ(stored(*c, 41), readBack);
    EXPECT_EQ(c->undoManager().redoAvailable, 0.0f);
    c->redo(); // nothing left
    EXPECT_EQ(c->undoManager().index, 2u);
}

TEST(Undo, ObjectStep)
{
    auto c = makeClient();
    KwTableXY& table = *c->tablesOf(8).side[0].table;
    table.setValueAt(5, 0, 0.125f);
    pushChunkUndo(&c->undoManager(), &table);
    table.setValueAt(5, 0, 0.875f);
    c->undo();
    EXPECT_EQ(table.getValueAt(5, 0), 0.125f);
    c->redo();
    EXPECT_EQ(table.getValueAt(5, 0), 0.875f);
}

// A compressed snapshot whose bytes are damaged restores nothing and says nothing; the index still moves.
TEST(Undo, DamagedSnapshotRestoresNothing)
{
    KwRecordingMessageSink sink;
    auto c = makeClient();
    c->undoManager().compressSnapshots = 1;
    pushFullStateUndo(&c->undoManager());
    KwUndoStep& step = *c->undoManager().stepAt(0);
    ASSERT_GT(step.beforeZipped.size(), 16u);
    for (std::size_t i = 8; i < step.beforeZipped.size(); i += 7)
        step.beforeZipped[i] ^= 0xA5;
    changeEverything(*c);
    const Words changed = stateWords(*c);
    c->undo();
    EXPECT_EQ(stateWords(*c), changed);
    EXPECT_EQ(c->undoManager().index, 0u);
    EXPECT_EQ(c->undoManager().redoAvailable, 1.0f);
    EXPECT_EQ(sink.count(), 0u);
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
    EXPECT_EQ(c->presetLoadingFlag().load(), 0);
}

// Snapshots are read as presets: under "CC Map Recall isolate" the controller map stays as it is.
TEST(Undo, SnapshotFollowsTheMapIsolation)
{
    auto c = makeClient();
    c->ccMapRecallIsolateValue().store(1.0f);
    pushFullStateUndo(&c->undoManager());
    c->ccMap().slots[7] = {{67, 0}};
    c->setParameter(kParamReverbRoom, 0.9f);
    c->undo();
    EXPECT_EQ(c->ccMap().slots[7].size(), 1u);
    EXPECT_NE(stored(*c, 67), 0.9f);
}

} // namespace KW_TEST_FILE_ID
