/*
 * Exercises step tables: KwBtnLine and KwListLine (both KwStepRow grids of rows by columns with a
 * current row), KwDataMatrixPolyFloat with layers, and KwGlideTable with per-cell glide flags. Row
 * commands such as init, shift, copy, paste, cycle and randomize act on the current row and clamp
 * their column range. Tables sharing a copyKey exchange data through a global clipboard, which
 * tests clear before and after use. Randomising tests replay KwRandom::step from the same seed to
 * predict both the cells and the final shared seed, so the number of draws per cell is part of the
 * checked behaviour. Chunk reads answer 1 on success and 3 on malformed input, leaving the table
 * unchanged.
 */
#include "framework/data/KwStepRow.h"
#include "TableTestSupport.h"
#include "framework/core/KwRandom.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwDataMatrixPolyFloat.h"
#include "framework/data/KwGlideTable.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
using tabletest::bitsOf;
using tabletest::WordChunk;

// Collects the cells of the current row from column 0 to columns - 1.
std::vector<float> currentRowOf(KwStepRow& row)
{
    std::vector<float> out;
    for (uint64_t c = 0; c < row.columns; ++c)
        out.push_back(row.cell(row.currentRow, c));
    return out;
}

// Writes v into the current row from column 0 onward.
void setCurrentRow(KwStepRow& row, std::vector<float> v)
{
    for (size_t c = 0; c < v.size(); ++c)
        row.setCell(row.currentRow, c, v[c]);
}
} // namespace

TEST(KwStepRow, ResetRules)
{
    // The arguments are (nullptr, columns, rows, id, flag), as the clone test's cell(2, 1) with
    // three rows and two columns shows.
    KwBtnLine btn(nullptr, 4, 1, -1, true);
    setCurrentRow(btn, {3, 3, 3, 3});
    // With alternateInit set, init writes 1 and 0 in turn across the row; without it the button
    // line clears the row to 0.
    btn.alternateInit = true;
    btn.init();
    EXPECT_EQ(currentRowOf(btn), (std::vector<float>{1, 0, 1, 0}));
    btn.alternateInit = false;
    btn.init();
    EXPECT_EQ(currentRowOf(btn), (std::vector<float>{0, 0, 0, 0}));
    KwListLine list(nullptr, 3, 1, -1, true);
    list.fillValue = 2.0f;
    list.init();
    EXPECT_EQ(currentRowOf(list), (std::vector<float>{2, 2, 2}));
}

TEST(KwStepRow, ShiftsDifferInTheirWholeRowEnd)
{
    KwListLine list(nullptr, 4, 1, -1, true);
    KwBtnLine btn(nullptr, 4, 1, -1, true);
    for (KwStepRow* row : {static_cast<KwStepRow*>(&list), static_cast<KwStepRow*>(&btn)})
        setCurrentRow(*row, {1, 2, 3, 4});
    // On the list line a whole-row shift rotates only the first columns - 1 cells and leaves the
    // last one in place: {1,2,3,4} becomes {2,3,1,4}. The button line rotates all four.
    list.shiftLeft(0, 0);
    btn.shiftLeft(0, 0);
    EXPECT_EQ(currentRowOf(list), (std::vector<float>{2, 3, 1, 4}));
    EXPECT_EQ(currentRowOf(btn), (std::vector<float>{2, 3, 4, 1}));
    setCurrentRow(list, {1, 2, 3, 4});
    setCurrentRow(btn, {1, 2, 3, 4});
    list.shiftRight(0, 0);
    btn.shiftRight(0, 0);
    EXPECT_EQ(currentRowOf(list), (std::vector<float>{4, 1, 2, 3}));
    EXPECT_EQ(currentRowOf(btn), (std::vector<float>{4, 1, 2, 3}));
    // An end of 99 is clamped to the last column, so only columns 2 and 3 swap: {4,1,2,3} becomes
    // {4,1,3,2}.
    btn.shiftLeft(2, 99); // held to the columns
    EXPECT_EQ(currentRowOf(btn), (std::vector<float>{4, 1, 3, 2}));
}

