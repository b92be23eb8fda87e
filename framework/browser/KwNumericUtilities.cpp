/*
 * Formats value lists and row tables as C initialiser text, linearly resamples a looped sample
 * block, clamps samples, counts runs of marker values in a float table, estimates a loop's tempo
 * and splits strings. The text writers are templates. They pick the float or int32 pattern through
 * overloaded format functions keyed on a T{} argument, so both element types share one layout
 * routine, and the public overloads forward to them. Every routine works on spans and strings the
 * caller owns and keeps no state between calls.
 */
#include "framework/browser/KwNumericUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
void appendValue(std::string& out, const char* format, float v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(v));
    out += text;
}

void appendValue(std::string& out, const char* format, int32_t v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    out += text;
}

// Overloads selected by a value-initialised T, so the templates get the right pattern without a
// type switch; the float list patterns carry an f suffix, tableFormat's float pattern does not.
constexpr const char* firstFormat(float)
{
    return " %ff ";
}
constexpr const char* firstFormat(int32_t)
{
    return " %d ";
}
constexpr const char* listFormat(float)
{
    return ",%ff";
}
constexpr const char* listFormat(int32_t)
{
    return ",%d";
}
constexpr const char* tableFormat(float)
{
    return " %f ";
}
constexpr const char* tableFormat(int32_t)
{
    return " %d ";
}

// Newlines come after every 50th value counted from one; example: 120 values give newlines after
// values 50, 100 and 120, the last from the closing check because 120 is not a multiple of 50. An
// empty span appends nothing and still answers 1.
template <typename T> int32_t valuesText(std::string& out, std::span<const T> values)
{
    out.reserve(out.size() + values.size() * 4);
    if (values.empty())
        return 1;
    appendValue(out, firstFormat(T{}), values[0]);
    for (std::size_t i = 1; i < values.size(); ++i)
    {
        appendValue(out, listFormat(T{}), values[i]);
        if ((i + 1) % 50 == 0)
            out += "\n";
    }
    if (values.size() > 1 && values.size() % 50 != 0)
        out += "\n";
    return 1;
}

template <typename T> int32_t tableText(std::string& out, std::span<const T* const> rows, int32_t columns, bool braces)
{
    if (rows.empty() || columns < 1 || rows[0] == nullptr)
        return 0;
    // Every row pointer is checked before anything is appended, so a 0 answer leaves out as it
    // was.
    for (const T* row : rows)
        if (row == nullptr)
            return 0;
    out.reserve(out.size() + rows.size() * static_cast<std::size_t>(columns) * 4);
    if (braces)
        out += "{{";
    appendValue(out, firstFormat(T{}), rows[0][0]);
    // further counts the values after the very first one, so the first line break comes after the
    // table's 51st value.
    uint64_t further = 0;
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        // Row 0 starts at column 1 because rows[0][0] was already written; commas go only between
        // columns, so without braces the rows run together, as in " 1 , 2  3 , 4 ".
        for (int32_t c = r == 0 ? 1 : 0; c < columns; ++c)
        {
            if (c != 0)
                out += ",";
            appendValue(out, tableFormat(T{}), rows[r][c]);
            if (++further % 50 == 0)
                out += "\n";
        }
        if (braces)
            out += r + 1 < rows.size() ? "},{" : "}";
    }
    if (braces)
        out += "};";
    return 1;
}

// The run starts at trunc(start), raised to 0 when negative, and stops at the first rejected
// entry, at end or at the table's end. Example: start 2.7, end 5 and table {0, 0, 8, 8, 7, 8}
// check indices 2, 3 and 4, so the 8-only test counts 2 and the 7-or-8 test counts 3.
template <typename Accept> float countRun(float end, float start, std::span<const float> table, Accept accept)
{
    if (!(start < end) || std::isnan(start))
        return 0.0f;
    const double first = std::max(0.0, std::trunc(static_cast<double>(start)));
    float count = 0.0f;
    for (double i = first; i < static_cast<double>(end) && i < static_cast<double>(table.size()); i += 1.0)
    {
        if (!accept(table[static_cast<std::size_t>(i)]))
            break;
        count += 1.0f;
    }
    return count;
}
} // namespace

