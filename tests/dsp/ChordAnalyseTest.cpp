/*
 * Checks a chord analyser fed by addNote and removeNote. It keeps a mask of sounding pitch classes
 * and derives a root pitch class and a chord type, each also held as a float. With no notes the
 * root is 12 and the type 11. Each case compares the derived pair with the expected one.
 */
#include "framework/core/ChordAnalyse.h"
#include "framework/dsp/KwTempoDivisions.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <initializer_list>

namespace KW_TEST_FILE_ID
{

namespace
{
struct ChordCase
{
    std::initializer_list<unsigned> notes;
    int root;
    int type;
};

ChordAnalyse analyseNotes(std::initializer_list<unsigned> notes)
{
    ChordAnalyse chord;
    for (unsigned n : notes)
        chord.addNote(n);
    return chord;
}
} // namespace

TEST(ChordAnalyse, InitialState)
{
    ChordAnalyse chord;
    EXPECT_EQ(chord.root, 12);
    EXPECT_EQ(chord.chordType, 11);
    EXPECT_EQ(chord.rootValue, 12.0f);
    EXPECT_EQ(chord.chordTypeValue, 11.0f);
    EXPECT_EQ(chord.pitchClassMask, 0);
}

TEST(ChordAnalyse, RecognisesChords)
{
    // Inversions and add order share a root: 64, 67, 72 gives root 0, like 60, 64, 67.
    const ChordCase cases[] = {
        {{60, 64, 67}, 0, 0},
        {{57, 60, 64}, 9, 1},
        {{65, 69, 72}, 5, 0},
        {{60, 64, 67, 71}, 0, 4},
        {{62, 65, 69, 72}, 2, 5},
        {{61, 64, 67, 70}, 1, 3},
        {{62}, 2, 0},
        {{60, 66}, 0, 11},
        {{67, 71, 74, 77}, 2, 11},
        {{64, 67, 72}, 0, 0},
        {{60, 64, 68}, 0, 2},
        {{64, 67, 72, 71}, 0, 4},
        {{60, 63}, 0, 1},
        {{60, 64}, 0, 0},
        {{64, 67, 72, 69}, 9, 5},
    };
    for (const auto& c : cases)
    {
        const ChordAnalyse chord = analyseNotes(c.notes);
        EXPECT_EQ(chord.root, c.root) << *c.notes.begin();
        EXPECT_EQ(chord.chordType, c.type) << *c.notes.begin();
        EXPECT_EQ(chord.rootValue, static_cast<float>(c.root));
        EXPECT_EQ(chord.chordTypeValue, static_cast<float>(c.type));
        EXPECT_STREQ(kNoteNames[chord.root], kNoteNames[c.root]);
    }
}

TEST(ChordAnalyse, CountsPitchClassesNotNotes)
{
    ChordAnalyse chord;
    chord.addNote(60);
    chord.addNote(72);
    chord.removeNote(72);
    // 60 and 72 share pitch class 0, so removing 72 clears that bit even though 60 was added.
    EXPECT_EQ(chord.pitchClassMask, 0);
    EXPECT_EQ(chord.root, 12);
    EXPECT_EQ(chord.chordType, 11);

    chord.addNote(60);
    chord.addNote(64);
    chord.addNote(67);
    chord.removeNote(67);
    EXPECT_EQ(chord.root, 0);
    EXPECT_EQ(chord.chordType, 0);
    // Bits 0 and 4 are the pitch classes of 60 and 64 (60 % 12 and 64 % 12).
    EXPECT_EQ(chord.pitchClassMask, 0x011);
}

} // namespace KW_TEST_FILE_ID
