/*
 * Draws GDI-style calls onto Cairo image surfaces. Each KwDeviceContext owns one cairo_t bound to
 * its selected KwPixelSurface, or to a shared 1x1 scratch surface when none is selected. Drawing
 * and measuring go through cairo(), which rebuilds that context and reapplies the clip when an
 * earlier call left it in an error state. Each operation sets its colour or font on the context,
 * draws, and then flushes the target so the surface's raw rows are current. Text is split into
 * characters with kwDecodeTextChar and re-encoded as UTF-8 before Cairo sees it. BitBlt,
 * StretchBlt and AlphaBlend share one Cairo path, while TransparentBlt copies raw pixels itself.
 */
#include "platform/win/gui/KwDeviceContext.h"

#include "platform/win/gui/KwDrawableText.h"

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// Pixels per character for every context in the process; 0 means real Cairo font metrics. Being
// atomic, it can be set and read from different threads without a data race.
std::atomic<int32_t> fixedCharacterAdvance{0};
// Used wherever no font is selected, so a null HFONT measures and draws with KwFont's defaults.
const KwFont defaultFont{};

int32_t clampSide(int v)
{
    // blit has already rejected sizes at or below zero, so here this only caps a side at kMaxSide
    // before it reaches Cairo's clip rectangle.
    return std::clamp(v, 0, KwPixelSurface::kMaxSide);
}

// A source for a blit: the source surface itself, or a copy when source and target are the same surface
// (Cairo does not read and write one surface in one operation).
struct BlitSource
{
    cairo_surface_t* surface = nullptr;
    // True only when prepareSource created the surface; the destructor then destroys it. Otherwise
    // the surface belongs to the source KwPixelSurface and is only borrowed.
    bool owned = false;
    ~BlitSource()
    {
        if (owned)
            cairo_surface_destroy(surface);
    }
};

// Borrows the source's own Cairo surface when that is enough. Otherwise it copies the source rows
// into a fresh image. A copy is made when source and target are one surface, or when alpha must be
// ignored. An RGB24 copy makes Cairo treat the top byte as unused, so every source pixel paints as
// opaque.
void prepareSource(BlitSource& out, KwPixelSurface* source, KwPixelSurface* target, bool ignoreAlpha)
{
    // Completes pending Cairo drawing on the source before its bytes are read or copied.
    cairo_surface_flush(source->cairoSurface());
    if (source != target && !ignoreAlpha)
    {
        out.surface = source->cairoSurface();
        return;
    }
    const cairo_format_t format = ignoreAlpha ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    out.surface = cairo_image_surface_create(format, source->width(), source->height());
    out.owned = true;
    cairo_surface_flush(out.surface);
    // Only width x 4 bytes of pixel data are copied per row. The copy's stride may be wider, so
    // each row lands at y times that stride.
    const int32_t rowBytes = source->width() * 4;
    for (int32_t y = 0; y < source->height(); ++y)
        std::memcpy(cairo_image_surface_get_data(out.surface) +
                        static_cast<std::size_t>(y) * cairo_image_surface_get_stride(out.surface),
                    source->row(y), rowBytes);
    // Cairo must be told its pixels changed outside it, or it may paint stale cached data.
    cairo_surface_mark_dirty(out.surface);
}

// Paints the source rectangle (sx, sy, sw, sh) scaled onto (x, y, w, h) with the given operator
// and constant alpha. It returns false and draws nothing for a null context, a missing surface or
// any size at or below zero. The scale maps source pixels to destination pixels: with w = 20 and
// sw = 10, each source pixel covers two destination pixels. CAIRO_FILTER_NEAREST repeats those
// pixels instead of smoothing them.
bool blit(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, cairo_operator_t op,
          double alpha, bool ignoreSourceAlpha)
{
    if (!dst || !src || !dst->selectedSurface() || !src->selectedSurface() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return false;
    BlitSource source;
    prepareSource(source, src->selectedSurface(), dst->selectedSurface(), ignoreSourceAlpha);
    cairo_t* cr = dst->cairo();
    // The clip, transform, source and operator set here are undone afterwards, so they do not
    // carry into later calls on dst. The context's own clip still applies underneath, since
    // cairo_clip only narrows it.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, clampSide(w), clampSide(h));
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, static_cast<double>(w) / sw, static_cast<double>(h) / sh);
    // The offset (-sx, -sy) is applied in the scaled space, so source pixel (sx, sy) lands on the
    // destination's (x, y).
    cairo_set_source_surface(cr, source.surface, -sx, -sy);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, op);
    // Full alpha uses a plain paint. Anything lower blends with that constant; for example,
    // 128/255 paints at about half strength.
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    // Leaves the target's raw pixels complete for code that reads its rows directly.
    cairo_surface_flush(cairo_get_target(cr));
    return true;
}
} // namespace

