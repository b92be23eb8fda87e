#include "tools/stepweave-host/KwHost.h"

#include <cstdlib>
#include <new>

// The host's operator new: exported (the host links with -rdynamic), so the loaded module's allocations come
// here too and the validator can count what the render procedure allocates.
namespace
{
thread_local bool counting = false;
thread_local std::size_t counted = 0;

void* allocate(std::size_t size, std::size_t alignment)
{
    if (counting)
        ++counted;
    if (size == 0)
        size = 1;
    if (alignment > alignof(std::max_align_t))
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    return std::malloc(size);
}
} // namespace

void kwHostStartCounting()
{
    counted = 0;
    counting = true;
}

std::size_t kwHostStopCounting()
{
    counting = false;
    return counted;
}

void* operator new(std::size_t size)
{
    if (void* p = allocate(size, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocate(size, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t al)
{
    if (void* p = allocate(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al)
{
    if (void* p = allocate(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(al));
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
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
