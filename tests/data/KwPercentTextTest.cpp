#include "framework/core/KwPercentText.h"
#include "framework/core/KwCopyText.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <limits>

namespace KW_TEST_FILE_ID
{

// Three significant digits by magnitude, the sign kept, beyond 100 % without decimals; the text never runs past
// the size given.
TEST(KwPercentText, ThreeDigitsByMagnitude)
{
    const struct
    {
        float value;
        const char* shown;
    } cases[] = {
        {0.0f, "0.00 %"},
        {-0.0f, "-0.00 %"},
        {0.05f, "5.00 %"},
        {0.09999f, "10.00 %"}, // 9.999 rounds up inside the two-decimal form
        {0.1f, "10.0 %"},
        {0.5f, "50.0 %"},
        {0.99999f, "100.0 %"},
        {1.0f, "100 %"},
        {1.5f, "150 %"},
        {-0.05f, "-5.00 %"},
        {-0.5f, "-50.0 %"},
        {-1.5f, "-150 %"},
        {std::numeric_limits<float>::quiet_NaN(), "nan %"},
        {std::numeric_limits<float>::infinity(), "inf %"},
        {-std::numeric_limits<float>::infinity(), "-inf %"},
    };
    for (const auto& c : cases)
    {
        char text[64];
        kwFormatPercent(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.value;
    }
}

TEST(KwPercentText, HugeValuesAreCutAtTheSize)
{
    char text[12];
    std::memset(text, '#', sizeof text);
    volatile float huge = 1.0e30f; // a run-time value: a known one would warn of the very cut tested here
    kwFormatPercent(huge, text, 8);
    EXPECT_EQ(std::strlen(text), 7u);
    EXPECT_EQ(text[8], '#');
}

TEST(KwPercentText, DisplayFunctionsWriteTheirSize)
{
    char text[12];
    std::memset(text, '#', sizeof text);
    volatile float big = -12345.0f; // run-time values: known ones would warn of the very cut tested here
    volatile float half = 0.5f;
    kwPercentDisplay<8>(big, text); // "-1234500 %" cut to 7 characters
    EXPECT_STREQ(text, "-123450");
    EXPECT_EQ(text[8], '#');
    std::memset(text, '#', sizeof text);
    kwPercentFixedDisplay<8>(half, text);
    EXPECT_STREQ(text, "50.00 %");
}

TEST(KwCopyText, CutsToTheSizeAndAlwaysTerminates)
{
    struct Case
    {
        const char* source;
        std::size_t size;
        const char* copied;
        bool whole;
    };
    const Case cases[] = {
        {"abc", 8, "abc", true},         {"abcdefg", 8, "abcdefg", true}, {"abcdefgh", 8, "abcdefg", false},
        {"abcdefghij", 4, "abc", false}, {"abc", 1, "", false},           {nullptr, 8, "", true},
    };
    for (const Case& c : cases)
    {
        char text[12];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(kwCopyText(text, c.size, c.source), c.whole) << c.source << " " << c.size;
        EXPECT_STREQ(text, c.copied);
        EXPECT_EQ(text[c.size], '#') << "wrote past its size";
    }
    char untouched = '#';
    EXPECT_FALSE(kwCopyText(&untouched, 0, "abc"));
    EXPECT_EQ(untouched, '#');
    EXPECT_FALSE(kwCopyText(nullptr, 8, "abc"));
}

} // namespace KW_TEST_FILE_ID
