#include "framework/dsp/library/modulation/KwChorusXStereo.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

KwChorusXStereo::KwChorusXStereo(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    mixRamp.target = mixTarget;
    // The length is needed before the four allocations; prepare computes it again and resizes all
    // lines together, so they always share one length and one write position.
    length = kwFourTapLineLength(systemInfo->sampleRateRatio);
    for (AlignedFloatBuffer& l : lines)
        l.allocate(static_cast<std::uint64_t>(length), true, true, stateBuffers);
    prepare();
    declareParameters(kParameters, true);
}

KwChorusXStereo::~KwChorusXStereo()
{
    for (AlignedFloatBuffer& l : lines)
        l.release();
}

void KwChorusXStereo::prepare()
{
    samplesPerMs = 0.001f * systemInfo->sampleRate;
    inputGain = kInputGain;
    length = kwFourTapLineLength(systemInfo->sampleRateRatio);
    for (AlignedFloatBuffer& l : lines)
        l.resize(static_cast<std::uint64_t>(length));
    // A shrunken line could leave the shared write position out of range; restarting at 0 keeps
    // all four writes inside.
    if (writePosition >= length)
        writePosition = 0;
}

void KwChorusXStereo::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    // With only two parameters, any valid index other than Rate is Depth.
    if (index == static_cast<int>(Param::Rate))
    {
        rate = v;
        core.setRate(v);
    }
    else
    {
        depth = v;
        // Depth is converted with samplesPerMs, which is 0 until the constructor's prepare call
        // has run.
        core.setDepth(v, samplesPerMs);
    }
}

void KwChorusXStereo::setMix(float m)
{
    mixTarget = kwUnit(m);
    mixRamp.target = mixTarget;
}

void KwChorusXStereo::update()
{
    mixRamp.update(systemInfo->rampFactor, KwFourTapChorusCore::kSnap);
    core.tick(systemInfo->tickSeconds, systemInfo->rampFactor, true);
}

void KwChorusXStereo::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float m = mixRamp.next();
        const float inL = left[i];
        const float inR = right[i];
        const float xl = inL * inputGain;
        const float xr = inR * inputGain;
        // The core is advanced before the writes and reads, so every tap in this frame uses the
        // new positions.
        core.advance();
        const float yl = KwFourTapChorusCore::tilt(xl, tiltLeft);
        const float yr = KwFourTapChorusCore::tilt(xr, tiltRight);
        lines[0][static_cast<std::size_t>(writePosition)] = yl;
        lines[1][static_cast<std::size_t>(writePosition)] = yl;
        lines[2][static_cast<std::size_t>(writePosition)] = yr;
        lines[3][static_cast<std::size_t>(writePosition)] = yr;
        for (int k = 0; k < 4; ++k)
        {
            // The clamp writes back into the core, so a negative position stays at 0 for later
            // frames until the core moves it again; readTap never sees a negative distance.
            if (core.position[k] < 0.0f)
                core.position[k] = 0.0f;
            core.tap[k] = KwFourTapChorusCore::readTap(lines[k].data, length, writePosition, core.position[k]);
        }
        if (++writePosition >= length)
            writePosition = 0;
        // m = 0 passes inL unchanged; m = 1 gives xl + tap 0 + tap 1, which is 0.577 for inL = 1
        // with silent taps.
        left[i] = inL + (xl + core.tap[0] + core.tap[1] - inL) * m;
        right[i] = inR + (xr + core.tap[2] + core.tap[3] - inR) * m;
    }
}
