#include "plugin/KwLaneKnobRoutes.h"
#include "plugin/KwUniClient.h"

#include <climits>
#include <cmath>

// Lane knobs, engine indices 2..72: every knob stores the value in its lane's KnobState, maps it for the lane's
// effect or for the engine fields the audio process reads (as its row in kLaneKnobRoutes says), and most end by
// refreshing the lane's table targets. Runs on any thread, the audio thread included: nothing here allocates,
// locks or searches.

namespace
{
// Float to its whole part as a float; NaN and values beyond int range are held like every engine conversion.
float wholePart(float v)
{
    return static_cast<float>(truncClamp(v, INT32_MIN, INT32_MAX));
}

void send(KwEffect* effect, int parameter, float value)
{
    if (effect)
        effect->setParameter(parameter, value);
}

float decayDisplay(float v)
{
    return v > 0.99f ? 0.0f : (0.03f + v) * 1500.0f;
}

void deriveStutterRepeats(KwUniClient& c)
{
    c.samplesPerRepeat = c.systemInfo.samplesPerBeat / c.repeatsPerBeat;
    c.repeatsPerSecond = c.systemInfo.sampleRate / c.samplesPerRepeat;
    c.repeatsPerTick = c.secondsPerTick * c.repeatsPerSecond;
}

void deriveFilterDecay(KwUniClient& c)
{
    c.decaySamples = c.decayBeats * c.systemInfo.samplesPerBeat;
    c.decayMs = c.decaySamples * c.filterMsFactor;
    c.decayStep = 1.0f / (c.decayMs * c.systemInfo.samplesPerMs + 1e-9f);
}
} // namespace

