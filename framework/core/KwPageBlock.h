#pragma once

// Header-only: large state blocks as private anonymous page mappings. Such a block reads as zeros and takes no
// memory until a page is first written, so an instance holds what its tempo and rate actually use, not the room
// the slowest tempo would need; and zeroing a range gives its pages back instead of writing them, so a refill costs
// what was written since the last one. Linux guarantees zero-filled pages on the next touch after MADV_DONTNEED
// on private anonymous memory. Only preparation and state loads (never the audio thread) map, unmap or drop pages;
// the beat looper's tempo change also drops them, as a bounded call instead of writing megabytes of zeros. touch
// makes pages resident ahead of the audio thread, so that its first pass over a block meets no page faults.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace KwPageBlock
{
// Blocks of at least this many bytes are page mappings; smaller ones come from the heap.
constexpr std::size_t kMinBytes = 64 * 1024;

inline std::size_t pageBytes()
{
    static const std::size_t page = []
    {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return page;
}

// Bytes rounded up to whole pages.
inline std::size_t mappedBytes(std::size_t bytes)
{
    const std::size_t page = pageBytes();
    return (bytes + page - 1) / page * page;
}

// A zeroed, page-aligned block; throws std::bad_alloc when the system refuses.
inline void* map(std::size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - pageBytes())
        throw std::bad_alloc();
    void* p = ::mmap(nullptr, mappedBytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

inline void unmap(void* block, std::size_t bytes)
{
    if (block != nullptr)
        ::munmap(block, mappedBytes(bytes));
}

// Zeroes [first, first + bytes) of a block that map gave: the whole pages inside are given back (they read as
// zeros again), the partial pages at either end are written. A page the system will not drop is written too.
inline void zero(void* block, std::size_t first, std::size_t bytes)
{
    if (block == nullptr || bytes == 0)
        return;
    auto* base = static_cast<unsigned char*>(block);
    const std::size_t page = pageBytes();
    const std::size_t end = first + bytes;
    const std::size_t pagesFrom = (first + page - 1) / page * page;
    const std::size_t pagesTo = end / page * page;
    if (pagesFrom >= pagesTo)
    {
        std::memset(base + first, 0, bytes);
        return;
    }
    std::memset(base + first, 0, pagesFrom - first);
    if (::madvise(base + pagesFrom, pagesTo - pagesFrom, MADV_DONTNEED) != 0)
        std::memset(base + pagesFrom, 0, pagesTo - pagesFrom);
    std::memset(base + pagesTo, 0, end - pagesTo);
}

// Makes the pages holding [first, first + bytes) of a block that map gave resident and writable, contents kept:
// each page is read and written back through the block's own addresses (under a hypervisor that shadows page
// tables, a page the kernel populated elsewhere still costs its first user access). Not on the audio thread,
// and not while another thread writes the block.
inline void touch(void* block, std::size_t first, std::size_t bytes)
{
    if (block == nullptr || bytes == 0)
        return;
    auto* base = static_cast<unsigned char*>(block);
    const std::size_t page = pageBytes();
    const std::size_t to = mappedBytes(first + bytes);
    for (std::size_t at = first / page * page; at < to; at += page)
    {
        volatile unsigned char* p = base + at;
        *p = *p;
    }
}
} // namespace KwPageBlock