void KwTextMetrics::setFixedAdvance(int32_t pixelsPerCharacter)
{
    // A negative value is taken as 0, which restores real metrics.
    fixedCharacterAdvance = std::max(0, pixelsPerCharacter);
}

int32_t KwTextMetrics::fixedAdvance()
{
    return fixedCharacterAdvance;
}

KwDeviceContext::KwDeviceContext(KwPixelSurface* surface)
{
    selectSurface(surface);
}

KwDeviceContext::~KwDeviceContext()
{
    if (cr)
        cairo_destroy(cr);
}

// A cairo_t stays bound to one surface, so the context is rebuilt for the new target, and the
// stored clip is kept and reapplied. The previous surface is returned and not destroyed.
KwPixelSurface* KwDeviceContext::selectSurface(KwPixelSurface* surface)
{
    KwPixelSurface* previous = target;
    target = surface;
    makeContext();
    return previous;
}

void KwDeviceContext::makeContext() const
{
    if (cr)
        cairo_destroy(cr);
    // Without a surface the context draws into a scratch pixel so that every call stays safe.
    static KwPixelSurface scratch(1, 1);
    cr = cairo_create(target ? target->cairoSurface() : scratch.cairoSurface());
    // Shapes are drawn without antialiasing so their edges fall on whole pixels. textOut switches
    // to grey antialiasing only for its own glyphs.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // A fresh cairo_t has no clip, so the stored one is applied again.
    applyClip();
}

cairo_t* KwDeviceContext::cairo() const
{
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        makeContext();
    return cr;
}

void KwDeviceContext::setClip(const RECT& c)
{
    clipRect = c;
    clipped = true;
    applyClip();
}

void KwDeviceContext::clearClip()
{
    clipped = false;
    applyClip();
}

RECT KwDeviceContext::clip() const
{
    if (clipped)
        return clipRect;
    // With no clip set, the whole target is the clip. With no surface selected, this is an empty
    // rectangle at the origin.
    return RECT{0, 0, target ? target->width() : 0, target ? target->height() : 0};
}

void KwDeviceContext::applyClip() const
{
    // The clip is reset first because cairo_clip only narrows. Reapplying without the reset would
    // intersect the new clip with the old one.
    cairo_reset_clip(cr);
    if (clipped)
    {
        // An inverted clip rectangle becomes zero wide or high, which clips away everything
        // instead of passing a negative extent.
        cairo_rectangle(cr, clipRect.left, clipRect.top, std::max(0, clipRect.right - clipRect.left),
                        std::max(0, clipRect.bottom - clipRect.top));
        cairo_clip(cr);
    }
}

