#pragma once

#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/library/shared/KwFirstOrderAllpass.h"

// What the two swept phasers share: the note scale of their sweep and the two all-pass coefficients of a note.
// Group A sits at the note, group B 3.50995 semitones (a ratio of 0.81649) below it.
struct KwSweptPhaserCore
{
    static constexpr float kFeedbackGain = 0.70710677f;
    static constexpr float kHighPassHz = 160.0f;
    static constexpr float kGroupOffset = 3.50995f;
    static constexpr float kLowestNote = 4.0f;
    static constexpr float kHighestNote = 127.0f;

    struct Coefficients
    {
        float note = 0.0f;
        float tA = 0.0f;
        float a = 0.0f;
        float b = 0.0f;
    };

    // Frequencies below 1 Hz are raised to 1, above Nyquist held at Nyquist.
    static float heldFrequency(float f, float nyquist) { return f > nyquist ? nyquist : (f < 1.0f ? 1.0f : f); }

    static Coefficients coefficients(const KwSystemInfo& info, float lfoValue, float halfRange, float centreNote,
                                     float nyquist, float piOverRate)
    {
        Coefficients c;
        float note = lfoValue * halfRange + centreNote;
        note = note < kLowestNote ? kLowestNote : (note > kHighestNote ? kHighestNote : note);
        if (!(note == note))
            note = kLowestNote;
        c.note = note;
        const float fA = heldFrequency(info.noteFrequency(note + 36.0f), nyquist);
        const float fB = heldFrequency(info.noteFrequency(note - kGroupOffset + 36.0f), nyquist);
        c.tA = kwTanSeries(fA * piOverRate);
        c.a = -(1.0f - c.tA) / (1.0f + c.tA);
        c.b = kwAllpassCoefficient(fB, piOverRate);
        return c;
    }

    // "color": the centre base in notes, 46 .. 82.
    static float centreBase(float v) { return 36.0f * v + 46.0f; }
    // "depth": the sweep range in notes, 12 .. 60.
    static float sweepRange(float v) { return 48.0f * v + 12.0f; }
};

// The one-pole high-pass of the feedback path, clamped to -2 .. 2: p = state + 1e-18, state = p + c (in - p).
inline float kwPhaserFeedbackHighPass(float in, float& state, float coefficient)
{
    const float p = state + 1e-18f;
    state = p + coefficient * (in - p);
    const float h = in - state;
    return h < -2.0f ? -2.0f : (h > 2.0f ? 2.0f : h);
}
