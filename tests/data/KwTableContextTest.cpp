// Step data with a real audio context: init-list registration, the state-buffer list, lengths in beats, ramps and
// the random range.

#include "framework/core/KwRandom.h"
#include "framework/core/KwStateBufferList.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwDataMatrixPolyFloat.h"
#include "framework/data/KwGlideTable.h"
#include "framework/data/KwStepRow.h"
#include "framework/data/KwTableXY.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Compares pointers, so it is true only for the very object that was registered, not for a copy of
// it.
bool listed(const KwSystemInfo& system, const KwInitInterface* item)
{
    return std::find(system.initInterfaces.begin(), system.initInterfaces.end(), item) != system.initInterfaces.end();
}
} // namespace

// Objects built with the system join its init list when constructed and leave it when destroyed;
// the KwTableXY built at the end, whose last argument is 1, never joins.
TEST(KwTableContext, RegisteredObjectsEnterAndLeaveTheInitList)
{
    KwSystemInfo system;
    {
        KwTableXY knobs(&system, 4, 1, 0);
        KwTableXY events(&system, 8, 0, 0);
        KwBtnLine buttons(&system, 4, 1);
        KwGlideTable glide(&system, 4, 1);
        KwDataMatrixPolyFloat matrix(&system);
        EXPECT_EQ(system.initInterfaces.size(), 5u);
        // The clone is owned by the unique_ptr and stays off the list, so the count is still five.
        std::unique_ptr<KwInitInterface> clone(knobs.clone());
        EXPECT_FALSE(listed(system, clone.get()));
        EXPECT_EQ(system.initInterfaces.size(), 5u);

        // The lanes' clear command resets the current row of the id-1 tables only.
        knobs.setDefaultAll(0.25f);
        events.setDefaultAll(0.25f);
        knobs.setValueAt(2, 0, 0.75f);
        events.setValueAt(2, 0, 0.75f);
        // Notifying with 1 reaches knobs, built with 1 as its second argument, and not events,
        // built with 0: knobs' cell 2 goes back from 0.75 to its default 0.25 while events' keeps
        // 0.75.
        system.notifyInitInterfaces(1);
        EXPECT_EQ(knobs.getValueAt(2, 0), 0.25f);
        EXPECT_EQ(events.getValueAt(2, 0), 0.75f);
    }
    // All five destructors have run at the end of the scope, leaving the list empty.
    EXPECT_TRUE(system.initInterfaces.empty());
    KwTableXY unlisted(&system, 4, 1, 1);
    EXPECT_TRUE(system.initInterfaces.empty());
}

TEST(KwTableContext, RegisteredBlocksFollowEveryResize)
{
    KwStateBufferList buffers;
    KwSystemInfo system(1, &buffers);
    {
        KwTable table(&system, 4);
        // The flag is set before the resize so that the resize hands its new block to the buffer
        // list.
        table.setFlag(KwTable::stateBufferRegistered, true);
        table.setSize(6, 1);
        ASSERT_EQ(buffers.size(), 1u);
        // Six steps take seven floats, the last being the wrap entry: 7 × 4 = 28 bytes, refilled
        // with 0.
        EXPECT_EQ(buffers[0].bytes, 7u * 4u);
        EXPECT_EQ(buffers[0].fill, 0.0f);
        const void* first = buffers[0].block;
        // Growing to 9 steps swaps in a block of 10 floats, and the old block's address is dropped
        // from the list rather than kept beside the new one.
        table.setSize(9, 2);
        ASSERT_EQ(buffers.size(), 1u);
        EXPECT_EQ(buffers[0].bytes, 10u * 4u);
        EXPECT_EQ(buffers.countOf(first), 0u);
        table.setValue(3, 0.5f);
        buffers.refillAll(); // a suspend clears the registered block
        // The 0.5 at step 3 is gone because the table reads from the same block the list refilled.
        EXPECT_EQ(table.getValue(3), 0.0f);
        // A size of 0 unregisters the block; growing again registers a new one because the flag is
        // still set.
        table.setSize(0, 0);
        EXPECT_TRUE(buffers.empty());
        table.setSize(2, 0);
        EXPECT_EQ(buffers.size(), 1u);
    }
    EXPECT_TRUE(buffers.empty());
}

