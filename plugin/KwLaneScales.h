#pragma once

#include "plugin/KwLaneTable.h"

// The lane constants the knob cases and the lane engine read: the Stutter and Filter lanes' tables, the divisors
// that bring mapped knob values back to 0..1, and the Filter lane's rate factors. The timing preparation sets them
// on the host thread while the audio thread is held.
struct KwLaneScales
{
    float stutterConstant = 0.25f; // the repeat envelope's rest level
    const float* stutterDivisions = kStutterStepsPerBeat;
    const float* filterDecayBeats = kFilterDivisionBeats;
    const float* filterFollowCurve = kFilterFollowCurve;
    const float* filterTypeCodes = kFilterTypeCodes;

    float stutterDecaySpan = 456.0f;
    float stutterAttackSpan = 480.0f;
    float tonalTuneSpan = 0.565f;
    float tonalFeedSpan = 0.5f;
    float stutterTempoSpan = 6.0f;
    float filterPeakSpan = 4.0f;
    float filterMsFactor = 0.0f; // 1 / samples per ms
    float filterPiFactor = 0.0f; // pi / sample rate

    // Host thread, from the timing preparation: the spans again, and the rate factors for `sampleRate`.
    void prepare(float sampleRate)
    {
        stutterDecaySpan = 456.0f;
        stutterAttackSpan = 480.0f;
        filterMsFactor = 1.0f / (0.001f * sampleRate);
        filterPiFactor = 3.14159f / sampleRate;
        tonalTuneSpan = 0.565f;
        tonalFeedSpan = 0.5f;
        stutterTempoSpan = 6.0f;
        filterPeakSpan = 4.0f;
    }
};
