/*
 * Ducks the drumverb body's wet output while the input is loud. Each frame the body renders a
 * split pair and the trigger feeds a hold ramp. A follower using the attack and release
 * coefficients chases 1 while the ramp is above 0.5 and 0 otherwise. One minus that envelope
 * scales the wet mid and side before the dry input is added.
 */
#include "framework/dsp/library/drumverbs/KwPumpVerb.h"

#include "framework/dsp/library/drumverbs/KwDrumverbDynamics.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

KwPumpVerb::KwPumpVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwDrumverbFamily(typeId, info, timeTables, 0.89f)
{
    KwPumpVerb::prepare();
    finishConstruction(kParameters);
}

void KwPumpVerb::prepare()
{
    network.prepare(*systemInfo);
    network.designFixedLowShelf(systemInfo->sampleRate);
    attack = kwdrumverb::halfTimeCoef(0.0011219266f * systemInfo->sampleRate);
}

void KwPumpVerb::setOwnParameter(int index, float v)
{
    if (index == static_cast<int>(Param::Threshold))
    {
        network.designDamping(v);
        return;
    }
    // A new hold rate takes effect at the next loud frame; the release at once.
    length = 26.0f + 33.0f * v;
    // The default 0.53 gives L = 43.49 ms; the 1e-9 keeps the division finite when samplesPerMs is
    // 0.
    hold.releaseFactor = 1.0f / (systemInfo->samplesPerMs * length + 1e-9f);
    release = kwdrumverb::releaseCoef(length, systemInfo->sampleRate);
}

void KwPumpVerb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float inLeft = left[n], inRight = right[n];
        const KwDrumverbBody::Outputs o = network.frame<KwDrumverbBody::Read::Split>(inLeft, inRight);
        const float held = hold.step(kwdrumverb::trigger(inLeft, inRight));
        kwdrumverb::follow(envelope, held > 0.5f ? 1.0f : 0.0f, attack, release);
        const float duck = 1.0f - envelope;
        const float wet = network.wet(), dry = network.dry();
        left[n] = wet * duck * network.mid(o) + dry * inLeft;
        right[n] = wet * duck * network.side(o) + dry * inRight;
    }
}
