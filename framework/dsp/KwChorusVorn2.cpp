/*
 * Runs a stereo chorus. Each channel's input, scaled by the current mix, passes through a
 * state-variable stage whose high output feeds two delay lines in series; each line has its own
 * feedback and is read at sine-modulated fractional delays. tick runs once every tickFrames frames
 * and advances the LFO, the mix, feedback and delay ramps, and the depth and width glides. process
 * splits each block at those ticks, runs the frames between them on locals and writes the locals
 * back afterwards. The four lines and the ten recirculating values are registered as state
 * buffers, and the right channel's modulation is the LFO blended towards its inverse by width.
 */
#include "framework/dsp/KwChorusVorn2.h"

#include "framework/core/KwRamp.h"
#include "framework/core/KwUnitClamp.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwLfoWaveTables.h"

#include <cmath>

namespace
{
constexpr float kGuard = 1e-18f;
// LFO periods in beats for each rate step, from 16 beats down to about a 48th of a beat;
// rateStepFor picks one.
constexpr float kRateBeats[KwChorusVorn2::kRateSteps] = {
    16.0f,     12.0f,  8.0f,     6.0f,      4.0f,    3.0f,      2.666664f, 2.0f,     1.5f,
    1.333333f, 1.0f,   0.75f,    0.666667f, 0.5f,    0.375f,    0.333333f, 0.25f,    0.1875f,
    0.166667f, 0.125f, 0.09375f, 0.083333f, 0.0625f, 0.046875f, 0.041667f, 0.03125f, 0.020833f};

// Linear glide over `ticks` control ticks, restarted whenever the wanted value changes.
void glide(KwChorusVorn2::Glide& g, float wanted, float ticks)
{
    // A change of target restarts the glide from the current value, so the new target is reached
    // after `ticks` ticks whatever the old glide had left: from 32 to 544 over 36 ticks the step
    // is about 14.2. With ticks at or below 0 the step is 0, and the first tick below snaps to the
    // target.
    if (wanted != g.target)
    {
        g.target = wanted;
        g.ticksLeft = ticks;
        g.step = ticks > 0.0f ? (wanted - g.current) / ticks : 0.0f;
    }
    if (g.current != g.target)
    {
        g.ticksLeft -= 1.0f;
        g.current += g.step;
        if (g.ticksLeft <= 0.0f)
        {
            g.current = g.target;
            g.step = 0.0f;
        }
    }
}
// A delay longer than the line (deep settings at low rates, or a line shortened by prepare) would read before the
// block; the oldest sample is the furthest back the line holds.
inline float readLine(const float* data, float position, float lineLength, std::int32_t lineLengthInt)
{
    // A negative position is wrapped once by the line length. Write index 10 and delay 12.25 give
    // -2.25, read as 2197.75 in a 2200-frame line, that is 0.75 of the way from frame 2197 to
    // 2198.
    if (position <= -1.0f)
        position += lineLength;
    // A position still at or below -1 after the wrap, or NaN (which fails the self-comparison),
    // reads frame 0; a position past the end reads the last frame.
    if (position <= -1.0f || !(position == position))
        position = 0.0f;
    else if (position >= lineLength)
        position = lineLength - 1.0f;
    const std::int32_t i = static_cast<std::int32_t>(position);
    // The line is circular, so the neighbour of the last frame is frame 0.
    const std::int32_t next = i + 1 >= lineLengthInt ? 0 : i + 1;
    return data[i] + (position - static_cast<float>(i)) * (data[next] - data[i]);
}

// readLine for a position that is known to come out inside the line once wrapped (a delay of 2 to L - 3 frames
// behind a write index inside the line): the wrap is the only step that can apply.
inline float readLineInside(const float* data, float position, float lineLength, std::int32_t lineLengthInt)
{
    if (position <= -1.0f)
        position += lineLength;
    const std::int32_t i = static_cast<std::int32_t>(position);
    const std::int32_t next = i + 1 >= lineLengthInt ? 0 : i + 1;
    return data[i] + (position - static_cast<float>(i)) * (data[next] - data[i]);
}
} // namespace

