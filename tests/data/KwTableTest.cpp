/*
 * Exercises KwTable without a system: a table of steps stored with one extra wrap entry after the
 * last, which single writes to entry 0 mirror and interpolated lookups glide into. The tests cover
 * lookups and the read position they leave, clamping and normalisation, the distinct-neighbour and
 * integer-step flags, resize modes, rotations and smoothing, copying from the static current
 * table, chunk layouts with their answer codes, and the busy and drawing handshake. The helpers
 * write through setValue so every storing rule applies, and read back raw entries including the
 * wrap entry. WordChunk lets a chunk read a plain word list.
 */
#include "framework/data/KwTable.h"
#include "framework/core/KwRandom.h"
#include "framework/data/KwChunk.h"
#include "tests/common/KwChunkWords.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Copies the float's bits into a word so expected chunk words can be listed and compared exactly.
uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Gives a signed value as its two's-complement word so it can sit in a word list.
uint32_t bitsOf(int32_t i)
{
    return static_cast<uint32_t>(i);
}

// A chunk holding the given words for reading.
struct WordChunk
{
    // The chunk reads straight from the vector's storage, four bytes per word; the vector is
    // declared first, so it is built before the chunk borrows it.
    explicit WordChunk(std::vector<uint32_t> w) : words(std::move(w)) { chunk.borrow(words.data(), words.size() * 4); }
    std::vector<uint32_t> words;
    KwChunk chunk;
};

// Writes through setValue, so clamping, neighbour nudging and the wrap-entry mirror all apply as
// in normal use.
void fill(KwTable& t, std::vector<float> v)
{
    for (size_t i = 0; i < v.size(); ++i)
        t.setValue(i, v[i]);
}

// Runs to size() inclusive to take the wrap entry too: a 4-step table yields 5 values.
std::vector<float> entries(const KwTable& t)
{
    std::vector<float> out;
    for (uint64_t i = 0; i <= t.size(); ++i)
        out.push_back(t.rawEntry(i));
    return out;
}
} // namespace

TEST(KwTable, FreshTableHasDefaultsAndZeroSteps)
{
    KwTable t(nullptr, 4);
    EXPECT_EQ(t.chunkTag, 4);
    // The default flag word is pinned as a whole, so a change to any default bit shows here.
    EXPECT_EQ(t.getFlags(), 0x60188u);
    EXPECT_EQ(t.size(), 4u);
    EXPECT_EQ(t.activeEnd, 4.0f);
    for (uint64_t i = 0; i <= 4; ++i)
        EXPECT_EQ(t.rawEntry(i), 0.0f);
}

TEST(KwTable, InterpolatedLookupGlidesIntoTheWrapEntry)
{
    KwTable t(nullptr, 4);
    t.maximum = 3.0f;
    fill(t, {0, 1, 2, 3});
    // 3.5 falls between entry 3 (3) and the wrap entry (0): 3 + (0 - 3) × 0.5 = 1.5, and the hit
    // records 3.5 as the read position.
    EXPECT_FLOAT_EQ(t.valueAt(3.5f), 1.5f);
    EXPECT_FLOAT_EQ(t.getReadPosition(), 3.5f);
    // Positions at or past the step count, below 0 or NaN answer 0 without moving the read
    // position.
    EXPECT_EQ(t.valueAt(4.0f), 0.0f);
    EXPECT_FLOAT_EQ(t.getReadPosition(), 3.5f); // unchanged by a miss
    EXPECT_EQ(t.valueAt(-0.5f), 0.0f);
    EXPECT_EQ(t.valueAt(NAN), 0.0f);
    EXPECT_FLOAT_EQ(t.valueAt(1.25f), 1.25f);
    // Normalised against 0..3, the interpolated 1.5 becomes 0.5.
    EXPECT_FLOAT_EQ(t.normalizedAt(1.5f), 0.5f);

    t.setFlag(KwTable::interpolate, false);
    // Without interpolation the position is truncated: 2.7 reads entry 2 and records 2.0 as the
    // read position.
    EXPECT_EQ(t.valueAt(2.7f), 2.0f);
    EXPECT_EQ(t.getReadPosition(), 2.0f);
    EXPECT_EQ(t.valueAt(-3.0f), 0.0f);
    EXPECT_EQ(t.valueAt(NAN), 0.0f);
    // Truncation makes 1.5 read entry 1, which is 1 of 0..3.
    EXPECT_FLOAT_EQ(t.normalizedAt(1.5f), 1.0f / 3.0f);
    // Index 4 is the wrap slot, not a step, so getValue answers 0 for it.
    EXPECT_EQ(t.getValue(4), 0.0f);
}