void KwDeviceContext::setSourceColour(COLORREF c)
{
    // COLORREF keeps red in its low byte. Each channel is scaled from 0..255 to Cairo's 0..1, and
    // the source is opaque, so fills overwrite pixels with alpha 1.
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void KwDeviceContext::fillRect(const RECT& r, COLORREF colour)
{
    // An empty or inverted rectangle draws nothing.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    cairo(); // a context that an earlier call left broken is made anew first
    setSourceColour(colour);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
    cairo_surface_flush(cairo_get_target(cr));
}

void KwDeviceContext::frameRect(const RECT& r, COLORREF colour, int32_t width)
{
    // Draws four opaque bands, top, bottom, left and right, each at most width thick and cut to
    // the rectangle. For r = (0,0,10,10) and width 2, it fills rows 0-1 and 8-9 and columns 0-1
    // and 8-9. A width above half the rectangle fills it entirely.
    width = std::max(1, width);
    fillRect(RECT{r.left, r.top, r.right, std::min(r.bottom, r.top + width)}, colour);
    fillRect(RECT{r.left, std::max(r.top, r.bottom - width), r.right, r.bottom}, colour);
    fillRect(RECT{r.left, r.top, std::min(r.right, r.left + width), r.bottom}, colour);
    fillRect(RECT{std::max(r.left, r.right - width), r.top, r.right, r.bottom}, colour);
}

void KwDeviceContext::line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF colour, int32_t width, bool dashed)
{
    width = std::max(1, width);
    // Thick axis lines are centred on the path, with any extra pixel below or to the right. Width
    // 3 gives half 1, covering y0-1 to y0+1; width 2 gives half 0, covering y0 and y0+1.
    const int32_t half = (width - 1) / 2;
    if (y0 == y1 || x0 == x1)
    {
        // Axis-parallel lines are laid pixel by pixel, as a GDI pen lays them.
        const bool horizontal = y0 == y1;
        const int32_t from = horizontal ? x0 : y0;
        const int32_t to = horizontal ? x1 : y1;
        const int32_t step = to >= from ? 1 : -1;
        // The loop stops before to, so the end point is left out, and a zero-length line draws
        // nothing.
        for (int32_t p = from; p != to; p += step)
        {
            // Pixels are grouped in threes counted from the start: offsets 0-2 are drawn, 3-5
            // skipped, and 6-8 drawn.
            if (dashed && ((std::abs(p - from) / 3) & 1))
                continue;
            const RECT dot = horizontal ? RECT{p, y0 - half, p + 1, y0 - half + width}
                                        : RECT{x0 - half, p, x0 - half + width, p + 1};
            fillRect(dot, colour);
        }
        return;
    }
    cairo(); // as in fillRect
    setSourceColour(colour);
    cairo_set_line_width(cr, width);
    if (dashed)
    {
        const double dash[] = {3.0, 3.0};
        cairo_set_dash(cr, dash, 2, 0);
    }
    // The half-pixel offsets put the stroke through pixel centres.
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    // Clears the dash so later strokes on this context are solid.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_surface_flush(cairo_get_target(cr));
}

HFONT KwDeviceContext::selectFont(HFONT f)
{
    // Only the pointer is stored, and later text calls dereference it, so the KwFont must stay
    // alive while it is selected.
    HFONT previous = font;
    font = f;
    return previous;
}

COLORREF KwDeviceContext::setTextColor(COLORREF colour)
{
    return std::exchange(textColour, colour);
}

COLORREF KwDeviceContext::setBkColor(COLORREF colour)
{
    return std::exchange(backColour, colour);
}

int KwDeviceContext::setBkMode(int mode)
{
    return std::exchange(backgroundMode, mode);
}

int32_t KwDeviceContext::setTextCharacterExtra(int32_t extra)
{
    return std::exchange(charExtra, extra);
}

void KwDeviceContext::applyFont() const
{
    // Runs before every measure and draw because a rebuilt context starts with Cairo's default
    // font. A height below 1 is used as 1.
    const KwFont& f = font ? *font : defaultFont;
    cairo_t* c = cairo();
    cairo_select_font_face(c, f.face.c_str(), f.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           f.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, std::max(1, f.height));
}

namespace
{
// Calls visit(utf8, start, bytes) for each character of text[0, n) up to a NUL: the character as a terminated
// UTF-8 string, and where it lies in the input.
template <typename Visit> void forEachCharacter(const char* text, std::size_t n, Visit&& visit)
{
    // Stops at n bytes or at a NUL byte, whichever comes first.
    for (std::size_t i = 0; i < n && text[i];)
    {
        // The decoder gets at most 4 bytes and never any past a NUL, so no sequence is read beyond
        // the text. Each step advances by at least one byte, because the current byte is non-zero.
        const KwTextChar c = kwDecodeTextChar(text + i, ::strnlen(text + i, std::min<std::size_t>(n - i, 4)));
        // Five zeroed bytes hold the longest encoding plus the terminator cairo_show_text needs.
        char utf8[5] = {};
        kwEncodeUtf8(c.code, utf8);
        visit(static_cast<const char*>(utf8), i, c.bytes);
        i += c.bytes;
    }
}
} // namespace

int32_t KwDeviceContext::glyphAdvance(const char* utf8) const
{
    // Under fixed metrics every character is exactly that wide, whatever its glyph.
    if (const int32_t fixed = KwTextMetrics::fixedAdvance(); fixed > 0)
        return fixed;
    cairo_text_extents_t extents;
    // Measures with whatever font is set on cr, so callers run applyFont first.
    cairo_text_extents(cr, utf8, &extents);
    return static_cast<int32_t>(std::lround(extents.x_advance));
}

