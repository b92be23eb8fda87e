#include "framework/data/KwViewHelpers.h"

#include <cstring>

namespace
{
bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Steps 3 to 5 shared by both routines: the first separator from index 2 whose tail, measured from the
// character before it, fits; that tail behind two full stops. The copy is as long as the text, so long texts
// are handled whole instead of being cut at a fixed buffer.
template <typename Fits> std::string shortenPath(const char* text, Fits tailFits)
{
    std::string buffer(text);
    const std::size_t n = buffer.size();
    for (std::size_t i = 2; i < n; ++i)
    {
        if (!isSeparator(buffer[i]))
            continue;
        if (tailFits(buffer.c_str() + i - 1, n - (i - 1)))
        {
            buffer[i - 2] = '.';
            buffer[i - 1] = '.';
            return buffer.substr(i - 2);
        }
    }
    return buffer;
}
} // namespace

std::string fitPathToWidth(const char* text, const KwTextMeasure& measure, int32_t left, int32_t right)
{
    if (!text)
        return std::string();
    const int32_t available = static_cast<int32_t>(static_cast<int64_t>(right) - static_cast<int64_t>(left));
    auto width = [&](const char* s, std::size_t n) -> int32_t
    { return measure.hasPlatformFont() ? measure.textWidth(s, n) : 0; };
    if (width(text, std::strlen(text)) < available)
        return std::string(text);
    return shortenPath(text, [&](const char* s, std::size_t n) { return width(s, n) < available; });
}

int64_t pictureFontTextWidth(const KwPictureFontMetrics& font, const char* text, std::size_t n)
{
    const int64_t spacing = static_cast<int64_t>(font.characterSpacing) - (font.condensed ? font.spacingReduction : 0);
    int64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t index = (c >= 0x20 && c <= 0x7F) ? c - 0x20 : 63;
        sum += font.glyphWidths[index];
    }
    return sum + static_cast<int64_t>(n) * spacing;
}

std::string fitPathToPictureFontWidth(const char* text, const KwPictureFontMetrics& font, int64_t left, int64_t right)
{
    if (!text)
        return std::string();
    // Compared as unsigned: a rectangle whose right edge lies left of its left edge takes every text.
    const auto available = static_cast<uint64_t>(right - left);
    const auto whole = static_cast<uint64_t>(pictureFontTextWidth(font, text, std::strlen(text)));
    if (whole <= available)
        return std::string(text);
    return shortenPath(text, [&](const char* s, std::size_t n)
                       { return static_cast<uint64_t>(pictureFontTextWidth(font, s, n)) < available; });
}

bool KwPageRangeControl::isVisible() const
{
    if (!visible)
        return false;
    if (!pageMask)
        return true;
    if (pageIndex > kLastPage)
        return false;
    return (pageMask[pageIndex / 32] >> (pageIndex % 32)) & 1u;
}

void KwPageRangeControl::setPageRange(uint32_t first, uint32_t last)
{
    pageFirst = first > kLastPage ? kLastPage : first;
    pageLast = last > kLastPage ? kLastPage : last;
}

int32_t KwPageRangeControl::applyPageRange(void*, int32_t& state)
{
    if (!isVisible() || !pageRangeEnabled || state != 0 || !pageMask)
        return 1;
    // Bits past 127 change nothing, and the walk never goes past them whatever the fields hold.
    const uint32_t last = pageLast > kLastPage ? kLastPage : pageLast;
    for (uint32_t k = pageFirst; k <= last; ++k)
    {
        const uint32_t bit = 1u << (k % 32);
        const bool set = pageSource && (pageSource[k / 32] & bit);
        if (set)
            pageMask[k / 32] |= bit;
        else
            pageMask[k / 32] &= ~bit;
    }
    if (frame)
        frame->setDirty(true);
    return 1;
}

int32_t KwTableViewHover::onMouseExited(int64_t hoverClock, int32_t hoverHideDelay)
{
    if (!dragActive)
        hoverHideTime = hoverClock + hoverHideDelay;
    hoverShowTime = -1;
    return 1;
}
