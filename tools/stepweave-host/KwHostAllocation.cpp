#include "tools/stepweave-host/KwHost.h"

#include <cstdlib>
#include <new>

// A sanitizer runtime brings its own operator new and delete (the static ThreadSanitizer runtime's collide with a
// replacement at link time): there the host counts through the sanitizer's allocation hook instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KW_HOST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KW_HOST_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef KW_HOST_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif

namespace
{
thread_local bool counting = false;
thread_local std::size_t counted = 0;

#ifdef KW_HOST_SANITIZER_ALLOCATOR
// Every allocation of the process passes here, malloc's too: stricter than counting operator new alone.
void countAllocation(const volatile void*, std::size_t)
{
    if (counting)
        ++counted;
}

void countNothing(const volatile void*) {}

const bool hooked = __sanitizer_install_malloc_and_free_hooks(countAllocation, countNothing) != 0;
#else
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
#endif
} // namespace

void kwHostStartCounting()
{
#ifdef KW_HOST_SANITIZER_ALLOCATOR
    (void)hooked;
#endif
    counted = 0;
    counting = true;
}

std::size_t kwHostStopCounting()
{
    counting = false;
    return counted;
}

#ifndef KW_HOST_SANITIZER_ALLOCATOR
// The host's operator new: exported (the host links with -rdynamic), so the loaded module's allocations come
// here too and the validator can count what the render procedure allocates.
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
#endif
