#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while a guard is alive. Wrap every processing call under
// test in one and expect count() == 0.
class KwAllocationGuard
{
  public:
    KwAllocationGuard();
    ~KwAllocationGuard();
    KwAllocationGuard(const KwAllocationGuard&) = delete;
    KwAllocationGuard& operator=(const KwAllocationGuard&) = delete;

    std::size_t count() const;

  private:
    std::size_t start;
    bool wasActive;
};