int32_t KwDeviceContext::lineHeight() const
{
    const KwFont& f = font ? *font : defaultFont;
    // Under fixed metrics the line is the font's height, at least 1, and Cairo is not consulted.
    if (KwTextMetrics::fixedAdvance() > 0)
        return std::max(1, f.height);
    applyFont();
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    // Ascent plus descent, rounded up so the line covers the font's full vertical extent.
    return static_cast<int32_t>(std::ceil(extents.ascent + extents.descent));
}

int32_t KwDeviceContext::textExtent(const char* text, std::size_t n) const
{
    if (!text)
        return 0;
    applyFont();
    // The sum is kept in 64 bits and clamped on return, so long text or a large character extra
    // saturates at the int32 limits. For example, fixed advance 7, extra 1 and "abc" give 3 x (7 +
    // 1) = 24.
    int64_t width = 0;
    forEachCharacter(text, n,
                     [&](const char* utf8, std::size_t, std::size_t) { width += glyphAdvance(utf8) + charExtra; });
    return static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}

std::size_t KwDeviceContext::fittingLength(const char* text, std::size_t n, int32_t maxWidth) const
{
    if (!text)
        return 0;
    applyFont();
    int64_t width = 0;
    std::size_t fitting = 0;
    // Advances may be negative with a negative character extra, so every end is tried, not only the first.
    forEachCharacter(text, n,
                     [&](const char* utf8, std::size_t start, std::size_t bytes)
                     {
                         width += glyphAdvance(utf8) + charExtra;
                         // Example: fixed advance 5, extra 0, maxWidth 12 and "abc" give ends at
                         // widths 5, 10 and 15, so the result is 2 bytes.
                         if (width <= maxWidth)
                             fitting = start + bytes;
                     });
    return fitting;
}

void KwDeviceContext::textOut(int32_t x, int32_t y, const char* text, std::size_t n)
{
    if (!text || n == 0)
        return;
    // The opaque background spans the full extent and line height, and it is painted first so the
    // glyphs land on top of it.
    if (backgroundMode == OPAQUE)
        fillRect(RECT{x, y, x + textExtent(text, n), y + lineHeight()}, backColour);
    applyFont();
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    const KwFont& f = font ? *font : defaultFont;
    // Under fixed metrics the baseline sits at 0.8 of the font height, so height 12 puts it at y +
    // 9.6. Otherwise Cairo's ascent places it.
    const double ascent = KwTextMetrics::fixedAdvance() > 0 ? f.height * 0.8 : extents.ascent;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    setSourceColour(textColour);
    double pen = x;
    forEachCharacter(text, n,
                     [&](const char* utf8, std::size_t, std::size_t)
                     {
                         // Each character is placed alone at the pen, which then moves by the same
                         // advance plus extra that textExtent sums. Drawn text therefore matches
                         // its measured width, even under fixed metrics.
                         cairo_move_to(cr, pen, y + ascent);
                         cairo_show_text(cr, utf8);
                         pen += glyphAdvance(utf8) + charExtra;
                     });
    // Restores the non-antialiased state used by the shape calls.
    cairo_restore(cr);
    cairo_surface_flush(cairo_get_target(cr));
}

// Returns 0 for null arguments; otherwise it returns the total height of all lines. A negative
// count reads up to the NUL; a non-negative count reads at most count bytes, stopping early at a
// NUL.
int DrawTextA(HDC dc, const char* text, int count, RECT* rect, uint32_t format)
{
    if (!dc || !text || !rect)
        return 0;
    const std::size_t n = count < 0 ? std::strlen(text) : ::strnlen(text, static_cast<std::size_t>(count));
    std::vector<std::pair<std::size_t, std::size_t>> lines; // start, length
    if (format & DT_SINGLELINE)
        lines.emplace_back(0, n);
    else
    {
        std::size_t start = 0;
        // Lines split at each '\n', and a '\r' just before it is dropped. "a\r\nb" gives (0,1) and
        // (3,1). Text ending in '\n' gets a final empty line, and empty text gives one empty line.
        for (std::size_t i = 0; i <= n; ++i)
            if (i == n || text[i] == '\n')
            {
                std::size_t len = i - start;
                if (len > 0 && text[start + len - 1] == '\r')
                    --len;
                lines.emplace_back(start, len);
                start = i + 1;
            }
    }
    const int32_t lh = dc->lineHeight();
    int32_t widest = 0;
    for (const auto& [start, len] : lines)
        widest = std::max(widest, dc->textExtent(text + start, len));
    // Every line is lh high; with lh 14 and three lines the height is 42.
    const int32_t height = lh * static_cast<int32_t>(lines.size());
    if (format & DT_CALCRECT)
    {
        // Only right and bottom change; left and top stay as the origin.
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    int32_t y = rect->top;
    // Vertical placement applies only to single-line text; multi-line text always starts at the
    // top.
    if (format & DT_SINGLELINE)
    {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lh) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lh;
    }
    const bool clip = !(format & DT_NOCLIP);
    const bool hadClip = dc->hasClip();
    // The caller's clip is saved here and narrowed to its intersection with rect. Afterwards it is
    // put back, or cleared if there was none before.
    const RECT previousClip = dc->clip();
    if (clip)
    {
        const RECT c = dc->clip();
        dc->setClip(RECT{std::max(c.left, rect->left), std::max(c.top, rect->top), std::min(c.right, rect->right),
                         std::min(c.bottom, rect->bottom)});
    }
    for (const auto& [start, len] : lines)
    {
        const int32_t w = dc->textExtent(text + start, len);
        int32_t x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        dc->textOut(x, y, text + start, len);
        y += lh;
    }
    if (clip)
    {
        if (hadClip)
            dc->setClip(previousClip);
        else
            dc->clearClip();
    }
    return height;
}

