#pragma once

#include <cstdint>
#include <string>

// Font style bits.
inline constexpr int32_t kNormalFace = 0;
inline constexpr int32_t kBoldFace = 1;
inline constexpr int32_t kItalicFace = 2;
inline constexpr int32_t kUnderlineFace = 4;

// A font by name, size in pixels and style bits. "Arial" maps to Liberation Sans, which has its metrics.
class CFontDesc
{
  public:
    CFontDesc(const char* name = "Arial", int32_t size = 12, int32_t style = kNormalFace)
        : fontName(name ? name : ""), fontSize(size), fontStyle(style)
    {
    }
    const std::string& getName() const { return fontName; }
    int32_t getSize() const { return fontSize; }
    void setSize(int32_t size) { fontSize = size; }
    int32_t getStyle() const { return fontStyle; }
    void setStyle(int32_t style) { fontStyle = style; }
    // The face the text stand-in draws with.
    std::string platformFace() const
    {
        if (fontName.empty() || fontName == "Arial" || fontName == "Helvetica")
            return "Liberation Sans";
        return fontName;
    }

  private:
    std::string fontName;
    int32_t fontSize;
    int32_t fontStyle;
};
