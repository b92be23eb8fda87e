/*
 * Keeps the held pitch classes as a 12-bit mask and names their chord by matching the mask,
 * shifted down to its lowest class, against a table of shapes. addNote and removeNote change the
 * mask and rerun analyse, which sets root and chordType and their float copies together.
 */
#include "framework/core/ChordAnalyse.h"

namespace
{
struct ChordShape
{
    std::uint16_t mask; // pitch classes above the lowest held one
    std::uint8_t type;
    std::uint8_t rootOffset;
};

// Triads in every rotation, the augmented triad, the diminished seventh, and the seventh chords in every
// rotation (reported as 4 and 5).
constexpr ChordShape kShapes[] = {
    {0x001, 0, 0}, {0x009, 1, 0}, {0x011, 0, 0}, {0x089, 1, 0}, {0x091, 0, 0}, {0x109, 0, 8}, {0x121, 1, 5},
    {0x211, 1, 9}, {0x221, 0, 5}, {0x111, 2, 0}, {0x249, 3, 0}, {0x123, 4, 1}, {0x189, 4, 8}, {0x231, 4, 5},
    {0x891, 4, 0}, {0x225, 5, 2}, {0x129, 5, 5}, {0x291, 5, 9}, {0x489, 5, 0},
};
} // namespace

void ChordAnalyse::resetState()
{
    root = kNoRoot;
    chordType = kUnknownChord;
    rootValue = 12.0f;
    chordTypeValue = 11.0f;
}

void ChordAnalyse::addNote(std::uint32_t note)
{
    // note % 12 folds octaves together, so notes 60 and 72 set the same bit.
    pitchClassMask = static_cast<std::uint16_t>(pitchClassMask | (1u << (note % 12)));
    analyse();
}

void ChordAnalyse::removeNote(std::uint32_t note)
{
    pitchClassMask = static_cast<std::uint16_t>(pitchClassMask & ~(1u << (note % 12)));
    if (pitchClassMask == 0)
        resetState();
    else
        analyse();
}

void ChordAnalyse::analyse()
{
    const unsigned mask = pitchClassMask & 0xFFFu;
    if (mask == 0)
    {
        resetState();
        return;
    }
    unsigned lowest = 0;
    // The loop ends because mask is nonzero here.
    while ((mask & (1u << lowest)) == 0)
        ++lowest;
    // Shifting removes transposition: classes 4 and 7 give lowest 4 and m = 0x009.
    const unsigned m = mask >> lowest;
    std::uint8_t type = kUnknownChord;
    unsigned offset = 0;
    for (const auto& shape : kShapes)
    {
        if (shape.mask == m)
        {
            type = shape.type;
            offset = shape.rootOffset;
            break;
        }
    }
    // With no matching shape, offset stays 0, so the root is the lowest held class and the type
    // stays unknown.
    root = static_cast<std::uint8_t>((lowest + offset) % 12);
    chordType = type;
    rootValue = static_cast<float>(root);
    chordTypeValue = static_cast<float>(chordType);
}
