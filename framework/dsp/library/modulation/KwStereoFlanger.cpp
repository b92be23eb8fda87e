/*
 * A stereo flanger on mid and side. Two one-second comb lines take the sum and the difference of
 * the inputs, each read about one period of a tuned note behind the write. A triangle LFO pushes
 * the mid tap one way and the side tap the other. Controls move through glides that update ticks,
 * and update turns them into goals for per-frame feedback, mix, period and depth ramps.
 */
#include "framework/dsp/library/modulation/KwStereoFlanger.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

namespace
{
constexpr float kSnap = 1e-7f;
// The combs decay into subnormal numbers on silence, which costs the audio thread dearly on most processors;
// this offset keeps them above that range (it reaches the output as about 5e-19).
constexpr float kDenormalGuard = 1e-18f;

KwTickGlide freshGlide()
{
    KwTickGlide g;
    g.current = 0.000321f;
    g.target = 0.000123f;
    return g;
}

// Frames in one second at the current rate: 44100 at ratio 1 and 88200 at ratio 2, held to 4 ..
// 2^24.
std::int32_t oneSecond(float sampleRateRatio)
{
    return kwTruncClamp(static_cast<double>(sampleRateRatio * 44100.0f), 4, 1 << 24);
}

// d frames behind the frame just written, held inside the line.
float readComb(const KwStereoFlanger::Comb& c, float d)
{
    const auto most = static_cast<float>(c.length - 2);
    // A NaN or negative delay fails d >= 0 and reads the newest frame.
    if (!(d >= 0.0f))
        d = 0.0f;
    else if (d > most)
        d = most;
    return kwReadBehind(c.line.data, c.length, c.writePosition, d);
}
} // namespace

KwStereoFlanger::KwStereoFlanger(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    amountGlide = rateGlide = mixGlide = pitchGlide = mixSquareGlide = freshGlide();
    periodRamp.current = kPeriodAtConstruction;
    const std::int32_t length = oneSecond(systemInfo->sampleRateRatio);
    for (Comb* c : {&mid, &side})
    {
        // The lines are sized here at the construction rate and passed stateBuffers; prepare only
        // resizes them.
        c->line.allocate(static_cast<std::uint64_t>(length), true, true, stateBuffers);
        c->length = length;
    }
    prepare();
    declareParameters(kParameters, true);
}

KwStereoFlanger::~KwStereoFlanger()
{
    side.line.release();
    mid.line.release();
}

void KwStereoFlanger::prepare()
{
    inverseRate = 1.0f / systemInfo->sampleRate;
    const std::int32_t length = oneSecond(systemInfo->sampleRateRatio);
    for (Comb* c : {&mid, &side})
    {
        c->line.resize(static_cast<std::uint64_t>(length));
        c->length = length;
        // A write position past a shortened line restarts at frame 0.
        if (c->writePosition >= length)
            c->writePosition = 0;
    }
}

void KwStereoFlanger::feedbackComputation()
{
    float exponent = inverseDenominator * (1.0f / inverseFrequency) * inverseFrequency * kFeedbackExponent;
    // Any positive exponent is held to 1. Below -20 the goal is exactly 0; otherwise it is
    // -exp(kFeedbackScale x exponent), so the comb feedback is inverted.
    if (exponent > 0.0f)
        exponent = 1.0f;
    const float e = std::exp(kFeedbackScale * exponent);
    feedbackGoal = exponent < -20.0f ? 0.0f : -e;
}

void KwStereoFlanger::pitchComputation(float g)
{
    // For g from 0 to 1 the note spans 48 to 108. The comb is tuned 36 notes above it, and its
    // period in frames is the sample rate over that frequency.
    note = g * 60.0f + 48.0f;
    frequency = systemInfo->noteFrequency(note + 36.0f);
    inverseFrequency = 1.0f / frequency;
    feedbackComputation();
    periodGoal = inverseFrequency * systemInfo->sampleRate;
    depthGoal = amountSquared * periodGoal;
}