KwChorusVorn2::KwChorusVorn2(std::uint32_t type, KwSystemInfo* info, KwTimeTableList*)
    : KwEffect(type, 4, info, nullptr)
{
    // Starting the counter at tickFrames makes the first processed frame run a tick before any
    // audio.
    tickCounter = static_cast<std::uint32_t>(systemInfo->tickFrames);
    setEffectName("kw_cr2");
    for (int i = 0; i < kRateSteps; ++i)
        rateBeats[i] = kRateBeats[i];
    mixTarget = 0.5299f;
    // Each line holds 2200 frames scaled by the sample-rate ratio, and all four are allocated as
    // state buffers.
    lineLength = static_cast<float>(static_cast<std::int32_t>(2200.0f * systemInfo->sampleRateRatio));
    lineLengthInt = static_cast<std::int32_t>(lineLength);
    const std::uint64_t count = static_cast<std::uint64_t>(lineLengthInt);
    lineLeft1.allocate(count, true, true, stateBuffers);
    lineLeft2.allocate(count, true, true, stateBuffers);
    lineRight1.allocate(count, true, true, stateBuffers);
    lineRight2.allocate(count, true, true, stateBuffers);
    lineLengthRight1 = lineLength;
    lineLengthRight2 = lineLength;
    for (float* state : recirculatingState())
        registerStateField(stateBuffers, *state);
    dryLeftSource = &inputLeft;
    dryRightSource = &inputRight;
    wetLeftSource = &tapSumLeft;
    wetRightSource = &tapSumRight;
    // Slot 0 is the LFO and slots 1 and 2 its inverse; tick blends slot 0 towards slot 1 by width.
    lfoSources[0] = &lfoValue;
    lfoSources[1] = &invertedLfo;
    lfoSources[2] = &invertedLfo;
    prepare();
    declareParameters(kParameters, true);
    // mixTarget ends at 0, so process does nothing until setMix gives a non-zero mix.
    mixTarget = 0.0f;
    joinEffectList();
}

KwChorusVorn2::~KwChorusVorn2()
{
    // The effect leaves the list first; then the state fields are unregistered and the lines are
    // released in the reverse of their allocation.
    leaveEffectList();
    for (float* state : recirculatingState())
        unregisterStateBuffer(stateBuffers, state);
    lineRight2.release();
    lineRight1.release();
    lineLeft2.release();
    lineLeft1.release();
}

std::array<float*, 10> KwChorusVorn2::recirculatingState()
{
    return {&highLeft,  &bandLeft,  &lowLeft,  &tapLeft1,  &tapLeft2,
            &highRight, &bandRight, &lowRight, &tapRight1, &tapRight2};
}

int KwChorusVorn2::rateStepFor(float value)
{
    // Rounds to the nearest of the 27 steps: 0.5 gives 13.5, so step 13, half a beat. Values below
    // 0 and NaN give step 0, and large values give step 26.
    const float n = value * 26.0f + 0.5f;
    if (!(n >= 0.0f))
        return 0;
    if (n >= static_cast<float>(kRateSteps - 1))
        return kRateSteps - 1;
    return static_cast<int>(n);
}

void KwChorusVorn2::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        rateValue = value;
        // The frequency is the sample rate over the period in samples. At 44100 Hz and 120 BPM a
        // beat is 22050 samples, so step 10 (one beat) gives 2 Hz.
        lfoFrequency = systemInfo->sampleRate / (rateBeats[rateStepFor(value)] * systemInfo->samplesPerBeat);
        break;
    case Param::Depth:
    {
        // Held to 0..1 so the delays stay inside the lines sized for a depth of 1.
        const float v = kwUnit(value);
        depthValue = value;
        // At 44100 Hz (srScale 1), depth 0.5 gives 0.25 * 512 = 128 samples and a base of 160;
        // depth 1 gives 512 and 544.
        depthSamples = v * v * 512.0f * srScale;
        baseTarget = 32.0f + depthSamples;
        break;
    }
    case Param::Feed:
        feedValue = value;
        // Feedback is at most 0.8 of each tap.
        feedbackTarget = kwUnit(value) * 0.8f;
        break;
    default:
        widthValue = value;
        widthTarget = kwUnit(value);
        break;
    }
}

void KwChorusVorn2::setMix(float m)
{
    // The crossfade weight is never targeted above 0.99.
    mixTarget = kwUnit(m) * 0.99f;
}

void KwChorusVorn2::tempoChanged()
{
    // Re-applying the stored rate recomputes lfoFrequency from the current samplesPerBeat.
    setParameter(static_cast<int>(Param::Rate), values[static_cast<int>(Param::Rate)]);
}

void KwChorusVorn2::prepare()
{
    // srScale is sampleRate / 44100.
    srScale = systemInfo->sampleRate * 2.2675737e-5f;
    lineLengthInt = static_cast<std::int32_t>(2200.0f * systemInfo->sampleRateRatio);
    lineLength = static_cast<float>(lineLengthInt);
    const std::uint64_t count = static_cast<std::uint64_t>(lineLengthInt);
    lineLeft1.growKeep(count);
    lineLeft2.growKeep(count);
    lineRight1.growKeep(count);
    lineRight2.growKeep(count);
    // Each frame writes at the write index before advancing it, so the index must stay inside the
    // possibly new line length.
    if (writeIndex >= lineLengthInt)
        writeIndex = 0;
    lineLengthRight1 = lineLength;
    lineLengthRight2 = lineLength;
    tempoChanged();
}

