/*
 * Checks kwTableGlideColumns, which spreads a table's entries over a buffer's columns in equal
 * spans, glides the opening columns of each span from the value before, and stores a glide in the
 * copy argument (0.5 when handed 0.5, 0 when handed none). Each test fills the fixture table, sets
 * glide, calls the function and reads buffer.columnValues.
 */
#include "framework/gui/views/KwTableColumns.h"
#include "framework/data/KwTable.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <limits>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
struct TableColumns : ::testing::Test
{
    void fillTable(const std::vector<float>& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            table.setValue(i, values[i]);
    }
    // Four entries over 42 columns give spans of 10 columns, which leaves columns 40 and 41 past
    // the last span.
    KwTable table{nullptr, 4};
    KwGraphBuffer buffer{CRect(0, 0, 42, 20)};
    float glide = 0.0f;
    // Starts at -1 so that the EXPECT_EQ on copy proves the call wrote it.
    float copy = -1.0f;
};

TEST_F(TableColumns, StepsGlideOverTheStartOfTheirSpans)
{
    fillTable({1.0f, 0.0f, 0.5f, 0.5f});
    glide = 0.5f;
    kwTableGlideColumns(buffer, table, &glide, copy);
    EXPECT_EQ(copy, 0.5f);
    // span 42 div 4 = 10, g = 5: value 0 glides from 0 to 1 over columns 0..4, then holds.
    const std::vector<float>& c = buffer.columnValues;
    EXPECT_FLOAT_EQ(c[0], 0.0f);
    EXPECT_FLOAT_EQ(c[1], 0.2f);
    EXPECT_FLOAT_EQ(c[4], 0.8f);
    EXPECT_FLOAT_EQ(c[5], 1.0f);
    EXPECT_FLOAT_EQ(c[9], 1.0f);
    EXPECT_FLOAT_EQ(c[10], 1.0f);
    // Span 1 (columns 10 to 19) glides from 1 down to 0 over five columns: 1 - 2/5 = 0.6 at column
    // 12.
    EXPECT_FLOAT_EQ(c[12], 0.6f);
    EXPECT_FLOAT_EQ(c[15], 0.0f);
    EXPECT_FLOAT_EQ(c[20], 0.0f);
    EXPECT_FLOAT_EQ(c[25], 0.5f);
    // The columns after the last span keep the last value.
    EXPECT_FLOAT_EQ(c[40], 0.5f);
    EXPECT_FLOAT_EQ(c[41], 0.5f);
}

TEST_F(TableColumns, UnboundOrWildGlidesStayInsideTheSpans)
{
    fillTable({1.0f, 0.0f, 1.0f, 0.0f});
    // Above one, below zero and NaN: each must still leave every column between the table's values
    // 0 and 1.
    const float wild[] = {5.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()};
    kwTableGlideColumns(buffer, table, nullptr, copy);
    EXPECT_EQ(copy, 0.0f);
    EXPECT_FLOAT_EQ(buffer.columnValues[10], 0.0f); // no glide: steps
    for (const float w : wild)
    {
        glide = w;
        kwTableGlideColumns(buffer, table, &glide, copy);
        for (size_t i = 0; i < 42; ++i)
            EXPECT_TRUE(buffer.columnValues[i] >= 0.0f && buffer.columnValues[i] <= 1.0f) << w << " " << i;
        EXPECT_FLOAT_EQ(buffer.columnValues[41], 0.0f);
    }
}

TEST_F(TableColumns, EmptyTableLeavesTheColumns)
{
    KwTable empty(nullptr, 0);
    buffer.columnValues[3] = 0.75f;
    kwTableGlideColumns(buffer, empty, &glide, copy);
    EXPECT_EQ(buffer.columnValues[3], 0.75f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