TEST(KwTable, WrapEntryFollowsEntryZeroOnlyForSingleWrites)
{
    KwTable t(nullptr, 4);
    t.maximum = 10.0f;
    t.setValue(0, 5.0f);
    EXPECT_EQ(t.rawEntry(4), 5.0f);
    t.incrementRange(0, 1);
    EXPECT_EQ(t.rawEntry(0), 6.0f);
    // incrementRange raised entry 0 to 6 but left the wrap entry at the earlier 5.
    EXPECT_EQ(t.rawEntry(4), 5.0f);
    t.setNormalized(0, 0.5f);
    EXPECT_EQ(t.rawEntry(4), 5.0f);
    t.writePosition = 0.0f;
    // Writing at write position 0 mirrors into the wrap entry as setValue does.
    t.writeAtWritePosition(7.0f);
    EXPECT_EQ(t.rawEntry(0), 7.0f);
    EXPECT_EQ(t.rawEntry(4), 7.0f);
}

TEST(KwTable, NaNNormalisedValuesReadAsTheMinimum)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KwTable t(nullptr, 4);
    t.minimum = -2.0f;
    t.maximum = 6.0f;
    t.setNormalized(1, nan);
    EXPECT_EQ(t.rawEntry(1), -2.0f);
    EXPECT_EQ(t.normalize(nan), 0.0f);
    EXPECT_EQ(t.denormalize(nan), -2.0f);
}

TEST(KwTable, IncrementStepDependsOnTheRange)
{
    KwTable unit(nullptr, 1);
    for (int i = 0; i < 30; ++i)
        unit.incrementRange(0, 1);
    // Over 0..1 an increment is a fraction, so 30 of them reach the maximum, and one more is held
    // there.
    EXPECT_EQ(unit.rawEntry(0), 1.0f);
    unit.incrementRange(0, 1);
    EXPECT_EQ(unit.rawEntry(0), 1.0f);
    KwTable wide(nullptr, 1);
    wide.maximum = 2.0f;
    wide.incrementRange(0, 5); // range end beyond the count is held to it
    // Over 0..2 a single increment adds a whole 1.
    EXPECT_EQ(wide.rawEntry(0), 1.0f);
    wide.decrementRange(0, 1);
    wide.decrementRange(0, 1);
    // The second decrement is held at the minimum 0.
    EXPECT_EQ(wide.rawEntry(0), 0.0f);
}

TEST(KwTable, DistinctNeighboursNudgeValues)
{
    KwTable t(nullptr, 2);
    t.setFlag(KwTable::distinctNeighbours, true);
    t.setValue(0, 0.5f); // left neighbour of 0 is entry 1 (0.0)
    t.setValue(1, 0.5f);
    // Entry 1 equals its neighbour, entry 0 (0.5), so it is nudged up by 0.0001.
    EXPECT_EQ(t.rawEntry(1), 0.5f + 0.0001f);
    t.maximum = 0.5f;
    t.setValue(1, 0.5f);
    // With the maximum at 0.5 an upward nudge would leave the range, so the nudge goes down.
    EXPECT_EQ(t.rawEntry(1), 0.5f - 0.0001f);
    t.setNormalized(1, 1.0f); // 0.5 equals the left neighbour: always upwards, above the maximum
    EXPECT_EQ(t.rawEntry(1), 0.5f + 0.0001f);
}

TEST(KwTable, IntegerStepsStoreWholeNumbers)
{
    KwTable t(nullptr, 3);
    t.maximum = 3.0f;
    t.setIntegerSteps(true);
    t.setNormalized(1, 0.5f);
    // 0.5 of 0..3 is 1.5, stored rounded to 2.
    EXPECT_EQ(t.rawEntry(1), 2.0f);
    t.setNormalized(2, 1.0f);
    EXPECT_EQ(t.rawEntry(2), 3.0f);
    t.setIntegerSteps(false);
    t.setNormalized(1, 0.5f);
    EXPECT_EQ(t.rawEntry(1), 1.5f);
    t.setIntegerSteps(true);
    // Turning the flag back on rounds the entry already stored, 1.5 becoming 2.
    EXPECT_EQ(t.rawEntry(1), 2.0f);
}

