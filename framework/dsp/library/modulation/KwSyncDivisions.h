#pragma once

// The sixteen tempo-sync rows of the chorus and flanger LFOs: row trunc(15 v + 0.5) of a Rate value v, each a
// name and a length in beats ("OFF" stops the LFO). Each "T" row lasts three quarters of the plain row above it.
struct KwSyncDivisions
{
    static constexpr int kCount = 16;
    static constexpr const char* kNames[kCount] = {"OFF",   "4/1", "3/1",   "2/1", "3/2",   "1/1",  "1/1 T",  "1/2",
                                                   "1/2 T", "1/4", "1/4 T", "1/8", "1/8 T", "1/16", "1/16 T", "1/32"};
    static constexpr float kBeats[kCount] = {0.0f, 16.0f, 12.0f, 8.0f, 6.0f,   4.0f,  3.0f,    2.0f,
                                             1.5f, 1.0f,  0.75f, 0.5f, 0.375f, 0.25f, 0.1875f, 0.125f};

    // Row of a Rate value; values outside 0..1 (and NaN) are held to the ends.
    static int row(float v);
    // Period of a row in frames, trunc(samples per beat x beats), at least 1 (row 0 answers 0).
    static int periodFrames(int row, float samplesPerBeat);
};

// UI thread: the name of row trunc(15 value + 0.5) into text (at most 8 bytes with the terminator); a row
// outside 0..15 writes nothing.
void formatSyncListEntry(float value, char* text);
