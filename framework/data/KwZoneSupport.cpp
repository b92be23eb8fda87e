#include "framework/data/KwZoneSupport.h"

#include "framework/data/KwInitInterface.h"
#include "framework/data/KwRandom.h"

#if __has_include("framework/dsp/KwSystemInfo.h")
#include "framework/dsp/KwSystemInfo.h"
#define KW_ZONES_HAVE_CONTEXT 1
#endif

void zoneContextAddInitInterface(KwSystemInfo* context, KwInitInterface* entry)
{
#ifdef KW_ZONES_HAVE_CONTEXT
    if (context && entry)
        context->addInitInterface(entry);
#else
    (void)context;
    (void)entry;
#endif
}

void zoneContextRemoveInitInterface(KwSystemInfo* context, KwInitInterface* entry)
{
#ifdef KW_ZONES_HAVE_CONTEXT
    if (context)
        context->removeInitInterface(entry);
#else
    (void)context;
    (void)entry;
#endif
}

bool zoneContextSameInstance(const KwSystemInfo* a, const KwSystemInfo* b)
{
    if (a == b)
        return true;
#ifdef KW_ZONES_HAVE_CONTEXT
    return a && b && a->instanceNumber == b->instanceNumber;
#else
    return false;
#endif
}

float zoneRandomUnit()
{
    return KwRandom::nextUnit();
}
