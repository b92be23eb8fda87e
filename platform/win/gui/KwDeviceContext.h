#pragma once

#include "platform/win/gui/KwPixelSurface.h"

#include <cstdint>
#include <string>

typedef struct _cairo cairo_t;

// The GDI calls the toolkit is written against, over Cairo image surfaces. GDI semantics where the system relies
// on them: brushes and pens have no alpha (a fill writes opaque pixels), text is drawn in the selected font
// with the context's character extra, and the three blits copy, stretch and alpha-blend pixel blocks.

using COLORREF = uint32_t; // 0x00BBGGRR
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c)
{
    return static_cast<uint8_t>(c);
}
constexpr uint8_t GetGValue(COLORREF c)
{
    return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t GetBValue(COLORREF c)
{
    return static_cast<uint8_t>(c >> 16);
}

struct RECT
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
struct SIZE
{
    int32_t cx = 0;
    int32_t cy = 0;
};
struct POINT
{
    int32_t x = 0;
    int32_t y = 0;
};

// DrawTextA format flags.
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Raster operation of the copying blits.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;

// AlphaBlend's blend description.
inline constexpr uint8_t AC_SRC_OVER = 0x00;
inline constexpr uint8_t AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION
{
    uint8_t BlendOp = AC_SRC_OVER;
    uint8_t BlendFlags = 0;
    uint8_t SourceConstantAlpha = 255;
    uint8_t AlphaFormat = 0;
};

// A logical font: face name, cell height in pixels, weight and slant.
struct KwFont
{
    std::string face = "Liberation Sans";
    int32_t height = 12;
    bool bold = false;
    bool italic = false;
};
using HFONT = const KwFont*;

// Text measuring for the whole process. By default glyph advances come from Liberation Sans through Cairo;
// tests where exact widths matter switch to a fixed advance per character, so every width is
// length x advance and a line is as high as the font's height.
class KwTextMetrics
{
  public:
    // 0 restores the real font metrics.
    static void setFixedAdvance(int32_t pixelsPerCharacter);
    static int32_t fixedAdvance();
};

// A device context: a selected surface (the HBITMAP of the stand-in), a clip rectangle, the selected font, text
// colours, background mode and character extra.
class KwDeviceContext
{
  public:
    explicit KwDeviceContext(KwPixelSurface* surface = nullptr);
    ~KwDeviceContext();
    KwDeviceContext(const KwDeviceContext&) = delete;
    KwDeviceContext& operator=(const KwDeviceContext&) = delete;

    // Selects a surface; answers the one selected before.
    KwPixelSurface* selectSurface(KwPixelSurface* surface);
    KwPixelSurface* selectedSurface() const { return target; }

    // Clip rectangle in device pixels; a cleared clip is the whole surface.
    void setClip(const RECT& clip);
    void clearClip();
    bool hasClip() const { return clipped; }
    RECT clip() const;

    // Brush and pen operations (opaque).
    void fillRect(const RECT& r, COLORREF colour);
    void frameRect(const RECT& r, COLORREF colour, int32_t width = 1);
    // A line from (x0, y0) to (x1, y1), the end point excluded as GDI's LineTo; dashed draws 3 on, 3 off.
    void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF colour, int32_t width = 1, bool dashed = false);

    // Text state.
    HFONT selectFont(HFONT font);
    HFONT selectedFont() const { return font; }
    COLORREF setTextColor(COLORREF colour);
    COLORREF textColor() const { return textColour; }
    COLORREF setBkColor(COLORREF colour);
    int setBkMode(int mode);
    int bkMode() const { return backgroundMode; }
    int32_t setTextCharacterExtra(int32_t extra);
    int32_t textCharacterExtra() const { return charExtra; }

    // Text is n bytes (up to a NUL), read as characters by kwDecodeTextChar (KwDrawableText.h) on its way to Cairo.
    int32_t lineHeight() const;
    // Width of the text: its characters' advances plus one character extra per character (GDI's text extent).
    int32_t textExtent(const char* text, std::size_t n) const;
    // The longest start of the text, in bytes and ending between characters, whose extent is at most maxWidth.
    std::size_t fittingLength(const char* text, std::size_t n, int32_t maxWidth) const;
    // Draws one line with its top-left at (x, y) in the text colour, on the background colour when opaque.
    void textOut(int32_t x, int32_t y, const char* text, std::size_t n);

    // The Cairo context, made anew first if a failed operation left it in an error state (Cairo keeps an error
    // for good and draws nothing after it).
    cairo_t* cairo() const;

    // Stretch mode of StretchBlt (recorded; the stand-in always replicates pixels).
    int setStretchMode(int mode);
    int stretchMode() const { return stretchBltMode; }

  private:
    void applyClip() const;
    void setSourceColour(COLORREF colour);
    void applyFont() const;
    // Advance of one character, given as UTF-8, in the selected font (without the character extra).
    int32_t glyphAdvance(const char* utf8) const;
    void makeContext() const;

    KwPixelSurface* target = nullptr;
    // Remade by cairo() when found broken, also from measuring calls.
    mutable cairo_t* cr = nullptr;
    RECT clipRect{};
    bool clipped = false;
    HFONT font = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF backColour = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
    int32_t charExtra = 0;
    int stretchBltMode = 1;
};
using HDC = KwDeviceContext*;
using HBITMAP = KwPixelSurface*;

// GDI's free functions over the device context.
int DrawTextA(HDC dc, const char* text, int count, RECT* rect, uint32_t format);
bool GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
int SetTextCharacterExtra(HDC dc, int extra);
int SetBkMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF colour);
HFONT SelectObject(HDC dc, HFONT font);
bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop);
bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, uint32_t rop);
bool AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend);
// Copies every source pixel whose colour (alpha ignored) differs from the key.
bool TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, COLORREF key);
// A bitmap of the given size compatible with the context: a fresh surface, every pixel 0 (black).
HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h);
bool DeleteObject(HBITMAP bitmap);

// Solid brushes: a colour a window procedure hands back for painting a control's background.
struct KwSolidBrush
{
    COLORREF colour = 0;
};
using HBRUSH = KwSolidBrush*;
HBRUSH CreateSolidBrush(COLORREF colour);
bool DeleteObject(HBRUSH brush);
COLORREF SetBkColor(HDC dc, COLORREF colour);

// Memory device contexts and bitmap selection.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
inline constexpr int BLACKONWHITE = 1;
inline constexpr int COLORONCOLOR = 3;
int SetStretchBltMode(HDC dc, int mode);

// Device-independent bitmaps. A negative height describes top-down rows, a positive one bottom-up rows (the
// first row in memory is the bottom of the picture); only 32-bit BI_RGB bitmaps are made, and their pixel memory
// is the surface's own (four bytes per pixel, rows width x 4 bytes apart).
inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t DIB_RGB_COLORS = 0;
struct BITMAPINFOHEADER
{
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
};
// Null (and *bits null) for anything but a 32-bit BI_RGB bitmap within KwPixelSurface::kMaxSide each way, or
// while a test has made the next creations fail.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section, uint32_t offset);
// The next count creations fail (a negative count: every one until reset with 0).
void failDibSectionsStandIn(int32_t count);
