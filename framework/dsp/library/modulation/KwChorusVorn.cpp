/*
 * Runs a feedback stereo chorus: process counts frames, and once per tick tickWork advances the
 * LFO, the mix ramp and each channel's delay target through a glide; every frame, runChannel then
 * filters, writes and reads that channel's two lines at the ramped delay. setParameter stores
 * scaled values for those two, and prepare recomputes the rate-dependent values, resizes the lines
 * and re-applies the rate.
 */
#include "framework/dsp/library/modulation/KwChorusVorn.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/library/shared/KwDelayReadForward.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwRateMultipliers.h"

#include <cmath>

namespace
{
constexpr float kSnap = 1e-7f;
constexpr float kDesignedFramesAt44100 = 2000.0f;

// Reads d frames behind the frame just written; d is held inside the line, so a delay gliding down from a higher
// sample rate never indexes past it.
float readBehind(const KwChorusVorn::Line& line, float d)
{
    const auto most = static_cast<float>(line.length - 2);
    // A NaN d fails this test and becomes 0, which reads the frame just written, since callers
    // read before advancing.
    if (!(d >= 0.0f))
        d = 0.0f;
    else if (d > most)
        d = most;
    float position = static_cast<float>(line.position) - d;
    if (position < 0.0f)
        position += static_cast<float>(line.length);
    return kwReadForward(line.buffer.data, line.length, position);
}
} // namespace

KwChorusVorn::KwChorusVorn(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    // Starting at tickFrames makes the first processed frame run tickWork.
    tickCounter = systemInfo->tickFrames;
    setEffectName(kEffectName);
    // Set before wantedLength, which sizes the lines from it.
    samplesPerMs = 0.001f * systemInfo->sampleRate;
    const std::int32_t length = wantedLength();
    for (Channel* c : {&left, &right})
    {
        for (Line* l : {&c->near, &c->far})
            l->allocate(length, stateBuffers);
        registerStateField(stateBuffers, c->tapNear);
        registerStateField(stateBuffers, c->tapFar);
    }
    prepare();
    declareParameters(kParameters);
    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, kStartValues[i]);
    joinEffectList();
}

KwChorusVorn::~KwChorusVorn()
{
    leaveEffectList();
    for (Channel* c : {&left, &right})
    {
        unregisterStateBuffer(stateBuffers, &c->tapNear);
        unregisterStateBuffer(stateBuffers, &c->tapFar);
    }
    right.far.buffer.release();
    right.near.buffer.release();
    left.far.buffer.release();
    left.near.buffer.release();
}

float KwChorusVorn::deepestReadFrames() const
{
    // Left: k (2 + peak) ms plus the far tap's 128 frames at full depth; the right side adds 0.5 ms of width.
    const float kMax = 13.0f;
    // At 44100 Hz: (13 x 2.92 + 0.5) x 44.1 + 128 is about 1824 frames.
    return (kMax * (2.0f + kLfoPeak) + 0.5f) * samplesPerMs + 128.0f;
}

std::int32_t KwChorusVorn::wantedLength() const
{
    // The designed trunc(2000 x rate ratio) holds the deepest read from 22050 Hz up; below that (11050 Hz gives
    // 501 frames for a read about 553 deep) the line grows to the read and its interpolation neighbour.
    const std::int32_t designed =
        kwTruncClamp(static_cast<double>(kDesignedFramesAt44100 * systemInfo->sampleRateRatio), 4, 1 << 24);
    const std::int32_t needed = kwTruncClamp(std::ceil(static_cast<double>(deepestReadFrames())) + 2.0, 4, 1 << 24);
    // At 44100 Hz with a ratio of 1: 2000 against ceil(1824.1) + 2 = 1827, so 2000.
    return designed > needed ? designed : needed;
}

void KwChorusVorn::prepare()
{
    const float sr = systemInfo->sampleRate;
    // Beat length in ms; beatFactor is that over 2000, so 500 ms gives 0.25.
    msPerBeat = systemInfo->samplesPerBeat / (0.001f * sr);
    beatFactor = msPerBeat * 0.0005f;
    samplesPerMs = 0.001f * sr;
    float fc = kCornerHz;
    fc = std::fmin(std::fmax(fc, sr * 4.0690105e-5f), sr * 0.4638219f);
    const KwOnePoleCoefficients c = kwPrewarpedOnePole(3.14159f, sr, fc);
    inputCoefficient = c.b;
    feedbackCoefficient = c.a;
    const std::int32_t length = wantedLength();
    for (Channel* ch : {&left, &right})
    {
        for (Line* l : {&ch->near, &ch->far})
            l->resize(length);
    }
    tempoChanged();
}

