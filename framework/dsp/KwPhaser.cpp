/*
 * A stereo phaser: update, called once per control tick, advances a sine LFO, turns it into one
 * all-pass coefficient per channel (the right phase ahead by width x pi) and ramps the mix.
 * process runs each sample through the active stages, using a table of loops specialised per stage
 * count. The LFO increment comes from applyRate, either free or synced to the selected time table,
 * and setParameter, tempoChanged and prepare derive it again. The constructor registers the
 * coefficient, state and feedback fields with stateBuffers, and the destructor unregisters them.
 */
#include "framework/dsp/KwPhaser.h"

#include "framework/core/KwRamp.h"
#include "framework/core/KwUnitClamp.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include <xmmintrin.h>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Tiny offset added to each sample's input and to every stage input inside runStages.
constexpr float kGuard = 1e-10f;

// Parabolic sine approximation of a phase in -pi..pi mapped onto the sweep, as an all-pass coefficient.
float allPassCoefficient(float x, float lowFreq, float highFreq)
{
    // At x = pi/2 the parabola gives (1.2732395 - 0.6366198) x 1.5707963 = 1.0 and the correction
    // below leaves it at 1, so the sweep reaches highFreq.
    float y = (1.2732395f - 0.4052847f * std::fabs(x)) * x;
    y = 0.225f * (y * std::fabs(y) - y) + y;
    const float f = 0.5f * (y + 1.0f) * (highFreq - lowFreq) + lowFreq;
    // First-order all-pass coefficient from the normalised frequency: at 48 kHz lowFreq is 440 /
    // 24000 = 0.0183, which gives 0.964.
    return (1.0f - f) / (1.0f + f);
}
} // namespace

KwPhaser::KwPhaser(std::uint32_t type, KwSystemInfo* info, KwTimeTableList* tables)
    : KwEffect(type, static_cast<int>(Param::Count), info, tables != nullptr ? tables : getTimeTableList0())
{
    setEffectName("Phaser");
    declareParameters(kParameters);
    for (int i = 0; i < parameterCount; ++i)
        values[i] = kStartValues[i];
    // syncMode must be set before applyRate, which reads it to choose between the free and the
    // synced rate.
    syncMode = 0;
    applyRate(kStartValues[static_cast<int>(Param::Rate)]);
    feedback = kStartValues[static_cast<int>(Param::Feedback)] * 0.85f;
    depth = kStartValues[static_cast<int>(Param::Depth)];
    stages = stagesFor(kStartValues[static_cast<int>(Param::Stages)]);
    // The width is not applied here: it stays 0 until the engine sets it.
    width = 0.0f;
    // The sweep ends are fractions of Nyquist; prepare computes them again after a sample-rate
    // change.
    lowFreq = 440.0f / (systemInfo->sampleRate * 0.5f);
    highFreq = 1600.0f / (systemInfo->sampleRate * 0.5f);
    tempoChanged();
    clear();
    // The wet target starts at 0, so update and process leave the audio untouched until setMix
    // raises it.
    wetGain = 0.0f;
    registerStateField(stateBuffers, coefLeft);
    registerStateField(stateBuffers, stateLeft);
    registerStateField(stateBuffers, coefRight);
    registerStateField(stateBuffers, stateRight);
    registerStateField(stateBuffers, lastLeft);
    registerStateField(stateBuffers, lastRight);
    joinEffectList();
}

KwPhaser::~KwPhaser()
{
    unregisterStateBuffer(stateBuffers, coefLeft);
    unregisterStateBuffer(stateBuffers, stateLeft);
    unregisterStateBuffer(stateBuffers, coefRight);
    unregisterStateBuffer(stateBuffers, stateRight);
    unregisterStateBuffer(stateBuffers, &lastLeft);
    unregisterStateBuffer(stateBuffers, &lastRight);
    leaveEffectList();
}

