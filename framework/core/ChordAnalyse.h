#pragma once

#include <cstdint>

// Names the chord formed by the held pitch classes: a root (0 = C .. 11, 12 none) and an index into kChordNames
// (11 "?" for none). It counts pitch classes, not notes.
class ChordAnalyse
{
  public:
    static constexpr std::uint8_t kNoRoot = 12;
    static constexpr std::uint8_t kUnknownChord = 11;

    ChordAnalyse() = default;
    virtual ~ChordAnalyse() = default;

    void addNote(std::uint32_t note);
    // Removing the last held pitch class returns to the initial state, even if another note of that class is
    // still held.
    void removeNote(std::uint32_t note);
    void analyse();

    float rootValue = 12.0f;
    float chordTypeValue = 11.0f;
    std::uint16_t pitchClassMask = 0;
    std::uint8_t root = kNoRoot;
    std::uint8_t chordType = kUnknownChord;

  private:
    void resetState();
};
