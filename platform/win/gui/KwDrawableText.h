#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every text on its way to Cairo passes through this one reading of bytes, since Cairo refuses invalid UTF-8 and
// its context then stays broken. Names reach the editor as bytes from files of any age: UTF-8 from this system,
// Windows-1252 (a superset of Latin-1) from older files written on Windows, or damaged bytes.
// The rule, one character at a time:
// - a well-formed UTF-8 sequence (shortest form, no surrogate, at most U+10FFFF) is its character, but a
//   noncharacter (U+FDD0 to U+FDEF, U+FFFE, U+FFFF and their likes in every plane) becomes U+FFFD;
// - any other byte stands alone and is read as a Windows-1252 character, so an old file's "M\xFCller" shows as
//   "Müller"; the five bytes that code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
// So every byte of the input shows: an invalid byte becomes exactly one character, never none.

struct KwTextChar
{
    char32_t code = 0;
    std::size_t bytes = 0; // input bytes the character takes, 1 to 4 (0 only for empty input)
};

// The character at the start of text[0, n).
KwTextChar kwDecodeTextChar(const char* text, std::size_t n);

// The character in UTF-8 into out (1 to 4 bytes, no terminator); answers the length.
std::size_t kwEncodeUtf8(char32_t code, char* out);

// The whole text as valid UTF-8 by the rule above.
std::string kwDrawableUtf8(std::string_view bytes);

// The number of characters the text reads as.
std::size_t kwTextCharacterCount(std::string_view bytes);