void KwChorusVorn2::tick()
{
    const float r = systemInfo->rampFactor;
    kwRampTick(mixTarget, mixCurrent, mixStep, r, 1e-7f);
    // The mix, delay and feedback values use kwRampTick with the rampFactor; the depth base and
    // the width use the glide instead, spread over 36 ms of ticks.
    const float rampTicks = 36.0f * systemInfo->ticksPerMs;
    glide(base, baseTarget, rampTicks);
    // The phase advances by this tick's share of an LFO cycle and is kept in 0..1, with 1 itself
    // kept.
    lfoPhase += systemInfo->tickSeconds * lfoFrequency;
    while (lfoPhase > 1.0f)
        lfoPhase -= 1.0f;
    lfoValue = kwLfoWaveTables().lookup(KwLfoWaveTables::sine, lfoPhase);
    invertedLfo = -lfoValue;
    const float b = base.current;
    // Left tap 1 sits at (2 + lfo) b and tap 2 a further b back: with b at 544 and lfo at 0.5,
    // 1360 and 1904 frames.
    delayLeft1Target = (2.0f + lfoValue) * b;
    kwRampTick(delayLeft1Target, delayLeft1, delayLeft1Step, r, 1e-7f);
    kwRampTick(feedbackTarget, feedbackCurrent, feedbackStep, r, 1e-7f);
    delayLeft2Target = delayLeft1Target + b;
    kwRampTick(delayLeft2Target, delayLeft2, delayLeft2Step, r, 1e-7f);
    const float widthBefore = widthGlide.current;
    glide(widthGlide, widthTarget, rampTicks);
    // widthOffset, 16 frames at full width, follows width only while the glide is moving.
    if (widthGlide.current != widthBefore)
        widthOffset = widthGlide.current * 16.0f;
    // This is lfo (1 - 2 width): width 0 gives the left modulation, 0.5 gives none, 1 gives its
    // inverse.
    rightLfo = *lfoSources[0] + widthGlide.current * (*lfoSources[1] - *lfoSources[0]);
    delayRight1Base = (2.0f + rightLfo) * b;
    // The width offset delays only the right channel's first tap; its second tap sits b behind the
    // un-offset first tap.
    delayRight1Target = widthOffset + delayRight1Base;
    delayRight2Target = b + delayRight1Base;
    kwRampTick(delayRight1Target, delayRight1, delayRight1Step, r, 1e-10f);
    kwRampTick(delayRight2Target, delayRight2, delayRight2Step, r, 1e-10f);
}

float KwChorusVorn2::read(const AlignedFloatBuffer& line, float position) const
{
    return readLine(line.data, position, lineLength, lineLengthInt);
}

