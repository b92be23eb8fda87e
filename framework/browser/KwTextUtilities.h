#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text utilities for names and paths: only ASCII letters count as letters, and '\' and '/' both count as path
// separators wherever a path is cut or searched for its file name. No shared state: every copy is the caller's
// own (no scratch text outlives a call or is shared between threads).

// Puts item at the front of the recent list stored in the settings values prefix0 .. prefix<lastIndex>: an item
// already listed moves to the front, a new one pushes the others back and drops the last. lastIndex is capped at
// kRecentListMaxIndex; below 0 only prefix0 is written. UI thread.
inline constexpr int32_t kRecentListMaxIndex = 1023;
void storeRecentList(const char* prefix, const char* item, int32_t lastIndex);

// The text without the ten characters of "aeiouAEIOU", then '0'.
std::string stripVowels(std::string_view text);
// The first ASCII letter at the start of every word (after whitespace) becomes upper case.
void capitalizeWords(std::string& text);
void toUpperInPlace(std::string& text);
// Upper- and lower-case copies (ASCII letters only). Each answers a text of its own.
std::string upperCaseScratchA(std::string_view text);
std::string upperCaseScratchB(std::string_view text);
std::string lowerCaseScratchA(std::string_view text);

// True when prefix is shorter than text and text begins with it.
bool hasPrefix(std::string_view text, std::string_view prefix);
// True when part is shorter than text and occurs in it.
bool containsText(std::string_view text, std::string_view part);

// Position of the first character of the path's file name: just after its last '\' or '/', 0 when it has none.
std::size_t fileNameStart(std::string_view path);

// Cuts the file name at its first '.' (not the path's first character) and appends the extension, with a '.'
// unless it starts with one.
void setFileExtension(std::string& path, std::string_view extension);
// Cuts the path at its last separator (found from the last character down to the second); the separator goes too.
void parentFolderOfPath(std::string& path);
// The file name up to its first '.'.
void fileTitleOfPath(std::string& path);
// The text from its last '.' on (separators are not looked at), cut to 15 characters; unchanged without a '.'.
void extensionOfPath(std::string& text);
// Copies source into destination (size bytes, at least 1) and terminates it; true when the whole source fitted.
// The destination is emptied first; false for a missing destination or source.
bool copyTextBounded(char* destination, const char* source, std::size_t size);