void KwChorusVorn::tempoChanged()
{
    setParameter(static_cast<int>(Param::Rate), values[static_cast<int>(Param::Rate)]);
}

void KwChorusVorn::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        rat = v;
        multiplier = KwRateMultipliers::select(v);
        // Cycles per second for the tick phase: multiplier 0.25 with beatFactor 0.25 gives 0.0625.
        lfoRate = multiplier * beatFactor;
        break;
    case Param::Depth:
        dpth = v;
        tapOffset = 128.0f * v;
        break;
    case Param::Feedback:
        feed = v;
        feedback = 0.45f * v;
        break;
    case Param::Width:
        wide = v;
        widthMs = 0.5f * v;
        // Uses samplesPerMs as it is now; prepare re-applies only the rate.
        widthFrames = 0.5f * v * samplesPerMs;
        break;
    default:
        break;
    }
}

void KwChorusVorn::setMix(float m)
{
    const float u = kwUnit(m);
    // Squared: m 0.5 aims at 0.25.
    mixRamp.target = u * u;
}

void KwChorusVorn::tickWork()
{
    const float rampFactor = systemInfo->rampFactor;
    mixRamp.update(rampFactor, kSnap);
    // k runs 1..13 with depth; both delays centre on 2k ms, and the LFO swings them by up to 0.92
    // k ms.
    k = 12.0f * dpth + 1.0f;
    phase += systemInfo->tickSeconds * lfoRate;
    while (phase > 1.0f)
        phase -= 1.0f;
    lfo = kwLfoWaveTables().lookup(KwLfoWaveTables::roundedTriangle, phase) * k;
    const float glideTicks = kwGlideTicks(kGlideMs, systemInfo->ticksPerMs);

    // Depth 1: 26 ms plus or minus about 11.95 ms, the right delay moving against the left.
    left.targetMs = 2.0f * k + lfo;
    left.targetFrames = left.targetMs * samplesPerMs;
    left.glide.retarget(left.targetFrames, glideTicks);
    left.glide.tick();
    left.delay.target = left.glide.current;
    left.delay.update(rampFactor, kSnap);

    right.targetMs = 2.0f * k - lfo;
    right.targetFrames = right.targetMs * samplesPerMs + widthFrames;
    right.glide.retarget(right.targetFrames, glideTicks);
    right.glide.tick();
    right.delay.target = right.glide.current;
    right.delay.update(rampFactor, kSnap);
}

void KwChorusVorn::runChannel(Channel& c, float x, float delayFrames)
{
    // One-pole low-pass; x minus it is the high-pass fed to the lines. The 1e-18 offsets keep the
    // recursive values from settling at denormal sizes.
    c.low = inputCoefficient * (x + c.previousInput) + feedbackCoefficient * (c.low + 1e-18f);
    c.previousInput = x;
    c.high = x - c.low;
    // c.wet is still the previous frame's clamped output, so the fed-back amount is at most 0.45 x
    // 3.
    c.lineInput = c.high + feedback * c.wet;
    const float written = c.lineInput + 1e-18f;
    c.near.buffer.data[c.near.position] = written;
    c.tapNear = readBehind(c.near, delayFrames);
    c.near.advance();
    c.far.buffer.data[c.far.position] = written;
    c.tapFar = readBehind(c.far, delayFrames + tapOffset);
    c.far.advance();
    const float sum = c.tapNear + c.tapFar;
    c.wet = sum < -kWetLimit ? -kWetLimit : (sum > kWetLimit ? kWetLimit : sum);
}

void KwChorusVorn::process(float* l, float* r, int frames)
{
    kwTakePlayable(l, r, frames);
    for (int i = 0; i < frames; ++i)
    {
        // Targets change only on tick frames, while the delay and mix ramps move every frame.
        if (++tickCounter >= systemInfo->tickFrames)
        {
            tickWork();
            tickCounter = 0;
        }
        const float dl = left.delay.next();
        const float dr = right.delay.next();
        const float m = mixRamp.next();
        lastLeft = l[i];
        lastRight = r[i];
        runChannel(left, l[i], dl);
        runChannel(right, r[i], dr);
        // m 0 passes the input; m 1 gives only the wet sum.
        l[i] = l[i] + (left.wet - l[i]) * m;
        r[i] = r[i] + (right.wet - r[i]) * m;
    }
}
