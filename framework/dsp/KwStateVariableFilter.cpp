/*
 * Builds a filter whose output pointer aims at one of its own state words, and registers spare,
 * low, high and band with the owner's state list so that a refill zeroes them. The destructor
 * unregisters the same four addresses.
 */
#include "framework/dsp/KwStateVariableFilter.h"

#include "framework/core/KwStateBufferList.h"

namespace
{
double* tapAddress(KwStateVariableFilter& filter, KwFilterTap tap)
{
    switch (tap)
    {
    case KwFilterTap::low:
        return &filter.low;
    case KwFilterTap::band:
        return &filter.band;
    case KwFilterTap::high:
    // Any tap value other than low or band reads high.
    default:
        return &filter.high;
    }
}
} // namespace

KwStateVariableFilter::KwStateVariableFilter(double dampingValue, KwFilterTap tap, KwSystemInfo* info,
                                             KwStateBufferList* list)
    : damping(dampingValue), output(tapAddress(*this, tap)), systemInfo(info), stateBuffers(list)
{
    if (stateBuffers != nullptr)
    {
        registerStateBuffer(stateBuffers, &spare, sizeof(spare), 0.0f);
        registerStateBuffer(stateBuffers, &low, sizeof(low), 0.0f);
        registerStateBuffer(stateBuffers, &high, sizeof(high), 0.0f);
        registerStateBuffer(stateBuffers, &band, sizeof(band), 0.0f);
    }
}

KwStateVariableFilter::~KwStateVariableFilter()
{
    if (stateBuffers != nullptr)
    {
        unregisterStateBuffer(stateBuffers, &spare);
        unregisterStateBuffer(stateBuffers, &low);
        unregisterStateBuffer(stateBuffers, &high);
        unregisterStateBuffer(stateBuffers, &band);
    }
}