int KwPhaser::stagesFor(float value)
{
    // The designed range 0..1 gives 1..7; anything else (NaN included) is held to the arrays.
    const float n = value * 6.0f + 1.5f;
    if (!(n >= 1.0f))
        return 1;
    if (n >= static_cast<float>(kMaxStages))
        return kMaxStages;
    // Truncation: the start value 0.7 gives 5.7, so 5 stages, and 1.0 gives 7.5, so 7; only values
    // from about 1.083 up reach 8.
    return static_cast<int>(n);
}

void KwPhaser::applyRate(float value)
{
    const float tickLength = systemInfo->tickLength;
    if (syncMode == 1)
    {
        const KwTimeTable* table = selectedTimeTable();
        // A null table gives 0 beats, which takes the LFO-off branch below.
        const double beats = table != nullptr ? table->beatsAt(table->pickIndex(value)) : 0.0;
        const std::int64_t samples = static_cast<std::int64_t>(beats * systemInfo->samplesPerBeatExact);
        // The "Off" entry (length 0) stops the LFO instead of dividing by zero.
        if (static_cast<std::uint32_t>(samples) == 0)
            lfoIncrement = 0.0f;
        else
            lfoIncrement = kTwoPi / (static_cast<float>(samples) / tickLength);
        return;
    }
    // Held to 0..1: above 1.0001 the period would turn negative and the LFO run away from -pi..pi.
    const float v = kwUnit(value);
    // The free period is (1.0001 - v) seconds: v = 0.2 at 48 kHz with 64-sample ticks gives
    // 600.075 ticks and an increment of 0.0105.
    const float increment = kTwoPi / ((1.0001f - v) * systemInfo->sampleRate / tickLength);
    // Capped at pi, half a cycle per tick, which v near 1 reaches: v = 1 would give 83.8.
    lfoIncrement = increment < kPi ? increment : kPi;
}

void KwPhaser::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        applyRate(value);
        break;
    case Param::Feedback:
        // Feedback tops out at 0.85 of the last chain output.
        feedback = kwUnit(value) * 0.85f;
        break;
    case Param::Depth:
        // A NaN depth fails the self-comparison and becomes 0.
        depth = value == value ? value : 0.0f;
        break;
    case Param::Stages:
    {
        const int n = stagesFor(value);
        if (n != stages)
        {
            stages = n;
            // Clearing on a count change means stages that join the chain start from zero rather
            // than from states left by an earlier count.
            clear();
        }
        break;
    }
    default:
        // Width: 0..1 maps to 0..0.5, so the right LFO leads by at most pi/2.
        width = kwUnit(value) * 0.5f;
        break;
    }
}

void KwPhaser::setOption(int which, int value)
{
    if (which == 0)
        syncMode = static_cast<std::uint32_t>(value);
}

void KwPhaser::setMix(float m)
{
    wetGain = kwUnit(m);
}

void KwPhaser::tempoChanged()
{
    // Goes through setParameter so that the stored Rate value is derived again under the current
    // tempo and sync mode.
    setParameter(static_cast<int>(Param::Rate), values[static_cast<int>(Param::Rate)]);
}

void KwPhaser::prepare()
{
    lowFreq = 440.0f / (systemInfo->sampleRate * 0.5f);
    highFreq = 1600.0f / (systemInfo->sampleRate * 0.5f);
    tempoChanged();
    clear();
}

void KwPhaser::clear()
{
    // All eight slots are zeroed, not only the active stages, so a later larger stage count starts
    // clean.
    for (int k = 0; k < kMaxStages; ++k)
    {
        coefLeft[k] = 0.0f;
        stateLeft[k] = 0.0f;
        coefRight[k] = 0.0f;
        stateRight[k] = 0.0f;
    }
    lastLeft = 0.0f;
    lastRight = 0.0f;
}

int KwPhaser::activate()
{
    lfoPhase = 0.0f;
    clear();
    update();
    return 1;
}

