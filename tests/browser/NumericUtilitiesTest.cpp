/*
 * Checks the scale table and numeric helpers: scale rows and names, stepping a count of scale
 * steps from the root, quantizing notes, printing value lists and tables as text, linear
 * resampling, clamping, counting runs in a table, loop tempo estimates, powers of two and string
 * splitting. walkSteps is a slow step-by-step reference that scaleStepToSemitone must match for
 * every row from -40 to 40 steps.
 */
#include "framework/browser/KwNumericUtilities.h"
#include "framework/browser/KwScaleRows.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
TEST(ScaleRows, TableShapeAndNames)
{
    EXPECT_STREQ(scaleName(0), "Chromatic");
    EXPECT_STREQ(scaleName(25), "Hngarian Minor");
    EXPECT_STREQ(scaleName(33), "Spanish 8 tone");
    // Row 11 repeats five notes each octave: 0, 2, 4, 7, 9, then the same plus 12 and 24.
    EXPECT_EQ(scaleRow(11), (KwScaleRow{0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24, 26, 28}));
    EXPECT_EQ(scaleRow(0), (KwScaleRow{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    for (int32_t r = 0; r < kScaleRowCount; ++r)
    {
        const KwScaleRow& row = scaleRow(r);
        // Each row starts at 0 and rises strictly, with 12 at its end index, which is at least 4.
        EXPECT_EQ(row[0], 0) << r;
        // Each name fits kScaleNameSize with room for a terminating zero.
        EXPECT_LT(std::string(scaleName(r)).size(), kScaleNameSize) << r;
        const int32_t end = scaleRowEndOf(r);
        ASSERT_GE(end, 4) << r;
        EXPECT_EQ(row[static_cast<std::size_t>(end)], 12) << r;
        for (std::size_t i = 1; i < row.size(); ++i)
            EXPECT_LT(row[i - 1], row[i]) << r << " " << i;
    }
}

// The stepping walk as it is described: one entry at a time, wrapping at the octave entry or at the root.
int32_t walkSteps(int32_t steps, int32_t row)
{
    const KwScaleRow& r = scaleRow(row);
    const int32_t end = scaleRowEndOf(row);
    int32_t p = 0;
    int32_t acc = 0;
    // Upward, an entry of 12 or more wraps to entry 0 and adds an octave before the step; example,
    // chromatic row, 17 steps: after 12 steps p sits on the octave entry, step 13 wraps (acc 12, p
    // 1), step 17 leaves p at 5, giving 12 + 5 = 17.
    if (steps > 0)
    {
        for (int32_t s = 0; s < steps; ++s)
        {
            if (r[static_cast<std::size_t>(p)] >= 12)
            {
                p = 0;
                acc += 12;
            }
            ++p;
        }
        return acc + r[static_cast<std::size_t>(p)];
    }
    if (steps == 0)
        return 0;
    // Downward starts at the octave entry and takes 12 off at the end: one step on row 1 lands on
    // r[end - 1] = 11, and 11 - 12 = -1.
    p = end;
    for (int32_t s = 0; s < -steps; ++s)
    {
        if (r[static_cast<std::size_t>(p)] == 0)
        {
            p = end;
            acc -= 12;
        }
        --p;
    }
    return acc + r[static_cast<std::size_t>(p)] - 12;
}

TEST(ScaleRows, StepsFromTheRoot)
{
    struct Case
    {
        int32_t row;
        int32_t steps;
        int32_t semitones;
    };
    // Row 1 reaches 12 in 7 steps and row 12 in 5; one step below the root gives the row's last
    // note under the octave minus 12.
    const Case cases[] = {{1, 7, 12},  {1, 8, 14},   {1, -1, -1}, {1, -7, -12},  {1, -8, -13},
                          {12, 5, 12}, {12, -1, -2}, {0, 17, 17}, {0, -30, -30}, {1, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(scaleStepToSemitone(c.steps, c.row), c.semitones) << c.row << " " << c.steps;
    for (int32_t row = 0; row < kScaleRowCount; ++row)
        for (int32_t steps = -40; steps <= 40; ++steps)
            ASSERT_EQ(scaleStepToSemitone(steps, row), walkSteps(steps, row)) << row << " " << steps;
    // Huge counts are answered at once and saturate instead of overflowing.
    EXPECT_EQ(scaleStepToSemitone(2147483647, 0), 2147483647);
    EXPECT_EQ(scaleStepToSemitone(-2147483647 - 1, 11), -2147483647 - 1);
    EXPECT_EQ(scaleStepToSemitone(5, 99), 5); // an unknown row reads as chromatic
}

TEST(ScaleRows, QuantizeAndSine)
{
    // Notes round down to the nearest row-1 note in their octave: 13 to 12, 18 to 17; 4294967295
    // is 3 above a multiple of 12, which rounds down to 2, giving 4294967294 without wrapping.
    const std::pair<uint32_t, uint32_t> major[] = {{13, 12}, {18, 17}, {11, 11}, {0, 0}, {4294967295u, 4294967294u}};
    for (const auto& [note, result] : major)
        EXPECT_EQ(quantizeToScale(note, 1), result) << note;
    EXPECT_EQ(quantizeToScale(61, 12), 60u);
    EXPECT_FLOAT_EQ(sineShape(std::numbers::pi_v<float> / 2), 1.0f);
    EXPECT_EQ(sineShape(0.0f), 0.0f);
}

TEST(NumericUtilities, ValueListsBreakEveryFiftyValues)
{
    std::vector<float> values(120, 0.5f);
    std::string text;
    EXPECT_EQ(valuesToText(text, values), 1);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at each newline; start ends at text.size() only if the text ends with a newline.
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start))
    {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    EXPECT_EQ(start, text.size()); // the last line ends with "\n" too
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind(" 0.500000f ,0.500000f", 0), 0u);
    // Comma counts of 49, 50 and 20 give 50, 50 and 20 values: each later line begins with the
    // comma of its first value.
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 49);
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','), 50);
    EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), ','), 20);

    const int32_t ints[] = {3, -4};
    text.clear();
    valuesToText(text, ints);
    // Two integers get a closing newline, a single one does not.
    EXPECT_EQ(text, " 3 ,-4\n");
    text.clear();
    valuesToText(text, std::span<const int32_t>(ints, 1));
    EXPECT_EQ(text, " 3 ");
}

