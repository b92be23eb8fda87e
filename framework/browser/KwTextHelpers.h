#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Texts prepared for storage and display. Every result is a text of its own size, so no caller sizes a
// destination. No state; any thread, on data the caller owns.

// Replaces every occurrence of pattern at or after start; the result starts at start (the characters before it
// are dropped). 0 and text unchanged when the pattern is empty or does not occur there, else 1.
int32_t replaceAll(std::string& text, std::string_view pattern, std::string_view replacement, std::size_t start);
// Replaces every occurrence, going on behind each inserted replacement; 1 when at least one was replaced.
int32_t replaceAllInPlace(std::string& text, std::string_view pattern, std::string_view replacement);

std::string convertLfToCrLf(std::string_view source);
std::string removeCr(std::string_view source);
// Every LF becomes the two characters '\' 'n'.
std::string escapeNewlines(std::string_view source);
// Every '"' becomes '\' '"'.
std::string escapeQuotes(std::string_view source);
// Blank, '(', ')', ',', '-' and ';' become '_', then A to Z are lowered; other bytes pass unchanged.
std::string sanitizeFileName(std::string_view source);
// A text holding '[' is cut at the first one and gets "[n]"; a text without '[' stays as it is.
void setIndexSuffix(std::string& text, int32_t index);

// Appends the file names of a folder tree down to depth levels below the folder, deepest levels first, each
// folder's own files after those of its sub-folders. The depth is capped at kListFilesMaxDepth, so links that form
// a loop end.
inline constexpr int32_t kListFilesMaxDepth = 32;
void listFilesRecursive(const std::string& folder, std::vector<std::string>& out, int32_t depth);

// One entry of a table looked up by a one-byte key.
struct KwByteKeyEntry
{
    uint8_t key;
    uint32_t value;
};
// The value of the first entry whose key equals key, or 0.
uint32_t findByteKey(int8_t key, std::span<const KwByteKeyEntry> table);