TEST(KwTable, ResetWithDistinctNeighboursAlternates)
{
    KwTable t(nullptr, 4);
    t.defaultValue = 0.25f;
    t.setFlag(KwTable::distinctNeighbours, true);
    // Odd entries get the 0.0001 nudge so that no entry equals its neighbour, entry 3 against
    // entry 0 across the wrap included.
    t.resetToDefault();
    EXPECT_EQ(t.rawEntry(0), 0.25f);
    EXPECT_EQ(t.rawEntry(1), 0.25f + 0.0001f);
    EXPECT_EQ(t.rawEntry(2), 0.25f);
    EXPECT_EQ(t.rawEntry(3), 0.25f + 0.0001f);
}

TEST(KwTable, ResizeModes)
{
    KwTable keep(nullptr, 4);
    keep.maximum = 10.0f;
    keep.defaultValue = 9.0f;
    fill(keep, {1, 2, 3, 4});
    // Mode 1 keeps the four old entries and fills every new slot, the wrap slot included, with the
    // default 9.
    keep.setSize(8, 1);
    EXPECT_EQ(entries(keep), (std::vector<float>{1, 2, 3, 4, 9, 9, 9, 9, 9}));

    KwTable stretch(nullptr, 4);
    stretch.maximum = 10.0f;
    fill(stretch, {1, 2, 3, 4});
    // Mode 2 stretches: 8 / 4 = 2 copies of each old entry, then the wrap entry repeats entry 0.
    stretch.setSize(8, 2);
    EXPECT_EQ(entries(stretch), (std::vector<float>{1, 1, 2, 2, 3, 3, 4, 4, 1}));

    KwTable reset(nullptr, 4);
    reset.maximum = 10.0f;
    reset.defaultValue = 12.0f; // filled, then held to the range
    // Mode 0 refills from the default, and 12 is clamped to the maximum 10 in every slot.
    reset.setSize(3, 0);
    EXPECT_EQ(entries(reset), (std::vector<float>{10, 10, 10, 10}));
    // Without a system the length uses 64 samples per step and 22050 samples per beat.
    EXPECT_FLOAT_EQ(reset.lengthInBeats, 3.0f * 64.0f / 22050.0f);

    KwTable same(nullptr, 2);
    same.setValue(1, 5.0f); // outside the range; an equal-count resize does not clamp
    same.setSize(2, 0);
    EXPECT_EQ(same.rawEntry(1), 5.0f);
    same.setSize(0, 0);
    EXPECT_EQ(same.size(), 0u);
    // With no steps left, every index is out of range and reads 0.
    EXPECT_EQ(same.getValue(0), 0.0f);
}

TEST(KwTable, RotationsAndSmoothing)
{
    KwTable t(nullptr, 4);
    t.maximum = 10.0f;
    fill(t, {1, 2, 3, 4});
    // A 0..0 range means the whole table, and the wrap entry follows the new entry 0.
    t.rotateLeft(0, 0);
    EXPECT_EQ(entries(t), (std::vector<float>{2, 3, 4, 1, 2}));
    // The end is exclusive: only entries 1 and 2 (3 and 4) trade places.
    t.rotateRight(1, 3);
    EXPECT_EQ(entries(t), (std::vector<float>{2, 4, 3, 1, 2}));
    t.rotateLeft(2, 99); // the end is held to the count
    EXPECT_EQ(entries(t), (std::vector<float>{2, 4, 1, 3, 2}));
    t.smoothRange(0, 2);
    // Entry 1 takes 0.1 of each neighbour, entries 0 and 2, plus 0.8 of itself: 0.3 + 3.2 = 3.5.
    EXPECT_FLOAT_EQ(t.rawEntry(1), (2.0f + 1.0f) * 0.1f + 4.0f * 0.8f);
}

TEST(KwTable, CopyFromCurrentNeedsEqualCounts)
{
    // Built on the heap so that deleting it shows the static current-table pointer being cleared.
    auto* source = new KwTable(nullptr, 3);
    source->maximum = 5.0f;
    fill(*source, {1, 2, 3});
    source->makeCurrent();
    KwTable other(nullptr, 4);
    other.copyFromCurrent();
    // A four-step table does not copy from a three-step current table.
    EXPECT_EQ(other.rawEntry(0), 0.0f);
    KwTable same(nullptr, 3);
    same.maximum = 5.0f;
    same.copyFromCurrent();
    EXPECT_EQ(entries(same), (std::vector<float>{1, 2, 3, 1}));
    delete source;
    EXPECT_EQ(KwTable::getCurrentTable(), nullptr);
}

