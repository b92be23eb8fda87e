/*
 * Builds two paired coefficient tables and runs a bank of 64 per-lane two-integrator filters whose
 * band outputs drive falling peak envelopes, from which decide picks one lane, and so a note,
 * every kDecisionSamples samples. setupAnalysisFrameState is the entry point: it points the state
 * at the shared tables, copies the rates, fills laneNote, clears the lane arrays, derives each
 * lane's table position and then applies parameters 0 to 2. Parameter 0 reads the table positions
 * that prepareAnalysisLanes stores, so it must run after it. analyseSamples then updates filter
 * state, envelopes and sampleCounter, which all persist in the one AnalysisFrameState between
 * calls.
 */
#include "AnalysisFrameState.h"

#include "framework/core/KwSystemInfo.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Eleven curves of eleven points each; curve k starts at index 11 * k, and each curve here runs
// from 0 at its first point to 1 at its last.
constexpr float kFrequencyValues[121] = {
    0, 0.28179f, 0.50392f, 0.67389f, 0.79907f, 0.88669f, 0.94379f, 0.97723f, 0.99363f, 0.99928f, 1,
    0, 0.26786f, 0.48407f, 0.65359f, 0.78162f, 0.87363f, 0.93532f, 0.97267f, 0.99182f, 0.99893f, 1,
    0, 0.26856f, 0.48734f, 0.65972f, 0.78975f, 0.88224f, 0.94279f, 0.97777f, 0.99423f, 0.99942f, 1,
    0, 0.27649f, 0.50324f, 0.68198f, 0.81531f, 0.90772f, 0.96477f, 0.99359f, 1.00275f, 1.00181f, 1,
    0, 0.28623f, 0.52349f, 0.71124f, 0.85073f, 0.94503f, 0.99930f, 1.02091f, 1.01969f, 1.00790f, 1,
    0, 0.29479f, 0.54314f, 0.74218f, 0.89103f, 0.99094f, 1.04567f, 1.06171f, 1.04890f, 1.02123f, 1,
    0, 0.30096f, 0.56004f, 0.77212f, 0.93399f, 1.04458f, 1.10525f, 1.12022f, 1.09724f, 1.04906f, 1,
    0, 0.30477f, 0.57404f, 0.80089f, 0.97993f, 1.10753f, 1.18205f, 1.20407f, 1.17679f, 1.10642f, 1,
    0, 0.30704f, 0.58651f, 0.83036f, 1.03154f, 1.18417f, 1.28356f, 1.32609f, 1.30851f, 1.22458f, 1,
    0, 0.30915f, 0.60000f, 0.86424f, 1.09408f, 1.28234f, 1.42234f, 1.50739f, 1.52901f, 1.46875f, 1,
    0, 0.31287f, 0.61803f, 0.90798f, 1.17557f, 1.41421f, 1.61803f, 1.78201f, 1.90211f, 1.97538f, 1,
};

// Laid out like kFrequencyValues; the first curve starts at 2 and the last curve is all zero
// except its final 1.
constexpr float kDampingValues[121] = {
    2,        1.71821f, 1.49608f, 1.32611f, 1.20093f, 1.11331f, 1.05621f, 1.02277f, 1.00637f, 1.00072f, 1,
    1.91489f, 1.67581f, 1.48093f, 1.32643f, 1.20819f, 1.12193f, 1.06314f, 1.02696f, 1.00814f, 1.00107f, 1,
    1.70715f, 1.53100f, 1.38353f, 1.26343f, 1.16909f, 1.09870f, 1.05009f, 1.02033f, 1.00550f, 1.00057f, 1,
    1.45825f, 1.34133f, 1.24241f, 1.16103f, 1.09683f, 1.04942f, 1.01810f, 1.00140f, 0.99642f, 0.99816f, 1,
    1.21543f, 1.14522f, 1.08660f, 1.03954f, 1.00412f, 0.98060f, 0.96907f, 0.96905f, 0.97842f, 0.99199f, 1,
    0.99227f, 0.95591f, 0.92780f, 0.90798f, 0.89680f, 0.89479f, 0.90257f, 0.92044f, 0.94731f, 0.97850f, 1,
    0.78587f, 0.77299f, 0.76648f, 0.76669f, 0.77413f, 0.78964f, 0.81432f, 0.84938f, 0.89542f, 0.95031f, 1,
    0.58928f, 0.59101f, 0.59814f, 0.61116f, 0.63087f, 0.65844f, 0.69558f, 0.74466f, 0.80887f, 0.89204f, 1,
    0.39527f, 0.40389f, 0.41692f, 0.43503f, 0.45924f, 0.49105f, 0.53275f, 0.58800f, 0.66310f, 0.77138f, 1,
    0.19920f, 0.20720f, 0.21803f, 0.23231f, 0.25094f, 0.27533f, 0.30773f, 0.35206f, 0.41611f, 0.52063f, 1,
    0,        0,        0,        0,        0,        0,        0,        0,        0,        0,        1,
};