void KwPhaser::update()
{
    // While silent the LFO stands still.
    if (mixCurrent == 0.0f && wetGain == 0.0f && mixStep == 0.0f)
        return;
    lfoPhase += lfoIncrement;
    // One subtraction keeps the phase in -pi..pi as long as the increment is at most pi, which the
    // free rate guarantees.
    if (lfoPhase >= kPi)
        lfoPhase -= kTwoPi;
    // width is at most 0.5, so the offset is at most pi/2 and one wrap is enough.
    float rightPhase = lfoPhase + width * kPi;
    if (rightPhase >= kPi)
        rightPhase -= kTwoPi;
    const float a = allPassCoefficient(lfoPhase, lowFreq, highFreq);
    const float b = allPassCoefficient(rightPhase, lowFreq, highFreq);
    // Only the active stages get new coefficients; the others keep whatever they last held.
    for (int k = 0; k < stages; ++k)
    {
        coefLeft[k] = a;
        coefRight[k] = b;
    }
    // Sets up the ramp of mixCurrent toward wetGain; runStages adds mixStep once per sample.
    kwRampTowards(wetGain, mixCurrent, mixStep, systemInfo->rampFactor, -1e-7f, 1e-8f);
}

namespace
{
// The block loop for a fixed stage count: the stage loop unrolls and the states stay in registers. The two
// channels run side by side in the low lanes of SSE2 registers (lane 0 left, lane 1 right), the scalar arithmetic
// lane by lane: each stage's recurrence sets the pace, and both channels now share one chain of instructions.
template <bool withMix, int N>
void runStages(float* left, float* right, int frames, const float* coefL, float* stateL, const float* coefR,
               float* stateR, float& lastL, float& lastR, float fb, float dep, float& mix, float mixS)
{
    // Sized at least 1 because N = 0 (no stages) is a valid table entry, where the chain output is
    // just input plus feedback.
    __m128 c[N > 0 ? N : 1], st[N > 0 ? N : 1];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
    {
        c[k] = _mm_setr_ps(coefL[k], coefR[k], 0.0f, 0.0f);
        st[k] = _mm_setr_ps(stateL[k], stateR[k], 0.0f, 0.0f);
    }
    __m128 last = _mm_setr_ps(lastL, lastR, 0.0f, 0.0f);
    const __m128 guard = _mm_set1_ps(kGuard);
    const __m128 feedback = _mm_set1_ps(fb);
    const __m128 depth = _mm_set1_ps(dep);
    float m = mix;
    for (int i = 0; i < frames; ++i)
    {
        const float inL = left[i];
        const __m128 in = _mm_unpacklo_ps(_mm_set_ss(inL), _mm_set_ss(right[i]));
        // Chain input: the dry pair plus the previous frame's chain output scaled by the feedback.
        __m128 x = _mm_add_ps(_mm_add_ps(in, guard), _mm_mul_ps(last, feedback));
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
        {
            const __m128 t = _mm_add_ps(x, guard);
            // Each stage is a transposed first-order all-pass: y = s - c x, then s = x + guard + c
            // y.
            x = _mm_sub_ps(st[k], _mm_mul_ps(c[k], x));
            st[k] = _mm_add_ps(t, _mm_mul_ps(c[k], x));
        }
        last = x;
        // The wet output is 0.75 of the input plus depth times the chain output.
        const __m128 wet = _mm_add_ps(_mm_mul_ps(_mm_add_ps(in, guard), _mm_set1_ps(0.75f)), _mm_mul_ps(depth, x));
        const float wetLeft = _mm_cvtss_f32(wet);
        const float wetRight = _mm_cvtss_f32(_mm_shuffle_ps(wet, wet, 1));
        if constexpr (withMix)
        {
            // The step is added before use, so the first frame already takes mixCurrent + mixStep.
            m += mixS;
            left[i] = inL * (1.0f - m) + m * wetLeft;
            // Read again: a caller passing one buffer twice sees the left result here, as before.
            right[i] = right[i] * (1.0f - m) + m * wetRight;
        }
        else
        {
            left[i] = wetLeft;
            right[i] = wetRight;
        }
    }
    alignas(16) float lanes[4];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
    {
        _mm_store_ps(lanes, st[k]);
        stateL[k] = lanes[0];
        stateR[k] = lanes[1];
    }
    _mm_store_ps(lanes, last);
    lastL = lanes[0];
    lastR = lanes[1];
    mix = m;
}
using StageLoop = void (*)(float*, float*, int, const float*, float*, const float*, float*, float&, float&, float,
                           float, float&, float);

template <bool withMix, int... N>
constexpr std::array<StageLoop, sizeof...(N)> stageLoops(std::integer_sequence<int, N...>)
{
    // Entry N is the loop for N stages, 0 through kMaxStages.
    return {&runStages<withMix, N>...};
}
} // namespace

