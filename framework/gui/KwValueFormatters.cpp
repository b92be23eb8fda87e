#include "framework/gui/KwValueFormatters.h"

#include "framework/core/KwPercentText.h"
#include "framework/core/KwTruncate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Fixed texts go through a bounded copy of at most 8 bytes including the terminator.
void copyFixed(char* text, const char* fixed)
{
    std::strncpy(text, fixed, 7);
    text[7] = '\0';
}

// Float to int truncating toward zero; NaN and out-of-range values are clamped.
int truncToInt(float v)
{
    return kwTruncHold(v, -2147483520, 2147483520);
}
} // namespace

void formatPercentage(float value, char* text)
{
    kwFormatPercent(value, text, kFormatterTextSize);
}

void formatPercentSigned(float value, char* text)
{
    if (static_cast<double>(value) < 0.0001)
        copyFixed(text, "-100 %");
    else if (value > 0.99999f)
        copyFixed(text, "100 %");
    else
        std::snprintf(text, kFormatterTextSize, "%2.1f %%", static_cast<double>(value * 200.0f - 100.0f));
}

void formatTime(float valueMs, char* text)
{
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
    if (valueDb <= -160.0f)
        copyFixed(text, "-oo");
    else if (std::fabs(valueDb) >= 100.0f)
        std::snprintf(text, kFormatterTextSize, "%3.1f db", static_cast<double>(valueDb));
    else
        std::snprintf(text, kFormatterTextSize, "%2.2f db", static_cast<double>(valueDb));
}

void formatNoteName(float value, char* text)
{
    static const char* const kNoteFormats[12] = {"C%d",  "C#%d", "D%d",  "D#%d", "E%d",  "F%d",
                                                 "F#%d", "G%d",  "G#%d", "A%d",  "A#%d", "H%d"};
    const int n = truncToInt(value * 126.0f + 0.5f);
    const int r = n % 12;
    if (r < 0 || r > 11)
    {
        copyFixed(text, "Err");
        return;
    }
    std::snprintf(text, kFormatterTextSize, kNoteFormats[r], (n - 24) / 12);
}