TEST(KwTable, ChunkWordsAndReadBack)
{
    KwTable t(nullptr, 2);
    t.maximum = 4.0f;
    t.minimum = -1.0f;
    t.defaultValue = 0.5f;
    fill(t, {3.5f, -0.75f});
    // The words are default, maximum, minimum, a marker word, version 1, the count, then the
    // values as stored, not normalised.
    const std::vector<uint32_t> words = kwWriteTwoPass([&](KwChunk& c) { t.writeChunk(c); });
    EXPECT_EQ(words, (std::vector<uint32_t>{bitsOf(0.5f), bitsOf(4.0f), bitsOf(-1.0f), 0xFFCB4286u, 1u, 2u,
                                            bitsOf(3.5f), bitsOf(-0.75f)}));

    WordChunk in(words);
    KwTable back(nullptr, 0);
    // Mode 0 applies what it reads, and an answer of 1 means success.
    EXPECT_EQ(back.readChunk(in.chunk, 0), 1);
    EXPECT_EQ(entries(back), entries(t));
    EXPECT_EQ(back.maximum, 4.0f);
    EXPECT_EQ(back.minimum, -1.0f);
    EXPECT_EQ(back.defaultValue, 0.5f);
}

TEST(KwTable, ReadsTheDocumentedChunksAndTheLegacyLayout)
{
    WordChunk current({bitsOf(0.0f), bitsOf(1.0f), bitsOf(0.0f), bitsOf(-3456378), 1, 2, bitsOf(0.25f), bitsOf(0.75f)});
    KwTable a(nullptr, 0);
    EXPECT_EQ(a.readChunk(current.chunk, 0), 1);
    EXPECT_EQ(entries(a), (std::vector<float>{0.25f, 0.75f, 0.25f}));

    // The legacy layout puts the count straight after the minimum and holds normalised values: 0.5
    // and 1 of 0..2 become 1 and 2.
    WordChunk legacy({bitsOf(0.0f), bitsOf(2.0f), bitsOf(0.0f), 2, bitsOf(0.5f), bitsOf(1.0f)});
    KwTable b(nullptr, 0);
    EXPECT_EQ(b.readChunk(legacy.chunk, 0), 1);
    EXPECT_EQ(entries(b), (std::vector<float>{1.0f, 2.0f, 1.0f}));

    WordChunk versionZero({bitsOf(0.0f), bitsOf(2.0f), bitsOf(0.0f), bitsOf(-3456378), 0, 1, bitsOf(0.5f)});
    KwTable c(nullptr, 0);
    EXPECT_EQ(c.readChunk(versionZero.chunk, 0), 1);
    EXPECT_EQ(c.rawEntry(0), 1.0f); // version 0 and below hold normalised values

    WordChunk skipped({bitsOf(0.0f), bitsOf(2.0f), bitsOf(0.0f), 2, bitsOf(0.5f), bitsOf(1.0f), 77});
    KwTable d(nullptr, 3);
    // Mode 1 consumes the chunk's six words without applying them, leaving the trailing 77 unread
    // and the table at 3 steps with its default maximum of 1.
    EXPECT_EQ(d.readChunk(skipped.chunk, 1), 1);
    EXPECT_EQ(skipped.chunk.position, 6u);
    EXPECT_EQ(d.size(), 3u);
    EXPECT_EQ(d.maximum, 1.0f);
}

TEST(KwTable, MalformedChunksAnswerThreeAndChangeNothing)
{
    const std::vector<std::vector<uint32_t>> cases = {
        {},                                                                          // empty
        {bitsOf(0.0f), bitsOf(1.0f)},                                                // cut in the header
        {bitsOf(0.0f), bitsOf(1.0f), bitsOf(0.0f), bitsOf(-3456378), 1, 3, 0, 0},    // values missing
        {bitsOf(0.0f), bitsOf(1.0f), bitsOf(0.0f), bitsOf(-3456378), 1, 0x7FFFFFFF}, // huge count
        {bitsOf(0.0f), bitsOf(1.0f), bitsOf(0.0f), bitsOf(-3456378), 1, bitsOf(-5)}, // negative count
        {bitsOf(0.0f), bitsOf(1.0f), bitsOf(0.0f), 1000000},                         // legacy, huge count
    };
    for (const auto& words : cases)
    {
        KwTable t(nullptr, 2);
        t.maximum = 3.0f;
        fill(t, {1.0f, 2.0f});
        WordChunk in(words);
        EXPECT_EQ(t.readChunk(in.chunk, 0), 3);
        EXPECT_EQ(entries(t), (std::vector<float>{1.0f, 2.0f, 1.0f}));
        EXPECT_EQ(t.maximum, 3.0f);
        WordChunk again(words);
        EXPECT_EQ(t.readChunk(again.chunk, 1), 3);
    }
}

