#pragma once

#include <atomic>

// Engine values that a thread other than the engine's owner reads (the editor's widgets, a host thread that asks
// for a parameter's value or saves the state) are single words: the owner stores them, and every reader loads
// them, as relaxed atomics, which compile to plain moves. Nothing orders one such word against another.
namespace kwshared
{
inline float load(const float& word)
{
    return std::atomic_ref<float>(const_cast<float&>(word)).load(std::memory_order_relaxed);
}
inline void store(float& word, float value)
{
    std::atomic_ref<float>(word).store(value, std::memory_order_relaxed);
}
} // namespace kwshared
