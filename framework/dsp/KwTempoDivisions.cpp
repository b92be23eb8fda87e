/*
 * Builds the tempo-division time tables, each holding entry names and the beat lengths parsed from
 * those names. Each of the first kGroupCount tables is then split into sub-tables by matching each
 * entry's beats against the division fraction grid. A single lazily built KwTempoDivisions owns
 * every table and list, and the getTimeTableList functions hand out pointers into it.
 * KwTimeTable's methods map a 0..1 parameter value to an entry index and read entries with the
 * index clamped.
 */
#include "framework/dsp/KwTempoDivisions.h"

#include "framework/core/KwCopyText.h"
#include "framework/core/KwTruncate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

const char* const kDivisionNames[kDivisionCount] = {
    "OFF",  "1/1",  "1/2",  "1/4",  "1/8",   "1/16",  "1/32",  "1/64",   "1/128",
    "1/1T", "1/2T", "1/4T", "1/8T", "1/16T", "1/32T", "1/64T", "1/128T", //
    "1/1P", "1/2P", "1/4P", "1/8P", "1/16P", "1/32P", "1/64P", "1/128P"};

// These are fractions of a whole note, that is beats / 4. Entry 0 holds 0.25, the same as "1/4",
// so classifyDivision, which takes the first match, returns 0 for a quarter; that still falls in
// the straight range.
const double kDivisionFractions[kDivisionCount] = {
    0.25,     1.0,        0.5,        0.25,          0.125,         0.0625,      0.03125,    0.015625,      0.0078125,
    0.666666, 0.33333333, 0.16666666, 0.08333333333, 0.04166666666, 0.020833333, 0.01041666, 0.00520833333, 1.5,
    0.75,     0.375,      0.1875,     0.09375,       0.046875,      0.0234375,   0.01171875};

const char* const kChordNames[12] = {"Dur",  "Moll", "Dur+",   "Min-",    "Maj", "Min",
                                     "Maj7", "Min7", "k6Plus", "k6Minus", "k9",  "?"};
const char* const kNoteNames[13] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "H", "?"};
const int kScaleRow[12] = {5, 0, 2, 4, 5, 7, 9, 11, 0, 0, 0, 0};

// Counts the non-zero entries of kScaleRow; with the row shown that is 7.
int scaleRowDegreeCount()
{
    int n = 0;
    for (int v : kScaleRow)
        n += v != 0 ? 1 : 0;
    return n;
}

