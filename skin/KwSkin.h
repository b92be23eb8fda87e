#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The skin the module carries: every bitmap the editor loads by resource id, drawn at build time and embedded
// as one block of bytes with an index.
struct KwSkinResource
{
    int32_t id;
    const char* type;
    std::size_t offset;
    std::size_t size;
};

namespace KwSkin
{
const unsigned char* blob();
std::size_t blobSize();
std::span<const KwSkinResource> resources();
// Enters every skin resource the module resources lack (idempotent; UI thread).
void install();
} // namespace KwSkin