void KwChorusVorn2::process(float* left, float* right, int frames)
{
    // A line with no frames has nothing to read or write, so the block passes unchanged.
    if (lineLengthInt <= 0)
        return;
    if (mixCurrent == 0.0f)
    {
        if (mixTarget == 0.0f)
            return;
        // Starting from silence resets the LFO, the taps and the filters, and sets the counter one
        // short so the first frame runs a tick before any audio.
        lfoPhase = 0.0f;
        tapLeft1 = tapLeft2 = tapRight1 = tapRight2 = 0.0f;
        highLeft = bandLeft = lowLeft = 0.0f;
        highRight = bandRight = lowRight = 0.0f;
        tickCounter = static_cast<std::uint32_t>(systemInfo->tickFrames) - 1;
    }
    const std::uint32_t tickFrames = static_cast<std::uint32_t>(systemInfo->tickFrames);
    float* l1 = lineLeft1.data;
    float* l2 = lineLeft2.data;
    float* r1 = lineRight1.data;
    float* r2 = lineRight2.data;
    const float len = lineLength;
    const std::int32_t lenInt = lineLengthInt;
    int n = 0;
    while (n < frames)
    {
        if (++tickCounter >= tickFrames)
        {
            tickCounter = 0;
            tick();
        }
        // The frames up to the next tick run on locals: the host buffers could alias nothing the compiler can see.
        std::uint32_t untilTick = tickFrames > tickCounter ? tickFrames - 1 - tickCounter : 0;
        // untilTick counts the frames after the current one that still belong to this tick, cut to
        // the block's end. With tickFrames at 32 a fresh tick runs 32 frames; with 10 frames left
        // in the block it runs 10, and the counter carries the rest into the next block.
        const int rest = frames - n - 1;
        if (static_cast<std::uint32_t>(rest) < untilTick)
            untilTick = static_cast<std::uint32_t>(rest);
        tickCounter += untilTick;
        const int end = n + 1 + static_cast<int>(untilTick);
        float mixC = mixCurrent;
        const float mixS = mixStep;
        float dL1 = delayLeft1, dL2 = delayLeft2, dR1 = delayRight1, dR2 = delayRight2;
        const float dL1S = delayLeft1Step, dL2S = delayLeft2Step, dR1S = delayRight1Step, dR2S = delayRight2Step;
        float fbC = feedbackCurrent;
        const float fbS = feedbackStep;
        float hL = highLeft, bL = bandLeft, lL = lowLeft, tL1 = tapLeft1, tL2 = tapLeft2;
        float hR = highRight, bR = bandRight, lR = lowRight, tR1 = tapRight1, tR2 = tapRight2;
        float inL = inputLeft, inR = inputRight, sumL = tapSumLeft, sumR = tapSumRight;
        std::int32_t wi = writeIndex;
        // A run whose delays all stay 2 to L - 3 frames behind (checked on their ramps' ends with a frame to
        // spare; the ramps are straight) reads without the clamps, which could not apply.
        const int count = end - n;
        auto inside = [&](float d, float s)
        {
            const float first = d + s;
            const float last = d + static_cast<float>(count) * s;
            const float low = first < last ? first : last;
            const float high = first < last ? last : first;
            return low - 1.0f >= 2.0f && high + 1.0f <= len - 3.0f;
        };
        // One check picks the unclamped read for the whole run.
        const bool clear = inside(dL1, dL1S) && inside(dL2, dL2S) && inside(dR1, dR1S) && inside(dR2, dR2S);
        auto frameLoop = [&](auto read)
        {
            for (; n < end; ++n)
            {
                mixC += mixS;
                const float m = mixC;
                dL1 += dL1S;
                dL2 += dL2S;
                dR1 += dR1S;
                dR2 += dR2S;
                fbC += fbS;
                const float w = static_cast<float>(wi);

                inL = left[n];
                // The filter stage uses coefficient 0.03 and takes the input already scaled by the
                // mix, so the wet share in the output is scaled by m twice: at m 0.5 the output is
                // half the dry signal plus half of taps that were fed at half level.
                hL = inL * m + kGuard - lL - bL;
                bL = 0.03f * hL + bL;
                lL = 0.03f * bL + lL;
                // Each line is written at the write index before it is read. The first line takes
                // the filter's high output plus feedback from its own tap, and the second takes
                // tap 1 plus feedback from tap 2.
                l1[wi] = hL + kGuard + tL1 * fbC;
                tL1 = read(l1, w - dL1, len, lenInt);
                l2[wi] = tL1 + kGuard + tL2 * fbC;
                tL2 = read(l2, w - dL2, len, lenInt);
                sumL = tL1 + tL2;
                // in + (sum - in) m is the linear crossfade (1 - m) in + m sum.
                left[n] = inL + (sumL - inL) * m;

                inR = right[n];
                hR = inR * m + kGuard - lR - bR;
                bR = 0.03f * hR + bR;
                lR = 0.03f * bR + lR;
                r1[wi] = hR + kGuard + tR1 * fbC;
                tR1 = read(r1, w - dR1, len, lenInt);
                r2[wi] = tR1 + kGuard + tR2 * fbC;
                tR2 = read(r2, w - dR2, len, lenInt);
                sumR = tR1 + tR2;
                right[n] = inR + (sumR - inR) * m;

                if (++wi >= lenInt)
                    wi = 0;
            }
        };
        if (clear)
            frameLoop([](const float* d, float p, float l, std::int32_t li) { return readLineInside(d, p, l, li); });
        else
            frameLoop([](const float* d, float p, float l, std::int32_t li) { return readLine(d, p, l, li); });
        // The locals go back to the members before the next tick, which reads and ramps them.
        mixCurrent = mixC;
        delayLeft1 = dL1;
        delayLeft2 = dL2;
        delayRight1 = dR1;
        delayRight2 = dR2;
        feedbackCurrent = fbC;
        highLeft = hL;
        bandLeft = bL;
        lowLeft = lL;
        tapLeft1 = tL1;
        tapLeft2 = tL2;
        highRight = hR;
        bandRight = bR;
        lowRight = lR;
        tapRight1 = tR1;
        tapRight2 = tR2;
        inputLeft = inL;
        inputRight = inR;
        tapSumLeft = sumL;
        tapSumRight = sumR;
        writeIndex = wi;
    }
    // The input filters' band state rings down towards 0 in silence, through the subnormal range; once a block is
    // enough to keep any recirculating value out of it.
    for (float* state : recirculatingState())
        if (std::fabs(*state) < 1e-30f)
            *state = 0.0f;
}
