#pragma once

#include <cstdint>

// A file utility object: an owned array of owned byte blocks, one owned byte block and the entry count. The file
// routines build local instances and let them go on return. Blocks are allocated with new[].
class KwFileio
{
  public:
    KwFileio() = default;
    KwFileio(const KwFileio&) = delete;
    KwFileio& operator=(const KwFileio&) = delete;
    // Releases every present entry in index order, then the array (also when it holds no entries), then the block.
    virtual ~KwFileio();

    uint8_t** entries = nullptr;
    uint8_t* block = nullptr;
    uint64_t entryCount = 0;
};
