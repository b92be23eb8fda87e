#include "plugin/KwUniClient.h"

#include <array>
#include <climits>
#include <cmath>

// Lane knobs, engine indices 2..72: every case stores the value in its lane's KnobState, maps it for the lane's
// effect or for the engine fields the audio process reads, and ends by refreshing the lane's table targets.
// Runs on any thread, the audio thread included: nothing here allocates, locks or searches.

namespace
{
constexpr int kFirstKnobIndex = 2;
constexpr int kLastKnobIndex = 72;

// First knob of each lane in chain order, and one past the last lane's; a lane's knobs are consecutive.
constexpr int kLaneKnobStart[kLaneCount + 1] = {2, 7, 12, 18, 22, 26, 30, 36, 40, 44, 50, 56, 61, 67, 73};

constexpr std::array<int8_t, kLastKnobIndex + 1> makeKnobLanes()
{
    std::array<int8_t, kLastKnobIndex + 1> lanes{};
    for (int index = 0; index <= kLastKnobIndex; ++index)
    {
        lanes[static_cast<std::size_t>(index)] = -1;
        for (int lane = 0; lane < kLaneCount; ++lane)
            if (index >= kLaneKnobStart[lane] && index < kLaneKnobStart[lane + 1])
                lanes[static_cast<std::size_t>(index)] = static_cast<int8_t>(lane);
    }
    return lanes;
}
constexpr std::array<int8_t, kLastKnobIndex + 1> kKnobLane = makeKnobLanes();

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

void applyStutterTempo(KwUniClient& c, KnobDerived& d, float v)
{
    // The division table has eight entries and 1.0 alone reaches the last; anything beyond 0..1 (or NaN) is held
    // to the table here.
    const int32_t division = truncClamp(6.0f * v + 1.0f, 0, 7);
    c.divisionNumber = static_cast<float>(division);
    c.repeatsPerBeat = c.stutterDivisions[division];
    deriveStutterRepeats(c);
    d.normalised = (c.divisionNumber - 1.0f) / c.stutterTempoSpan;
}

void applyFilterAttack(KwUniClient& c, float v)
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

void applyFilterDecay(KwUniClient& c, float v)
{
    c.modDecayMs = 1000.0f * v * v;
    // 27 lengths; rounding 26 x (1 - v) stays on them for 0..1 only.
    const int32_t k = truncClamp(0.5f + 26.0f * (1.0f - v), 0, 26);
    c.decayBeats = c.filterDecayBeats[k];
    deriveFilterDecay(c);
}
} // namespace