namespace
{
// Entry names of the twelve tables, in table order.
const char* const kTable4[] = {"1/2",   "1/2T", "1/4",   "1/4T", "1/8",   "1/8T",  "1/16",
                               "1/16T", "1/32", "1/32T", "1/64", "1/64T", "1/128", "1/128T"};

// count may exceed the names listed here: tables 4, 6, 8 and 10 take some or all of their entries
// from elsewhere through entryName.
struct TableNames
{
    const char* names[24];
    int count;
};

// Names containing "//" are read as a fraction of a bar, so "3//8" gives 4 × 3 / 8 = 1.5 beats and
// "3//4 bar" gives 3 beats.
const TableNames kTableNames[KwTempoDivisions::kTableCount] = {
    {{"Off", "4 bars", "3 bars", "2 bars", "1.5 bars", "bar", "3//4 bar", "1//2 bar", "3//8", "1/4", "3//16", "1//8",
      "3//32", "1//16", "3//64", "1//32"},
     16},
    {{"bar", "1/1T", "1/2", "1/2T", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64", "1/64T",
      "1/128", "1/128T"},
     16},
    {{"1/2", "1/2T", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T"}, 10},
    {{"1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"}, 7},
    {{}, 14}, // table 4
    {{"Off", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"}, 8},
    {{"Off"}, 15}, // "Off" + table 4
    {{"Off", "2 bars", "bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"}, 10},
    {{"Off", "2 bars", "1.5 bars", "bar", "0.75 bar"}, 19}, // + table 4
    {{"Off",  "1/2P",  "1/2",   "1/2T", "1/4P",  "1/4",   "1/4T", "1/8P",  "1/8",    "1/8T",  "1/16P",
      "1/16", "1/16T", "1/32P", "1/32", "1/32T", "1/64P", "1/64", "1/64T", "1/128P", "1/128", "1/128T"},
     22},
    {{}, 21}, // table 9 without "Off"
    {{"1//16", "2//16", "3//16", "4//16", "6//16", "8//16", "10//16", "12//16", "16//16"}, 9},
};

// Table 8, for example, takes indices 0..4 from its own names and 5..18 from kTable4, 19 entries
// in all.
const char* entryName(int table, int i)
{
    switch (table)
    {
    case 4:
        return kTable4[i];
    case 6:
        return i == 0 ? "Off" : kTable4[i - 1];
    case 8:
        return i < 5 ? kTableNames[8].names[i] : kTable4[i - 5];
    case 10:
        return kTableNames[9].names[i + 1];
    default:
        return kTableNames[table].names[i];
    }
}

// An empty table yields index 0 without calling kwTruncHoldU, since count - 1 would wrap.
std::uint32_t clampedPick(float position, std::uint32_t count)
{
    return count == 0 ? 0 : kwTruncHoldU(position, count - 1);
}
} // namespace

// The "//" test runs before the space test, so "3//4 bar" never reaches the bar branch. "1.5 bars"
// leaves " bars" after the space and gives 4 × 1.5 = 6 beats; any unmatched name, or a zero
// denominator, gives -1.
double divisionBeatsForName(const char* name)
{
    if (std::strcmp(name, "Off") == 0)
        return 0.0;
    if (std::strcmp(name, "bar") == 0)
        return 4.0;
    if (const char* slash = std::strstr(name, "//"))
    {
        const double x = std::atof(name);
        const double y = std::atof(slash + 2);
        return y != 0.0 ? 4.0 * x / y : -1.0;
    }
    const char* space = std::strchr(name, ' ');
    if (space != nullptr && (std::strcmp(space, " bars") == 0 || std::strcmp(space, " bar") == 0))
        return 4.0 * std::atof(name);
    for (int i = 1; i < kDivisionCount; ++i)
        if (std::strcmp(name, kDivisionNames[i]) == 0)
            return 4.0 * kDivisionFractions[i];
    return -1.0;
}

// The comparison is exact. 4 × fraction × 0.25 reproduces the stored double because both factors
// are powers of two, so beats parsed from a kDivisionNames entry match its own fraction, including
// the truncated triplet decimals.
int classifyDivision(double beats)
{
    const double fraction = beats * 0.25;
    for (int i = 0; i < kDivisionCount; ++i)
        if (fraction == kDivisionFractions[i])
            return i;
    return -1;
}

// The + 0.5 makes truncation round to the nearest index: with count 16, v 0.5 gives 7.5 + 0.5 =
// 8.0, so index 8.
std::uint32_t KwTimeTable::pickIndex(float v) const
{
    if (count == 0)
        return 0;
    return clampedPick(v * (countAsFloat - 1.0f) + 0.5f, count);
}

// This mirrors pickIndex: v 0 picks the last entry and v 1 the first.
std::uint32_t KwTimeTable::pickIndexFromEnd(float v) const
{
    if (count == 0)
        return 0;
    return clampedPick((1.0f - v) * (countAsFloat - 1.0f) + 0.5f, count);
}

// An index past the end reads the last entry; an empty table gives 0 beats.
double KwTimeTable::beatsAt(std::uint32_t i) const
{
    if (count == 0 || entries == nullptr)
        return 0.0;
    return entries[i < count ? i : count - 1].beats;
}

const char* KwTimeTable::nameAt(std::uint32_t i) const
{
    if (count == 0 || entries == nullptr)
        return "";
    return entries[i < count ? i : count - 1].name;
}

// The function-local static is built on the first call and destroyed at program exit.
KwTempoDivisions& KwTempoDivisions::instance()
{
    static KwTempoDivisions divisions;
    return divisions;
}

KwTempoDivisions::KwTempoDivisions()
{
    for (int t = 0; t < kTableCount; ++t)
    {
        KwTimeTable& table = tables[t];
        table.count = static_cast<std::uint32_t>(kTableNames[t].count);
        table.countAsFloat = static_cast<float>(table.count);
        table.inverseCount = 1.0f / table.countAsFloat;
        table.entries = new KwTimeTableEntry[table.count];
        for (std::uint32_t i = 0; i < table.count; ++i)
        {
            const char* name = entryName(t, static_cast<int>(i));
            table.entries[i].beats = divisionBeatsForName(name);
            kwCopyText(table.entries[i].name, sizeof table.entries[i].name, name);
        }
    }
    for (int g = 0; g < kGroupCount; ++g)
        splitTimeTable(g);
}

// The first pass only counts entries, to size the three sub-tables; the second pass copies them
// in. Entries that match no division, such as "Off" (0 beats) or "4 bars" (fraction 4), stay only
// in the full table at slot 0.
void KwTempoDivisions::splitTimeTable(int group)
{
    KwTimeTable& full = tables[group];
    KwTimeTableList& list = lists[group];
    list.tables[0] = &full;

    int straight = 0, triplet = 0, dotted = 0;
    for (std::uint32_t i = 0; i < full.count; ++i)
    {
        const int c = classifyDivision(full.entries[i].beats);
        straight += (c >= 0 && c <= 8) ? 1 : 0;
        triplet += (c >= 9 && c <= 16) ? 1 : 0;
        dotted += (c >= 17) ? 1 : 0;
    }
    const int counts[4] = {0, straight, straight + triplet, straight + dotted};
    for (int s = 1; s < 4; ++s)
    {
        auto* sub = new KwTimeTable;
        sub->count = static_cast<std::uint32_t>(counts[s]);
        sub->countAsFloat = static_cast<float>(sub->count);
        sub->inverseCount = 1.0f / sub->countAsFloat;
        sub->entries = new KwTimeTableEntry[sub->count];
        sub->count = 0; // refilled below
        list.tables[s] = sub;
    }
    for (std::uint32_t i = 0; i < full.count; ++i)
    {
        const KwTimeTableEntry& entry = full.entries[i];
        const int c = classifyDivision(entry.beats);
        if (c < 0)
            continue;
        KwTimeTableEntry copy = entry;
        copy.beats = entry.beats * 0.25 * 4.0;
        // Straight entries go into all three sub-tables, triplets only into sub-table 2 and dotted
        // ones only into sub-table 3.
        const bool into[4] = {false, c <= 8, c <= 16, c <= 8 || c >= 17};
        for (int s = 1; s < 4; ++s)
            if (into[s])
                list.tables[s]->entries[list.tables[s]->count++] = copy;
    }
}

// Slot 0 of each list points at a member of tables, so the list loop deletes only slots 1..3.
KwTempoDivisions::~KwTempoDivisions()
{
    for (auto& list : lists)
        for (int s = 1; s < 4; ++s)
        {
            if (list.tables[s] != nullptr)
                delete[] list.tables[s]->entries;
            delete list.tables[s];
        }
    for (auto& table : tables)
        delete[] table.entries;
}

KwTimeTableList* getTimeTableList0()
{
    return &KwTempoDivisions::instance().list(0);
}

KwTimeTableList* getTimeTableList1()
{
    return &KwTempoDivisions::instance().list(1);
}

KwTimeTableList* getTimeTableList2()
{
    return &KwTempoDivisions::instance().list(2);
}
