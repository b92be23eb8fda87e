/*
 * Runs a four-tap chorus that turns the left input into a stereo pair through one delay line. The
 * constructor and prepare size the line from the sample-rate ratio. setParameter passes rate and
 * depth to the shared core and width to a ramp. update moves both ramps and ticks the core once
 * per control tick, and process reads the ramps frame by frame. Each frame writes the scaled,
 * tilted input, reads four taps behind the write position, and builds the two sides from taps 0 +
 * 2 and 1 + 3.
 */
#include "framework/dsp/library/modulation/KwChorusX.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

KwChorusX::KwChorusX(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    mixRamp.target = mixTarget;
    // The allocation needs the frame count, so the length is computed here first; prepare
    // recomputes it and resizes to match.
    length = kwFourTapLineLength(systemInfo->sampleRateRatio);
    line.allocate(static_cast<std::uint64_t>(length), true, true, stateBuffers);
    // prepare fills samplesPerMs, which the Depth case hands to the core; a depth applied before
    // this point would be converted with 0.
    prepare();
    declareParameters(kParameters, true);
    joinEffectList();
}

KwChorusX::~KwChorusX()
{
    leaveEffectList();
    line.release();
}

void KwChorusX::prepare()
{
    samplesPerMs = 0.001f * systemInfo->sampleRate;
    inputGain = kInputGain;
    length = kwFourTapLineLength(systemInfo->sampleRateRatio);
    line.resize(static_cast<std::uint64_t>(length));
    // A smaller sample-rate ratio can shrink the line below the old write position; restarting at
    // 0 keeps every write inside the buffer.
    if (writePosition >= length)
        writePosition = 0;
}

void KwChorusX::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        rate = v;
        core.setRate(v);
        break;
    case Param::Depth:
        depth = v;
        // The core gets depth together with the frames-per-millisecond factor, so a later prepare
        // at a new rate does not rescale a depth already set.
        core.setDepth(v, samplesPerMs);
        break;
    case Param::Width:
        width = v;
        // Only the target moves here; update and next carry the audible width toward it, so jumps
        // are smoothed.
        widthRamp.target = v;
        break;
    default:
        break;
    }
}

void KwChorusX::setMix(float m)
{
    mixTarget = kwUnit(m);
    mixRamp.target = mixTarget;
}

void KwChorusX::update()
{
    widthRamp.update(systemInfo->rampFactor, KwFourTapChorusCore::kSnap);
    mixRamp.update(systemInfo->rampFactor, KwFourTapChorusCore::kSnap);
    core.tick(systemInfo->tickSeconds, systemInfo->rampFactor, false);
}

void KwChorusX::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    float* data = line.data;
    for (int i = 0; i < frames; ++i)
    {
        const float w = widthRamp.next();
        const float m = mixRamp.next();
        lastLeft = left[i];
        lastRight = right[i];
        // Only the left sample feeds the line; the right input is read only into lastRight.
        const float in = left[i];
        core.advance();
        const float x = in * inputGain;
        data[writePosition] = KwFourTapChorusCore::tilt(x, tiltState);
        for (int k = 0; k < 4; ++k)
            core.tap[k] = KwFourTapChorusCore::readTap(data, length, writePosition, core.position[k]);
        if (++writePosition >= length)
            writePosition = 0;
        const float sumA = x + core.tap[0] + core.tap[2];
        const float sumB = x + core.tap[1] + core.tap[3];
        // m = 0 gives the dry input and m = 1 the wet sum: with in = 1, x = 0.577 and silent taps,
        // m = 0.5 gives a = 1 + (0.577 - 1) * 0.5 = 0.789.
        const float a = in + (sumA - in) * m;
        const float b = in + (sumB - in) * m;
        // Width matrix around the scaled mono sum: w = 0 sends mono to both sides, and w = 1 gives
        // left = a and right = b; with a = 1, b = 0 and w = 0, both outputs are 0.707.
        const float mono = (a + b) * 0.707107f;
        left[i] = mono + (a - mono) * w;
        right[i] = mono + (b - mono) * w;
    }
}
