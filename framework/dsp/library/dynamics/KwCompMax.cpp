/*
 * Compresses the input through a signed-sum peak detector with a tempo-division release, then
 * lifts it with a left-detected soft-knee maximizer. Each frame, stage 1's peak is smoothed by a
 * one-pole filter, and its dB excess over the threshold lane sets the gain g1. Stage 2 follows the
 * left channel, with or without g1 depending on the serial lane. Its knee writes maxGainTarget,
 * which update hands to a ramp at the next control tick. The constructor runs prepare first
 * because the releases and the detector filter read its rate-derived fields.
 */
#include "framework/dsp/library/dynamics/KwCompMax.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Names of the release indices 0..10 (11 and 12 are reachable by no parameter).
const char* const kBeatNames[11] = {"1/16", "1/8T", "1/8", "1/4T", "1/4", "1/2T", "1/2", "3/4", "1/1", "6/4", "2/1"};
constexpr float kLn10 = 2.3025849f;

// trunc(x) when x indexes 0..12, else -1 (NaN and huge values included).
int beatIndex(float x)
{
    // NaN fails both comparisons, so it gives -1.
    return x >= 0.0f && x < 13.0f ? static_cast<int>(x) : -1;
}
} // namespace

KwCompMax::KwCompMax(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    ramps[kThreshold].target = -20.0f;
    prepare();
    declareParameters(kParameters, true);
    setDetectorFilter();
    joinEffectList();
}

KwCompMax::~KwCompMax()
{
    leaveEffectList();
}

void KwCompMax::applyRelease(float beats, KwPeakFollower& stage)
{
    // Converts beats to samples, then to ms, then to a per-sample factor. 2 beats at 24000 samples
    // per beat give 48000 samples, which is 1000 ms at 48000 Hz and a factor of 1/48000 when
    // samplesPerMs is 48. The 1e-9 keeps a zero length finite.
    const float samples = beats * systemInfo->samplesPerBeat;
    const float ms = samples * msPerSample;
    stage.releaseFactor = 1.0f / (ms * systemInfo->samplesPerMs + 1e-9f);
}

void KwCompMax::tempoChanged()
{
    applyRelease(stage1Beats, stage1);
    applyRelease(stage2Beats, stage2);
}

void KwCompMax::prepare()
{
    const float rate = systemInfo->sampleRate;
    msPerSample = 1.0f / (0.001f * rate);
    upperHz = 0.46382192f * rate;
    lowerHz = 4.0690105e-05f * rate;
    piOverRate = 3.14159f / rate;
    tempoChanged();
}

void KwCompMax::setDetectorFilter()
{
    float f = kDetectorHz[speedIndex];
    // Speed 4 (0 Hz) rises to lowerHz, about 1.95 Hz at 48000 Hz, where the top is about 22263 Hz.
    f = f > upperHz ? upperHz : std::max(lowerHz, f);
    clampedHz = f;
    const KwOnePoleCoefficients c = kwOnePoleFromTan(kwTanApprox(f * piOverRate));
    coefA = c.a;
    coefB = c.b;
}

void KwCompMax::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Comp:
        // k sets both slope and makeup in process: comp 1 gives 0.865, that is 8.65 dB of makeup,
        // and the default 0.7098 gives about 0.729.
        slopeK = std::sqrt(0.7481f * v);
        break;
    case Param::Release:
        // Reads the raw value: 0.5 + 8 × value picks indices 0..8, so the default 0.7499 gives 6
        // (2 beats). An out-of-range index keeps the old beats but still reapplies them.
        if (const int i = beatIndex(0.5f + 8.0f * value); i >= 0)
            stage1Beats = kBeats[i];
        applyRelease(stage1Beats, stage1);
        break;
    case Param::Max:
        amountTarget = v;
        break;
    case Param::MaxRelease:
        // 4.5 + 6 × value picks 4..10: 0 gives 1 beat, the default 0.5798 gives 7 (3 beats), and 1
        // gives 8 beats.
        if (const int i = beatIndex(4.5f + 6.0f * value); i >= 0)
            stage2Beats = kBeats[i];
        applyRelease(stage2Beats, stage2);
        break;
    default:
        break;
    }
}

