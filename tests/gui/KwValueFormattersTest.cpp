/*
 * Runs six value formatters that turn a float into text in a buffer of kFormatterTextSize
 * characters. The first test checks the exact text at the values where precision, unit or form
 * changes. The second shows that huge and non-finite inputs stay inside the buffer and end it in
 * time.
 */
#include "framework/gui/KwValueFormatters.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
// One row: a formatter, the value it gets and the text it must write.
struct Case
{
    void (*format)(float, char*);
    float value;
    const char* text;
};

TEST(ValueFormatters, TextsAtEveryEdge)
{
    // Precision falls as the number grows: 0.05 gives "5.00 %", 0.1 gives "10.0 %" and 1 gives
    // "100 %". formatPercentSigned maps 0..1 onto -100..100 %, so 0.75 gives 50.0. Time changes to
    // seconds at 1000 ms, and 9999 rounds up to "10.00 s" while 10000 gives "10.0 s". Decibels of
    // -160 or less read "-oo". Note names run from C-2 at 0 over 126 semitones, so 61/126 is C#3.
    const Case cases[] = {
        {formatPercentage, 0.0f, "0.00 %"},
        {formatPercentage, 0.05f, "5.00 %"},
        {formatPercentage, 0.1f, "10.0 %"},
        {formatPercentage, 1.0f, "100 %"},
        {formatPercentage, -0.5f, "-50.0 %"},
        {formatPercentage, -1.5f, "-150 %"},
        {formatPercentSigned, 0.0f, "-100 %"},
        {formatPercentSigned, 0.00009f, "-100 %"},
        {formatPercentSigned, 0.5f, "0.0 %"},
        {formatPercentSigned, 0.75f, "50.0 %"},
        {formatPercentSigned, 0.999995f, "100 %"},
        {formatTime, 999.4f, "999 ms"},
        {formatTime, 5.0f, "  5 ms"},
        {formatTime, 1000.0f, "1.00 s"},
        {formatTime, 9999.0f, "10.00 s"},
        {formatTime, 10000.0f, "10.0 s"},
        {formatTime, 12345.0f, "12.3 s"},
        {formatFrequency, 440.0f, "440 Hz"},
        {formatFrequency, 1000.0f, "1.00 kHz"},
        {formatFrequency, 2500.0f, "2.50 kHz"},
        {formatFrequency, 19999.0f, "20.0 kHz"},
        {formatDecibel, -160.0f, "-oo"},
        {formatDecibel, -200.0f, "-oo"},
        {formatDecibel, -6.0f, "-6.00 db"},
        {formatDecibel, -120.0f, "-120.0 db"},
        {formatDecibel, 100.0f, "100.0 db"},
        {formatNoteName, 0.0f, "C-2"},
        {formatNoteName, 24.0f / 126.0f, "C0"},
        {formatNoteName, 1.0f, "F#8"},
        {formatNoteName, 61.0f / 126.0f, "C#3"},
        {formatNoteName, 11.0f / 126.0f, "H-1"},
        {formatNoteName, -0.012f, "Err"},
        {formatNoteName, -0.003f, "C-2"},
    };
    for (const Case& c : cases)
    {
        char text[kFormatterTextSize];
        c.format(c.value, text);
        EXPECT_STREQ(text, c.text) << "value " << c.value;
    }
}

// Huge or non-finite inputs stay inside the text buffer the displays give.
TEST(ValueFormatters, ExtremeInputsStayInTheBuffer)
{
    void (*const all[])(float, char*) = {formatPercentage, formatPercentSigned, formatTime,
                                         formatFrequency,  formatDecibel,       formatNoteName};
    // Values near the float limit, both infinities and NaN.
    const float values[] = {3.0e38f, -3.0e38f, 1.0f / 0.0f, -1.0f / 0.0f, 0.0f / 0.0f};
    for (auto format : all)
        for (float v : values)
        {
            // Eight guard bytes past the usual size, all set to '#', show any write beyond the
            // end.
            char text[kFormatterTextSize + 8];
            std::fill(std::begin(text), std::end(text), '#');
            format(v, text);
            // The text must end before kFormatterTextSize, and the last guard byte must still hold
            // '#'.
            EXPECT_LT(std::string(text).size(), static_cast<size_t>(kFormatterTextSize));
            EXPECT_EQ(text[kFormatterTextSize + 7], '#');
        }
}
} // namespace

} // namespace KW_TEST_FILE_ID