// (value, step to the next point) pairs, the last pair (1, 0), then six zeros.
constexpr std::array<float, kAnalysisTableFloats> pairTable(const float (&values)[121])
{
    // Value-initialised, so the six floats after the 121 pairs (indices 242 to 247) stay zero.
    std::array<float, kAnalysisTableFloats> t{};
    for (int i = 0; i < 121; ++i)
    {
        t[2 * i] = values[i];
        // The step crosses curve boundaries, for example the pair for index 10 (value 1) gets
        // values[11] - 1; only the final point gets a step of 0.
        t[2 * i + 1] = i + 1 < 121 ? values[i + 1] - values[i] : 0.0f;
    }
    return t;
}

int clampPoint(int index)
{
    // 120 is the last of the 121 points, so this keeps reads on the next curve inside the table.
    return std::clamp(index, 0, 120);
}
} // namespace

// Built once at static initialisation; every detector points its table pointers at these arrays.
const std::array<float, kAnalysisTableFloats> kAnalysisFrequencyTable = pairTable(kFrequencyValues);
const std::array<float, kAnalysisTableFloats> kAnalysisDampingTable = pairTable(kDampingValues);

void initAnalysisFrameState(AnalysisFrameState& state)
{
    // releaseMs matches parameter 1 for release 0.05 (1990 * 0.05 + 10 = 109.5); setup applies
    // parameter 1 again, so releaseRate is derived from it.
    state.releaseMs = 109.4999f;
    state.release = 0.05f;
    state.sharpness = 0.9964f;
    state.threshold = 1.0f;
    // laneNote is left out on purpose, since setup fills it before this runs and
    // prepareAnalysisLanes reads it afterwards.
    float* arrays[] = {state.smoothedLevel,
                       state.laneFrequency,
                       state.tablePoint,
                       state.pointWeight,
                       state.frequencyCoefficient,
                       state.dampingCoefficient,
                       state.bandOutput,
                       state.bandState,
                       state.lowOutput,
                       state.lowState,
                       state.highOutput,
                       state.envelope,
                       state.envelopeStep,
                       state.releaseRate};
    for (float* a : arrays)
        std::fill(a, a + AnalysisFrameState::kLanes, 0.0f);
    state.sharpnessTimes10 = state.sharpnessIndexBase = state.curveIndex = state.curveWeight = 0.0f;
    state.curveOffset = state.curveOffsetWhole = state.oneMinusCurveWeight = 0.0f;
}

void prepareAnalysisLanes(AnalysisFrameState& state, const KwSystemInfo& system)
{
    for (int i = 0; i < AnalysisFrameState::kLanes; ++i)
    {
        // The note table is indexed 36 entries above the note number; setup's clamp on lowestNote
        // keeps t at 0 or above, so the truncating cast acts as a floor.
        const float t = state.laneNote[i] + 36.0f;
        const int n = std::clamp(static_cast<int>(t), 0, KwSystemInfo::kNoteTableSize - 1);
        const KwTablePoint& p = system.noteFrequencyTable[n];
        state.laneFrequency[i] = p.value + (t - static_cast<float>(n)) * p.delta;
        // Frequency scaled by 20 / sampleRate gives the lane's point on an 11-point curve. For
        // example, x = 2.7 gives i0 = 2 and a weight of 0.7 towards point 3; at x >= 10.5 the lane
        // sits on point 10 with weight 0.
        const float x = 20.0f * state.laneFrequency[i] / state.sampleRate;
        const int i0 = static_cast<int>(x - 0.5f);
        state.tablePoint[i] = static_cast<float>(std::clamp(i0, 0, 10));
        state.pointWeight[i] = i0 < 10 ? x - static_cast<float>(i0) : 0.0f;
    }
}

