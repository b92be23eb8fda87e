#include "framework/dsp/library/drumverbs/KwDrumverbFamily.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstring>

KwDrumverbFamily::KwDrumverbFamily(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables,
                                   float mixAtConstruction)
    : KwEffect(typeId, kParameterCount, info, timeTables)
{
    setEffectName("KwDrumverb");
    network.mixValue = mixAtConstruction;
    network.construct(systemInfo, stateBuffers);
}

KwDrumverbFamily::~KwDrumverbFamily()
{
    network.release();
}

void KwDrumverbFamily::finishConstruction(const char* const names[kParameterCount],
                                          const float defaults[kParameterCount])
{
    for (int i = 0; i < kParameterCount; ++i)
    {
        setParameterName(i, names[i]);
        initParameter(i, defaults[i]);
    }
}

void KwDrumverbFamily::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // Values outside 0..1 would ask the lines for delays they do not hold and the shape tables for entries they
    // do not have; every in-range value maps as designed.
    const float v = kwUnit(value);
    switch (index)
    {
    case 0:
        network.setSize(v, *systemInfo);
        break;
    case 1:
        network.setTail(v, *systemInfo);
        break;
    case 2:
        third = v;
        setOwnParameter(index, v);
        break;
    default:
        fourth = v;
        setOwnParameter(index, v);
        break;
    }
}

void KwDrumverbFamily::update()
{
    network.update(*systemInfo);
    updateOwn();
}

void KwDrumverbFamily::setMix(float m)
{
    network.setMix(m);
}

void KwDrumverbFamily::getParameterDisplay(int, float, char* text)
{
    if (text != nullptr)
        std::strcpy(text, "todo");
}
