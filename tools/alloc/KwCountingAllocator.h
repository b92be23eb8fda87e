#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

// The counting allocator of the test programs and the host: while `counting` is set on a thread, every heap
// allocation that thread makes adds one to its `counted`. Include this header from exactly one source file of a
// program: it replaces the program's operator new and delete.
//
// A sanitizer runtime brings its own operator new and delete (clang's static ThreadSanitizer runtime's collide
// with a replacement at link time). A program that must link under any sanitizer (the host) defines
// KW_COUNTING_STEPS_ASIDE_UNDER_SANITIZERS before the include: under a sanitizer the counter then steps aside and
// counts through the sanitizer's allocation hook, which every allocation of the process passes, malloc's too. The
// test programs keep their replacement everywhere they are built (AddressSanitizer and GCC's ThreadSanitizer take
// it), so they count operator new alone in every build.

#ifdef KW_COUNTING_STEPS_ASIDE_UNDER_SANITIZERS
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KW_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KW_SANITIZER_ALLOCATOR 1
#endif
#endif
#endif

#ifdef KW_SANITIZER_ALLOCATOR
// Declared here: every sanitizer runtime exports it, but GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace kwcounting
{
inline thread_local bool counting = false;
inline thread_local std::size_t counted = 0;
} // namespace kwcounting

namespace
{
#ifdef KW_SANITIZER_ALLOCATOR
void kwCountAllocation(const volatile void*, std::size_t)
{
    if (kwcounting::counting)
        ++kwcounting::counted;
}

void kwCountNothing(const volatile void*) {}

[[maybe_unused]] const bool kwCountingHooked =
    __sanitizer_install_malloc_and_free_hooks(kwCountAllocation, kwCountNothing) != 0;
#else
void* kwCountedAllocate(std::size_t size, std::size_t alignment)
{
    if (kwcounting::counting)
        ++kwcounting::counted;
    if (size == 0)
        size = 1;
    if (alignment > alignof(std::max_align_t))
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    return std::malloc(size);
}
#endif
} // namespace

#ifndef KW_SANITIZER_ALLOCATOR
void* operator new(std::size_t size)
{
    if (void* p = kwCountedAllocate(size, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = kwCountedAllocate(size, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t al)
{
    if (void* p = kwCountedAllocate(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al)
{
    if (void* p = kwCountedAllocate(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return kwCountedAllocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return kwCountedAllocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return kwCountedAllocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return kwCountedAllocate(size, static_cast<std::size_t>(al));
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
