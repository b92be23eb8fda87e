#pragma once

#include <cstddef>
#include <new>

// Empty mix-in base: objects of a class that derives from it are allocated on a 32-byte boundary and freed with
// the matching aligned free, also when they are deleted through a pointer to their first base (the deleting
// destructor looks the release function up in the most derived class). It adds no field and no virtual operation.
struct KwAligned
{
    static constexpr std::size_t kAlignment = 32;

    static void* operator new(std::size_t bytes) { return ::operator new (bytes, std::align_val_t{kAlignment}); }
    static void* operator new(std::size_t bytes, std::align_val_t al)
    {
        return ::operator new (bytes, std::align_val_t{alignmentFor(al)});
    }
    static void* operator new[](std::size_t bytes) { return ::operator new[](bytes, std::align_val_t{kAlignment}); }
    static void* operator new[](std::size_t bytes, std::align_val_t al)
    {
        return ::operator new[](bytes, std::align_val_t{alignmentFor(al)});
    }
    static void operator delete(void* p) noexcept { ::operator delete (p, std::align_val_t{kAlignment}); }
    static void operator delete(void* p, std::align_val_t al) noexcept
    {
        ::operator delete (p, std::align_val_t{alignmentFor(al)});
    }
    static void operator delete[](void* p) noexcept { ::operator delete[](p, std::align_val_t{kAlignment}); }
    static void operator delete[](void* p, std::align_val_t al) noexcept
    {
        ::operator delete[](p, std::align_val_t{alignmentFor(al)});
    }

  private:
    // A class with a wider member alignment keeps it; nothing goes below 32.
    static std::size_t alignmentFor(std::align_val_t al)
    {
        const auto asked = static_cast<std::size_t>(al);
        return asked > kAlignment ? asked : kAlignment;
    }
};
