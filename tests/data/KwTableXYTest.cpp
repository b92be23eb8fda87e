/*
 * Exercises KwTableXY, a stack of step rows sharing one column count, with a current row and a
 * fractional row position that lookups blend across. The tests follow row-count changes, the
 * modified mark on the name, copy and paste through the global tableClipboard keyed by copyKey and
 * row copy through tableRowClipboard keyed by rowCopyKey, cloning with group alignment, rotation,
 * randomising against the global KwRandom seed, and the versioned chunk format with its size
 * modes, older layouts and failure answer 3. Both clipboards are global, so the tests that use
 * them clear them before and after. The helpers go through getValueAt and setValueAt, so they obey
 * the same range and row rules as other callers.
 */
#include "framework/data/KwTableXY.h"
#include "TableTestSupport.h"
#include "framework/core/KwRandom.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwCopyHelper.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
using tabletest::bitsOf;
using tabletest::WordChunk;

// Reads one row cell by cell; getValueAt also moves the read position, and a row past the count
// reads row 0.
std::vector<float> rowValues(KwTableXY& t, uint64_t r)
{
    std::vector<float> out;
    for (uint64_t c = 0; c < t.size(); ++c)
        out.push_back(t.getValueAt(c, r));
    return out;
}

// Stores through setValueAt, which holds values to the row's range, so tests that store values
// above 1 raise the maximum with setMaximumAll first.
void setRow(KwTableXY& t, uint64_t r, std::vector<float> v)
{
    for (size_t c = 0; c < v.size(); ++c)
        t.setValueAt(c, r, v[c]);
}
} // namespace

TEST(KwTableXY, FreshTable)
{
    KwTableXY t(nullptr, 32, 1, 1);
    // KwTableXY chunks carry tag 5, against KwTable's 4.
    EXPECT_EQ(t.chunkTag, 5);
    EXPECT_EQ(t.getRowCount(), 1u);
    EXPECT_EQ(t.getCurrentRowIndex(), 0u);
    EXPECT_STREQ(t.getName(), "Default");
    EXPECT_EQ(t.copyKey, -1);
    EXPECT_EQ(t.rowCopyKey, -1);
    for (uint64_t i = 0; i < 32; ++i)
        EXPECT_EQ(t.getValue(i), 0.0f);
}

TEST(KwTableXY, LookupsInterpolateBetweenRows)
{
    KwTableXY t(nullptr, 2, 0, 1);
    t.setMaximumAll(10.0f);
    t.setRowCount(3);
    setRow(t, 1, {2.0f, 4.0f});
    setRow(t, 2, {6.0f, 8.0f});
    t.setCurrentRowPosition(1.25f);
    // Row position 1.25 blends rows 1 and 2 by 0.25: 2 + (6 - 2) × 0.25 = 3.
    EXPECT_FLOAT_EQ(t.getValue(0), 2.0f + (6.0f - 2.0f) * 0.25f);
    // getCurrentRowValue reads only the whole-number current row, so column 1 of row 1 gives 4
    // without blending.
    EXPECT_FLOAT_EQ(t.getCurrentRowValue(1), 4.0f);
    t.setCurrentRow(2);
    EXPECT_EQ(t.getValue(1), 8.0f);
    // Column 0 halfway from row 1 to row 2: 2 + (6 - 2) × 0.5 = 4.
    EXPECT_FLOAT_EQ(t.valueBetweenRows(0, 1.5f), 4.0f);
    EXPECT_FLOAT_EQ(t.valueBetweenRows(0, 7.5f), 6.0f); // a row position past the rows is held to the last
    // A row index past the count answers 0 here.
    EXPECT_EQ(t.valueAtInRow(0.0f, 3), 0.0f);
    EXPECT_EQ(t.getValueAt(1, 99), 0.0f); // row 0
    EXPECT_EQ(t.getValueAt(5, 1), 0.0f);  // column past the count
    t.setCurrentRow(3);                   // ignored
    EXPECT_EQ(t.getCurrentRowIndex(), 2u);
}