void KwCompMax::setOption(int which, int value)
{
    if (which == kOptionDetectorSpeed)
    {
        // Held to the table at both ends: a negative speed would index before it.
        speedIndex = std::clamp(value, 0, 4);
        setDetectorFilter();
    }
    else if (which == kOptionStageOrder)
        serialOption = std::clamp(value, 0, 1);
}

void KwCompMax::getOptionValueNames(int which, KwStringList& names)
{
    appendOptionValueNames(kOptions, which, names);
}

void KwCompMax::update()
{
    const float r = systemInfo->rampFactor;
    ramps[kSerial].target = static_cast<float>(serialOption);
    ramps[kMaxGain].target = maxGainTarget;
    ramps[kWet].target = wetTarget;
    ramps[kAmount].target = amountTarget;
    for (int lane : {kSerial, kThreshold, kMaxGain, kWet, kAmount})
        ramps[lane].update(r, 1e-7f);
}

void KwCompMax::setMix(float m)
{
    wetTarget = kwUnit(m);
}

void KwCompMax::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const float k = slopeK;
    for (int n = 0; n < frames; ++n)
    {
        const float l = left[n], r = right[n];
        // Stage 1 detects the signed sum, so a negative-only signal never raises it.
        const float p = stage1.step(l + r);
        const float y = coefB * (p + prevIn) + coefA * prevOut;
        prevIn = p;
        prevOut = y;
        // With y = 0.5 (-6.02 dB) the excess over -20 dB is 13.98 dB, and k = 0.729 gives a gain
        // of -10.19 + 7.29 = -2.9 dB.
        const float over = std::clamp(20.0f * std::log10(y + 1e-8f) - ramps[kThreshold].current, 0.0f, 120.0f);
        const float g1 = std::exp((-k * over + 10.0f * k) / 20.0f * kLn10);
        // Lanes step once per frame, after g1 has read the threshold lane. The left channel tests
        // the serial lane before the step and the right channel after it.
        const float serialBefore = ramps[kSerial].current;
        for (KwRampedValue<float>& ramp : ramps)
            ramp.next();
        const float xl = serialBefore != 0.0f ? l * g1 : l;
        const float xr = ramps[kSerial].current != 0.0f ? r * g1 : r;
        // Stage 2 detects the left channel alone, signed.
        const float p2 = stage2.step(xl);
        // Level 24..144 over a 24 dB knee. A peak at or below -24 dB gives u = 1, f = 0.25 and +18
        // dB; -12 dB gives +10.5 dB; 0 dB gives 0 dB; +6 dB gives f = 1.25 and -6 dB.
        const float level = std::min(120.0f, std::max(0.0f, 20.0f * std::log10(p2 + 1e-8f) + 24.0f)) + 24.0f;
        const float u = level * kneeReciprocal;
        const float q = std::min(2.0f, u) * 0.25f;
        const float f = u - 4.0f * (q - q * q);
        maxGainTarget = 24.0f - 24.0f * f;
        const float amount = ramps[kAmount].current;
        const float gm = 1.0f + (std::exp(ramps[kMaxGain].current / 20.0f * kLn10) - 1.0f) * amount;
        const float wet = ramps[kWet].current;
        // amount weights both gm and the blend from l × g1 to xl × gm; wet 0 returns l unchanged.
        left[n] = l + (l * g1 - l + (xl * gm - l * g1) * amount) * wet;
        right[n] = r + (r * g1 - r + (xr * gm - r * g1) * amount) * wet;
    }
}

void KwCompMax::displayRelease(float value, char* text)
{
    const float x = 8.0f * value + 0.5f;
    if (x >= 0.0f && x < 9.0f)
        std::strcpy(text, kBeatNames[static_cast<int>(x)]);
}

void KwCompMax::displayMaxRelease(float value, char* text)
{
    const float x = 6.0f * value + 4.5f;
    // Shares setParameter's index mapping; outside 4..10 the text is left as it was.
    if (x >= 4.0f && x < 11.0f)
        std::strcpy(text, kBeatNames[static_cast<int>(x)]);
}