TEST(KwStepRow, ChunkWordsAndFixedSizeReading)
{
    KwBtnLine btn(nullptr, 3, 2, -1, true);
    btn.valueCount = 4.0f;
    btn.currentRow = 1;
    btn.setCell(0, 0, 1);
    btn.setCell(0, 1, 2);
    btn.setCell(0, 2, 3);
    btn.setCell(1, 0, 4);
    const std::vector<uint32_t> words = kwWriteWords(btn);
    // Layout: tag, a word 1, columns 3, rows 2, current row 1, value count 4, then the cells row
    // by row (1,2,3 then 4,0,0).
    EXPECT_EQ(words, (std::vector<uint32_t>{91851533u, 1u, 2u, 3u, 1u, 4u, bitsOf(1), bitsOf(2), bitsOf(3), bitsOf(4),
                                            0u, 0u}));

    KwBtnLine back(nullptr, 0, 0, -1, true);
    WordChunk a(words);
    EXPECT_EQ(back.readChunk(a.chunk, 0), 1);
    EXPECT_EQ(back.columns, 3u);
    EXPECT_EQ(back.rowCount, 2u);
    EXPECT_EQ(back.valueCount, 4.0f);
    EXPECT_EQ(back.currentRow, 0u); // the stored current row is ignored
    EXPECT_EQ(back.cell(1, 0), 4.0f);

    // A fixed-size line keeps its 2 columns and drops stored column 2 from each row, yet consumes
    // every word so the chunk ends where it should.
    KwBtnLine fixed(nullptr, 2, 2, -1, true);
    fixed.fixedSize = true;
    WordChunk b(words);
    EXPECT_EQ(fixed.readChunk(b.chunk, 0), 1);
    EXPECT_EQ(fixed.columns, 2u);
    EXPECT_EQ(fixed.cell(0, 0), 1.0f);
    EXPECT_EQ(fixed.cell(0, 1), 2.0f);
    EXPECT_EQ(fixed.cell(1, 0), 4.0f);
    EXPECT_EQ(b.chunk.position, words.size());

    KwListLine list(nullptr, 0, 0, -1, true);
    WordChunk c(words);
    EXPECT_EQ(list.readChunk(c.chunk, 0), 1);
    EXPECT_EQ(list.valueCount, 1.0f); // the list line does not take the value count
    EXPECT_EQ(list.cell(0, 2), 3.0f);
}

TEST(KwStepRow, MalformedChunksAnswerThreeAndChangeNothing)
{
    // The cases are an empty chunk, a cut header, 2 by 3 cells with only one present, a column
    // count of 0xFFFFFFFF, and a pair of huge counts.
    const std::vector<std::vector<uint32_t>> cases = {
        {},
        {91851533u, 1u, 2u},
        {91851533u, 1u, 2u, 3u, 0u, 4u, 0u},
        {91851533u, 1u, 0xFFFFFFFFu, 3u, 0u, 4u},
        {91851533u, 1u, 0x7FFFFFFFu, 0x7FFFFFFFu, 0u, 4u},
    };
    for (const auto& words : cases)
    {
        KwBtnLine btn(nullptr, 2, 1, -1, true);
        btn.setCell(0, 1, 1.0f);
        WordChunk in(words);
        EXPECT_EQ(btn.readChunk(in.chunk, 0), 3);
        EXPECT_EQ(btn.columns, 2u);
        EXPECT_EQ(btn.cell(0, 1), 1.0f);
    }
}

TEST(KwStepRow, CopyAndPasteRepeatTheRange)
{
    buttonClipboard.clear();
    KwBtnLine btn(nullptr, 4, 2, -1, true);
    btn.copyKey = 9;
    setCurrentRow(btn, {0, 1, 2, 3});
    // The copied range holds values 1 and 2 of the row. Pasting over the whole of row 1 repeats
    // them across the four columns.
    btn.copy(1, 3);
    btn.currentRow = 1;
    btn.paste(0, 0);
    EXPECT_EQ(currentRowOf(btn), (std::vector<float>{1, 2, 1, 2}));
    // A copy wider than the target never writes past the target's columns.
    KwBtnLine narrow(nullptr, 2, 1, -1, true);
    narrow.copyKey = 9;
    // The clipboard is shared through copyKey 9, and the end of 10 is clamped to the narrow line's
    // two columns.
    narrow.paste(0, 10);
    EXPECT_EQ(currentRowOf(narrow), (std::vector<float>{1, 2}));
    buttonClipboard.clear();
}

