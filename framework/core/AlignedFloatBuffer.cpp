#include "framework/core/AlignedFloatBuffer.h"

#include "framework/core/KwPageBlock.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>
#include <new>

namespace
{
// ThreadSanitizer does not follow mremap: a block moved by it keeps, at its new address, the record of whatever lay
// there before (another instance's writes from another thread), and its first plain access is reported against
// them. Under it, a kept mapping grows by a fresh mapping and a copy, which it follows.
#if defined(__SANITIZE_THREAD__)
constexpr bool kMovesMappings = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kMovesMappings = false;
#else
constexpr bool kMovesMappings = true;
#endif
#else
constexpr bool kMovesMappings = true;
#endif
} // namespace

bool AlignedFloatBuffer::mapsPages(std::uint64_t count)
{
    return count >= KwPageBlock::kMinBytes / sizeof(float);
}

float* AlignedFloatBuffer::allocateBlock(std::uint64_t count, bool aligned)
{
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    // Page mappings are page-aligned, which covers both alignments.
    if (mapsPages(count))
        return static_cast<float*>(KwPageBlock::map(bytes));
    // Through operator new so that the allocation guard of the tests sees every heap block.
    void* p = aligned ? ::operator new (bytes, std::align_val_t{kAlignment}) : ::operator new(bytes);
    return static_cast<float*>(p);
}

void AlignedFloatBuffer::freeBlock(float* block, bool aligned, std::uint64_t count)
{
    if (mapsPages(count))
        KwPageBlock::unmap(block, static_cast<std::size_t>(count) * sizeof(float));
    else if (aligned)
        ::operator delete (block, std::align_val_t{kAlignment});
    else
        ::operator delete(block);
}

void AlignedFloatBuffer::registerBlock()
{
    if (list != nullptr && registered)
        list->append({data, capacity * sizeof(float), 0.0f, mapsPages(capacity)});
}

void AlignedFloatBuffer::allocate(std::uint64_t count, bool registerIt, bool alignIt, KwStateBufferList* inList)
{
    // The new block comes first: a refused size leaves the buffer as it was.
    float* fresh = allocateBlock(count, alignIt);
    // The old block goes with the old flags and list, so its own record is the one removed.
    release();
    registered = registerIt;
    aligned = alignIt;
    list = inList;
    install(fresh, count);
}

void AlignedFloatBuffer::resize(std::uint64_t count)
{
    if (count <= capacity)
    {
        size = count;
        return;
    }
    float* fresh = allocateBlock(count, aligned);
    release();
    install(fresh, count);
}

void AlignedFloatBuffer::install(float* fresh, std::uint64_t count)
{
    data = fresh;
    capacity = size = count;
    registerBlock();
    // A fresh mapping already reads as zeros; writing them would only make its pages resident.
    if (!mapsPages(count))
        std::memset(data, 0, static_cast<std::size_t>(size) * sizeof(float));
}

bool AlignedFloatBuffer::remapKeep(std::uint64_t count)
{
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    const std::size_t oldBytes = static_cast<std::size_t>(capacity) * sizeof(float);
    const std::size_t newBytes = static_cast<std::size_t>(count) * sizeof(float);
    void* moved =
        ::mremap(data, KwPageBlock::mappedBytes(oldBytes), KwPageBlock::mappedBytes(newBytes), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return false;
    // Pages the mapping gains read as zeros; what lies past the old size on its last page may be left from a
    // larger size before, and is cleared.
    if (newBytes > oldBytes)
    {
        std::size_t end = KwPageBlock::mappedBytes(oldBytes);
        end = end < newBytes ? end : newBytes;
        std::memset(static_cast<unsigned char*>(moved) + oldBytes, 0, end - oldBytes);
    }
    // The record follows the block to its new address (like every resize here, this runs where no refill can).
    if (list != nullptr && registered)
        list->remove(data);
    data = static_cast<float*>(moved);
    capacity = size = count;
    registerBlock();
    return true;
}

void AlignedFloatBuffer::growKeep(std::uint64_t count)
{
    if (capacity == 0 || data == nullptr)
    {
        allocate(count, registered, aligned, list);
        return;
    }
    if (count <= capacity)
    {
        size = count;
        return;
    }
    if (kMovesMappings && mapsPages(capacity) && mapsPages(count))
    {
        if (!remapKeep(count))
            throw std::bad_alloc();
        return;
    }
    float* fresh = allocateBlock(count, aligned);
    std::memcpy(fresh, data, static_cast<std::size_t>(capacity) * sizeof(float));
    if (!mapsPages(count))
        std::memset(fresh + capacity, 0, static_cast<std::size_t>(count - capacity) * sizeof(float));
    // The old block leaves the list before it is freed, so suspend never meets freed memory.
    if (list != nullptr && registered)
        list->remove(data);
    freeBlock(data, aligned, capacity);
    data = fresh;
    capacity = size = count;
    registerBlock();
}

void AlignedFloatBuffer::resizeExact(std::uint64_t count, bool keep)
{
    if (data != nullptr && count == capacity)
        return;
    // A kept mapping moves without copying, so its untouched pages stay untouched.
    if (kMovesMappings && keep && data != nullptr && mapsPages(capacity) && mapsPages(count))
    {
        if (!remapKeep(count))
            throw std::bad_alloc();
        return;
    }
    float* fresh = allocateBlock(count, aligned);
    const std::uint64_t kept = keep && data != nullptr ? (count < capacity ? count : capacity) : 0;
    if (kept > 0)
        std::memcpy(fresh, data, static_cast<std::size_t>(kept) * sizeof(float));
    if (!mapsPages(count))
        std::memset(fresh + kept, 0, static_cast<std::size_t>(count - kept) * sizeof(float));
    // The old block leaves the list before it is freed, so suspend never meets freed memory.
    if (data != nullptr)
    {
        if (list != nullptr && registered)
            list->remove(data);
        freeBlock(data, aligned, capacity);
    }
    data = fresh;
    capacity = size = count;
    registerBlock();
}

void AlignedFloatBuffer::release()
{
    if (data == nullptr)
        return;
    if (list != nullptr && registered)
        list->remove(data);
    freeBlock(data, aligned, capacity);
    data = nullptr;
    capacity = size = 0;
}

void AlignedFloatBuffer::clearContents()
{
    zeroFrames(0, size);
}

void AlignedFloatBuffer::zeroFrames(std::uint64_t first, std::uint64_t count)
{
    if (data == nullptr || first >= capacity)
        return;
    if (count > capacity - first)
        count = capacity - first;
    std::size_t from = static_cast<std::size_t>(first) * sizeof(float);
    std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    if (!mapsPages(capacity))
    {
        std::memset(reinterpret_cast<unsigned char*>(data) + from, 0, bytes);
        return;
    }
    // Up to the block's end the range takes in the rest of its last page, so that page can be given back too.
    const std::size_t blockBytes = static_cast<std::size_t>(capacity) * sizeof(float);
    if (from + bytes == blockBytes)
        bytes = KwPageBlock::mappedBytes(blockBytes) - from;
    KwPageBlock::zero(data, from, bytes);
}

void AlignedFloatBuffer::touchFrames(std::uint64_t first, std::uint64_t count)
{
    if (data == nullptr || first >= capacity || !mapsPages(capacity))
        return;
    if (count > capacity - first)
        count = capacity - first;
    KwPageBlock::touch(data, static_cast<std::size_t>(first) * sizeof(float),
                       static_cast<std::size_t>(count) * sizeof(float));
}
