/*
 * Builds a constant table of 34 scale rows and their names on first use, from each scale's
 * first-octave notes, and answers lookups into it; any row outside the table reads as row 0.
 * rowEnds holds each row's octave-entry position, filled at load through scaleRowEndOf, so
 * scaleStepToSemitone works by arithmetic and never searches a row. quantizeToScale reads a row
 * directly and snaps a note down onto it.
 */
#include "framework/browser/KwScaleRows.h"

#include "framework/core/KwTruncate.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace
{
// One scale as written in the table: its name and its notes from 0 up, below the octave. The
// longest name has 16 characters, so it fits the 18 bytes with its terminator.
struct ScaleDef
{
    char name[kScaleNameSize];
    std::initializer_list<int32_t> firstOctave;
};

// A row: the first-octave notes, 12, then the notes again plus 12 and plus 24 until 13 entries are filled.
constexpr KwScaleRow makeRow(std::initializer_list<int32_t> notes)
{
    KwScaleRow row{};
    std::size_t i = 0;
    // The outer loop starts the note list again 12 higher until all 13 entries are set. A 7-note
    // scale such as Major fills 0 2 4 5 7 9 11, then 12 14 16 17 19 21. A 12-note scale stops
    // after the single 12.
    for (int32_t octave = 0; i < row.size(); octave += 12)
        for (int32_t note : notes)
            if (i < row.size())
                row[i++] = note + octave;
    return row;
}

struct ScaleTable
{
    std::array<KwScaleRow, kScaleRowCount> rows;
    std::array<const char*, kScaleRowCount> names;
};

const ScaleTable& table()
{
    // A function-local static, so the table is built on the first call, even when another static
    // initializer such as rowEnds asks for it first.
    static const ScaleTable t = []
    {
        // defs is static because names keeps pointers into its name arrays after the lambda
        // returns.
        static const ScaleDef defs[kScaleRowCount] = {
            {"Chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
            {"Major", {0, 2, 4, 5, 7, 9, 11}},
            {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
            {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
            {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
            {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
            {"Aeolian", {0, 2, 3, 5, 7, 8, 10}},
            {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
            {"General Bebop", {0, 2, 4, 5, 7, 8, 9, 11}},
            {"Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}},
            {"Melodic Minor", {0, 2, 3, 5, 7, 9, 11}},
            {"Major Pentatonic", {0, 2, 4, 7, 9}},
            {"Minor Pentatonic", {0, 3, 5, 7, 10}},
            {"Augmented", {0, 3, 4, 7, 8, 11}},
            {"Blues", {0, 3, 5, 6, 7, 10}},
            {"Diminished", {0, 2, 3, 5, 6, 8, 9, 11}},
            {"JazzMinor", {0, 2, 3, 5, 7, 9, 11}},
            {"Whole Tone", {0, 2, 4, 6, 8, 10}},
            {"Bebop", {0, 1, 3, 5, 6, 7, 8, 10}},
            {"Minor Bebop", {0, 2, 3, 4, 5, 7, 9, 10}},
            {"Arabian", {0, 2, 4, 5, 6, 8, 10}},
            {"Balinese", {0, 1, 3, 7, 8}},
            {"Enigmatic", {0, 1, 4, 6, 8, 10, 11}},
            {"Gypsy", {0, 1, 4, 5, 7, 9, 10}},
            {"Hindu", {0, 2, 4, 5, 7, 8, 10}},
            {"Hngarian Minor", {0, 2, 3, 6, 7, 8, 11}},
            {"Hungarian Major", {0, 3, 4, 6, 7, 9, 10}},
            {"Japanese", {0, 1, 5, 7, 8}},
            {"Jewish", {0, 1, 4, 5, 7, 8, 10}},
            {"Neapolitan Major", {0, 1, 3, 5, 7, 9, 11}},
            {"Neapolitan Minor", {0, 1, 3, 5, 7, 8, 11}},
            {"Oriental", {0, 1, 3, 5, 6, 9, 10}},
            {"Persian", {0, 1, 4, 5, 6, 8, 11}},
            {"Spanish 8 tone", {0, 1, 3, 4, 5, 6, 8, 10}},
        };
        ScaleTable out{};
        for (int32_t r = 0; r < kScaleRowCount; ++r)
        {
            out.rows[static_cast<std::size_t>(r)] = makeRow(defs[r].firstOctave);
            out.names[static_cast<std::size_t>(r)] = defs[r].name;
        }
        return out;
    }();
    return t;
}

// The row-end index, filled once when the library is loaded.
const std::array<int32_t, kScaleRowCount> rowEnds = []
{
    std::array<int32_t, kScaleRowCount> ends{};
    for (int32_t r = 0; r < kScaleRowCount; ++r)
        ends[static_cast<std::size_t>(r)] = scaleRowEndOf(r);
    return ends;
}();

int32_t validRow(int32_t row)
{
    return row >= 0 && row < kScaleRowCount ? row : 0;
}

int32_t saturate(int64_t v)
{
    return kwSaturate32(v);
}
} // namespace

const KwScaleRow& scaleRow(int32_t row)
{
    return table().rows[static_cast<std::size_t>(validRow(row))];
}

const char* scaleName(int32_t row)
{
    return table().names[static_cast<std::size_t>(validRow(row))];
}

int32_t scaleRowEndOf(int32_t row)
{
    const KwScaleRow& r = scaleRow(row);
    // Every row has at least five notes, so the first 12 sits at the row's note count: 5 for the
    // pentatonic rows, 12 for the chromatic one. The search can therefore begin at index 4.
    for (int32_t i = 4; i < kScaleRowLength; ++i)
        if (r[static_cast<std::size_t>(i)] == 12)
            return i;
    return kScaleRowLength - 1; // every row has its octave entry; kept for a row that might not
}

// Stepping up walks positions 1..L of the row (L = the octave entry), adding 12 each time it wraps; stepping down
// walks L-1..0, subtracting 12 each time it wraps, and answers 12 below the entry reached.
int32_t scaleStepToSemitone(int32_t steps, int32_t row)
{
    if (steps == 0)
        return 0;
    const KwScaleRow& r = scaleRow(row);
    const int64_t octaveEntry = rowEnds[static_cast<std::size_t>(validRow(row))];
    // Negating in 64 bits keeps steps == INT32_MIN from overflowing. From there, 12 * wraps can
    // reach about five billion, which saturate clamps.
    const int64_t k = steps > 0 ? int64_t{steps} : -int64_t{steps};
    const int64_t wraps = (k - 1) / octaveEntry;
    const int64_t offset = (k - 1) % octaveEntry;
    // Major has its octave entry at 7. For 9 steps up: k is 9, wraps 1, offset 1, so the answer is
    // 12 + row[2] = 16. For 1 step down: row[6] = 11, minus 12, gives -1. For 8 steps down: wraps
    // 1, offset 0, so -12 + 11 - 12 = -13.
    if (steps > 0)
        return saturate(12 * wraps + r[static_cast<std::size_t>(offset + 1)]);
    return saturate(-12 * wraps + r[static_cast<std::size_t>(octaveEntry - 1 - offset)] - 12);
}

// Only the semitone within the octave is compared, and it is below 12, so the loop stops at the
// octave entry at the latest. Major, note 66: octave 5, rest 6, the last entry not above it is 5,
// so the answer is 65. Note 61 gives 60.
uint32_t quantizeToScale(uint32_t note, int32_t row)
{
    const KwScaleRow& r = scaleRow(row);
    const uint32_t octave = note / 12;
    const auto rest = static_cast<int32_t>(note % 12);
    int32_t last = r[0];
    for (int32_t entry : r)
    {
        if (rest < entry)
            break;
        last = entry;
    }
    return static_cast<uint32_t>(last) + 12 * octave;
}

float sineShape(float phase)
{
    return std::sin(phase);
}
