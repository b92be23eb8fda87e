#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Small operations of the widget classes that stand with the data model. The widget toolkit supplies the real
// fonts, controls and frames; these take only what the operations read.

// Text measuring of a draw context's current font.
class KwTextMeasure
{
  public:
    virtual ~KwTextMeasure() = default;
    // False when the context has no platform font: every text then measures 0.
    virtual bool hasPlatformFont() const = 0;
    // Horizontal extent of n bytes of text.
    virtual int32_t textWidth(const char* text, std::size_t n) const = 0;
};

// A deterministic stand-in for the platform's text extent: every byte advances by the same width.
class KwFixedWidthTextMeasure : public KwTextMeasure
{
  public:
    explicit KwFixedWidthTextMeasure(int32_t advance = 7, bool platformFont = true)
        : charAdvance(advance), hasFont(platformFont)
    {
    }
    bool hasPlatformFont() const override { return hasFont; }
    int32_t textWidth(const char*, std::size_t n) const override
    {
        return static_cast<int32_t>(static_cast<int64_t>(n) * charAdvance);
    }

  private:
    int32_t charAdvance;
    bool hasFont;
};

// The metrics of a picture font that path fitting reads.
struct KwPictureFontMetrics
{
    // Glyph width per character code from 0x20; codes outside 0x20..0x7F use entry 63.
    std::array<uint8_t, 96> glyphWidths{};
    int32_t characterSpacing = 0;
    int32_t spacingReduction = 0;
    // Set while a shortened text is drawn: the spacing is then reduced.
    bool condensed = false;
};

// Shortens a path until it fits between left and right: "..", the separator and the tail after it. The text
// comes back unchanged when it fits or when no tail fits. Both separators, '\\' and '/', are cut points.
std::string fitPathToWidth(const char* text, const KwTextMeasure& measure, int32_t left, int32_t right);
std::string fitPathToPictureFontWidth(const char* text, const KwPictureFontMetrics& font, int64_t left, int64_t right);

template <typename Rect> std::string fitPathToWidth(const char* text, const KwTextMeasure& measure, const Rect& rect)
{
    return fitPathToWidth(text, measure, static_cast<int32_t>(rect.left), static_cast<int32_t>(rect.right));
}
template <typename Rect>
std::string fitPathToPictureFontWidth(const char* text, const KwPictureFontMetrics& font, const Rect& rect)
{
    return fitPathToPictureFontWidth(text, font, static_cast<int64_t>(rect.left), static_cast<int64_t>(rect.right));
}

// Width of a text in a picture font (64-bit sums).
int64_t pictureFontTextWidth(const KwPictureFontMetrics& font, const char* text, std::size_t n);

// Whatever can be asked to redraw everything (the frame).
class KwDirtyTarget
{
  public:
    virtual ~KwDirtyTarget() = default;
    virtual void setDirty(bool dirty) = 0;
};

// A control that copies a range of page bits from a source set into the editor's 128-bit page mask. Both sets
// are four 32-bit words, bit k in word k / 32.
class KwPageRangeControl
{
  public:
    static constexpr uint32_t kLastPage = 127;

    // The control's own visibility test: its visible flag, and with a mask bound, the mask's bit at its page.
    bool isVisible() const;
    // Keeps both ends within 0..127.
    void setPageRange(uint32_t first, uint32_t last);
    // UI thread. Always answers 1.
    int32_t applyPageRange(void* unused, int32_t& state);

    bool visible = true;
    uint32_t* pageMask = nullptr;
    uint32_t pageIndex = 0;
    const uint32_t* pageSource = nullptr;
    uint32_t pageFirst = 0;
    uint32_t pageLast = 0;
    bool pageRangeEnabled = false;
    KwDirtyTarget* frame = nullptr;
};

// The hover times of a table view and its answer to the pointer leaving it.
struct KwTableViewHover
{
    // UI thread. Schedules the hiding of the attached controls unless an edit gesture is running; answers 1.
    int32_t onMouseExited(int64_t hoverClock, int32_t hoverHideDelay);

    bool dragActive = false;
    int64_t hoverShowTime = -1;
    int64_t hoverHideTime = -1;
};
