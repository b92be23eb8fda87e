#pragma once

#include <atomic>

// A value that crosses threads, the audio thread on one side: an engine value that the editor's widgets show or
// that a host thread reads for a parameter or a state save, a word the editor writes for the engine to read. Its
// only operations are atomic loads and stores, so a plain read or write does not compile. The relaxed pair
// compiles to plain moves and orders nothing against other words; the ordered pair is for a hand-over, where the
// release store publishes what its thread wrote before it to the thread whose acquire load sees the value.
template <typename T> class KwShared
{
    static_assert(std::atomic<T>::is_always_lock_free, "a shared value is one lock-free word");

  public:
    constexpr KwShared() noexcept : word(T{}) {}
    constexpr explicit KwShared(T value) noexcept : word(value) {}
    // A copy loads the source and starts a new word: owners copy the structs that hold one while no other thread
    // reaches either copy.
    KwShared(const KwShared& other) noexcept : word(other.load()) {}
    KwShared& operator=(const KwShared& other) noexcept
    {
        store(other.load());
        return *this;
    }

    T load() const noexcept { return word.load(std::memory_order_relaxed); }
    void store(T value) noexcept { word.store(value, std::memory_order_relaxed); }

    T loadAcquire() const noexcept { return word.load(std::memory_order_acquire); }
    void storeRelease(T value) noexcept { word.store(value, std::memory_order_release); }

  private:
    std::atomic<T> word;
};

using KwSharedFloat = KwShared<float>;
