#include "plugin/KwEngineHelpers.h"

#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwTableXY.h"

void randomizeTableValues(KwTableXY& table)
{
    // The table's own randomise runs the one algorithm (busy bit, range span, ramp scaling, rest draws).
    table.randomize();
}

// Registration changes only while objects are built or destroyed, never during a broadcast, so the list is
// walked as it stands.
void copyInitInterfaces(KwSystemInfo& info, uint32_t id, int first, int last)
{
    for (KwInitInterface* entry : info.initInterfaces)
        if (entry->id == static_cast<int64_t>(id))
            entry->copy(first, last);
    info.displayDirty.store(1);
}

void pasteInitInterfaces(KwSystemInfo& info, uint32_t id, int first, int last)
{
    for (KwInitInterface* entry : info.initInterfaces)
        if (entry->id == static_cast<int64_t>(id))
            entry->paste(first, last);
    info.displayDirty.store(1);
}

void randomiseInitInterfaces(KwSystemInfo& info, uint32_t id)
{
    for (KwInitInterface* entry : info.initInterfaces)
        if (entry->id == static_cast<int64_t>(id))
            entry->randomize();
    info.displayDirty.store(1);
}