TEST(KwStepRow, CommandsIgnoreACurrentRowOutsideTheGrid)
{
    KwBtnLine btn(nullptr, 2, 1, -1, true);
    // Row 5 lies outside the single row, so init, randomize and shift must leave the grid alone
    // rather than index past it.
    btn.currentRow = 5;
    btn.init();
    btn.randomize();
    btn.shiftLeft(0, 0);
    KwListLine list(nullptr, 2, 2, -1, true);
    list.currentRow = 1;
    // A one-row chunk shrinks the grid, and the current row is clamped from 1 to 0.
    WordChunk shrink({91851533u, 1u, 1u, 2u, 0u, 3u, bitsOf(1), bitsOf(2)});
    EXPECT_EQ(list.readChunk(shrink.chunk, 0), 1);
    EXPECT_EQ(list.currentRow, 0u); // held inside the smaller grid
    list.init();
    EXPECT_EQ(currentRowOf(list), (std::vector<float>{0, 0}));
}

TEST(KwStepRow, RandomisingDrawsAndRanges)
{
    KwListLine list(nullptr, 64, 1, -1, true);
    list.valueCount = 4.0f;
    // This mode with value count 4 keeps each value within 1 to 2 and takes two draws per cell, so
    // 64 cells advance the seed 128 steps.
    list.randomMode = -1.0f;
    KwRandom::setSeed(4242);
    int32_t state = 4242;
    list.randomize();
    for (float v : currentRowOf(list))
    {
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 2.0f);
    }
    for (int i = 0; i < 128; ++i)
        state = KwRandom::step(state);
    EXPECT_EQ(KwRandom::seed(), state);

    KwBtnLine btn(nullptr, 3, 1, -1, true);
    btn.valueCount = 2.0f;
    KwRandom::setSeed(77);
    state = 77;
    btn.randomize();
    std::vector<float> expected;
    for (int i = 0; i < 3; ++i)
    {
        state = KwRandom::step(state);
        // One draw per button: value count times the unit number, plus 0.5 and truncated. For
        // example, 2 * 0.3 + 0.5 = 1.1 gives 1.
        expected.push_back(static_cast<float>(static_cast<int>(2.0f * KwRandom::toUnit(state) + 0.5f)));
    }
    EXPECT_EQ(currentRowOf(btn), expected);
}

TEST(KwStepRow, CycleOperationsOfTheListLine)
{
    KwListLine list(nullptr, 3, 1, -1, true);
    list.valueCount = 3.0f;
    setCurrentRow(list, {0, 1, 2});
    // Each value in the range goes up by one, wrapping at the value count 3 (2 becomes 0), and the
    // end of 10 is clamped.
    list.incrementCycle(0, 10);
    EXPECT_EQ(currentRowOf(list), (std::vector<float>{1, 2, 0}));
    // Two decrements turn {1,2,0} into {0,1,2} and then {2,0,1}.
    list.decrementCycle(0, 3);
    list.decrementCycle(0, 3);
    EXPECT_EQ(currentRowOf(list), (std::vector<float>{2, 0, 1}));
}

TEST(KwStepRow, CloneCopiesCellsAndKeys)
{
    KwListLine list(nullptr, 2, 3, 7, true);
    list.valueCount = 5.0f;
    list.currentRow = 2;
    list.copyKey = 3;
    list.rowCopyKey = 4;
    list.setCell(2, 1, 4.0f);
    std::unique_ptr<KwInitInterface> base(list.clone());
    auto* c = dynamic_cast<KwListLine*>(base.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->unregistered);
    EXPECT_EQ(c->currentRow, 2u);
    EXPECT_EQ(c->cell(2, 1), 4.0f);
    // The clone copies the cells, current row, id and both keys, but comes back with value count 1
    // rather than 5.
    EXPECT_EQ(c->valueCount, 1.0f);
    EXPECT_EQ(c->id, 7);
    EXPECT_EQ(c->copyKey, 3);
    EXPECT_EQ(c->rowCopyKey, 4);
}