TEST(NumericUtilities, TablesWithAndWithoutBraces)
{
    const int32_t row0[] = {1, 2};
    const int32_t row1[] = {3, 4};
    const int32_t* rows[] = {row0, row1};
    std::string text;
    // tableToText answers 1 when it writes, and 0, leaving text alone, when there are no rows or
    // the width is 0.
    EXPECT_EQ(tableToText(text, rows, 2, true), 1);
    EXPECT_EQ(text, "{{ 1 , 2 },{ 3 , 4 }};");
    text.clear();
    tableToText(text, rows, 2, false);
    EXPECT_EQ(text, " 1 , 2  3 , 4 ");
    const float frow[] = {0.25f, 1.0f};
    const float* frows[] = {frow};
    text.clear();
    tableToText(text, frows, 2, false);
    // The last float of a row is written without the f suffix.
    EXPECT_EQ(text, " 0.250000f , 1.000000 ");
    text = "kept";
    EXPECT_EQ(tableToText(text, std::span<const int32_t* const>(), 2, true), 0);
    EXPECT_EQ(tableToText(text, rows, 0, true), 0);
    EXPECT_EQ(text, "kept");
    std::vector<int32_t> wide(120, 1);
    const int32_t* wideRows[] = {wide.data()};
    text.clear();
    tableToText(text, wideRows, 120, false);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2); // after the 50th and the 100th further value
}