TEST(KwTableContext, LengthsInBeatsFollowTheTick)
{
    KwSystemInfo system;
    system.setControlTick(64);
    KwTableXY table(&system, 4, 1, 1);
    table.setRowCount(2);
    table.setLengthInBeats(1.0f);
    // Whole steps in one beat, truncated: with 22050 samples per beat, 22050 / 64 = 344.5 gives
    // 344 steps, and those steps give back 344 × 64 / 22050 ≈ 0.998 beats.
    const uint64_t steps = static_cast<uint64_t>(system.samplesPerBeat / 64.0f);
    EXPECT_EQ(table.size(), steps);
    // Every row is resized along with the table, not only the current one.
    EXPECT_EQ(table.row(1)->size(), steps);
    // The resize recomputes the length from the whole steps it made.
    EXPECT_FLOAT_EQ(table.lengthInBeats, static_cast<float>(steps) * 64.0f / system.samplesPerBeat);
    table.setLengthInBars(0.25f); // the same steps: no resize, the length stays as given
    EXPECT_EQ(table.size(), steps);
    EXPECT_EQ(table.lengthInBeats, 1.0f);
    // A plain KwTable derives its length from its step count the same way: 10 × 64 /
    // samplesPerBeat.
    KwTable plain(&system, 4);
    plain.setSize(10, 0);
    EXPECT_FLOAT_EQ(plain.lengthInBeats, 10.0f * 64.0f / system.samplesPerBeat);
}

TEST(KwTableContext, RampResetRestartsAtTheCycle)
{
    KwSystemInfo system;
    KwTable table(&system, 6);
    table.maximum = 8.0f;
    // With the ramp default a reset writes a rising count instead of one constant; the maximum of
    // 8 leaves room for the counts used here.
    table.defaultValue = KwTable::kRampDefault;
    table.resetToDefault(); // the plug-in's cycle of -100 makes every entry 0
    for (uint64_t i = 0; i < 6; ++i)
        EXPECT_EQ(table.getValue(i), 0.0f);
    system.rampCycle = 4.0f;
    table.resetToDefault();
    // With a cycle of 4 each entry holds its index modulo 4, so indices 4 and 5 restart at 0 and
    // 1.
    const float expected[6] = {0, 1, 2, 3, 0, 1};
    for (uint64_t i = 0; i < 6; ++i)
        EXPECT_EQ(table.getValue(i), expected[i]);
    system.rampCycle = 100.0f; // exactly 100: no restart
    table.resetToDefault();
    // Six entries never reach a cycle of 100, so entry 5 holds its plain index.
    EXPECT_EQ(table.getValue(5), 5.0f);
}

TEST(KwTableContext, RandomRangeWrapsAndRampsScale)
{
    KwSystemInfo system;
    // A low end above the high end makes the range wrap past 1: from 0.75 up through 1 and on to
    // 0.25, a span of 0.5.
    system.randomLow = 0.75f;
    system.randomHigh = 0.25f;
    KwTableXY table(&system, 3, 1, 1);
    // The global generator and a local copy start from the same seed, so the loop can predict each
    // draw the table makes, one per cell.
    KwRandom::setSeed(321);
    int32_t state = 321;
    table.randomize();
    for (uint64_t i = 0; i < 3; ++i)
    {
        state = KwRandom::step(state);
        // Example: a unit draw of 0.8 gives 0.75 + 0.4 = 1.15, which wraps to 0.15.
        float v = KwRandom::toUnit(state) * 0.5f + 0.75f;
        if (v > 1.0f)
            v -= 1.0f;
        EXPECT_EQ(table.getValueAt(i, 0), v) << i;
    }

    system.randomLow = 0.0f;
    system.randomHigh = 1.0f;
    // A cycle of 5 over a maximum of 8 scales each unit draw by (5 - 1) / 8 = 0.5.
    system.rampCycle = 5.0f;
    table.setMaximumAll(8.0f);
    table.setDefaultAll(KwTable::kRampDefault);
    KwRandom::setSeed(11);
    state = KwRandom::step(11);
    table.randomize();
    // Scaled by (cycle - 1) / maximum, then taken as a normalised value over 0..8.
    EXPECT_FLOAT_EQ(table.getValueAt(0, 0), 8.0f * (KwRandom::toUnit(state) * (4.0f / 8.0f)));
}

} // namespace KW_TEST_FILE_ID
