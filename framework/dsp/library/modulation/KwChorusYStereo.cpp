/*
 * Runs a four-tap chorus with one line and one core per channel, sharing one write position and
 * one line length. Each frame writes each channel's scaled, tilted input to its line, advances
 * that channel's core and reads its four taps. The left core's two sums enter the width matrix
 * directly. The right core's sums are first crossfaded against the dry right input by one mix
 * ramp. The matrix output is then crossfaded against the dry input by a second ramp. setMix gives
 * both ramps one target, and update steps the width ramp, both mix ramps and both cores once per
 * control tick.
 */
#include "framework/dsp/library/modulation/KwChorusYStereo.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

KwChorusYStereo::KwChorusYStereo(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    // Both ramps start aiming at kMixAtConstruction (0.5198), since mixTarget is initialised from
    // it.
    mixRamps[0].target = mixRamps[1].target = mixTarget;
    length = kwFourTapLineLength(systemInfo->sampleRateRatio);
    for (AlignedFloatBuffer& l : lines)
        l.allocate(static_cast<std::uint64_t>(length), true, true, stateBuffers);
    // prepare sets samplesPerMs, which the Depth case passes to both cores.
    prepare();
    declareParameters(kParameters, true);
}

KwChorusYStereo::~KwChorusYStereo()
{
    lines[1].release();
    lines[0].release();
}

void KwChorusYStereo::prepare()
{
    samplesPerMs = 0.001f * systemInfo->sampleRate;
    inputGain = kInputGain;
    length = kwFourTapLineLength(systemInfo->sampleRateRatio);
    for (AlignedFloatBuffer& l : lines)
        l.resize(static_cast<std::uint64_t>(length));
    // A shorter line after resizing could leave the shared write position past both buffers;
    // restarting at 0 keeps the writes in range.
    if (writePosition >= length)
        writePosition = 0;
}

void KwChorusYStereo::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        rate = v;
        // Both cores receive the same rate and, below, the same depth; they differ only in the
        // tick and advance state each keeps.
        for (KwFourTapChorusCore& c : cores)
            c.setRate(v);
        break;
    case Param::Depth:
        depth = v;
        for (KwFourTapChorusCore& c : cores)
            c.setDepth(v, samplesPerMs);
        break;
    case Param::Width:
        width = v;
        widthRamp.target = v;
        break;
    default:
        break;
    }
}

void KwChorusYStereo::setMix(float m)
{
    mixTarget = kwUnit(m);
    // Both ramps share one target, so the inner and outer crossfades head for the same value.
    mixRamps[0].target = mixRamps[1].target = mixTarget;
}

void KwChorusYStereo::update()
{
    widthRamp.update(systemInfo->rampFactor, KwFourTapChorusCore::kSnap);
    for (KwRampedValue<float>& r : mixRamps)
        r.update(systemInfo->rampFactor, KwFourTapChorusCore::kSnap);
    for (KwFourTapChorusCore& c : cores)
        c.tick(systemInfo->tickSeconds, systemInfo->rampFactor, false);
}

void KwChorusYStereo::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    constexpr float kHalfRoot = 0.707107f;
    for (int i = 0; i < frames; ++i)
    {
        const float w = widthRamp.next();
        // Both mix ramps follow one target; the first crossfades the right core, the second the output.
        const float mixInner = mixRamps[0].next();
        const float mixOuter = mixRamps[1].next();
        const float inL = left[i];
        const float inR = right[i];
        const float x[2] = {inL * inputGain, inR * inputGain};
        for (int c = 0; c < 2; ++c)
        {
            // Here the write comes before the core advances, while KwChorusX advances first; the
            // taps are read after both.
            lines[c][static_cast<std::size_t>(writePosition)] = KwFourTapChorusCore::tilt(x[c], tilts[c]);
            cores[c].advance();
            for (int k = 0; k < 4; ++k)
                cores[c].tap[k] =
                    KwFourTapChorusCore::readTap(lines[c].data, length, writePosition, cores[c].position[k]);
        }
        if (++writePosition >= length)
            writePosition = 0;
        const float* a = cores[0].tap;
        const float* b = cores[1].tap;
        // Left sums take no inner crossfade: lsA pairs taps 0 and 2, lsB taps 1 and 3, each with
        // the scaled left input.
        const float lsA = x[0] + a[0] + a[2];
        const float lsB = x[0] + a[1] + a[3];
        const float monoL = (lsA + lsB) * kHalfRoot;
        // With mixInner = 0 both right sums collapse to inR; with mixInner = 1 they are the scaled
        // right input plus taps 0 + 2 and 1 + 3 of the right core.
        const float rA = inR + (x[1] + b[0] + b[2] - inR) * mixInner;
        const float rB = inR + (x[1] + b[1] + b[3] - inR) * mixInner;
        const float monoR = (rA + rB) * kHalfRoot;
        // w = 0 gives monoL on the left and monoR on the right. w = 1 gives left (lsA + rA) *
        // 0.707 and right (lsB + rB) * 0.707, so each side takes one sum from each core. With lsA
        // = lsB = 1 and rA = rB = 0, w = 0 gives 1.414 left and 0 right, while w = 1 gives 0.707
        // on both.
        const float wetL = monoL + ((lsA + rA) * kHalfRoot - monoL) * w;
        const float wetR = monoR + ((lsB + rB) * kHalfRoot - monoR) * w;
        // Second crossfade against the dry input: mixOuter = 0 returns inL and inR unchanged
        // whatever the wet path holds.
        left[i] = inL + (wetL - inL) * mixOuter;
        right[i] = inR + (wetR - inR) * mixOuter;
    }
}
