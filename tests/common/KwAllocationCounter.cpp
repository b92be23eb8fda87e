/*
 * Records the counting allocator's total when the guard is made and reports how much it has grown
 * since, switching counting on meanwhile.
 */
#include "tests/common/KwAllocationCounter.h"

#include "tools/alloc/KwCountingAllocator.h"

KwAllocationGuard::KwAllocationGuard() : start(kwcounting::counted), wasActive(kwcounting::counting)
{
    kwcounting::counting = true;
}

KwAllocationGuard::~KwAllocationGuard()
{
    // Restores the earlier flag rather than clearing it, so an outer guard that is still alive
    // keeps counting.
    kwcounting::counting = wasActive;
}

std::size_t KwAllocationGuard::count() const
{
    // Growth since construction: a start of 100 and a total of 103 give 3.
    return kwcounting::counted - start;
}
