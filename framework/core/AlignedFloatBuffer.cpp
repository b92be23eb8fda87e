#include "framework/core/AlignedFloatBuffer.h"

#include <cstring>
#include <limits>
#include <new>

float* AlignedFloatBuffer::allocateBlock(std::uint64_t count, bool aligned)
{
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    // Through operator new so that the allocation guard of the tests sees every block.
    void* p = aligned ? ::operator new (bytes, std::align_val_t{kAlignment}) : ::operator new(bytes);
    return static_cast<float*>(p);
}

void AlignedFloatBuffer::freeBlock(float* block, bool aligned)
{
    if (aligned)
        ::operator delete (block, std::align_val_t{kAlignment});
    else
        ::operator delete(block);
}

void AlignedFloatBuffer::registerBlock()
{
    if (list != nullptr && registered)
        list->append({data, capacity * sizeof(float), 0.0f});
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
    std::memset(data, 0, static_cast<std::size_t>(size) * sizeof(float));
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
    float* fresh = allocateBlock(count, aligned);
    std::memcpy(fresh, data, static_cast<std::size_t>(capacity) * sizeof(float));
    std::memset(fresh + capacity, 0, static_cast<std::size_t>(count - capacity) * sizeof(float));
    // The old block leaves the list before it is freed, so suspend never meets freed memory.
    if (list != nullptr && registered)
        list->remove(data);
    freeBlock(data, aligned);
    data = fresh;
    capacity = size = count;
    registerBlock();
}

void AlignedFloatBuffer::resizeExact(std::uint64_t count, bool keep)
{
    if (data != nullptr && count == capacity)
        return;
    float* fresh = allocateBlock(count, aligned);
    const std::uint64_t kept = keep && data != nullptr ? (count < capacity ? count : capacity) : 0;
    if (kept > 0)
        std::memcpy(fresh, data, static_cast<std::size_t>(kept) * sizeof(float));
    std::memset(fresh + kept, 0, static_cast<std::size_t>(count - kept) * sizeof(float));
    // The old block leaves the list before it is freed, so suspend never meets freed memory.
    if (data != nullptr)
    {
        if (list != nullptr && registered)
            list->remove(data);
        freeBlock(data, aligned);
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
    freeBlock(data, aligned);
    data = nullptr;
    capacity = size = 0;
}

void AlignedFloatBuffer::clearContents()
{
    if (data != nullptr)
        std::memset(data, 0, static_cast<std::size_t>(size) * sizeof(float));
}
