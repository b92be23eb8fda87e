#include "tools/stepweave-host/KwHost.h"

// The host's operator new: exported (the host links with -rdynamic), so the loaded module's allocations come
// here too and the validator can count what the render procedure allocates.
#define KW_COUNTING_STEPS_ASIDE_UNDER_SANITIZERS
#include "tools/alloc/KwCountingAllocator.h"

void kwHostStartCounting()
{
    kwcounting::counted = 0;
    kwcounting::counting = true;
}

std::size_t kwHostStopCounting()
{
    kwcounting::counting = false;
    return kwcounting::counted;
}
