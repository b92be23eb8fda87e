/*
 * Turns the drum-reverb body's mid and side outputs into a swept band-pass pair. Each frame a held
 * trigger drives an attack/release envelope. The smoothed shape position in slot kShapeSlot blends
 * curves made from that envelope, and coefficientsFor maps the result to grid coefficients.
 * filterFrame then runs one state-variable step per channel before the wet/dry mix.
 * setOwnParameter sets the shape goal and the hold and release, updateOwn ramps the slot toward
 * the goal, and prepare sets the attack and grid weights that process reads.
 */
#include "framework/dsp/library/drumverbs/KwFilterVerb.h"

#include "framework/dsp/KwTableSvf.h"
#include "framework/dsp/library/drumverbs/KwDrumverbDynamics.h"
#include "framework/dsp/library/shared/KwGridLookup.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

namespace
{
// Entries of one grid: (1 - u) T[r] + u T[r + 1] with both indices held to the grid's 121 entries.
float blend(const float* table, std::int32_t r, float u)
{
    // Indices are held to 0..120, so r = -3 reads T[0] and r = 130 reads T[120].
    const auto at = [table](std::int32_t i) { return table[i < 0 ? 0 : (i > 120 ? 120 : i)]; };
    return (1.0f - u) * at(r) + u * at(r + 1);
}

// Band advances from the previous high, low from the new band, then high from the input, so the
// band-pass returned predates this frame's input. The 1e-18 offsets keep decaying states out of
// the subnormal range.
float filterFrame(KwFilterVerb::Svf& s, float x, float f, float damping)
{
    constexpr float eps = 1e-18f;
    const float band = s.high * f + s.band;
    s.band = band + eps;
    s.low = (f * s.band + eps) + s.low;
    s.high = (x - s.band * damping) - s.low;
    return band;
}
} // namespace

KwFilterVerb::KwFilterVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwDrumverbFamily(typeId, info, timeTables, 0.89f)
{
    KwFilterVerb::prepare();
    finishConstruction(kParameters);
}

void KwFilterVerb::prepare()
{
    const float sr = systemInfo->sampleRate;
    network.prepare(*systemInfo);
    network.designFixedLowShelf(sr);
    network.designFixedDamping(sr);
    attack = kwdrumverb::halfTimeCoef(0.0011219266f * sr);
    svfUpperRowWeight = 1.0f;
    // Frequency times 20 / sr: at 48 kHz, 220 Hz gives 0.0917 and 12.5 kHz gives 5.21, which
    // kwGridSplit turns into an index and a weight.
    svfPositionScale = (2.0f / sr) * 10.0f;
    svfRowOffset = 44.0f;
    svfLowerRowWeight = 0.0f;
}

void KwFilterVerb::setOwnParameter(int index, float v)
{
    if (index == static_cast<int>(Param::Threshold))
    {
        // thr 0..1 becomes shape position 0..3; the default 0.8099 gives 2.43.
        shapeGoal = (v + v) + v;
        return;
    }
    // A new hold rate takes effect at the next loud frame; the release at once.
    length = 33.0f * v + 26.0f;
    // Every index but Threshold lands here as the length; L runs 26..59 (default 0.6499 gives
    // 47.4), and releaseFactor is one over the frames in L ms.
    hold.releaseFactor = 1.0f / (systemInfo->samplesPerMs * length + 1e-9f);
    release = kwdrumverb::releaseCoef(length, systemInfo->sampleRate);
}

void KwFilterVerb::updateOwn()
{
    network.smoothSlot(kShapeSlot, shapeGoal, systemInfo->rampFactor);
}

KwFilterVerb::Coefficients KwFilterVerb::coefficientsFor(float s) const
{
    Coefficients c;
    // Table index 93 is MIDI note 57 (220 Hz); 163 is note 127.
    c.frequencyHz = systemInfo->noteFrequency(70.0f * s + 93.0f);
    const KwGridSplit split = kwGridSplit(c.frequencyHz * svfPositionScale, 10);
    // With weights 0 and 1 only the r + 11 terms count, so the read starts at entry 55 of the
    // 11-wide grid.
    const std::int32_t r = split.index + static_cast<std::int32_t>(svfRowOffset);
    const float u = split.weight;
    c.f = svfLowerRowWeight * blend(svfFrequencyTable, r, u) + svfUpperRowWeight * blend(svfFrequencyTable, r + 11, u);
    c.damping =
        svfLowerRowWeight * blend(svfDampingTable, r, u) + svfUpperRowWeight * blend(svfDampingTable, r + 11, u);
    return c;
}

void KwFilterVerb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float inLeft = left[n], inRight = right[n];
        const KwDrumverbBody::Outputs o = network.frame<KwDrumverbBody::Read::Split>(inLeft, inRight);
        const float mid = network.mid(o), side = network.side(o);

        // The held trigger is cut to 1 or 0 at one half before the envelope follows it.
        const float held = hold.step(kwdrumverb::trigger(inLeft, inRight));
        kwdrumverb::follow(envelope, held > 0.5f ? 1.0f : 0.0f, attack, release);
        const float inverse = 1.0f - envelope;
        // The fifth entry repeats the fourth so k = 3 can read shapes[k + 1]; position 2.43 gives
        // k = 2 and s = inverse + 0.43 (inverse^2 - inverse).
        const float shapes[5] = {envelope, envelope * envelope, inverse, inverse * inverse, inverse * inverse};
        const float position = network.smoothValue[kShapeSlot];
        const std::int32_t k = kwTruncClamp(position, 0, 3);
        const float s = shapes[k] + (position - static_cast<float>(k)) * (shapes[k + 1] - shapes[k]);

        const Coefficients c = coefficientsFor(s);
        const float wet = network.wet(), dry = network.dry();
        left[n] = filterFrame(midFilter, mid, c.f, c.damping) * wet + inLeft * dry;
        right[n] = filterFrame(sideFilter, side, c.f, c.damping) * wet + inRight * dry;
    }
}
