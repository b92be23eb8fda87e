#include "framework/presets/KwPresetOrder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{

// A natural-order text is read as tokens: a number (a run of '_' followed by a run of digits, '_' being a
// leading 0) or one other character. Comparing token sequences and then lengths makes the order a strict weak
// ordering; a walk over both texts with one shared position is not one (x7c and x007b would each sort first).
struct NaturalToken
{
    bool isNumber = false;
    int64_t value = 0; // number: its value, capped at 2147483647 as atoi does; character: its mapped value
};

class NaturalReader
{
  public:
    explicit NaturalReader(std::string_view t) : text(t) {}

    bool next(NaturalToken& token)
    {
        if (at >= text.size())
            return false;
        const char c = text[at];
        if (c == '_' || isDigit(c))
        {
            while (at < text.size() && text[at] == '_')
                ++at;
            int64_t value = 0;
            while (at < text.size() && isDigit(text[at]))
            {
                value = std::min<int64_t>(value * 10 + (text[at] - '0'), std::numeric_limits<int32_t>::max());
                ++at;
            }
            token = {true, value};
            return true;
        }
        // Sign-extended like a C char, so bytes from 128 up come before everything else.
        int64_t mapped = static_cast<signed char>(c);
        if (mapped >= 'A' && mapped <= 'Z')
            mapped += 'a' - 'A';
        token = {false, mapped};
        ++at;
        return true;
    }

  private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text;
    std::size_t at = 0;
};

// Numbers take the place the digit characters '0'..'9' have among characters; no character token maps there.
int compareTokens(const NaturalToken& a, const NaturalToken& b)
{
    if (a.isNumber == b.isNumber)
        return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    if (a.isNumber)
        return b.value < '0' ? 1 : -1;
    return a.value < '0' ? -1 : 1;
}

bool inMakerGroup(std::string_view text)
{
    return text.find("Kestrelvane ") != std::string_view::npos;
}

unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

unsigned char upperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

bool lessMakerFirst(std::string_view a, std::string_view b, bool underscoreAsZero)
{
    const bool makerA = inMakerGroup(a);
    const bool makerB = inMakerGroup(b);
    if (makerA != makerB)
        return makerA;
    const auto map = [underscoreAsZero](char c)
    {
        unsigned char u = static_cast<unsigned char>(c);
        if (underscoreAsZero && u == '_')
            u = '0';
        return lowerAscii(u);
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const unsigned char x = map(a[i]);
        const unsigned char y = map(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

} // namespace

bool compareNatural(std::string_view a, std::string_view b)
{
    NaturalReader ra(a);
    NaturalReader rb(b);
    NaturalToken ta;
    NaturalToken tb;
    for (;;)
    {
        const bool hasA = ra.next(ta);
        const bool hasB = rb.next(tb);
        if (!hasA || !hasB)
        {
            if (hasA != hasB)
                return hasB;
            return a.size() < b.size();
        }
        const int order = compareTokens(ta, tb);
        if (order != 0)
            return order < 0;
    }
}

bool compareFolderItemsMakerFirst(const KwFolderItem& a, const KwFolderItem& b)
{
    return lessMakerFirst(a.name, b.name, true);
}

bool compareNamesMakerFirst(std::string_view a, std::string_view b)
{
    return lessMakerFirst(a, b, false);
}

void sortPresetNamesMakerFirst(std::vector<KwFolderItem>& items)
{
    std::sort(items.begin(), items.end(), compareFolderItemsMakerFirst);
}

bool greaterIgnoringCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const unsigned char x = upperAscii(static_cast<unsigned char>(a[i]));
        const unsigned char y = upperAscii(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x > y;
    }
    return a.size() > b.size();
}

bool lessText(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}