TEST(KwDataMatrixPolyFloat, CellOperations)
{
    KwDataMatrixPolyFloat m(nullptr, -1, true);
    EXPECT_EQ(m.rowCount, 16u);
    EXPECT_EQ(m.columns, 1u);
    EXPECT_EQ(m.layerCount, 1u);
    EXPECT_EQ(m.valueCount, 2u);
    m.setCell(0, 0, 1);
    // With two values, incrementing 1 wraps to 0 and decrementing 0 wraps back to 1.
    EXPECT_EQ(m.incrementCell(0, 0), 0);
    EXPECT_EQ(m.decrementCell(0, 0), 1);
    EXPECT_EQ(m.getCell(0, 0), 1u);
    EXPECT_EQ(m.getCell(16, 0), 0u); // outside
    // Column 5 lies outside the single column, so this write is ignored rather than stored.
    m.setCell(0, 5, 3);
    EXPECT_EQ(m.cellLimit(), 128);

    // The arguments are rows, columns, layers and value count. The swap below acts only on the
    // current layer, and rawCell takes the layer first.
    m.setDimensions(4, 2, 2, 3);
    m.currentLayer = 1;
    m.setCell(0, 0, 1);
    m.setCell(3, 1, 2);
    m.swapCells(0, 0, 3, 1);
    EXPECT_EQ(m.rawCell(1, 0, 0), 2.0f);
    EXPECT_EQ(m.rawCell(1, 3, 1), 1.0f);
    EXPECT_EQ(m.rawCell(0, 0, 0), 0.0f);
    EXPECT_EQ(m.rawCell(0, 3, 1), 0.0f);
}

TEST(KwDataMatrixPolyFloat, ShiftMakesWholeNumbers)
{
    KwDataMatrixPolyFloat m(nullptr, -1, true);
    m.setDimensions(3, 1, 1, 4);
    // The chunk stores a fractional 0.7 in row 0.
    WordChunk in({81991533u, 1u, 3u, 1u, 1u, 4u, bitsOf(0.7f), bitsOf(1.0f), bitsOf(2.0f)});
    EXPECT_EQ(m.readChunk(in.chunk, 0), 1);
    m.shiftLeft(0, 0);
    EXPECT_EQ(m.rawCell(0, 0, 0), 1.0f);
    EXPECT_EQ(m.rawCell(0, 1, 0), 2.0f);
    // Shifting truncates every cell to a whole number, so 0.7 moves to row 2 as 0.
    EXPECT_EQ(m.rawCell(0, 2, 0), 0.0f);
    m.shiftRight(0, 0);
    EXPECT_EQ(m.rawCell(0, 0, 0), 0.0f);
}

TEST(KwDataMatrixPolyFloat, ChunkRoundTripAppliesEvenWhenSkipping)
{
    KwDataMatrixPolyFloat m(nullptr, -1, true);
    m.setDimensions(2, 2, 2, 5);
    m.currentLayer = 1;
    m.setCell(1, 1, 4);
    const std::vector<uint32_t> words = kwWriteWords(m);
    // 6 header words plus 2 rows by 2 columns by 2 layers of cells; words[5] is the value count
    // and words[13] is the last cell, in layer 1.
    ASSERT_EQ(words.size(), 6u + 8u);
    EXPECT_EQ(words[0], 81991533u);
    EXPECT_EQ(words[5], 5u);
    EXPECT_EQ(words[13], bitsOf(4.0f));
    KwDataMatrixPolyFloat back(nullptr, -1, true);
    WordChunk check(words);
    // checkChunk consumes the record but leaves the dimensions alone. readChunk with the skip flag
    // still applies them.
    EXPECT_EQ(back.checkChunk(check.chunk, 1), 1);
    EXPECT_EQ(check.chunk.position, words.size());
    EXPECT_EQ(back.layerCount, 1u);
    WordChunk in(words);
    EXPECT_EQ(back.readChunk(in.chunk, 1), 1);
    EXPECT_EQ(back.layerCount, 2u);
    EXPECT_EQ(back.rawCell(1, 1, 1), 4.0f);

    // Each count is within its own bound, but their product is refused and the earlier 2 rows
    // stay.
    WordChunk huge({81991533u, 1u, 0x10000u, 0x10000u, 2u, 2u});
    EXPECT_EQ(back.readChunk(huge.chunk, 0), 3);
    EXPECT_EQ(back.rowCount, 2u);
}