void setAnalysisParameter(AnalysisFrameState& state, std::int32_t index, float value)
{
    switch (index)
    {
    case 0:
    {
        // Outside 0..1 the corners on the lower curve would run past the table; NaN becomes 0.
        const float p = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
        state.sharpness = p;
        state.sharpnessTimes10 = 10.0f * p;
        // For the default p = 0.9964: 10p = 9.964, base 9.464, k = 9, m = 9.964 - 9 = 0.964, and
        // the curve offset is 99.
        state.sharpnessIndexBase = 10.0f * p - 0.5f;
        const int k = static_cast<int>(state.sharpnessIndexBase);
        const float m = state.sharpnessTimes10 - static_cast<float>(k);
        state.curveIndex = static_cast<float>(k);
        state.curveWeight = m;
        state.curveOffset = static_cast<float>(11 * k);
        state.curveOffsetWhole = static_cast<float>(11 * k);
        state.oneMinusCurveWeight = 1.0f - m;
        for (int i = 0; i < AnalysisFrameState::kLanes; ++i)
        {
            const int s = static_cast<int>(state.tablePoint[i]);
            const float w = state.pointWeight[i];
            const float w1 = 1.0f - w;
            // Bilinear blend: c1 and c2 are neighbouring points on curve k, weighted by the lane's
            // point weight w, and c3 and c4 are the same points on curve k + 1, weighted by m.
            // Only the value half (even index) of each pair is read.
            const int c1 = 11 * k + s;
            const int c2 = c1 + 1;
            const int c3 = clampPoint(c1 + 11);
            const int c4 = clampPoint(c1 + 12);
            const float a1 = w1 * (1.0f - m), a2 = w * (1.0f - m), a3 = w1 * m, a4 = w * m;
            const float* f = state.frequencyTable;
            const float* d = state.dampingTable;
            state.frequencyCoefficient[i] = (f[2 * c1] * a1 + f[2 * c2] * a2) + (f[2 * c3] * a3 + f[2 * c4] * a4);
            state.dampingCoefficient[i] = (d[2 * c1] * a1 + d[2 * c2] * a2) + (d[2 * c3] * a3 + d[2 * c4] * a4);
        }
        break;
    }
    case 1:
        state.release = value;
        // Maps 0..1 to 10..2000 ms. The rate is the per-sample fraction of a peak lost on release,
        // for example 109.5 ms at 44.1 samples per ms is about 4829 samples, giving a rate of
        // about 2.07e-4; the 1e-9 keeps the division finite when the product is zero.
        state.releaseMs = 1990.0f * value + 10.0f;
        for (float& r : state.releaseRate)
            r = 1.0f / (state.releaseMs * state.samplesPerMs + 1e-9f);
        break;
    case 2:
        state.threshold = value;
        break;
    case 3:
        // Read only in decide, as the held level's per-decision multiplier.
        state.holdDecay = value;
        break;
    default:
        break;
    }
}

void setupAnalysisFrameState(AnalysisFrameState& state, const KwSystemInfo& system, std::int32_t lowestNote)
{
    // Lanes must stay inside the note-frequency table (entry note + 36).
    lowestNote = std::clamp(lowestNote, -36, KwSystemInfo::kNoteTableSize - 37 - AnalysisFrameState::kLanes);
    // The table pointers and rates are stored before initAnalysisFrameState, which keeps them, and
    // before the lane and parameter steps, which read them.
    state.frequencyTable = kAnalysisFrequencyTable.data();
    state.dampingTable = kAnalysisDampingTable.data();
    state.lowestNote = lowestNote;
    state.samplesPerMs = system.samplesPerMs;
    state.sampleRate = system.sampleRate;
    for (int i = 0; i < AnalysisFrameState::kLanes; ++i)
        state.laneNote[i] = static_cast<float>(lowestNote + i);
    initAnalysisFrameState(state);
    prepareAnalysisLanes(state, system);
    // Reapplies the defaults that init just wrote, so the coefficients and release rates are
    // derived from them.
    setAnalysisParameter(state, 0, state.sharpness);
    setAnalysisParameter(state, 1, state.release);
    setAnalysisParameter(state, 2, state.threshold);
    state.sampleCounter = 0;
    state.selectionMode = 2;
    state.currentNote = lowestNote;
    // decide checks this counter before incrementing it, so the first note change can come at the
    // 62nd decision, after 62 * 32 = 1984 samples.
    state.decisionsSinceChange = 0;
    state.holdDecay = 0.0f;
    state.heldLevel = 0.0f;
}