TEST(NumericUtilities, LinearResampling)
{
    const float x[] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Halving the rate keeps every other sample.
    EXPECT_EQ(resampleLinear(44100.0f, 22050.0f, x), (std::vector<float>{1.0f, 3.0f}));
    // Upsampling interpolates and wraps to the first sample after the last.
    EXPECT_EQ(resampleLinear(22050.0f, 44100.0f, x),
              (std::vector<float>{1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 2.5f}));
    struct Case
    {
        float source;
        float target;
    };
    // Equal, zero, negative and NaN rates and extreme ratios all give an empty result.
    for (const Case& c : {Case{44100, 44100}, Case{0, 44100}, Case{44100, 0}, Case{-1, 44100}, Case{NAN, 44100},
                          Case{44100, 1}, Case{1e-30f, 44100}})
        EXPECT_TRUE(resampleLinear(c.source, c.target, x).empty()) << c.source << " " << c.target;
}

TEST(NumericUtilities, ClampAndRuns)
{
    std::vector<float> s = {-2.0f, -0.5f, 0.999f, 1.5f, 0.0f};
    // Values are clamped to -0.999 .. 0.999.
    clampToUnitRange(s);
    EXPECT_EQ(s, (std::vector<float>{-0.999f, -0.5f, 0.999f, 0.999f, 0.0f}));

    const float table[] = {8, 8, 7, 8, 1, 8};
    struct Case
    {
        float end;
        float start;
        float eights;
        float sevensOrEights;
    };
    // On 8, 8, 7, 8, 1, 8 from start 0, the 8s run two entries and the 7-or-8 run four, ending at
    // the 1; end 2 caps both at 2, an end past the table acts as its end, a negative start as 0,
    // and start equal to end, a NaN start or one past the table count nothing.
    const Case cases[] = {{6, 0, 2, 4},    {2, 0, 2, 2},     {6, 3, 1, 1},   {6, 5, 1, 1}, {3, 3, 0, 0},
                          {1e9f, 5, 1, 1}, {1e9f, -4, 2, 4}, {6, NAN, 0, 0}, {6, 99, 0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(countRunOf8(c.end, c.start, table), c.eights) << c.end << " " << c.start;
        EXPECT_EQ(countRunOf7Or8(c.end, c.start, table), c.sevensOrEights) << c.end << " " << c.start;
    }
}

TEST(NumericUtilities, LoopTempoPowersAndSplitting)
{
    const double s = 22050.0;
    struct Case
    {
        uint32_t length;
        double tempo;
        uint32_t beats;
    };
    // Lengths in frames at 22050: 88200 gives 120 with 4 beats, 66150 gives 160 with 4; 0 and
    // 2000000 give 0 and leave beats at 99.
    const Case cases[] = {{88200, 120.0, 4}, {66150, 160.0, 4}, {22050, 120.0, 1}, {0, 0.0, 99}, {2000000, 0.0, 99}};
    for (const Case& c : cases)
    {
        uint32_t beats = 99;
        EXPECT_DOUBLE_EQ(estimateLoopTempo(c.length, s, &beats), c.tempo) << c.length;
        EXPECT_EQ(beats, c.beats) << c.length;
    }
    EXPECT_EQ(estimateLoopTempo(31, 1.4, nullptr), 0.0); // 31 frames over 32 beats: no division by zero

    const std::pair<int32_t, int32_t> powers[] = {
        {5, 8}, {8, 8}, {0, 1}, {-7, 1}, {1 << 30, 1 << 30}, {(1 << 30) + 1, 1 << 30}};
    for (const auto& [n, p] : powers)
        EXPECT_EQ(nextPowerOfTwo(n), p) << n;

    // Empty fields are kept, a trailing one too, and an empty input gives one empty field.
    EXPECT_EQ(splitString("a,b,,c", ','), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(splitString("", ','), (std::vector<std::string>{""}));
    EXPECT_EQ(splitString("a,", ','), (std::vector<std::string>{"a", ""}));
}
} // namespace

} // namespace KW_TEST_FILE_ID
