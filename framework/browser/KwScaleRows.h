#pragma once

#include <array>
#include <cstdint>

// The 34 musical scales: each row lists the scale's notes as semitones above the root, ascending from 0, up to the
// octave entry 12; the rest of the row carries the scale on into the next octaves. Constant data.
inline constexpr int32_t kScaleRowCount = 34;
inline constexpr int32_t kScaleRowLength = 13;
inline constexpr std::size_t kScaleNameSize = 18;

using KwScaleRow = std::array<int32_t, kScaleRowLength>;

// Rows outside 0..33 read as row 0 (chromatic).
const KwScaleRow& scaleRow(int32_t row);
const char* scaleName(int32_t row);
// Position of the row's octave entry (the first 12, searched from the fifth entry on).
int32_t scaleRowEndOf(int32_t row);

// Semitones from the root to the note `steps` scale steps above it (below it for a negative count). Counts of any
// size are answered in constant time; results beyond the 32-bit range saturate.
int32_t scaleStepToSemitone(int32_t steps, int32_t row);
// The highest note of the scale not above the note, within the note's octave.
uint32_t quantizeToScale(uint32_t note, int32_t row);

// The sine LFO shape of the library effects: sinf of a phase in radians.
float sineShape(float phase);