TEST(KwTable, BusyTableAnswersZeroAndRefusesWrites)
{
    KwTable t(nullptr, 2);
    t.setValue(1, 0.5f);
    ASSERT_TRUE(t.beginDrawing());
    t.endDrawing();
    // A rebuild that cannot get the table in time leaves it as it was.
    struct Holder : KwTable
    {
        using KwTable::KwTable;
        // Exposes the protected busy lock so that the test can hold the table the way a rebuild
        // does.
        bool hold() { return acquireBusy(false); }
        void drop() { releaseBusy(); }
    };
    Holder h(nullptr, 2);
    h.setValue(1, 0.5f);
    ASSERT_TRUE(h.hold());
    // While the lock is held, reads answer 0 instead of the stored 0.5.
    EXPECT_EQ(h.getValue(1), 0.0f);
    EXPECT_EQ(h.getNormalized(1), 0.0f);
    EXPECT_EQ(h.valueAt(1.0f), 0.0f);
    h.setValue(1, 0.25f);
    // A drawing view with a bound of 5 fails and does not leave its flag set.
    EXPECT_FALSE(h.beginDrawing(5));
    EXPECT_EQ(h.getFlags() & KwTable::drawing, 0u);
    h.drop();
    // Once released, the table still holds 0.5, so the write of 0.25 made while it was held left
    // no trace.
    EXPECT_EQ(h.getValue(1), 0.5f);
}

TEST(KwTable, DrawingViewHoldsOffAResizeUntilItsBoundRunsOut)
{
    KwTable t(nullptr, 2);
    ASSERT_TRUE(t.beginDrawing());
    t.setSize(5, 0); // waits its bound, then gives up
    EXPECT_EQ(t.size(), 2u);
    // Giving up releases the busy state rather than leaving it set.
    EXPECT_FALSE(t.isBusy());
    t.endDrawing();
    t.setSize(5, 0);
    EXPECT_EQ(t.size(), 5u);
}

TEST(KwTable, SetFlagsKeepsTheHandshakeBits)
{
    KwTable t(nullptr, 1);
    ASSERT_TRUE(t.beginDrawing());
    // setFlags replaces the ordinary bits but keeps the drawing bit while a view is open.
    t.setFlags(0x8);
    EXPECT_EQ(t.getFlags(), 0x8u | KwTable::drawing);
    t.endDrawing();
    EXPECT_EQ(t.getFlags(), 0x8u);
}

TEST(KwTable, NeighboursMadeDistinctStayInsideTheBlock)
{
    KwTable t(nullptr, 3);
    t.maximum = 1.0f;
    t.defaultValue = 0.75f;
    fill(t, {0.5f, 0.5f, 1.0f}); // the wrap entry holds 0.5 as well
    t.makeNeighboursDistinct();  // without the flag: nothing
    EXPECT_EQ(entries(t), (std::vector<float>{0.5f, 0.5f, 1.0f, 0.5f}));
    t.setFlag(KwTable::distinctNeighbours, true);
    t.makeNeighboursDistinct();
    // Entry 1 moves up, the wrap entry is compared with entry 2; nothing is stored past the wrap entry.
    EXPECT_EQ(entries(t), (std::vector<float>{0.5f, 0.5f + 0.0001f, 1.0f, 0.5f}));
}

TEST(KwTable, ReadValuesTakesTheTablesOwnCount)
{
    const std::vector<uint32_t> words = {0, 0, 0, 2, bitsOf(0.25f), bitsOf(0.5f), bitsOf(0.75f)};
    WordChunk in(words);
    KwTable t(nullptr, 3);
    std::vector<float> out = {9.0f};
    // The table's own count of 3 decides how many floats are read, not the 2 stored after the
    // three leading words, and the floats are appended after the existing 9.
    t.readValues(in.chunk, out);
    EXPECT_EQ(out, (std::vector<float>{9.0f, 0.25f, 0.5f, 0.75f}));
    WordChunk shortChunk({0, 0, 0, 2, bitsOf(0.25f)});
    std::vector<float> none;
    t.readValues(shortChunk.chunk, none);
    // One float short of three: nothing is appended and the chunk is marked failed.
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(shortChunk.chunk.hasFailed());
}

} // namespace KW_TEST_FILE_ID
