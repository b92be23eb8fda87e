/*
 * Helpers for browser tests that read files back as bytes or 32-bit words, turn floats and
 * four-letter text into the words they form, and build preset definitions carrying a description
 * block.
 */
#pragma once

#include "tests/presets/PresetTestFiles.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<uint32_t> wordsOf(const std::vector<uint8_t>& bytes)
{
    // Trailing bytes that do not fill a word are dropped; for example, 10 bytes give 2 words.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

inline uint32_t floatBits(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

// Four text bytes as the little-endian word they form in a file.
inline uint32_t textWord(const char (&t)[5])
{
    uint32_t w;
    // The first character becomes the lowest byte on a little-endian machine.
    std::memcpy(&w, t, 4);
    return w;
}

// A preset file with a description block (tag 11003: author, four tags, rating, path).
inline PresetFileDef describedPreset(const std::string& author, const std::string& tag1, const std::string& tag2,
                                     int32_t rating)
{
    PresetFileDef def;
    def.magic = kMagicDescription;
    def.description.author = author;
    def.description.tag1 = tag1;
    def.description.tag2 = tag2;
    def.description.tag3 = "";
    def.description.tag4 = "";
    def.description.rating = rating;
    def.description.path = "ignored";
    return def;
}
