#pragma once

// Writes the name of MIDI note (int)note, "C3" for 60 (octave (note - 24) / 12), or "Err" for a negative note.
// text must hold at least kMidiNoteNameSize bytes.
inline constexpr int kMidiNoteNameSize = 16;
void formatMidiNoteName(float note, char* text);