bool GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size)
{
    // A negative count is refused here, whereas DrawTextA reads it as NUL-terminated text.
    if (!dc || !text || !size || count < 0)
        return false;
    size->cx = dc->textExtent(text, static_cast<std::size_t>(count));
    size->cy = dc->lineHeight();
    return true;
}

int SetTextCharacterExtra(HDC dc, int extra)
{
    return dc ? dc->setTextCharacterExtra(extra) : 0;
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    // The caller owns the brush and releases it with DeleteObject.
    return new KwSolidBrush{colour};
}

bool DeleteObject(HBRUSH brush)
{
    // Deleting null does nothing, and false is returned for a null handle.
    delete brush;
    return brush != nullptr;
}

COLORREF SetBkColor(HDC dc, COLORREF colour)
{
    return dc ? dc->setBkColor(colour) : 0;
}

int SetBkMode(HDC dc, int mode)
{
    return dc ? dc->setBkMode(mode) : 0;
}

COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    return dc ? dc->setTextColor(colour) : 0;
}

HFONT SelectObject(HDC dc, HFONT font)
{
    return dc ? dc->selectFont(font) : nullptr;
}

bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t)
{
    // Only what the source holds is copied; the target keeps its pixels beyond the source's edges.
    if (src && src->selectedSurface())
    {
        // Width and height are cut to what lies right of sx and below sy in the source; if nothing
        // remains, blit returns false. For example, a 50-wide source with sx 40 and w 20 copies 10
        // columns.
        w = std::min(w, src->selectedSurface()->width() - sx);
        h = std::min(h, src->selectedSurface()->height() - sy);
    }
    // With equal sizes on both sides, blit copies pixel for pixel. CAIRO_OPERATOR_SOURCE replaces
    // destination pixels, alpha included, instead of blending.
    return blit(dst, x, y, w, h, src, sx, sy, w, h, CAIRO_OPERATOR_SOURCE, 1.0, false);
}

bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, uint32_t)
{
    // Scaling uses blit's nearest-neighbour filter whatever stretch mode the context records.
    return blit(dst, x, y, w, h, src, sx, sy, sw, sh, CAIRO_OPERATOR_SOURCE, 1.0, false);
}

bool AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend)
{
    // Without AC_SRC_ALPHA the source is taken as opaque and only the constant alpha blends.
    return blit(dst, x, y, w, h, src, sx, sy, sw, sh, CAIRO_OPERATOR_OVER, blend.SourceConstantAlpha / 255.0,
                !(blend.AlphaFormat & AC_SRC_ALPHA));
}

