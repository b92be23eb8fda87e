#include "plugin/KwLaneKnobRoutes.h"
#include "plugin/KwUniClient.h"

#include <atomic>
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

} // namespace

// The special rows. Each keeps its mapping's float expressions as they stand: a generic scale and offset would not
// give the same bits for every value.
namespace kwknob
{
// Reverse: 0.001 is not exact in single precision, so 1.0 quantises to 999 steps.
void applyReverseSize(const KwKnobContext&, KwLane& l, KnobDerived& d, float v)
{
    d.quantised.store(0.001f * wholePart(v / 0.001f));
    send(l.effect.get(), 0, d.quantised.load());
    d.displayIndex.store(15.0f * d.quantised.load() + 0.5f);
}

void applyReverseXfade(const KwKnobContext&, KwLane& l, KnobDerived&, float v)
{
    send(l.effect.get(), 1, 0.9f * (0.09f + v));
}

void applyStretchSpeed(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v)
{
    d.quantised.store(0.125f * wholePart(0.1f + 8.0f * v));
    d.scaled.store(c.switches.stretchSnapSwitch.stateValue.load() != 0.0f ? d.quantised.load() : v);
    send(l.effect.get(), 0, d.scaled.load());
}

// Vinyl: both stop effects always receive their parameters, whichever the mode runs.
void applyVinylSpeed(const KwKnobContext&, KwLane& l, KnobDerived& d, float v)
{
    d.scaled.store(0.75f * v);
    send(l.effect.get(), 0, d.scaled.load());
    send(l.altEffect.get(), 0, d.scaled.load());
}

void applyVinylSlope(const KwKnobContext&, KwLane& l, KnobDerived&, float v)
{
    send(l.effect.get(), 2, v);
    send(l.altEffect.get(), 1, v);
}

void applyTonalTune(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v)
{
    d.scaled.store(0.565f * v + 0.194f);
    send(l.effect.get(), 0, d.scaled.load());
    d.normalised.store((d.scaled.load() - 0.194f) / c.scales.tonalTuneSpan);
}

void applyTonalFeed(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v)
{
    const float m = 0.5f * v + 0.5f;
    d.scaled.store(std::pow(m, 0.8f));
    send(l.effect.get(), 1, d.scaled.load());
    d.normalised.store((m - 0.5f) / c.scales.tonalFeedSpan);
}

// The level reaches the effect through the lane envelope at every tick.
void applyTonalLevel(const KwKnobContext&, KwLane&, KnobDerived& d, float v)
{
    d.scaled.store(0.875f * v + 0.125f);
    d.display.store(20.0f * std::log10(d.scaled.load() + 1e-8f));
}

// Stutter: the gain stage takes no knob and the lane engine maps the knobs itself; here only the values the
// knob tables see.
void applyStutterTempo(const KwKnobContext& c, KwLane&, KnobDerived& d, float v)
{
    d.display.store(static_cast<float>(stutterDivision(v)));
    d.normalised.store((d.display.load() - 1.0f) / c.scales.stutterTempoSpan);
}

void applyStutterAttack(const KwKnobContext& c, KwLane&, KnobDerived& d, float v)
{
    d.normalised.store(stutterAttackMs(v) / c.scales.stutterAttackSpan);
}

void applyStutterDecay(const KwKnobContext& c, KwLane&, KnobDerived& d, float v)
{
    d.normalised.store((stutterDecayMs(v) - 24.0f) / c.scales.stutterDecaySpan);
}

// The display never shows less than an eighth of the rate; the effect gets the value as it is.
void applyCrushReduce(const KwKnobContext& c, KwLane& l, KnobDerived& d, float v)
{
    send(l.effect.get(), 1, v);
    const float held = std::fmin(1.0f, std::fmax(0.125f, v));
    d.display.store(0.125f * wholePart(8.0f * held) * c.info.sampleRate);
}

void applyCrushDistort(const KwKnobContext&, KwLane& l, KnobDerived& d, float v)
{
    d.quantised.store(1e-5f * wholePart(v / 1e-5f));
    send(l.effect.get(), 2, d.quantised.load());
}

// Filter: the lane engine sends the cutoff modulated at every tick from the peak, attack and decay knobs.
void applyFilterPeak(const KwKnobContext& c, KwLane&, KnobDerived& d, float v)
{
    d.scaled.store(filterPeakDepth(v));
    d.display.store(0.25f * (d.scaled.load() + 2.0f));
    d.normalised.store((d.scaled.load() + 2.0f) / c.scales.filterPeakSpan);
}

// The modulation times the lane engine derives per tick, kept here for the displays only.
void applyFilterAttack(const KwKnobContext&, KwLane&, KnobDerived& d, float v)
{
    d.display.store(500.0f * v * v);
}

void applyFilterDecay(const KwKnobContext&, KwLane&, KnobDerived& d, float v)
{
    d.display.store(1000.0f * v * v);
}

void applyPhaserStages(const KwKnobContext&, KwLane& l, KnobDerived& d, float v)
{
    send(l.effect.get(), 3, v);
    d.display.store(8.0f * v);
}

void applyChorusRate(const KwKnobContext&, KwLane& l, KnobDerived& d, float v)
{
    d.scaled.store(0.6f * v);
    send(l.effect.get(), 0, d.scaled.load());
}

// Delay: 28 left-time positions, the effect taking the complement; 0.037037 as written, not 1/27.
void applyDelayLeft(const KwKnobContext&, KwLane& l, KnobDerived& d, float v)
{
    d.quantised.store(0.037037f * wholePart(v / 0.037037f));
    send(l.effect.get(), 0, 1.0f - d.quantised.load());
    d.displayIndex.store(15.0f * d.quantised.load() + 0.5f);
}

void applyReverbDamp(const KwKnobContext&, KwLane& l, KnobDerived&, float v)
{
    send(l.effect.get(), 2, 1.0f - v);
}
} // namespace kwknob

// the engine's owner
void KwUniClient::applyKnobEditFlag(int32_t index, float held)
{
    if (index < kFirstLaneKnob || index > kLastLaneKnob)
        return;
    const int lane = kLaneKnobRoutes[index - kFirstLaneKnob].lane;
    (lanes()[lane].knobs[index - kLaneKnobStart[lane]].touched).store(held);
    if (held != 0.0f)
        editFlagRaisedUnseen = true;
    refreshTableTargets(lane);
}

// any thread
void KwUniClient::applyLaneKnob(int32_t index, float v)
{
    if (index < kFirstLaneKnob || index > kLastLaneKnob)
        return;
    const KwLaneKnobRoute& route = kLaneKnobRoutes[index - kFirstLaneKnob];
    const int lane = route.lane;
    const int slot = index - kLaneKnobStart[lane];
    KwLane& l = lanes()[lane];
    KnobDerived& d = l.derived[slot];
    // The editor's knobs read it while the knob tables write it on the audio thread.
    l.knobs[slot].value.store(v);

    if (route.special)
    {
        route.special(KwKnobContext{laneScales(), systemInfo(), laneSwitches()}, l, d, v);
    }
    else if (route.parameter != kNoKnobParameter)
    {
        // A unit scale passes v on untouched: 1 x v would quieten a signalling NaN.
        const float sent = route.scale == 1.0f ? v : route.scale * v;
        send(l.effect.get(), route.parameter, sent);
        if (route.display == KwKnobDisplay::StripIndex)
            d.displayIndex.store(15.0f * sent + 0.5f);
        else if (route.display == KwKnobDisplay::Decay)
            d.display.store(decayDisplay(v));
    }

    if (route.targets == KwKnobTargets::Refresh)
        refreshTableTargets(lane);
}