template <bool withMix> void KwPhaser::run(float* left, float* right, int frames)
{
    float mix = mixCurrent;
    const float fb = feedback;
    const float dep = depth;
    const float mixS = mixStep;
    float* const cl = coefLeft;
    float* const sl = stateLeft;
    float* const cr = coefRight;
    float* const sr = stateRight;
    static constexpr auto loops = stageLoops<withMix>(std::make_integer_sequence<int, kMaxStages + 1>{});
    // The stage count is clamped into the table's 0..kMaxStages range before the call.
    loops[stages < 0 ? 0 : (stages > kMaxStages ? kMaxStages : stages)](left, right, frames, cl, sl, cr, sr, lastLeft,
                                                                        lastRight, fb, dep, mix, mixS);
    // Only the mixing variant advances the ramp, so processAlternate leaves mixCurrent as it was.
    if constexpr (withMix)
        mixCurrent = mix;
}

void KwPhaser::process(float* left, float* right, int frames)
{
    // With no mix and no ramp, the buffers pass through unchanged.
    if (mixCurrent == 0.0f)
    {
        if (mixStep == 0.0f)
            return;
        // A fresh start when the effect fades in.
        for (int k = 0; k < kMaxStages; ++k)
        {
            stateLeft[k] = 0.0f;
            stateRight[k] = 0.0f;
        }
        lastLeft = 0.0f;
        lastRight = 0.0f;
        lfoPhase = 0.0f;
    }
    run<true>(left, right, frames);
}

void KwPhaser::processAlternate(float* left, float* right, int frames)
{
    run<false>(left, right, frames);
}

// A synced rate shows the time table's name.
void KwPhaser::getParameterDisplay(int index, float value, char* text)
{
    if (text == nullptr)
        return;
    if (index == static_cast<int>(Param::Rate))
    {
        if (syncMode == 1)
        {
            const KwTimeTable* table = selectedTimeTable();
            std::snprintf(text, kDisplayTextSize, "%s", table != nullptr ? table->nameAt(table->pickIndex(value)) : "");
        }
        else
            std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(value * 100.0f));
    }
    else if (validIndex(index))
        KwEffect::getParameterDisplay(index, value, text);
}

void KwPhaser::showStages(float value, char* text)
{
    // Uses stagesFor, so the start value 0.7 shows as 5 Stages.
    std::snprintf(text, kDisplayTextSize, "%d Stages", stagesFor(value));
}

void KwPhaser::getValueNames(int index, KwStringList& names)
{
    if (index != static_cast<int>(Param::Rate))
    {
        KwEffect::getValueNames(index, names);
        return;
    }
    const KwTimeTable* table = selectedTimeTable();
    if (table == nullptr)
        return;
    // Appends to names rather than replacing them; a missing table adds nothing.
    names.reserve(names.size() + table->count);
    for (std::uint32_t i = 0; i < table->count; ++i)
        names.emplace_back(table->nameAt(i));
}

float KwPhaser::getValueCount(int index)
{
    if (index == static_cast<int>(Param::Rate))
    {
        const KwTimeTable* table = selectedTimeTable();
        return table != nullptr ? table->countAsFloat : 0.0f;
    }
    // Stages reports 8 values; any other parameter reports none.
    return index == static_cast<int>(Param::Stages) ? 8.0f : 0.0f;
}
