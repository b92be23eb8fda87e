#include "plugin/KwEngineHelpers.h"

#include "framework/data/KwTableXY.h"
#include "framework/dsp/KwSystemInfo.h"

void randomizeTableValues(KwTableXY& table)
{
    // The table's own randomise runs the one algorithm (busy bit, range span, ramp scaling, rest draws).
    table.randomize();
}

void copyInitInterfaces(KwSystemInfo& info, uint32_t id, int first, int last)
{
    if (!info.initInterfaces.empty())
        info.initInterfaces.copyAll(static_cast<int64_t>(id), first, last);
    info.displayDirty.store(1);
}

void pasteInitInterfaces(KwSystemInfo& info, uint32_t id, int first, int last)
{
    if (!info.initInterfaces.empty())
        info.initInterfaces.pasteAll(static_cast<int64_t>(id), first, last);
    info.displayDirty.store(1);
}

void randomiseInitInterfaces(KwSystemInfo& info, uint32_t id)
{
    if (!info.initInterfaces.empty())
        info.initInterfaces.randomiseAll(static_cast<int64_t>(id));
    info.displayDirty.store(1);
}