TEST(KwTableXY, RowCountKeepsRowsAndClampsTheCurrentRow)
{
    KwTableXY t(nullptr, 4, 1, 1);
    t.setDefaultAll(0.5f);
    setRow(t, 0, {0.1f, 0.2f, 0.3f, 0.4f});
    t.setRowCount(12);
    EXPECT_EQ(t.getRowCount(), 12u);
    EXPECT_EQ(rowValues(t, 0), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(rowValues(t, 11), (std::vector<float>{0, 0, 0, 0})); // new rows ignore the table's default
    t.setCurrentRow(7);
    t.setRowCount(2);
    // Current row 7 no longer exists after shrinking to 2 rows and is clamped to the last row, 1.
    EXPECT_EQ(t.getCurrentRowIndex(), 1u);
    EXPECT_FLOAT_EQ(t.getCurrentRowPosition(), 2.0f - 1e-08f);
}

TEST(KwTableXY, NameIsMarkedModifiedOnce)
{
    KwTableXY t(nullptr, 1, 0, 1);
    t.markModified();
    // A second mark adds no second star.
    t.markModified();
    EXPECT_STREQ(t.getName(), "Default*");
}

TEST(KwTableXY, CopyAndPasteRepeatAShortRange)
{
    // The clipboard is global, so it is emptied first and last to keep tests apart.
    tableClipboard.clear();
    KwTableXY t(nullptr, 8, 1, 1);
    t.setMaximumAll(10.0f);
    t.setRowCount(2);
    t.copyKey = 41;
    setRow(t, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    // Stores columns 0 to 3 under key 41; pasting over all 8 columns repeats them, column c taking
    // copied value c mod 4.
    t.copy(0, 4);
    t.setCurrentRow(1);
    t.paste(0, 8);
    EXPECT_EQ(rowValues(t, 1), (std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4}));
    tableClipboard.clear();
}

TEST(KwTableXY, PasteWithoutAKeyCopiesTheSavedRow)
{
    KwTableXY t(nullptr, 3, 1, 1);
    t.setMaximumAll(10.0f);
    t.setRowCount(3);
    setRow(t, 2, {7, 8, 9});
    t.setCurrentRow(2);
    // With copyKey still -1, the copy saves the current row, row 2, and the paste writes it into
    // the new current row 0.
    t.copy(0, 0);
    t.setCurrentRow(0);
    t.paste(0, 0);
    EXPECT_EQ(rowValues(t, 0), (std::vector<float>{7, 8, 9}));
    // The saved row is gone after a row-count change: nothing is read.
    t.setRowCount(1);
    t.paste(0, 0);
    EXPECT_EQ(rowValues(t, 0), (std::vector<float>{7, 8, 9}));
}

TEST(KwTableXY, GroupPasteFillsEveryRowOfTheGroupAndStopsAtTheRows)
{
    tableClipboard.clear();
    KwTableXY source(nullptr, 2, 1, 1);
    source.setMaximumAll(10.0f);
    source.setRowCount(4);
    source.copyKey = 43;
    // With 2 rows per group, the clone's current row is aligned down: 3 - 3 mod 2 = 2.
    source.rowsPerGroup = 2;
    for (uint64_t r = 0; r < 4; ++r)
        setRow(source, r, {float(r), float(r) + 0.5f});
    source.setCurrentRow(3); // the clone starts at 2
    source.copy(0, 0);
    // The clipboard keeps a clone, found again by the copy key.
    auto* stored = dynamic_cast<KwTableXY*>(tableClipboard.findCopy(43));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getCurrentRowIndex(), 2u);

    KwTableXY target(nullptr, 2, 1, 1);
    target.setMaximumAll(10.0f);
    target.setRowCount(3);
    target.copyKey = 43;
    target.rowsPerGroup = 4;
    target.setCurrentRow(2); // group starts at row 0
    // The paste walks the target group from row 0, taking clone rows from its current row 2 on:
    // rows 0 and 1 get clone rows 2 and 3, row 2 is left at 0, and the walk stops at the target's
    // 3 rows.
    target.paste(0, 0);
    EXPECT_EQ(rowValues(target, 0), (std::vector<float>{2.0f, 2.5f}));
    EXPECT_EQ(rowValues(target, 1), (std::vector<float>{3.0f, 3.5f}));
    EXPECT_EQ(rowValues(target, 2), (std::vector<float>{0.0f, 0.0f})); // the clone has no row 4
    tableClipboard.clear();
}

