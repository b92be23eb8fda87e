/*
 * Runs the drum-reverb body frame by frame. It writes the body's mid output plus the dry input to
 * the left and its side output plus dry to the right, using the body's current wet and dry gains.
 * The locut parameter redesigns the low shelf; any other own index redesigns the damping.
 */
#include "framework/dsp/library/drumverbs/KwDrumverb.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

KwDrumverb::KwDrumverb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwDrumverbFamily(typeId, info, timeTables, 1.0f)
{
    KwDrumverb::prepare();
    finishConstruction(kParameters);
}

void KwDrumverb::prepare()
{
    network.prepare(*systemInfo);
}

void KwDrumverb::setOwnParameter(int index, float v)
{
    if (index == static_cast<int>(Param::Locut))
        network.designLowShelf(v);
    else
        network.designDamping(v);
}

void KwDrumverb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float inLeft = left[n], inRight = right[n];
        const KwDrumverbBody::Outputs o = network.frame<KwDrumverbBody::Read::Position>(inLeft, inRight);
        const float wet = network.wet(), dry = network.dry();
        left[n] = wet * network.mid(o) + dry * inLeft;
        right[n] = dry * inRight + wet * network.side(o);
    }
}
