#include "tests/common/KwAllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t allocationCount = 0;
thread_local bool counting = false;

void* countedAlloc(std::size_t size, std::size_t alignment)
{
    if (counting)
        ++allocationCount;
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (alignment > alignof(std::max_align_t))
    {
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    else
    {
        p = std::malloc(size);
    }
    return p;
}
} // namespace

KwAllocationGuard::KwAllocationGuard() : start(allocationCount), wasActive(counting)
{
    counting = true;
}

KwAllocationGuard::~KwAllocationGuard()
{
    counting = wasActive;
}

std::size_t KwAllocationGuard::count() const
{
    return allocationCount - start;
}

void* operator new(std::size_t size)
{
    if (void* p = countedAlloc(size, 0))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* p = countedAlloc(size, 0))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t al)
{
    if (void* p = countedAlloc(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t al)
{
    if (void* p = countedAlloc(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAlloc(size, 0);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAlloc(size, 0);
}

void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return countedAlloc(size, static_cast<std::size_t>(al));
}

void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return countedAlloc(size, static_cast<std::size_t>(al));
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
