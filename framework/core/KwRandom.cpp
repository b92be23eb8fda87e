#include "framework/core/KwRandom.h"

std::atomic<int32_t> KwRandom::state{1};

int32_t KwRandom::next()
{
    // Load and store, not a read-modify-write: two racing users may draw the same value, which is harmless to every
    // caller.
    const int32_t advanced = step(state.load(std::memory_order_relaxed));
    state.store(advanced, std::memory_order_relaxed);
    return advanced;
}

int32_t KwRandom::seed()
{
    return state.load(std::memory_order_relaxed);
}

void KwRandom::setSeed(int32_t seed)
{
    state.store(seed, std::memory_order_relaxed);
}
