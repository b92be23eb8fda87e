/*
 * Passes the zone layer's few needs through to the audio context: adding and removing init
 * entries, matching plug-in instances and drawing a random unit.
 */
#include "framework/data/KwZoneSupport.h"

#include "framework/data/KwInitInterface.h"
#include "framework/data/KwRandom.h"
#include "framework/dsp/KwSystemInfo.h"

void zoneContextAddInitInterface(KwSystemInfo* context, KwInitInterface* entry)
{
    if (context && entry)
        context->addInitInterface(entry);
}

void zoneContextRemoveInitInterface(KwSystemInfo* context, KwInitInterface* entry)
{
    if (context)
        context->removeInitInterface(entry);
}

bool zoneContextSameInstance(const KwSystemInfo* a, const KwSystemInfo* b)
{
    // Two null contexts count as one instance, while a null context never matches a non-null one.
    if (a == b)
        return true;
    return a && b && a->instanceNumber == b->instanceNumber;
}

float zoneRandomUnit()
{
    return KwRandom::nextUnit();
}
