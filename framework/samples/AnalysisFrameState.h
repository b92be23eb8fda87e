#pragma once

#include <array>
#include <cstdint>

class KwSystemInfo;

// Semitone filter-bank note detector: 64 band-pass lanes, one per MIDI note from lowestNote up, whose peak
// levels decide every 32 samples which note dominates. One thread owns a detector; nothing is allocated.
struct alignas(32) AnalysisFrameState
{
    static constexpr int kLanes = 64;
    static constexpr int kDecisionSamples = 32;
    static constexpr std::uint32_t kMinDecisionsBetweenChanges = 61;

    float smoothedLevel[kLanes];
    float laneFrequency[kLanes];
    float tablePoint[kLanes];
    float pointWeight[kLanes];
    const float* frequencyTable;
    float frequencyCoefficient[kLanes];
    const float* dampingTable;
    float dampingCoefficient[kLanes];
    float bandOutput[kLanes];
    float bandState[kLanes];
    float lowOutput[kLanes];
    float lowState[kLanes];
    float highOutput[kLanes];
    float envelope[kLanes];
    float envelopeStep[kLanes];
    float releaseRate[kLanes];
    float laneNote[kLanes];
    std::int32_t currentNote;
    std::uint32_t sampleCounter;
    std::uint32_t decisionsSinceChange;
    float holdDecay;
    float heldLevel;
    std::int32_t lowestNote;
    std::int32_t selectionMode; // 0 lowest, 1 highest, 2 loudest lane above the threshold
    float samplesPerMs;
    float sampleRate;
    float releaseMs;
    float release;
    float sharpness;
    float sharpnessTimes10;
    float sharpnessIndexBase; // 10p - 0.5
    float curveIndex;         // k
    float curveWeight;        // m
    float curveOffset;        // 11k
    float curveOffsetWhole;   // 11k as float of its integer part
    float oneMinusCurveWeight;
    float threshold;
};

// The tuning-coefficient (F) and damping (D) tables: 121 (value, step) pairs (11 curves of 11 points over the
// normalised frequency 0..1) followed by six zero floats.
constexpr int kAnalysisTableFloats = 248;
extern const std::array<float, kAnalysisTableFloats> kAnalysisFrequencyTable;
extern const std::array<float, kAnalysisTableFloats> kAnalysisDampingTable;

// Prepares the detector for lanes lowestNote .. lowestNote + 63 at the context's rate with the default
// parameters; the note starts at lowestNote. lowestNote is held so that every lane stays inside the context's
// note-frequency table.
void setupAnalysisFrameState(AnalysisFrameState& state, const KwSystemInfo& system, std::int32_t lowestNote);
// Default parameters, every lane array except laneNote cleared; tables, decision fields and rates kept.
void initAnalysisFrameState(AnalysisFrameState& state);
// Lane frequencies and table positions from laneNote; parameter 0 must be applied after it.
void prepareAnalysisLanes(AnalysisFrameState& state, const KwSystemInfo& system);
// 0 sharpness (held to 0..1), 1 release, 2 threshold, 3 holdDecay; other indices do nothing.
void setAnalysisParameter(AnalysisFrameState& state, std::int32_t index, float value);
// Runs count mono samples through the bank; nothing when count < 1.
void analyseSamples(AnalysisFrameState& state, const float* samples, std::int32_t count);