namespace
{
void decide(AnalysisFrameState& st)
{
    constexpr int kLanes = AnalysisFrameState::kLanes;
    // Only lanes above the threshold absorb their new envelope as a running half-and-half average;
    // other lanes keep their last smoothed level, which decide never lowers.
    for (int i = 0; i < kLanes; ++i)
        if (st.envelope[i] > st.threshold)
            st.smoothedLevel[i] = (st.envelope[i] + st.smoothedLevel[i]) * 0.5f;
    int lowest = -1, highest = -1, loudest = -1;
    float loudestLevel = 0.0f;
    for (int i = 0; i < kLanes; ++i)
    {
        const float v = st.smoothedLevel[i];
        // Written as a negation, so a NaN level is also skipped.
        if (!(v > st.threshold))
            continue;
        if (lowest < 0)
            lowest = i;
        highest = i;
        // The comparison is strict, so on a tie the lower lane stays the loudest.
        if (v > loudestLevel)
        {
            loudestLevel = v;
            loudest = i;
        }
    }
    if (lowest >= 0)
    {
        int candidate = 0;
        if (st.selectionMode == 0)
            candidate = lowest;
        else if (st.selectionMode == 1)
            candidate = highest;
        else if (st.selectionMode == 2)
            candidate = loudest;
        // Falls back to lane 0 when selectionMode is outside 0..2.
        if (candidate < 0)
            candidate = 0;
        const float v = st.smoothedLevel[candidate];
        // A switch needs the candidate to beat the decaying held level and at least
        // kMinDecisionsBetweenChanges decisions since the last change.
        if (v > st.heldLevel && st.decisionsSinceChange >= AnalysisFrameState::kMinDecisionsBetweenChanges)
        {
            const int currentLane = std::clamp(st.currentNote - st.lowestNote, 0, kLanes - 1);
            const float c = st.smoothedLevel[currentLane];
            if (std::fabs(c - v) >= 0.1f && v >= c && loudest >= 0)
            {
                st.currentNote = loudest + st.lowestNote;
                st.heldLevel = v;
                st.decisionsSinceChange = 0;
            }
        }
    }
    // Tiny held levels are flushed to zero before decaying.
    if (st.heldLevel < 0.0001f)
        st.heldLevel = 0.0f;
    // The multiplier runs from 0.8 at holdDecay 0 to 0.999 at holdDecay 1, for example 0.8995 at
    // 0.5.
    st.heldLevel *= 0.199f * st.holdDecay + 0.8f;
    st.decisionsSinceChange += 1;
}
} // namespace

void analyseSamples(AnalysisFrameState& state, const float* samples, std::int32_t count)
{
    if (count < 1 || samples == nullptr)
        return;
    constexpr int kLanes = AnalysisFrameState::kLanes;
    for (std::int32_t n = 0; n < count; ++n)
    {
        const float x = samples[n];
        for (int i = 0; i < kLanes; ++i)
        {
            // Per lane: band integrates the high output scaled by g, low integrates the band
            // state, and high is the input minus damping times band minus low. The stored states
            // carry a 1e-18 offset that keeps them from decaying toward zero.
            const float g = state.frequencyCoefficient[i];
            state.bandOutput[i] = state.bandState[i] + g * state.highOutput[i];
            state.bandState[i] = state.bandOutput[i] + 1e-18f;
            state.lowOutput[i] = state.lowState[i] + g * state.bandState[i];
            state.lowState[i] = state.lowOutput[i] + 1e-18f;
            state.highOutput[i] = x - (state.dampingCoefficient[i] * state.bandState[i] + state.lowState[i]);
            // The envelope falls by a fixed step each sample. When the band output rises above it,
            // the envelope jumps to that peak and the step becomes releaseRate times the peak, so
            // a peak of 0.5 with a rate of 2.07e-4 falls by about 1.035e-4 per sample and reaches
            // 0 after about 4829 samples.
            float e = state.envelope[i] - state.envelopeStep[i];
            const bool peak = e < state.bandOutput[i];
            e = peak ? state.bandOutput[i] : e;
            state.envelopeStep[i] = peak ? state.releaseRate[i] * state.bandOutput[i] : state.envelopeStep[i];
            state.envelope[i] = std::max(0.0f, e);
        }
        // sampleCounter persists across calls, so decisions stay every 32 samples whatever the
        // block size.
        if (++state.sampleCounter >= AnalysisFrameState::kDecisionSamples)
        {
            decide(state);
            state.sampleCounter = 0;
        }
    }
}