// Only the products of the counts were bounded: an empty dimension beside a huge one was accepted, and every
// later loop over the huge one ran for seconds.
TEST(KwDataMatrixPolyFloat, EveryDimensionIsBounded)
{
    struct Case
    {
        uint32_t rows, columns, layers;
        int32_t result;
    };
    const Case cases[] = {
        {0u, 1u, 0x7FFFFFFFu, 3}, // no steps, endless layers
        {0x7FFFFFFFu, 1u, 0u, 3}, // endless steps, no layers
        {0x7FFFFFFFu, 0u, 1u, 3}, // endless steps, no values per step
        {1u, 0u, 0x7FFFFFFFu, 3},
        {0x10000u, 0x10000u, 0u, 3}, // each count within its bound, their walk is not
        {0u, 0x10000u, 0x10000u, 3},
        {0x10000u, 0u, 1u, 1}, // the largest step count, empty steps
        {0u, 0x10000u, 1u, 1}, // no steps of the widest kind
        {3u, 0u, 2u, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.rows << " x " << k.columns << " x " << k.layers);
        KwDataMatrixPolyFloat m(nullptr, -1, true);
        m.setDimensions(2, 3, 1, 4);
        // Only the header words are given, which is enough because every accepted case holds no
        // cells.
        WordChunk in({81991533u, 1u, k.rows, k.columns, k.layers, 4u});
        EXPECT_EQ(m.readChunk(in.chunk, 0), k.result);
        // Accepted counts replace the dimensions; refused ones leave the 2 by 3 by 1 set-up
        // untouched.
        if (k.result == 1)
        {
            EXPECT_EQ(m.rowCount, k.rows);
            EXPECT_EQ(m.layerCount, k.layers);
        }
        else
        {
            EXPECT_EQ(m.rowCount, 2u);
            EXPECT_EQ(m.columns, 3u);
            EXPECT_EQ(m.layerCount, 1u);
        }
    }
}

TEST(KwDataMatrixPolyFloat, PasteStaysInsideBothMatrices)
{
    matrixClipboard.clear();
    KwDataMatrixPolyFloat wide(nullptr, -1, true);
    wide.setDimensions(2, 3, 1, 9);
    wide.copyKey = 2;
    for (uint64_t c = 0; c < 3; ++c)
    {
        wide.setCell(0, c, int32_t(c + 1));
        wide.setCell(1, c, int32_t(c + 4));
    }
    // The whole 2 by 3 source is copied; the single-column target takes only column 0 of each
    // source row, repeated down its five rows.
    wide.copy(0, 0);
    KwDataMatrixPolyFloat narrow(nullptr, -1, true);
    narrow.setDimensions(5, 1, 1, 9);
    narrow.copyKey = 2;
    narrow.paste(0, 0);
    const float expected[5] = {1, 4, 1, 4, 1};
    for (uint64_t r = 0; r < 5; ++r)
        EXPECT_EQ(narrow.rawCell(0, r, 0), expected[r]);
    matrixClipboard.clear();
}

TEST(KwGlideTable, ChunkReadAndWrite)
{
    // After the header, each cell is a value word followed by its glide flag. Writing the table
    // back must give the same words.
    WordChunk in({918221533u, 1u, 1u, 2u, 0u, 3u, bitsOf(0.5f), 1u, bitsOf(2.0f), 0u});
    KwGlideTable g(nullptr, 0, 0, -1, true);
    EXPECT_EQ(g.readChunk(in.chunk, 0), 1);
    EXPECT_EQ(g.value(0, 0), 0.5f);
    EXPECT_EQ(g.value(0, 1), 2.0f);
    EXPECT_EQ(g.glide(0, 0), 1u);
    EXPECT_EQ(g.glide(0, 1), 0u);
    EXPECT_EQ(g.valueCount, 3.0f);
    EXPECT_EQ(kwWriteWords(g), in.words);

    // The last glide flag is cut off, so the read is refused and the earlier flag stays 1.
    WordChunk cut({918221533u, 1u, 1u, 2u, 0u, 3u, bitsOf(0.5f), 1u, bitsOf(2.0f)});
    EXPECT_EQ(g.readChunk(cut.chunk, 0), 3);
    EXPECT_EQ(g.glide(0, 0), 1u);
}