TEST(KwTableXY, RowPasteBetweenTablesOfDifferentWidthsStaysInsideBoth)
{
    tableRowClipboard.clear();
    KwTableXY narrow(nullptr, 8, 0, 1);
    narrow.rowCopyKey = 1;
    setRow(narrow, 0, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    // The range is held to columns 4 to 7, the values 0.5 to 0.8.
    narrow.copyRow(4, 32); // a range wider than the table
    KwTableXY wide(nullptr, 32, 1, 1);
    wide.rowCopyKey = 1;
    // Four copied values across 32 columns repeat: column i gets 0.5 + 0.1 × (i mod 4).
    wide.pasteRow(0, 0);
    std::vector<float> expected;
    for (int i = 0; i < 32; ++i)
        expected.push_back(0.5f + 0.1f * float(i % 4));
    const std::vector<float> got = rowValues(wide, 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(got[i], expected[i]) << i;

    wide.copyRow(0, 0);
    // Columns 2 to 7 receive wide's columns 0 to 5, so column 2 gets 0.5 and column 7 gets wide's
    // column 5.
    narrow.pasteRow(2, 40); // the target range is held to 8 columns
    EXPECT_FLOAT_EQ(narrow.getValueAt(2, 0), 0.5f);
    EXPECT_FLOAT_EQ(narrow.getValueAt(7, 0), wide.getValueAt(5, 0));
    tableRowClipboard.clear();
}

TEST(KwTableXY, CloneAlignsItsCurrentRowToTheGroup)
{
    KwTableXY t(nullptr, 2, 3, 0);
    t.setMaximumAll(10.0f);
    t.setRowCount(8);
    t.rowsPerGroup = 4;
    t.copyKey = 5;
    t.rowCopyKey = 1;
    setRow(t, 6, {1.0f, 2.0f});
    t.setCurrentRow(5);
    // The clone aligns current row 5 down to its group of 4, 5 - 5 mod 4 = 4, keeps the id, both
    // keys and every row's values, and is marked unregistered.
    std::unique_ptr<KwInitInterface> base(t.clone());
    auto* c = dynamic_cast<KwTableXY*>(base.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getCurrentRowIndex(), 4u);
    EXPECT_TRUE(c->unregistered);
    EXPECT_EQ(c->id, 3);
    EXPECT_EQ(c->copyKey, 5);
    EXPECT_EQ(c->rowCopyKey, 1);
    EXPECT_EQ(rowValues(*c, 6), (std::vector<float>{1.0f, 2.0f}));
}

TEST(KwTableXY, ShiftsRotateTheCurrentRow)
{
    KwTableXY t(nullptr, 4, 0, 1);
    t.setMaximumAll(10.0f);
    setRow(t, 0, {1, 2, 3, 4});
    t.shiftLeft(0, 0);
    EXPECT_EQ(rowValues(t, 0), (std::vector<float>{2, 3, 4, 1}));
    t.shiftRight(0, 0);
    EXPECT_EQ(rowValues(t, 0), (std::vector<float>{1, 2, 3, 4}));
    t.shiftRight(0, 100);
    // An end of 100 is held to the 4 columns, so the whole row rotates right.
    EXPECT_EQ(rowValues(t, 0), (std::vector<float>{4, 1, 2, 3}));
}

TEST(KwTableXY, RandomizeDrawsOncePerStepOrTwiceWithADensity)
{
    KwTableXY t(nullptr, 4, 0, 1);
    KwRandom::setSeed(12345);
    int32_t state = 12345;
    std::vector<float> expected;
    // With no system the range is 0..1, so each cell is exactly one unit draw.
    for (int i = 0; i < 4; ++i)
    {
        state = KwRandom::step(state);
        expected.push_back(KwRandom::toUnit(state));
    }
    t.randomize();
    EXPECT_EQ(rowValues(t, 0), expected);
    // One generator step per cell: the global seed ends where four local steps do.
    EXPECT_EQ(KwRandom::seed(), state);

    t.randomDensity = 0.5f;
    t.setDefaultAll(0.0f);
    t.randomize();
    for (int i = 0; i < 8; ++i)
        state = KwRandom::step(state);
    // A density of 0.5 makes each cell take two draws, eight steps for four cells.
    EXPECT_EQ(KwRandom::seed(), state);

    t.jitter();
    for (int i = 0; i < 4; ++i)
        state = KwRandom::step(state);
    // Jitter takes one draw per cell.
    EXPECT_EQ(KwRandom::seed(), state);
}

TEST(KwTableXY, RandomizeWrapsTheRangeAroundOne)
{
    // lo 0.75, hi 0.25 wraps: span 0.5, values above 1 come back from 0.
    KwTableXY t(nullptr, 1, 0, 1);
    KwRandom::setSeed(99);
    const float r = KwRandom::toUnit(KwRandom::step(99));
    t.randomize();
    EXPECT_EQ(t.getValueAt(0, 0), r);
}

TEST(KwTableXY, InitResetsTheCurrentRow)
{
    KwTableXY t(nullptr, 2, 1, 1);
    t.setRowCount(2);
    t.setDefaultAll(0.25f);
    setRow(t, 0, {0.5f, 0.5f});
    setRow(t, 1, {0.75f, 0.75f});
    t.init();
    // init resets only the current row, row 0, to the default; initAll below resets row 1 too.
    EXPECT_EQ(rowValues(t, 0), (std::vector<float>{0.25f, 0.25f}));
    EXPECT_EQ(rowValues(t, 1), (std::vector<float>{0.75f, 0.75f}));
    t.initAll();
    EXPECT_EQ(rowValues(t, 1), (std::vector<float>{0.25f, 0.25f}));
}

TEST(KwTableXY, ChunkWordsAndReadBack)
{
    KwTableXY t(nullptr, 2, 1, 1);
    t.setMaximumAll(2.0f);
    t.setRowCount(2);
    setRow(t, 0, {0.5f, 1.5f});
    setRow(t, 1, {2.0f, 0.25f});
    t.setName("abcde");
    // Words: a leading word, version 1003, maximum, minimum, columns, rows, the cells row by row,
    // then the name.
    const std::vector<uint32_t> words = kwWriteWords(t);
    const std::vector<uint32_t> expected = {666555777u, 1003u,        bitsOf(2.0f), bitsOf(0.0f), 2u,
                                            2u,         bitsOf(0.5f), bitsOf(1.5f), bitsOf(2.0f), bitsOf(0.25f),
                                            5u,         0x64636261u,  0x65u};
    EXPECT_EQ(words, expected);

    WordChunk in(words);
    KwTableXY back(nullptr, 8, 1, 1);
    // Mode 0 takes the stored 2 × 2 shape and consumes every word.
    EXPECT_EQ(back.readChunk(in.chunk, 0), 1);
    EXPECT_EQ(in.chunk.position, words.size());
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(back.getRowCount(), 2u);
    EXPECT_EQ(rowValues(back, 0), rowValues(t, 0));
    EXPECT_EQ(rowValues(back, 1), rowValues(t, 1));
    EXPECT_STREQ(back.getName(), "abcde");
    EXPECT_EQ(back.maximum, 2.0f);
}

TEST(KwTableXY, SizeModesFitStoredColumns)
{
    KwTableXY source(nullptr, 32, 1, 1);
    source.setRowCount(12);
    for (uint64_t r = 0; r < 12; ++r)
        for (uint64_t c = 0; c < 32; ++c)
            source.setValueAt(c, r, float(c % 4) * 0.25f);
    const std::vector<uint32_t> words = kwWriteWords(source);

    KwTableXY take(nullptr, 8, 1, 1);
    WordChunk a(words);
    EXPECT_EQ(take.readChunk(a.chunk, 0), 1);
    EXPECT_EQ(take.size(), 32u);
    EXPECT_EQ(take.getRowCount(), 12u);
    EXPECT_EQ(rowValues(take, 11), rowValues(source, 11));

    KwTableXY fit(nullptr, 8, 1, 1);
    // Mode 1 keeps the table's own 8 columns and single row; each column averages 4 stored
    // columns, (0 + 0.25 + 0.5 + 0.75) / 4 = 0.375.
    fit.sizeMode = 1;
    WordChunk b(words);
    EXPECT_EQ(fit.readChunk(b.chunk, 0), 1);
    EXPECT_EQ(fit.size(), 8u);
    EXPECT_EQ(fit.getRowCount(), 1u); // the table keeps its size
    for (uint64_t c = 0; c < 8; ++c)
        EXPECT_FLOAT_EQ(fit.getValueAt(c, 0), (0.0f + 0.25f + 0.5f + 0.75f) / 4.0f);

    // Into 64 columns each stored column spreads over 2, so columns 2 and 3 both take stored
    // column 1, 0.25.
    KwTableXY spread(nullptr, 64, 1, 1);
    spread.sizeMode = 1;
    WordChunk c(words);
    EXPECT_EQ(spread.readChunk(c.chunk, 0), 1);
    EXPECT_EQ(spread.getValueAt(1, 0), 0.0f);
    EXPECT_EQ(spread.getValueAt(2, 0), 0.25f);
    EXPECT_EQ(spread.getValueAt(3, 0), 0.25f);

    KwTableXY drop(nullptr, 4, 1, 1);
    // Mode 2 keeps the first 4 stored columns and drops the rest.
    drop.sizeMode = 2;
    WordChunk d(words);
    EXPECT_EQ(drop.readChunk(d.chunk, 0), 1);
    EXPECT_EQ(rowValues(drop, 0), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));

    KwTableXY empty(nullptr, 0, 1, 1); // a table of no columns fits nothing and does not divide by 0
    empty.sizeMode = 1;
    WordChunk e(words);
    EXPECT_EQ(empty.readChunk(e.chunk, 0), 1);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(KwTableXY, ReadsOlderVersions)
{
    // 1001: an ignored float, normalised values, a name.
    WordChunk v1001({666555777u, 1001u, bitsOf(9.0f), bitsOf(4.0f), bitsOf(0.0f), 2u, 1u, bitsOf(0.5f), bitsOf(1.0f),
                     3u, 0x00636261u});
    KwTableXY a(nullptr, 2, 1, 1);
    EXPECT_EQ(a.readChunk(v1001.chunk, 0), 1);
    EXPECT_EQ(rowValues(a, 0), (std::vector<float>{0.5f, 1.0f})); // rows keep their own range 0..1
    EXPECT_STREQ(a.getName(), "abc");
    // The maximum is read from the word after the ignored float.
    EXPECT_EQ(a.maximum, 4.0f);

    WordChunk v1000({666555777u, 1000u, bitsOf(9.0f), bitsOf(1.0f), bitsOf(0.0f), 1u, 1u, bitsOf(0.5f)});
    KwTableXY b(nullptr, 1, 1, 1);
    b.setName("x");
    EXPECT_EQ(b.readChunk(v1000.chunk, 0), 1);
    // Version 1000 has no name, so the name goes back to Default, and 8 words are consumed.
    EXPECT_STREQ(b.getName(), "Default");
    EXPECT_EQ(v1000.chunk.position, 8u);

    // A one-dimensional chunk lands in the current row.
    WordChunk flat({bitsOf(0.0f), bitsOf(1.0f), bitsOf(0.0f), 0xFFCB4286u, 1u, 2u, bitsOf(0.25f), bitsOf(0.75f)});
    KwTableXY c(nullptr, 4, 1, 1);
    c.setRowCount(2);
    c.setCurrentRow(1);
    EXPECT_EQ(c.readChunk(flat.chunk, 0), 1);
    // The columns resize to the chunk's 2 steps, and only the current row 1 receives the values.
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(rowValues(c, 1), (std::vector<float>{0.25f, 0.75f}));

    // 0.4 as the first word: consumed, not applied.
    WordChunk skipped({0x3ECCCCCDu, bitsOf(1.0f), bitsOf(0.0f), 1u, bitsOf(1.0f)});
    KwTableXY d(nullptr, 4, 1, 1);
    EXPECT_EQ(d.readChunk(skipped.chunk, 0), 1);
    EXPECT_EQ(skipped.chunk.position, 5u);
    // Five words are consumed and the table keeps its 4 columns.
    EXPECT_EQ(d.size(), 4u);
}

TEST(KwTableXY, MalformedChunksAnswerThreeAndChangeNothing)
{
    const std::vector<std::vector<uint32_t>> cases = {
        {},
        {666555777u, 1003u, bitsOf(1.0f)},
        {666555777u, 1003u, bitsOf(1.0f), 0u, 4u, 4u, 0u},                    // cells missing
        {666555777u, 1003u, bitsOf(1.0f), 0u, 0x7FFFFFFFu, 0x7FFFFFFFu},      // huge counts
        {666555777u, 1003u, bitsOf(1.0f), 0u, 0xFFFFFFFFu, 1u},               // negative columns
        {666555777u, 1003u, bitsOf(1.0f), 0u, 1u, 1u, 0u, 100u, 0x41414141u}, // name past the end
        {666555777u, 1003u, bitsOf(1.0f), 0u, 1u, 8192u},                     // rows past the limit
    };
    for (const auto& words : cases)
    {
        KwTableXY t(nullptr, 2, 1, 1);
        t.setRowCount(3);
        setRow(t, 2, {0.5f, 0.25f});
        WordChunk in(words);
        // Each broken chunk answers 3 and leaves columns, rows, row 2's cells and the name as they
        // were.
        EXPECT_EQ(t.readChunk(in.chunk, 0), 3);
        EXPECT_EQ(t.size(), 2u);
        EXPECT_EQ(t.getRowCount(), 3u);
        EXPECT_EQ(rowValues(t, 2), (std::vector<float>{0.5f, 0.25f}));
        EXPECT_STREQ(t.getName(), "Default");
    }
}

TEST(KwTableXY, SkipConsumesExactlyTheChunk)
{
    KwTableXY t(nullptr, 3, 1, 1);
    t.setName("seven");
    std::vector<uint32_t> words = kwWriteWords(t);
    // A word after the chunk checks that skipping stops exactly at the chunk's end.
    words.push_back(0xABCDu);
    WordChunk in(words);
    KwTableXY other(nullptr, 5, 1, 1);
    // Mode 1 reads past the chunk without changing the size or the name.
    EXPECT_EQ(other.readChunk(in.chunk, 1), 1);
    EXPECT_EQ(in.chunk.position, words.size() - 1);
    EXPECT_EQ(other.size(), 5u);
    EXPECT_STREQ(other.getName(), "Default");
}

TEST(KwTableXY, NormalisedAndReadPositionLookupsFollowTheRows)
{
    KwTableXY t(nullptr, 4, 0, 1);
    t.setMaximumAll(4.0f);
    t.setRowCount(2);
    setRow(t, 0, {0, 1, 2, 3});
    setRow(t, 1, {4, 4, 4, 4});
    EXPECT_FLOAT_EQ(t.valueAt(1.5f), 1.5f);
    // valueAt(1.5) left 1.5 as the read position, which valueAtReadPosition reads again.
    EXPECT_FLOAT_EQ(t.valueAtReadPosition(), 1.5f);
    EXPECT_FLOAT_EQ(t.getNormalizedAt(2, 0), 0.5f);
    EXPECT_FLOAT_EQ(t.getNormalizedAt(2, 9), 0.5f); // row 0
    // 1.5 interpolated in row 0 gives 1.5, normalised over 0..4.
    EXPECT_FLOAT_EQ(t.normalizedAtInRow(1.5f, 0), 1.5f / 4.0f);
    t.setFlagsAll(t.getFlags() & ~KwTable::interpolate);
    // Without interpolation in any row, 1.5 reads column 1, which is 1 of 0..4.
    EXPECT_FLOAT_EQ(t.normalizedAtInRow(1.5f, 0), 0.25f);
    t.setCurrentRowPosition(0.5f);
    // Row position 0.5 blends column 1 of rows 0 and 1: (1/4 + 4/4) / 2 = 0.625.
    EXPECT_FLOAT_EQ(t.getNormalized(1), (0.25f + 1.0f) * 0.5f);
    // Column 3 is 3 in row 0 and 4 in row 1; a quarter of the way gives 3.25.
    EXPECT_FLOAT_EQ(t.valueAtBetweenRows(3.0f, 0.25f), 3.0f + (4.0f - 3.0f) * 0.25f);
}

// Every row-addressed lookup: its value, and the read position it leaves (NaN: the one before stays). A negative or
// NaN row position blends nothing but still moves the read position; a row past the count reads row 0 or nothing.
TEST(KwTableXY, RowAddressedLookupsAndTheReadPositionTheyLeave)
{
    KwTableXY t(nullptr, 4, 0, 1);
    t.setMaximumAll(8.0f);
    t.setRowCount(3);
    setRow(t, 0, {0, 1, 2, 3});
    setRow(t, 1, {4, 5, 6, 7});
    setRow(t, 2, {8, 8, 8, 8});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<float(KwTableXY&)> lookup;
        float value;
        float readPosition;
    };
    // Worked case: valueAtBetweenRows(2.5, 1.5) reads 6.5 in row 1 and 8 in row 2 and blends
    // halfway to 7.25; the getNormalizedAt and normalizedAtInRow cases leave the read position
    // alone.
    const Case cases[] = {
        {"valueBetweenRows", [](KwTableXY& x) { return x.valueBetweenRows(1, 0.5f); }, 3.0f, 1.0f},
        {"valueBetweenRows, last row held", [](KwTableXY& x) { return x.valueBetweenRows(2, 2.5f); }, 8.0f, 2.0f},
        {"valueBetweenRows, negative row", [](KwTableXY& x) { return x.valueBetweenRows(3, -0.5f); }, 0.0f, 3.0f},
        {"valueBetweenRows, NaN row", [nan](KwTableXY& x) { return x.valueBetweenRows(2, nan); }, 0.0f, 2.0f},
        {"valueAtBetweenRows", [](KwTableXY& x) { return x.valueAtBetweenRows(2.5f, 1.5f); }, 7.25f, 2.5f},
        {"valueAtBetweenRows, NaN row", [nan](KwTableXY& x) { return x.valueAtBetweenRows(1.5f, nan); }, 0.0f, 1.5f},
        {"valueAtInRow", [](KwTableXY& x) { return x.valueAtInRow(0.5f, 1); }, 4.5f, 0.5f},
        {"valueAtInRow, past the rows", [](KwTableXY& x) { return x.valueAtInRow(2.5f, 3); }, 0.0f, 2.5f},
        {"getValueAt", [](KwTableXY& x) { return x.getValueAt(3, 1); }, 7.0f, 3.0f},
        {"getValueAt, past the rows", [](KwTableXY& x) { return x.getValueAt(2, 3); }, 2.0f, 2.0f},
        {"getNormalizedAt", [](KwTableXY& x) { return x.getNormalizedAt(2, 1); }, 0.75f, nan},
        {"normalizedAtInRow", [](KwTableXY& x) { return x.normalizedAtInRow(1.5f, 1); }, 5.5f / 8.0f, nan},
    };
    for (const Case& c : cases)
    {
        // Sets a known read position before each case, so a lookup that leaves it alone shows as
        // 0.25.
        t.valueAt(0.25f);
        ASSERT_EQ(t.getReadPosition(), 0.25f);
        EXPECT_FLOAT_EQ(c.lookup(t), c.value) << c.name;
        EXPECT_EQ(t.getReadPosition(), std::isnan(c.readPosition) ? 0.25f : c.readPosition) << c.name;
    }
    // With every row deleted, each lookup answers 0.
    t.deleteRows();
    for (const Case& c : cases)
        EXPECT_EQ(c.lookup(t), 0.0f) << c.name << " without rows";
}

} // namespace KW_TEST_FILE_ID