// The special rows. Each keeps its mapping's float expressions as they stand: a generic scale and offset would not
// give the same bits for every value.
namespace kwknob
{
// Reverse: 0.001 is not exact in single precision, so 1.0 quantises to 999 steps.
void applyReverseSize(KwUniClient&, KwLane& l, KnobDerived& d, float v)
{
    d.quantised = 0.001f * wholePart(v / 0.001f);
    send(l.effect.get(), 0, d.quantised);
    d.displayIndex = 15.0f * d.quantised + 0.5f;
}

void applyReverseXfade(KwUniClient&, KwLane& l, KnobDerived&, float v)
{
    send(l.effect.get(), 1, 0.9f * (0.09f + v));
}

void applyStretchSpeed(KwUniClient& c, KwLane& l, KnobDerived& d, float v)
{
    d.quantised = 0.125f * wholePart(0.1f + 8.0f * v);
    d.scaled = c.stretchSnapSwitch.stateValue != 0.0f ? d.quantised : v;
    send(l.effect.get(), 0, d.scaled);
}

// Vinyl: both stop effects always receive their parameters, whichever the mode runs.
void applyVinylSpeed(KwUniClient&, KwLane& l, KnobDerived& d, float v)
{
    d.scaled = 0.75f * v;
    send(l.effect.get(), 0, d.scaled);
    send(l.altEffect.get(), 0, d.scaled);
}

void applyVinylSlope(KwUniClient&, KwLane& l, KnobDerived&, float v)
{
    send(l.effect.get(), 2, v);
    send(l.altEffect.get(), 1, v);
}

void applyTonalTune(KwUniClient& c, KwLane& l, KnobDerived& d, float v)
{
    d.scaled = 0.565f * v + 0.194f;
    send(l.effect.get(), 0, d.scaled);
    d.normalised = (d.scaled - 0.194f) / c.tonalTuneSpan;
}

void applyTonalFeed(KwUniClient& c, KwLane& l, KnobDerived& d, float v)
{
    const float m = 0.5f * v + 0.5f;
    d.scaled = std::pow(m, 0.8f);
    send(l.effect.get(), 1, d.scaled);
    d.normalised = (m - 0.5f) / c.tonalFeedSpan;
}

// The level reaches the effect through the lane envelope at every tick.
void applyTonalLevel(KwUniClient&, KwLane&, KnobDerived& d, float v)
{
    d.scaled = 0.875f * v + 0.125f;
    d.display = 20.0f * std::log10(d.scaled + 1e-8f);
}

// Stutter: the gain stage takes no knob; the audio process runs the repeats from these fields.
void applyStutterTempo(KwUniClient& c, KwLane&, KnobDerived& d, float v)
{
    // The division table has eight entries and 1.0 alone reaches the last; anything beyond 0..1 (or NaN) is held
    // to the table here.
    const int32_t division = truncClamp(6.0f * v + 1.0f, 0, 7);
    c.divisionNumber = static_cast<float>(division);
    c.repeatsPerBeat = c.stutterDivisions[division];
    deriveStutterRepeats(c);
    d.normalised = (c.divisionNumber - 1.0f) / c.stutterTempoSpan;
}

void applyStutterAttack(KwUniClient& c, KwLane&, KnobDerived& d, float v)
{
    c.repeatAttackMs = 480.0f * v;
    d.normalised = c.repeatAttackMs / c.stutterAttackSpan;
}

void applyStutterDecay(KwUniClient& c, KwLane&, KnobDerived& d, float v)
{
    c.repeatDecayMs = 456.0f * v + 24.0f;
    d.normalised = (c.repeatDecayMs - 24.0f) / c.stutterDecaySpan;
}

// The display never shows less than an eighth of the rate; the effect gets the value as it is.
void applyCrushReduce(KwUniClient& c, KwLane& l, KnobDerived& d, float v)
{
    send(l.effect.get(), 1, v);
    const float held = std::fmin(1.0f, std::fmax(0.125f, v));
    d.display = 0.125f * wholePart(8.0f * held) * c.systemInfo.sampleRate;
}

void applyCrushDistort(KwUniClient&, KwLane& l, KnobDerived& d, float v)
{
    d.quantised = 1e-5f * wholePart(v / 1e-5f);
    send(l.effect.get(), 2, d.quantised);
}

// Filter: the cutoff is sent modulated at every tick; peak, attack and decay drive that modulation.
void applyFilterPeak(KwUniClient& c, KwLane&, KnobDerived& d, float v)
{
    d.scaled = 4.0f * v - 2.0f;
    d.display = 0.25f * (d.scaled + 2.0f);
    d.normalised = (d.scaled + 2.0f) / c.filterPeakSpan;
}

void applyFilterAttack(KwUniClient& c, KwLane&, KnobDerived&, float v)
{
    c.modAttackMs = 500.0f * v * v;
    const float position = 4.0f + 12.0f * (1.0f - v * v);
    // The follow curve holds 17 values and 16 slopes (the last value's slope is 0 and not stored); the position
    // is held to the curve, which only a value outside 0..1 leaves.
    const int32_t i = truncClamp(position, 0, 16);
    const float fraction = position - static_cast<float>(i);
    const float slope = i < 16 ? c.filterFollowCurve[2 * i + 1] : 0.0f;
    float frequency = c.filterFollowCurve[2 * i] + fraction * slope;
    if (frequency > c.systemInfo.sampleRate)
        frequency = c.systemInfo.sampleRate;
    // A NaN knob value would leave a NaN frequency that the follower keeps forever: held to 0 with the negatives.
    if (!(frequency >= 0.0f))
        frequency = 0.0f;
    const float w = frequency * c.filterPiFactor;
    const float w2 = w * w;
    const float w3 = w2 * w;
    const float w5 = w2 * w3;
    c.followG = 1.333333f * w5 + 0.333333f * w3 + w;
    c.followScale = 1.0f / (1.0f + c.followG);
    c.followFeedback = c.followG - 1.0f;
}

void applyFilterDecay(KwUniClient& c, KwLane&, KnobDerived&, float v)
{
    c.modDecayMs = 1000.0f * v * v;
    // 27 lengths; rounding 26 x (1 - v) stays on them for 0..1 only.
    const int32_t k = truncClamp(0.5f + 26.0f * (1.0f - v), 0, 26);
    c.decayBeats = c.filterDecayBeats[k];
    deriveFilterDecay(c);
}

void applyPhaserStages(KwUniClient&, KwLane& l, KnobDerived& d, float v)
{
    send(l.effect.get(), 3, v);
    d.display = 8.0f * v;
}

void applyChorusRate(KwUniClient&, KwLane& l, KnobDerived& d, float v)
{
    d.scaled = 0.6f * v;
    send(l.effect.get(), 0, d.scaled);
}

// Delay: 28 left-time positions, the effect taking the complement; 0.037037 as written, not 1/27.
void applyDelayLeft(KwUniClient&, KwLane& l, KnobDerived& d, float v)
{
    d.quantised = 0.037037f * wholePart(v / 0.037037f);
    send(l.effect.get(), 0, 1.0f - d.quantised);
    d.displayIndex = 15.0f * d.quantised + 0.5f;
}

void applyReverbDamp(KwUniClient&, KwLane& l, KnobDerived&, float v)
{
    send(l.effect.get(), 2, 1.0f - v);
}
} // namespace kwknob

// any thread
void KwUniClient::applyLaneKnob(int32_t index, float v)
{
    if (index < kFirstLaneKnob || index > kLastLaneKnob)
        return;
    const KwLaneKnobRoute& route = kLaneKnobRoutes[index - kFirstLaneKnob];
    const int lane = route.lane;
    const int slot = index - kLaneKnobStart[lane];
    KwLane& l = lanes[lane];
    KnobDerived& d = l.derived[slot];
    l.knobs[slot].value = v;

    if (route.special)
    {
        route.special(*this, l, d, v);
    }
    else if (route.parameter != kNoKnobParameter)
    {
        // A unit scale passes v on untouched: 1 x v would quieten a signalling NaN.
        const float sent = route.scale == 1.0f ? v : route.scale * v;
        send(l.effect.get(), route.parameter, sent);
        if (route.display == KwKnobDisplay::StripIndex)
            d.displayIndex = 15.0f * sent + 0.5f;
        else if (route.display == KwKnobDisplay::Decay)
            d.display = decayDisplay(v);
    }

    if (route.targets == KwKnobTargets::Refresh)
        refreshTableTargets(lane);
}

// any thread: follows a tempo or sample-rate change
void KwUniClient::deriveLaneStepTiming()
{
    deriveStutterRepeats(*this);
    deriveFilterDecay(*this);
}