int32_t valuesToText(std::string& out, std::span<const float> values)
{
    return valuesText(out, values);
}

int32_t valuesToText(std::string& out, std::span<const int32_t> values)
{
    return valuesText(out, values);
}

int32_t tableToText(std::string& out, std::span<const float* const> rows, int32_t columns, bool braces)
{
    return tableText(out, rows, columns, braces);
}

int32_t tableToText(std::string& out, std::span<const int32_t* const> rows, int32_t columns, bool braces)
{
    return tableText(out, rows, columns, braces);
}

std::vector<float> resampleLinear(float sourceRate, float targetRate, std::span<const float> source)
{
    std::vector<float> out;
    if (sourceRate == targetRate || !(sourceRate > 0.0f) || !(targetRate > 0.0f) || source.empty())
        return out;
    // Example: 441 samples from 44100 to 48000 give trunc(48000 / 44100 x 441) = 480 output
    // samples.
    const double count = std::trunc(static_cast<double>(targetRate) / sourceRate * static_cast<double>(source.size()));
    if (!(count >= 1.0) || count > static_cast<double>(kResampleMaxSamples))
        return out;
    out.resize(static_cast<std::size_t>(count));
    // p walks the source in steps of sourceRate / targetRate, and f is its fraction past index i.
    // Example: {0, 4} from rate 1 to rate 2 gives step 0.5 and outputs 0, 2, 4, 2, where the last
    // one blends source[1] with the wrapped source[0].
    const double step = static_cast<double>(sourceRate) / targetRate;
    const std::size_t n = source.size();
    double p = 0.0;
    for (float& y : out)
    {
        const std::size_t i = std::min(static_cast<std::size_t>(p), n - 1);
        const auto f = static_cast<float>(p - static_cast<double>(i));
        const float next = i + 1 < n ? source[i + 1] : source[0];
        y = source[i] * (1.0f - f) + next * f;
        p += step;
    }
    return out;
}

void clampToUnitRange(std::span<float> samples)
{
    for (float& s : samples)
        s = std::clamp(s, -0.999f, 0.999f);
}

float countRunOf8(float end, float start, std::span<const float> table)
{
    return countRun(end, start, table, [](float v) { return v == 8.0f; });
}

float countRunOf7Or8(float end, float start, std::span<const float> table)
{
    return countRun(end, start, table, [](float v) { return v == 7.0f || v == 8.0f; });
}

double estimateLoopTempo(uint32_t length, double framesPerBeat, uint32_t* beats)
{
    if (length == 0)
        return 0.0;
    const double n = length;
    // Tries 1, 2, 4, 8, 16 and 32 beats. Example: framesPerBeat 22050 and length 88200 fail at 1
    // and 2 beats and fit at 4 (59535 < 88200 < 116865), so perBeat is 22050 and the tempo is
    // floor(22050 / 22050 x 12000 + 0.5) / 100 = 120.00.
    for (uint32_t m = 1; m <= 32; m *= 2)
    {
        if (!(0.675 * framesPerBeat * m < n && n < 1.325 * framesPerBeat * m))
            continue;
        // *beats is written before the perBeat check, so it holds the fitting count even when 0 is
        // answered.
        if (beats != nullptr)
            *beats = m;
        const uint32_t perBeat = length / m;
        if (perBeat == 0)
            return 0.0;
        return std::floor(framesPerBeat / perBeat * 12000.0 + 0.5) / 100.0;
    }
    return 0.0;
}

int32_t nextPowerOfTwo(int32_t n)
{
    int32_t p = 1;
    // Zero and negative n answer 1; the 2^30 cap keeps p from overflowing int32.
    while (p < n && p < (1 << 30))
        p *= 2;
    return p;
}

std::vector<std::string> splitString(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Each search resumes one past the previous cut. Example: "a,,b" gives "a", "", "b"; an empty
    // text gives one empty piece, and a trailing separator gives a trailing empty piece.
    for (std::size_t cut = text.find(separator); cut != std::string::npos; cut = text.find(separator, start))
    {
        pieces.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}