TEST(KwGlideTable, WholeRowPasteLeavesTheLastColumn)
{
    glideClipboard.clear();
    KwGlideTable g(nullptr, 4, 2, -1, true);
    g.copyKey = 6;
    for (uint64_t c = 0; c < 4; ++c)
    {
        g.setValue(0, c, float(c + 1));
        g.setGlide(0, c, c % 2);
    }
    g.copy(0, 0);
    g.currentRow = 1;
    g.setValue(1, 3, 9.0f);
    g.paste(0, 0);
    // Source columns 0 .. columns - 3, repeated into columns 0 .. columns - 2.
    EXPECT_EQ(g.value(1, 0), 1.0f);
    EXPECT_EQ(g.value(1, 1), 2.0f);
    EXPECT_EQ(g.value(1, 2), 1.0f);
    EXPECT_EQ(g.glide(1, 1), 1u);
    // Column 3 lies past the filled range and keeps 9.
    EXPECT_EQ(g.value(1, 3), 9.0f);

    KwGlideTable one(nullptr, 1, 1, -1, true); // no columns to fill, no wrap below zero
    one.copyKey = 6;
    one.paste(0, 0);
    EXPECT_EQ(one.value(0, 0), 0.0f);
    glideClipboard.clear();
}

TEST(KwGlideTable, ShiftsAndRandomDraws)
{
    KwGlideTable g(nullptr, 4, 1, -1, true);
    for (uint64_t c = 0; c < 4; ++c)
    {
        g.setValue(0, c, float(c));
        g.setGlide(0, c, 1);
    }
    // The values rotate across the whole row, with 0 moving to column 3, but the glide flags do
    // not simply rotate with them.
    g.shiftLeft(0, 0);
    EXPECT_EQ(g.value(0, 0), 1.0f);
    EXPECT_EQ(g.value(0, 3), 0.0f);
    EXPECT_EQ(g.glide(0, 0), 0u);
    EXPECT_EQ(g.glide(0, 2), 0u);
    EXPECT_EQ(g.glide(0, 3), 1u);
    g.setGlide(0, 0, 1);
    g.shiftRight(0, 0);
    EXPECT_EQ(g.value(0, 0), 0.0f);
    EXPECT_EQ(g.glide(0, 1), 1u);
    EXPECT_EQ(g.glide(0, 0), 1u);

    KwRandom::setSeed(5);
    int32_t state = 5;
    // With every flag set afterwards, 4 columns take 8 draws, which the replay below checks
    // against the shared seed.
    g.randomize(); // two draws per column, every flag set
    for (int i = 0; i < 8; ++i)
        state = KwRandom::step(state);
    EXPECT_EQ(KwRandom::seed(), state);
    for (uint64_t c = 0; c < 4; ++c)
        EXPECT_EQ(g.glide(0, c), 1u);
}

TEST(KwDataMatrixPolyFloat, RandomDrawsFollowTheZeroProbability)
{
    KwDataMatrixPolyFloat m(nullptr, -1, true);
    m.setDimensions(4, 2, 1, 5);
    m.zeroProbability = 0.75f;
    KwRandom::setSeed(2024);
    int32_t state = 2024;
    std::vector<float> expected;
    // For each cell, the first draw decides zero when it is at most 0.75, and no second draw
    // follows in that case. Otherwise a second draw sets the value: first 0.8, then 0.6, gives 4 *
    // 0.6 + 0.5 = 2.9, truncated to 2.
    for (int i = 0; i < 8; ++i)
    {
        state = KwRandom::step(state);
        const float r = KwRandom::toUnit(state);
        if (r <= 0.75f)
        {
            expected.push_back(0.0f);
            continue;
        }
        state = KwRandom::step(state);
        expected.push_back(static_cast<float>(static_cast<int>(4.0f * KwRandom::toUnit(state) + 0.5f)));
    }
    m.randomize();
    EXPECT_EQ(KwRandom::seed(), state);
    for (uint64_t i = 0; i < 8; ++i)
        EXPECT_EQ(m.rawCell(0, i / 2, i % 2), expected[i]) << i;
}

} // namespace KW_TEST_FILE_ID
