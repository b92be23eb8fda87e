#pragma once

#include <cstdint>

// A named note length. Lengths are in beats (quarter notes).
struct KwTimeTableEntry
{
    double beats = 0.0;
    char name[16] = {};
};

// A list of note lengths, longest first, from which tempo-synced parameters pick by a normalised value.
struct KwTimeTable
{
    KwTimeTableEntry* entries = nullptr;
    std::uint32_t count = 0;
    float countAsFloat = 0.0f;
    float inverseCount = 0.0f;

    // Entry number trunc(v * (count - 1) + 0.5) in single precision: v = 0 picks the first entry. Values outside
    // 0..1 and NaN are held to the table's ends (the bare formula would index outside it).
    std::uint32_t pickIndex(float v) const;
    // The same counted from the end: trunc((1 - v) * (count - 1) + 0.5), so v = 1 picks the first entry.
    std::uint32_t pickIndexFromEnd(float v) const;
    // Length of entry i in beats; 0 for an empty table, the last entry for an index past the end.
    double beatsAt(std::uint32_t i) const;
    const char* nameAt(std::uint32_t i) const;
};

// Slot 0 the group's full table (not owned); 1 straight, 2 straight and triplet, 3 straight and dotted.
struct KwTimeTableList
{
    static constexpr int kFull = 0;
    static constexpr int kStraight = 1;
    static constexpr int kStraightTriplet = 2;
    static constexpr int kStraightDotted = 3;

    KwTimeTable* tables[4] = {};

    // Sub-table `which`, or null for an index outside 0..3.
    const KwTimeTable* select(std::uint32_t which) const { return which < 4 ? tables[which] : nullptr; }
};

// The process-wide note-length tables: groups 0..2 each with a table and its list, then tables 3..11 alone.
// Built once on first use (before any effect can ask for it) and constant afterwards.
class KwTempoDivisions
{
  public:
    static constexpr int kTableCount = 12;
    static constexpr int kGroupCount = 3;

    static KwTempoDivisions& instance();

    KwTimeTable& table(int index) { return tables[index]; }
    KwTimeTableList& list(int group) { return lists[group]; }

    ~KwTempoDivisions();
    KwTempoDivisions(const KwTempoDivisions&) = delete;
    KwTempoDivisions& operator=(const KwTempoDivisions&) = delete;

  private:
    KwTempoDivisions();
    void splitTimeTable(int group);

    KwTimeTable tables[kTableCount];
    KwTimeTableList lists[kGroupCount];
};

KwTimeTableList* getTimeTableList0();
KwTimeTableList* getTimeTableList1();
KwTimeTableList* getTimeTableList2();

// The 25 bar fractions with their names: 0..8 straight, 9..16 triplet ("T"), 17..24 dotted ("P"). The triplet
// fractions are truncated decimals, and every length derived from them keeps the truncation.
inline constexpr int kDivisionCount = 25;
extern const char* const kDivisionNames[kDivisionCount];
extern const double kDivisionFractions[kDivisionCount];

// Length in beats of a table entry name ("1/4T", "2 bars", "3//16", "0.75 bar", "Off"); -1 for an unknown name.
double divisionBeatsForName(const char* name);
// Division class of a length in beats by exact comparison: 0..24, or -1 when none matches.
int classifyDivision(double beats);

// Musical name tables kept with the chord recogniser.
extern const char* const kChordNames[12];
extern const char* const kNoteNames[13];
extern const int kScaleRow[12];
int scaleRowDegreeCount();