// any thread
void KwUniClient::applyLaneKnob(int32_t index, float v)
{
    if (index < kFirstKnobIndex || index > kLastKnobIndex)
        return;
    const int lane = kKnobLane[static_cast<std::size_t>(index)];
    const int slot = index - kLaneKnobStart[lane];
    KwLane& l = lanes[lane];
    KnobDerived& d = l.derived[slot];
    l.knobs[slot].value = v;
    KwEffect* effect = l.effect.get();

    switch (index)
    {
    // X-Loop
    case 2:
        send(effect, 0, 0.6f * v);
        d.displayIndex = 15.0f * (0.6f * v) + 0.5f;
        break;
    case 3:
        send(effect, 1, v);
        break;
    case 4:
        send(effect, 2, v);
        break;
    case 5:
        send(effect, 3, v);
        break;
    // Loop
    case 7:
        send(effect, 0, v);
        d.displayIndex = 15.0f * v + 0.5f;
        break;
    case 8:
        send(effect, 2, v);
        break;
    case 9:
        send(effect, 1, v);
        break;
    case 10:
        send(effect, 3, v);
        d.display = decayDisplay(v);
        break;
    // ScratchLoop
    case 12:
        send(effect, 0, v);
        d.displayIndex = 15.0f * v + 0.5f;
        break;
    case 13:
    case 14:
    case 15:
    case 16:
        send(effect, index - 12, v);
        break;
    // Reverse: 0.001 is not exact in single precision, so 1.0 quantises to 999 steps.
    case 18:
        d.quantised = 0.001f * wholePart(v / 0.001f);
        send(effect, 0, d.quantised);
        d.displayIndex = 15.0f * d.quantised + 0.5f;
        break;
    case 19:
        send(effect, 1, 0.9f * (0.09f + v));
        break;
    case 20:
        send(effect, 2, v);
        d.display = decayDisplay(v);
        break;
    // Stretch
    case 22:
        d.quantised = 0.125f * wholePart(0.1f + 8.0f * v);
        d.scaled = stretchSnapSwitch.stateValue != 0.0f ? d.quantised : v;
        send(effect, 0, d.scaled);
        break;
    case 23:
        send(effect, 1, v);
        break;
    case 24:
        send(effect, 2, v);
        break;
    // Vinyl: both stop effects always receive their parameters, whichever the mode runs.
    case 26:
        d.scaled = 0.75f * v;
        send(effect, 0, d.scaled);
        send(l.altEffect.get(), 0, d.scaled);
        break;
    case 27:
        send(effect, 1, 0.5f * v);
        break;
    case 28:
        send(effect, 2, v);
        send(l.altEffect.get(), 1, v);
        break;
    // Tonal-Delay; its level reaches the effect through the lane envelope at every tick.
    case 30:
        d.scaled = 0.565f * v + 0.194f;
        send(effect, 0, d.scaled);
        d.normalised = (d.scaled - 0.194f) / tonalTuneSpan;
        break;
    case 31:
    {
        const float m = 0.5f * v + 0.5f;
        d.scaled = std::pow(m, 0.8f);
        send(effect, 1, d.scaled);
        d.normalised = (m - 0.5f) / tonalFeedSpan;
        break;
    }
    case 32:
        send(effect, 2, v);
        break;
    case 33:
        send(effect, 3, v);
        break;
    case 34:
        d.scaled = 0.875f * v + 0.125f;
        d.display = 20.0f * std::log10(d.scaled + 1e-8f);
        break;
    // Stutter: the gain stage takes no knob; the audio process runs the repeats from these fields.
    case 36:
        applyStutterTempo(*this, d, v);
        break;
    case 37:
        repeatAttackMs = 480.0f * v;
        d.normalised = repeatAttackMs / stutterAttackSpan;
        break;
    case 38:
        repeatDecayMs = 456.0f * v + 24.0f;
        d.normalised = (repeatDecayMs - 24.0f) / stutterDecaySpan;
        break;
    // Crush
    case 40:
        send(effect, 0, 0.75f * v);
        break;
    case 41:
    {
        // The display never shows less than an eighth of the rate; the effect gets the value as it is.
        send(effect, 1, v);
        const float held = std::fmin(1.0f, std::fmax(0.125f, v));
        d.display = 0.125f * wholePart(8.0f * held) * systemInfo.sampleRate;
        break;
    }
    case 42:
        d.quantised = 1e-5f * wholePart(v / 1e-5f);
        send(effect, 2, d.quantised);
        break;
    // Filter: the cutoff is sent modulated at every tick; peak, attack and decay drive that modulation.
    case 45:
        send(effect, 1, v);
        break;
    case 46:
        d.scaled = 4.0f * v - 2.0f;
        d.display = 0.25f * (d.scaled + 2.0f);
        d.normalised = (d.scaled + 2.0f) / filterPeakSpan;
        break;
    case 47:
        applyFilterAttack(*this, v);
        break;
    case 48:
        applyFilterDecay(*this, v);
        break;
    // Phaser
    case 50:
        send(effect, 0, v);
        break;
    case 51:
        send(effect, 3, v);
        d.display = 8.0f * v;
        break;
    case 52:
        send(effect, 2, v);
        break;
    case 53:
        send(effect, 1, v);
        break;
    case 54:
        send(effect, 4, v);
        break;
    // Chorus
    case 56:
        d.scaled = 0.6f * v;
        send(effect, 0, d.scaled);
        break;
    case 57:
        send(effect, 1, 0.5f * v);
        break;
    case 58:
        send(effect, 2, v);
        break;
    case 59:
        send(effect, 3, v);
        break;
    // Delay: 28 left-time positions, the effect taking the complement; 0.037037 as written, not 1/27.
    case 61:
        d.quantised = 0.037037f * wholePart(v / 0.037037f);
        send(effect, 0, 1.0f - d.quantised);
        d.displayIndex = 15.0f * d.quantised + 0.5f;
        break;
    case 62:
        send(effect, 2, v);
        break;
    case 63:
        send(effect, 1, v);
        break;
    case 64:
        send(effect, 3, v);
        break;
    // Reverb
    case 67:
        send(effect, 0, v);
        break;
    case 68:
        send(effect, 2, 1.0f - v);
        break;
    case 69:
        send(effect, 3, v);
        break;
    case 70:
        send(effect, 4, v);
        break;
    default:
        // The mix knobs, "FilterCutoff" and the dry levels: stored values the audio process reads per tick.
        break;
    }

    // Stages and the dry levels are on no target list.
    if (index != 51 && index != 65 && index != 71)
        refreshTableTargets(lane);
}

// any thread: follows a tempo or sample-rate change
void KwUniClient::deriveLaneStepTiming()
{
    deriveStutterRepeats(*this);
    deriveFilterDecay(*this);
}
