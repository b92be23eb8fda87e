/*
 * Formats a MIDI note as pitch-class name plus octave: the float is truncated and clamped, and the
 * remainder mod 12 picks the name.
 */
#include "framework/dsp/KwMidiNoteName.h"

#include <cstdio>

#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

void formatMidiNoteName(float note, char* text)
{
    static const char* const formats[12] = {"C%d",  "C#%d", "D%d",  "D#%d", "E%d",  "F%d",
                                            "F#%d", "G%d",  "G#%d", "A%d",  "A#%d", "B%d"};
    const int n = Lane::truncClamp(note, -1000000, 1000000);
    const int remainder = n % 12;
    if (remainder < 0 || remainder > 11)
    {
        std::snprintf(text, kMidiNoteNameSize, "Err");
        return;
    }
    // Note 60 gives remainder 0 and octave (60 - 24) / 12 = 3, so "C3".
    std::snprintf(text, kMidiNoteNameSize, formats[remainder], (n - 24) / 12);
}
