#pragma once

#include <cstdint>

// The five words at the start of every chunk and file.
struct KwChunkHeader
{
    int32_t length;       // total length in words, header included
    int32_t formatNumber; // the process-wide format number
    float tempo;
    float sampleRate;
    uint32_t magic;
};

constexpr uint32_t kChunkHeaderWords = 5;

constexpr uint32_t kMagicPlain = 26101977;       // plain data follows
constexpr uint32_t kMagicDescription = 26101978; // a preset description record follows the header
constexpr uint32_t kMagicPlainZipped = 26453980; // plain, zlib-compressed body
constexpr uint32_t kMagicDescriptionZipped = 26453981;
constexpr uint32_t kMagicUnset = 26453978; // what a chunk holds before any header; never valid in a file

constexpr bool isAcceptedMagic(uint32_t magic)
{
    return magic == kMagicPlain || magic == kMagicDescription || magic == kMagicPlainZipped ||
           magic == kMagicDescriptionZipped;
}

// Process-wide format number (9 in this system), written once at library initialisation.
int32_t kwFormatNumber();
void setKwFormatNumber(int32_t number);
