/*
 * Gates the drum-reverb body's mid and side outputs. Each frame the trigger feeds an
 * attack/release envelope. Above one half the gate target is 1, otherwise 0, and gateLevel
 * approaches that target by the gain coefficient before scaling the wet signal. setOwnParameter
 * designs the damping from thr, so prepare designs only the low shelf.
 */
#include "framework/dsp/library/drumverbs/KwGatedVerb.h"

#include "framework/dsp/library/drumverbs/KwDrumverbDynamics.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

KwGatedVerb::KwGatedVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwDrumverbFamily(typeId, info, timeTables, 1.0f)
{
    KwGatedVerb::prepare();
    finishConstruction(kParameters);
}

void KwGatedVerb::prepare()
{
    network.prepare(*systemInfo);
    network.designFixedLowShelf(systemInfo->sampleRate);
    attack = kwdrumverb::halfTimeCoef(0.0011219266f * systemInfo->sampleRate);
    gain = kwdrumverb::halfTimeCoef(0.002818184f * systemInfo->sampleRate);
}

void KwGatedVerb::setOwnParameter(int index, float v)
{
    if (index == static_cast<int>(Param::Threshold))
    {
        network.designDamping(v);
        return;
    }
    // Every index but Threshold sets the length: L runs 26..70, and the default 0.1999 gives 34.8.
    length = 44.0f * v + 26.0f;
    release = kwdrumverb::releaseCoef(length, systemInfo->sampleRate);
}

void KwGatedVerb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float inLeft = left[n], inRight = right[n];
        const KwDrumverbBody::Outputs o = network.frame<KwDrumverbBody::Read::Split>(inLeft, inRight);
        kwdrumverb::follow(envelope, kwdrumverb::trigger(inLeft, inRight), attack, release);
        const float open = envelope > 0.5f ? 1.0f : 0.0f;
        // One-pole step toward 0 or 1 with the 2.82 ms half-time coefficient.
        gateLevel = gateLevel + (open - gateLevel) * gain;
        // A closed gate (-200 dB) is 0: its product with the network's guard-level tail would be subnormal.
        kwdrumverb::flushTiny(gateLevel, 1e-10f);
        const float wet = network.wet(), dry = network.dry();
        left[n] = wet * gateLevel * network.mid(o) + dry * inLeft;
        right[n] = wet * gateLevel * network.side(o) + dry * inRight;
    }
}
