/*
 * Runs a stereo feedback flanger in which each channel has a ramped fractional delay, its own
 * line, a tap and a write position. The constructor allocates 88200 frames per line, and prepare
 * resizes to the sample-rate ratio times 44100. prepare then re-applies the frame-based settings
 * and, through tempoChanged, the beat-derived LFO rate. Once per control tick, update advances a
 * rounded-triangle LFO and sets both delay targets. process then ramps the shared feedback and
 * both delays frame by frame through runChannel. setMix picks a pair from a three-entry routing
 * list and a crossfade between them.
 */
#include "framework/dsp/library/modulation/KwFlangerVorn.h"

#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/library/shared/KwDelayReadForward.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwRateMultipliers.h"

#include <cmath>

namespace
{
constexpr float kSnap = 1e-7f;
}

KwFlangerVorn::KwFlangerVorn(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName(kEffectName);
    for (Channel* c : {&left, &right})
    {
        // 88200 frames is two seconds at 44100 Hz.
        c->line.allocate(kAllocatedFrames, true, true, stateBuffers);
        c->length = kLengthAt44100;
        registerStateField(stateBuffers, c->tap);
    }
    // prepare runs before the start values, so samplesPer4Ms, samplesPerMs and beatFactor are
    // already set when Offset, Width and Rate are converted.
    prepare();
    declareParameters(kParameters);
    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, kStartValues[i]);
    joinEffectList();
}

KwFlangerVorn::~KwFlangerVorn()
{
    leaveEffectList();
    unregisterStateBuffer(stateBuffers, &left.tap);
    unregisterStateBuffer(stateBuffers, &right.tap);
    right.line.release();
    left.line.release();
}

void KwFlangerVorn::resizeChannel(Channel& c, float length)
{
    // The buffer size is the length truncated and held to 4..2^24 frames, while c.length keeps the
    // fractional value; the write position wraps to 0 once it no longer falls inside the new size.
    c.line.resize(static_cast<std::uint64_t>(kwTruncClamp(static_cast<double>(length), 4, 1 << 24)));
    c.length = length;
    if (++c.writePosition >= static_cast<std::int32_t>(c.line.size))
        c.writePosition = 0;
}

void KwFlangerVorn::prepare()
{
    samplesPer4Ms = 0.004f * systemInfo->sampleRate;
    // baseOffset and sweepDepth are in frames, so Offset is re-applied once samplesPer4Ms reflects
    // the new rate.
    setParameter(static_cast<int>(Param::Offset), values[static_cast<int>(Param::Offset)]);
    const float length = systemInfo->sampleRateRatio * kLengthAt44100;
    resizeChannel(left, length);
    samplesPerMs = 0.001f * systemInfo->sampleRate;
    resizeChannel(right, length);
    tempoChanged();
}

void KwFlangerVorn::tempoChanged()
{
    // The beat length in milliseconds times 0.0005: 24000 samples per beat at 48000 Hz is 500 ms,
    // which gives 0.25, so a multiplier of 1 yields lfoRate 0.25 and update advances the phase
    // 0.25 cycles per second.
    beatFactor = (systemInfo->samplesPerBeat / (0.001f * systemInfo->sampleRate)) * 0.0005f;
    setParameter(static_cast<int>(Param::Rate), values[static_cast<int>(Param::Rate)]);
}

void KwFlangerVorn::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Feedback:
        dpth = v;
        feedback.target = std::fmin(std::fmax(0.97f * v, 0.0f), 1.0f);
        break;
    case Param::SweepDepth:
        feed = v;
        // The sweep is 90% of the base offset times "feed", so it has to be recomputed whenever
        // Offset changes, as the Offset case does.
        sweepDepth = baseOffset * v * 0.9f;
        break;
    case Param::Rate:
        rate = v;
        multiplier = KwRateMultipliers::select(v);
        lfoRate = multiplier * beatFactor;
        break;
    case Param::Offset:
        offs = v;
        // (0.1 + v) times 4 ms in frames: v = 0.32 at 48000 Hz gives 0.42 * 192 = 80.64 frames.
        baseOffset = (0.1f + v) * samplesPer4Ms;
        sweepDepth = baseOffset * feed * 0.9f;
        break;
    case Param::Width:
        wide = v;
        // Half of v in milliseconds: v = 0.4899 at 48000 Hz puts the right tap 11.76 frames
        // further back.
        rightOffset = 0.5f * v * samplesPerMs;
        break;
    default:
        break;
    }
}

