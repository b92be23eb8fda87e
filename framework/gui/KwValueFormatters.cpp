/*
 * Each formatter turns a display value into a short terminated text in the caller's buffer. Edge
 * values get a fixed text copied with an 8-byte limit, and everything else is printed with
 * snprintf, bounded by kFormatterTextSize. Some formatters pick their unit or decimals by range,
 * and the note formatter maps a fraction onto note names.
 */
#include "framework/gui/KwValueFormatters.h"

#include "framework/core/KwCopyText.h"
#include "framework/core/KwTruncate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Fixed texts are cut to 8 bytes including the terminator.
constexpr std::size_t kFixedTextSize = 8;

// Float to int truncating toward zero; NaN and out-of-range values are clamped.
int truncToInt(float v)
{
    return kwTruncHold(v, -2147483520, 2147483520);
}
} // namespace

void formatPercentSigned(float value, char* text)
{
    // Below 0.0001 the text is fixed at "-100 %" and above 0.99999 at "100 %". In between, for
    // example, 0.25 becomes 0.25 * 200 - 100 = -50, printed as "-50.0 %".
    if (static_cast<double>(value) < 0.0001)
        kwCopyText(text, kFixedTextSize, "-100 %");
    else if (value > 0.99999f)
        kwCopyText(text, kFixedTextSize, "100 %");
    else
        std::snprintf(text, kFormatterTextSize, "%2.1f %%", static_cast<double>(value * 200.0f - 100.0f));
}

void formatTime(float valueMs, char* text)
{
    // A value of 500 gives "500 ms", 1500 gives 1.5 s with two decimals ("1.50 s"), and 12000
    // gives "12.0 s".
    if (valueMs < 1000.0f)
        std::snprintf(text, kFormatterTextSize, "%3.0f ms", static_cast<double>(valueMs));
    else if (valueMs < 10000.0f)
        std::snprintf(text, kFormatterTextSize, "%2.2f s", static_cast<double>(valueMs / 1000.0f));
    else
        std::snprintf(text, kFormatterTextSize, "%2.1f s", static_cast<double>(valueMs / 1000.0f));
}

void formatFrequency(float valueHz, char* text)
{
    if (valueHz < 1000.0f)
        std::snprintf(text, kFormatterTextSize, "%3.0f Hz", static_cast<double>(valueHz));
    else if (valueHz < 10000.0f)
        std::snprintf(text, kFormatterTextSize, "%2.2f kHz", static_cast<double>(valueHz / 1000.0f));
    else
        std::snprintf(text, kFormatterTextSize, "%2.1f kHz", static_cast<double>(valueHz / 1000.0f));
}

void formatDecibel(float valueDb, char* text)
{
    // At -160 or below the text is "-oo". Magnitudes of 100 or more get one decimal and smaller
    // ones get two, so -6.5 prints "-6.50 db".
    if (valueDb <= -160.0f)
        kwCopyText(text, kFixedTextSize, "-oo");
    else if (std::fabs(valueDb) >= 100.0f)
        std::snprintf(text, kFormatterTextSize, "%3.1f db", static_cast<double>(valueDb));
    else
        std::snprintf(text, kFormatterTextSize, "%2.2f db", static_cast<double>(valueDb));
}

void formatNoteName(float value, char* text)
{
    static const char* const kNoteFormats[12] = {"C%d",  "C#%d", "D%d",  "D#%d", "E%d",  "F%d",
                                                 "F#%d", "G%d",  "G#%d", "A%d",  "A#%d", "H%d"};
    // The 0.5 rounds to the nearest note. For example, 0.5 * 126 + 0.5 = 63.5 truncates to 63,
    // which gives r = 3 ("D#%d") and octave (63 - 24) / 12 = 3, so the text is "D#3".
    const int n = truncToInt(value * 126.0f + 0.5f);
    const int r = n % 12;
    // A negative n gives a negative remainder in C++, and such a note is shown as "Err".
    if (r < 0 || r > 11)
    {
        kwCopyText(text, kFixedTextSize, "Err");
        return;
    }
    std::snprintf(text, kFormatterTextSize, kNoteFormats[r], (n - 24) / 12);
}
