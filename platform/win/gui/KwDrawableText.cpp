/*
 * Reads bytes one character at a time by a single rule and writes characters back as UTF-8 Cairo
 * will accept. kwDrawableUtf8 and kwTextCharacterCount both walk a text with kwDecodeTextChar,
 * advancing by the bytes each character took. kwEncodeUtf8 maps any value Cairo would refuse to
 * U+FFFD before writing it.
 */
#include "platform/win/gui/KwDrawableText.h"

namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252's characters for 0x80 to 0x9F; 0xA0 to 0xFF are Latin-1's, the byte's own value.
constexpr char32_t kWindows1252High[32] = {0x20AC, kReplacement, 0x201A,       0x0192, 0x201E, 0x2026, 0x2020,
                                           0x2021, 0x02C6,       0x2030,       0x0160, 0x2039, 0x0152, kReplacement,
                                           0x017D, kReplacement, kReplacement, 0x2018, 0x2019, 0x201C, 0x201D,
                                           0x2022, 0x2013,       0x2014,       0x02DC, 0x2122, 0x0161, 0x203A,
                                           0x0153, kReplacement, 0x017E,       0x0178};

// Bytes below 0x80 and from 0xA0 up map to themselves, so 0xFC gives U+00FC; only 0x80 to 0x9F go
// through the table.
char32_t singleByte(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0)
        return kWindows1252High[b - 0x80];
    return b;
}

bool continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Cairo refuses the noncharacters (U+FDD0 to U+FDEF and the last two code points of every plane) as invalid text.
bool noncharacter(char32_t code)
{
    // The mask test catches the last two code points of every plane, for example U+1FFFE and
    // U+1FFFF.
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}
} // namespace

KwTextChar kwDecodeTextChar(const char* text, std::size_t n)
{
    if (!text || n == 0)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = p[0];
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above can only begin overlong or out-of-range forms, so
    // they fall through as single bytes. The masks keep only each lead's payload bits.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    }
    // A sequence cut short by the end of input is read as its lead byte alone. The following bytes
    // are then read one by one.
    if (length == 0 || length > n)
        return {singleByte(lead), 1};
    for (std::size_t k = 1; k < length; ++k)
    {
        if (!continuation(p[k]))
            return {singleByte(lead), 1};
        // Each continuation adds six bits: E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C = U+20AC.
        code = (code << 6) | (p[k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are not UTF-8.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return {singleByte(lead), 1};
    // A noncharacter keeps its full length, so the whole sequence becomes one U+FFFD.
    return {noncharacter(code) ? kReplacement : code, length};
}

std::size_t kwEncodeUtf8(char32_t code, char* out)
{
    // Applies the same refusals as decoding, so any char32_t value produces valid UTF-8.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || noncharacter(code))
        code = kReplacement;
    if (code < 0x80)
    {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000)
    {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

std::string kwDrawableUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();)
    {
        const KwTextChar c = kwDecodeTextChar(bytes.data() + i, bytes.size() - i);
        char encoded[4];
        // append takes the length, so the buffer needs no terminator.
        out.append(encoded, kwEncodeUtf8(c.code, encoded));
        i += c.bytes;
    }
    return out;
}

std::size_t kwTextCharacterCount(std::string_view bytes)
{
    std::size_t count = 0;
    // Every step consumes at least one byte, so the loop ends; an empty text counts 0.
    for (std::size_t i = 0; i < bytes.size(); ++count)
        i += kwDecodeTextChar(bytes.data() + i, bytes.size() - i).bytes;
    return count;
}