bool TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, COLORREF key)
{
    // Works on raw pixels rather than through Cairo, because each pixel is tested against the key.
    if (!dst || !src || !dst->selectedSurface() || !src->selectedSurface() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return false;
    KwPixelSurface* target = dst->selectedSurface();
    KwPixelSurface* source = src->selectedSurface();
    std::unique_ptr<KwPixelSurface> copy;
    // A blit onto its own surface reads from a copy, so pixels written earlier in the loop are not
    // read again as source.
    if (source == target)
    {
        copy = std::make_unique<KwPixelSurface>(source->width(), source->height());
        for (int32_t yy = 0; yy < source->height(); ++yy)
            std::memcpy(copy->row(yy), source->row(yy), static_cast<std::size_t>(source->width()) * 4);
        source = copy.get();
    }
    const RECT c = dst->clip();
    const uint32_t keyPixel =
        (static_cast<uint32_t>(GetRValue(key)) << 16) | (static_cast<uint32_t>(GetGValue(key)) << 8) | GetBValue(key);
    // The loop covers only the part of the destination rectangle inside the clip and the target,
    // with w and h capped at kMaxSide.
    const int32_t x0 = std::max({x, c.left, 0});
    const int32_t y0 = std::max({y, c.top, 0});
    const int32_t x1 = std::min({x + std::min(w, KwPixelSurface::kMaxSide), c.right, target->width()});
    const int32_t y1 = std::min({y + std::min(h, KwPixelSurface::kMaxSide), c.bottom, target->height()});
    for (int32_t yy = y0; yy < y1; ++yy)
        for (int32_t xx = x0; xx < x1; ++xx)
        {
            // Picks the nearest source pixel by integer scaling, in 64 bits so the product cannot
            // overflow. For example, w 20, sw 10 and xx - x = 7 give sx + 3.
            const int64_t px = sx + static_cast<int64_t>(xx - x) * sw / w;
            const int64_t py = sy + static_cast<int64_t>(yy - y) * sh / h;
            // Destination pixels whose source falls outside the source surface keep their value.
            if (px < 0 || py < 0 || px >= source->width() || py >= source->height())
                continue;
            const uint32_t p = source->pixel(static_cast<int32_t>(px), static_cast<int32_t>(py));
            // Alpha is ignored in the comparison, and a kept pixel is written with its alpha.
            if ((p & 0x00FFFFFFu) == keyPixel)
                continue;
            std::memcpy(target->row(yy) + static_cast<std::size_t>(xx) * 4, &p, 4);
        }
    // The target's bytes changed without Cairo, so Cairo must be told before it draws there again.
    target->markDirty();
    return true;
}

HBITMAP CreateCompatibleBitmap(HDC, int w, int h)
{
    // The context argument is ignored, and the caller owns the surface.
    return new KwPixelSurface(w, h);
}

bool DeleteObject(HBITMAP bitmap)
{
    delete bitmap;
    return bitmap != nullptr;
}

int KwDeviceContext::setStretchMode(int mode)
{
    return std::exchange(stretchBltMode, mode);
}

HDC CreateCompatibleDC(HDC)
{
    // The new context has no surface, so it draws into the scratch pixel until a bitmap is
    // selected.
    return new KwDeviceContext(nullptr);
}

bool DeleteDC(HDC dc)
{
    delete dc;
    return dc != nullptr;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap)
{
    // Returns the previously selected bitmap; neither bitmap is deleted.
    return dc ? dc->selectSurface(bitmap) : nullptr;
}

int SetStretchBltMode(HDC dc, int mode)
{
    return dc ? dc->setStretchMode(mode) : 0;
}

namespace
{
// Counts CreateDIBSection calls still to fail. A positive value counts down, a negative value
// fails every call, and 0 fails none.
std::atomic<int32_t> dibSectionsToFail{0};
}

void failDibSectionsStandIn(int32_t count)
{
    dibSectionsToFail = count;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t, void** bits, void*, uint32_t)
{
    // *bits is cleared first, so every failure leaves the caller with null bits.
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    // This check runs before the header is examined, so even a valid request fails while the count
    // is non-zero.
    if (const int32_t failing = dibSectionsToFail.load(); failing != 0)
    {
        if (failing > 0)
            dibSectionsToFail = failing - 1;
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Width must be 1 to kMaxSide, and height non-zero and within kMaxSide either way.
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth < 1 || h.biWidth > KwPixelSurface::kMaxSide ||
        h.biHeight == 0 || h.biHeight < -KwPixelSurface::kMaxSide || h.biHeight > KwPixelSurface::kMaxSide)
        return nullptr;
    // A positive height is a bottom-up bitmap: its first row in memory is the bottom of the picture.
    auto* surface = h.biHeight < 0 ? new KwPixelSurface(h.biWidth, -h.biHeight)
                                   : new KwPixelSurface(h.biWidth, h.biHeight, KwPixelSurface::RowOrder::bottomUp);
    // bits points into the surface's own memory, so it is valid only while the surface lives.
    if (bits)
        *bits = surface->bits();
    return surface;
}
