/*
 * The shared part of every drum-reverb class. Construction stores the mix value and builds the
 * body's lines, and destruction releases them. setParameter stores each value through the base,
 * holds it to 0..1, and sends size and tail to the body while parameters 2 and 3 go to the class.
 * update runs the body's tick before the class's own.
 */
#include "framework/dsp/library/drumverbs/KwDrumverbFamily.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstring>

KwDrumverbFamily::KwDrumverbFamily(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables,
                                   float mixAtConstruction)
    : KwEffect(typeId, kParameterCount, info, timeTables)
{
    setEffectName(kEffectName);
    network.mixValue = mixAtConstruction;
    // The base constructor has already run here, so systemInfo and stateBuffers are available for
    // registering the lines.
    network.construct(systemInfo, stateBuffers);
}

KwDrumverbFamily::~KwDrumverbFamily()
{
    network.release();
}

void KwDrumverbFamily::finishConstruction(KwParameterTable table)
{
    declareParameters(table, true);
}

void KwDrumverbFamily::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // Values outside 0..1 would ask the lines for delays they do not hold and the shape tables for entries they
    // do not have; every in-range value maps as designed.
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        network.setSize(v, *systemInfo);
        break;
    case Param::Tail:
        network.setTail(v, *systemInfo);
        break;
    case Param::Third:
        third = v;
        setOwnParameter(index, v);
        break;
    case Param::Fourth:
    // Any other index that passes validIndex is handled as the fourth parameter.
    default:
        fourth = v;
        setOwnParameter(index, v);
        break;
    }
}

void KwDrumverbFamily::update()
{
    network.update(*systemInfo);
    // The class's smoothing runs after the body's tick each control tick.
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