void KwStereoFlanger::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        rate = v;
        // Derived values are recomputed only when retarget reports true, and from the glide's
        // current value, not from v; update does the same as each glide moves.
        if (rateGlide.retarget(v, glideTicks(kGlideMs)))
        {
            lfoRate = rateGlide.current * 4.97f + 0.03f;
            lfoStep = lfoRate / systemInfo->sampleRate;
        }
        break;
    case Param::Amount:
        amount = v;
        if (amountGlide.retarget(v, glideTicks(kGlideMs)))
        {
            amountSquared = amountGlide.current * amountGlide.current;
            depthGoal = amountSquared * periodGoal;
        }
        break;
    case Param::Pitch:
        pitch = v;
        if (pitchGlide.retarget(v, glideTicks(kGlideMs)))
            pitchComputation(pitchGlide.current);
        break;
    case Param::Q:
        q = v;
        denominator = 20.0f + 20.0f * v;
        inverseDenominator = 1.0f / denominator;
        feedbackComputation();
        break;
    default:
        break;
    }
}

void KwStereoFlanger::startMixSquare()
{
    // The wet gain is the square of the gliding mix, and that square glides again over its own
    // time.
    mixSquared = mixGlide.current * mixGlide.current;
    mixSquareGlide.retarget(mixSquared, glideTicks(kMixSquareGlideMs));
}

void KwStereoFlanger::setMix(float m)
{
    mixValue = kwUnit(m);
    mixGlide.retarget(mixValue, glideTicks(kGlideMs));
    startMixSquare();
}

void KwStereoFlanger::update()
{
    const auto moved = [](KwTickGlide& g)
    {
        const float before = g.current;
        g.tick();
        return g.current != before;
    };
    if (moved(amountGlide))
    {
        amountSquared = amountGlide.current * amountGlide.current;
        depthGoal = amountSquared * periodGoal;
    }
    if (moved(rateGlide))
    {
        lfoRate = rateGlide.current * 4.97f + 0.03f;
        lfoStep = lfoRate / systemInfo->sampleRate;
    }
    if (moved(mixGlide))
        startMixSquare();
    if (moved(pitchGlide))
        pitchComputation(pitchGlide.current);
    // The four ramps take their goals once per tick; process steps them each frame with next.
    mixSquareGlide.tick();
    const float r = systemInfo->rampFactor;
    feedback.target = feedbackGoal;
    feedback.update(r, kSnap);
    mixSquareRamp.target = mixSquareGlide.current;
    mixSquareRamp.update(r, kSnap);
    periodRamp.target = periodGoal;
    periodRamp.update(r, kSnap);
    depthRamp.target = depthGoal;
    depthRamp.update(r, kSnap);
}

void KwStereoFlanger::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        lastLeft = l;
        lastRight = r;
        lfoPhase += lfoStep;
        // The phase restarts at 0 instead of wrapping, which drops any overshoot.
        if (lfoPhase >= 1.0f)
            lfoPhase = 0.0f;
        const float fb = feedback.next();
        const float depth = depthRamp.next();
        const float period = periodRamp.next();
        const float wet = mixSquareRamp.next();
        // Triangle from 1 at phase 0 down to -1 at 0.5 and back to 1.
        const float tri = std::fabs(4.0f * (lfoPhase - 0.5f)) - 1.0f;
        const float mod = tri * depth;

        // Each comb writes before it reads, so a delay of d lies d frames behind this frame. The
        // tap is kept for the next frame's feedback.
        mid.line.data[mid.writePosition] = (l + r) + fb * mid.previousTap + kDenormalGuard;
        mid.previousTap = readComb(mid, period + mod);
        if (++mid.writePosition >= mid.length)
            mid.writePosition = 0;

        side.line.data[side.writePosition] = (l - r) + fb * side.previousTap + kDenormalGuard;
        side.previousTap = readComb(side, period - mod);
        if (++side.writePosition >= side.length)
            side.writePosition = 0;

        // The mid and side taps sum to a comb of 2l and differ by a comb of 2r, so -0.5 of each
        // gives an inverted left and right wet signal. A wet value of 0 leaves the input dry and 1
        // makes it fully wet.
        left[i] = l + (-0.5f * (mid.previousTap + side.previousTap) - l) * wet;
        right[i] = r + (-0.5f * (mid.previousTap - side.previousTap) - r) * wet;
    }
}