void KwFlangerVorn::setMix(float m)
{
    // The routing list has three entries; values above 1 would select the tap anyway, so the mix is held to 0..1
    // before it picks entries.
    mixValue = kwUnit(m);
    const double md = static_cast<double>(mixValue);
    // m = 0 gives routes 0, 0 and crossfade 0, so dry only. m = 0.5 gives routes 0, 1 and
    // crossfade 0.5, a half-dry, half-tap blend. m = 1 gives routes 1, 1 with crossfade 0, so tap
    // only.
    route0 = static_cast<std::int32_t>(md + 1e-6);
    route1 = static_cast<std::int32_t>(md + 0.999999);
    crossfade = mixValue - std::trunc(mixValue);
}

void KwFlangerVorn::update()
{
    phase += systemInfo->tickSeconds * lfoRate;
    // The phase is kept in 0..1, the range passed to the wave-table lookup.
    while (phase > 1.0f)
        phase -= 1.0f;
    lfoValue = kwLfoWaveTables().lookup(KwLfoWaveTables::roundedTriangle, phase) * sweepDepth;
    const float r = systemInfo->rampFactor;
    left.delay.target = lfoValue + baseOffset;
    left.delay.update(r, kSnap);
    feedback.update(r, kSnap);
    // The right target follows the left target, not the left ramp's current value, and then ramps
    // on its own.
    right.delay.target = left.delay.target + rightOffset;
    right.delay.update(r, kSnap);
}

float KwFlangerVorn::runChannel(Channel& c, float in, float fb, bool feedbackFirst)
{
    // The two channels add the same three terms in different orders.
    const float value = feedbackFirst ? fb * c.tap + 1e-18f + in : in + 1e-18f + fb * c.tap;
    const float d = c.delay.next();
    // The write comes before the read, so a delay near 0 reads this frame's own value.
    c.line.data[c.writePosition] = value;
    // Wrapped with the line's whole frames: a fractional length (196000 Hz gives 196000.016) must not let the read
    // reach the frame past the block.
    const auto size = static_cast<std::int32_t>(c.line.size);
    const auto length = static_cast<float>(size);
    float position = static_cast<float>(c.writePosition) - d;
    // Wraps in both directions: write position 10 with d = 80.64 on a 48000-frame line gives
    // -70.64 + 48000 = 47929.36.
    if (position < 0.0f)
        position += length * std::ceil(-position / length);
    if (position >= length)
        position -= length * std::floor(position / length);
    c.tap = kwReadForward(c.line.data, size, position);
    if (++c.writePosition >= size)
        c.writePosition = 0;
    const float routes[3] = {in, c.tap, c.tap};
    // The pair from setMix selects the input or the tap, and the crossfade blends from the first
    // toward the second.
    c.output = routes[route0] + (routes[route1] - routes[route0]) * crossfade;
    return c.output;
}

void KwFlangerVorn::process(float* l, float* r, int frames)
{
    kwTakePlayable(l, r, frames);
    for (int i = 0; i < frames; ++i)
    {
        lastLeft = l[i];
        lastRight = r[i];
        // One feedback ramp value per frame is shared by both channels.
        const float fb = feedback.next();
        l[i] = runChannel(left, l[i], fb, false);
        r[i] = runChannel(right, r[i], fb, true);
    }
}

void KwFlangerVorn::getParameterDisplay(int, float, char* text)
{
    // Every index shows an empty string, and a null text pointer is left untouched.
    if (text != nullptr)
        text[0] = '\0';
}
