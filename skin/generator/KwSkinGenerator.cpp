// Draws every skin bitmap of the editor with Cairo and writes them as the module's resources: one blob of the
// resources' bytes (24-bit bottom-up DIBs, and the one PNG) and a source file that embeds the blob and lists
// each resource's id, type, offset and size. Run at build time: stepweave-skin-gen <output folder>.

#include "skin/KwSkinCaptions.h"
#include "skin/KwSkinTable.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace C = KwSkinColours;
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kFace = "Liberation Sans";
constexpr uint32_t kOnText = 0x15181D;
constexpr uint32_t kMeterLow = 0x7BD389;
constexpr uint32_t kMeterHigh = 0xE4572E;

void colour(cairo_t* cr, uint32_t rgb, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

void fill(cairo_t* cr, double x, double y, double w, double h, uint32_t rgb)
{
    colour(cr, rgb);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// A 1-px border inside the rectangle.
void frame(cairo_t* cr, double x, double y, double w, double h, uint32_t rgb)
{
    colour(cr, rgb);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1.0, h - 1.0);
    cairo_stroke(cr);
}

enum class Align
{
    left,
    centre,
    right
};

// One line of text, centred vertically in the rectangle: 11 px labels, 10 px values, 13 px bold titles.
void text(cairo_t* cr, const std::string& s, double x, double y, double w, double h, double size, uint32_t rgb,
          Align align = Align::centre, bool bold = false)
{
    if (s.empty())
        return;
    cairo_select_font_face(cr, kFace, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // A caption wider than its place is set smaller, down to 8 px.
    while (w > 0 && e.x_advance > w - 2 && size > 8)
    {
        size -= 0.5;
        cairo_set_font_size(cr, size);
        cairo_text_extents(cr, s.c_str(), &e);
    }
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    double tx = x;
    if (align == Align::centre)
        tx = x + (w - e.x_advance) / 2.0;
    else if (align == Align::right)
        tx = x + w - e.x_advance;
    const double ty = y + (h - (fe.ascent + fe.descent)) / 2.0 + fe.ascent;
    colour(cr, rgb);
    cairo_move_to(cr, std::round(tx), std::round(ty));
    cairo_show_text(cr, s.c_str());
}

std::vector<std::string> split(const char* captions)
{
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = captions; *p; ++p)
    {
        if (*p == '|')
        {
            parts.push_back(current);
            current.clear();
        }
        else
            current += *p;
    }
    if (!current.empty() || !parts.empty())
        parts.push_back(current);
    return parts;
}

std::string caption(const std::vector<std::string>& parts, std::size_t i)
{
    if (parts.empty())
        return "";
    return i < parts.size() ? parts[i] : parts.back();
}

uint32_t accentOf(const KwSkinEntry& e)
{
    return e.lane >= 0 && e.lane < 14 ? C::laneAccents[e.lane] : C::focus;
}

uint32_t darker(uint32_t rgb, double f)
{
    auto ch = [&](int shift) { return static_cast<uint32_t>(((rgb >> shift) & 0xFF) * f) << shift; };
    return ch(16) | ch(8) | ch(0);
}

// Two-state look: off a raised panel, on the accent fill.
void buttonFace(cairo_t* cr, double y, double w, double h, bool on, uint32_t accent)
{
    fill(cr, 0, y, w, h, on ? accent : C::raised);
    frame(cr, 0, y, w, h, on ? darker(accent, 0.7) : C::border);
}

void triangle(cairo_t* cr, double cx, double cy, double size, bool right, uint32_t rgb)
{
    colour(cr, rgb);
    const double d = right ? 1.0 : -1.0;
    cairo_move_to(cr, cx - d * size / 2, cy - size / 2);
    cairo_line_to(cr, cx + d * size / 2, cy);
    cairo_line_to(cr, cx - d * size / 2, cy + size / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A flat disc with an arc from 7 to 5 o'clock: the track in the border colour, the value in the accent.
void knobFrame(cairo_t* cr, double y, double s, double value, uint32_t accent, uint32_t ground)
{
    fill(cr, 0, y, s, s, ground);
    const double cx = s / 2.0, cy = y + s / 2.0;
    const double start = 120.0 * kPi / 180.0, sweep = 300.0 * kPi / 180.0;
    const double radius = s * 0.40, width = std::max(2.0, s * 0.09);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    colour(cr, C::border);
    cairo_arc(cr, cx, cy, radius, start, start + sweep);
    cairo_stroke(cr);
    if (value > 0.0)
    {
        colour(cr, accent);
        cairo_arc(cr, cx, cy, radius, start, start + sweep * value);
        cairo_stroke(cr);
    }
    const double disc = s * 0.29;
    colour(cr, C::raised);
    cairo_arc(cr, cx, cy, disc, 0, 2 * kPi);
    cairo_fill_preserve(cr);
    colour(cr, C::border);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    const double a = start + sweep * value;
    colour(cr, C::text);
    cairo_set_line_width(cr, std::max(1.5, s * 0.05));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, cx + std::cos(a) * disc * 0.25, cy + std::sin(a) * disc * 0.25);
    cairo_line_to(cr, cx + std::cos(a) * disc * 0.9, cy + std::sin(a) * disc * 0.9);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// One octave: seven white keys across the width, five black ones; lit (0..11) in the focus colour, -1 none.
void octave(cairo_t* cr, double x, double y, double w, double h, int lit)
{
    static const int whiteOf[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
    static const int blackAfter[12] = {-1, 0, -1, 1, -1, -1, 3, -1, 4, -1, 5, -1};
    const double kw = w / 7.0;
    for (int k = 0; k < 12; ++k)
        if (whiteOf[k] >= 0)
        {
            fill(cr, x + whiteOf[k] * kw, y, kw, h, k == lit ? C::focus : C::text);
            frame(cr, x + whiteOf[k] * kw, y, kw + 1, h, C::border);
        }
    for (int k = 0; k < 12; ++k)
        if (blackAfter[k] >= 0)
        {
            const double bx = x + (blackAfter[k] + 1) * kw - kw * 0.3;
            fill(cr, bx, y, kw * 0.6, h * 0.6, k == lit ? C::focus : C::background);
        }
}

// The captions of one bitmap, from the caption table, each inside its rectangle with a 2-pixel margin.
void drawCaptions(cairo_t* cr, int32_t bitmap)
{
    for (const KwSkinCaption& c : kwSkinCaptions())
    {
        if (c.bitmap != bitmap)
            continue;
        double size = 11;
        bool bold = false;
        switch (c.style)
        {
        case KwCaptionStyle::label:
            break;
        case KwCaptionStyle::title:
            size = 13, bold = true;
            break;
        case KwCaptionStyle::logo:
            size = 20, bold = true;
            break;
        case KwCaptionStyle::text:
            break;
        case KwCaptionStyle::number:
            size = 9;
            break;
        }
        const Align align = c.align == KwCaptionAlign::left    ? Align::left
                            : c.align == KwCaptionAlign::right ? Align::right
                                                               : Align::centre;
        text(cr, c.text, c.left + 2, c.top, c.right - c.left - 4, c.bottom - c.top, size, kwCaptionInk(c.style), align,
             bold);
    }
}

// The product's mark beside the logo: a woven square of lane accents.
void logoMark(cairo_t* cr, double x, double y)
{
    for (int k = 0; k < 9; ++k)
        fill(cr, x + (k % 3) * 6, y + (k / 3) * 6, 5, 5, C::laneAccents[(k * 5) % 14]);
}

// The window's regions: top bar, transport row, step header, lane rows, modulator tracks, effect panel and
// master section, each a panel with a border; the captions come from the caption table.
void drawBackground(cairo_t* cr)
{
    fill(cr, 0, 0, 770, 525, C::background);
    fill(cr, 0, 0, 770, 47, C::panel);
    fill(cr, 0, 47, 770, 1, C::border);
    logoMark(cr, 538, 15);
    fill(cr, 0, 48, 770, 24, C::panel);
    fill(cr, 0, 72, 770, 1, C::border);
    // Lane rows with their accents; the step grid on the right.
    fill(cr, 183, 91, 578, 254, C::panel);
    frame(cr, 183, 91, 578, 254, C::border);
    for (int r = 0; r < 14; ++r)
    {
        const double y = 92 + 18 * r;
        if (r % 2 == 1)
            fill(cr, 184, y, 576, 18, C::raised);
        fill(cr, 30, y + 4, 3, 10, C::laneAccents[r]);
    }
    for (int step = 4; step < 32; step += 4)
        fill(cr, 184 + 18 * step, 92, 1, 252, C::border);
    // Modulator tracks, effect panel and master section.
    fill(cr, 9, 345, 752, 52, C::panel);
    frame(cr, 9, 345, 752, 52, C::border);
    fill(cr, 4, 405, 529, 113, C::panel);
    fill(cr, 535, 405, 235, 120, C::panel);
    frame(cr, 535, 405, 235, 120, C::border);
    drawCaptions(cr, 1000);
}

void drawAbout(cairo_t* cr, const KwSkinEntry& e)
{
    fill(cr, 0, 0, e.width, e.height, C::panel);
    frame(cr, 0, 0, e.width, e.height, C::border);
    fill(cr, 0, 0, e.width, 3, C::focus);
    logoMark(cr, 372, 40);
    fill(cr, 16, 61, e.width - 32, 1, C::border);
    fill(cr, 16, 168, e.width - 32, 1, C::border);
    drawCaptions(cr, e.id);
}

void drawEntry(cairo_t* cr, const KwSkinEntry& e)
{
    const double w = e.width;
    const double fh = e.frameHeight();
    const uint32_t accent = accentOf(e);
    const std::vector<std::string> parts = split(e.captions);
    switch (e.kind)
    {
    case KwSkinKind::background:
        drawBackground(cr);
        break;
    case KwSkinKind::aboutBox:
        drawAbout(cr, e);
        break;
    case KwSkinKind::panel:
        fill(cr, 0, 0, w, e.height, C::panel);
        frame(cr, 0, 0, w, e.height, C::border);
        fill(cr, 1, 1, w - 2, 2, accent);
        fill(cr, 8, 9, 8, 8, accent);
        // The lane's envelope (attack, mix, release) apart from the effect's own knobs.
        fill(cr, 388, 30, 1, e.height - 36, C::border);
        drawCaptions(cr, e.id);
        break;
    case KwSkinKind::tableBar:
        fill(cr, 0, 0, w, e.height, darker(accent, 0.8));
        fill(cr, 0, 0, w, 2, accent);
        fill(cr, 0, 0, 1, e.height, darker(accent, 0.55));
        fill(cr, w - 1, 0, 1, e.height, darker(accent, 0.55));
        break;
    case KwSkinKind::tableBackground:
        fill(cr, 0, 0, w, e.height, C::panel);
        frame(cr, 0, 0, w, e.height, C::border);
        for (int step = 1; step < 32; ++step)
            fill(cr, std::floor(step * w / 32.0), 1, 1, e.height - 2, step % 4 == 0 ? C::disabled : C::raised);
        break;
    case KwSkinKind::laneTiles:
        // Rows 0-3 inactive, 4-7 the active zone; in each half: one step, first, inner, last step.
        for (int row = 0; row < e.frames; ++row)
        {
            const double y = row * fh;
            const bool active = row >= 4;
            const int piece = row % 4;
            fill(cr, 0, y, w, fh, C::panel);
            const double left = piece == 0 || piece == 1 ? 1 : 0;
            const double right = piece == 0 || piece == 3 ? 1 : 0;
            fill(cr, left, y + 2, w - left - right, fh - 4, active ? accent : darker(accent, 0.5));
            if (piece == 0 || piece == 1)
                fill(cr, left, y + 2, 2, fh - 4, C::text);
        }
        break;
    case KwSkinKind::knob:
        for (int f = 0; f < e.frames; ++f)
            knobFrame(cr, f * fh, w, f / double(e.frames - 1), accent, C::panel);
        break;
    case KwSkinKind::swing:
        // With alpha: only the track and the handle are drawn.
        for (int f = 0; f < e.frames; ++f)
        {
            const double y = f * fh + fh / 2.0;
            const double v = f / double(e.frames - 1);
            colour(cr, C::border);
            cairo_rectangle(cr, 4, y - 2, w - 8, 4);
            cairo_fill(cr);
            colour(cr, accent);
            cairo_rectangle(cr, 4, y - 2, (w - 8) * v, 4);
            cairo_fill(cr);
            colour(cr, C::text);
            cairo_arc(cr, 4 + (w - 8) * v, y, 5, 0, 2 * kPi);
            cairo_fill(cr);
        }
        break;
    case KwSkinKind::slider:
        fill(cr, 0, 0, w, e.height, C::panel);
        fill(cr, 2, e.height / 2.0 - 1, w - 4, 2, C::border);
        break;
    case KwSkinKind::button:
    case KwSkinKind::link:
        for (int f = 0; f < e.frames; ++f)
        {
            const bool on = f == 1;
            if (e.kind == KwSkinKind::link)
            {
                fill(cr, 0, f * fh, w, fh, C::background);
                text(cr, caption(parts, 0), 0, f * fh, w, fh, 11, on ? C::focus : C::dimText);
                fill(cr, 6, f * fh + fh - 4, w - 12, 1, on ? C::focus : C::disabled);
                continue;
            }
            buttonFace(cr, f * fh, w, fh, on, accent);
            text(cr, caption(parts, static_cast<std::size_t>(f)), 0, f * fh, w, fh, 11, on ? kOnText : C::text);
        }
        break;
    case KwSkinKind::laneSwitch:
        for (int f = 0; f < e.frames; ++f)
        {
            const bool on = f == 1;
            buttonFace(cr, f * fh, w, fh, on, accent);
            colour(cr, on ? kOnText : C::dimText);
            cairo_set_line_width(cr, 1.5);
            cairo_arc(cr, w / 2, f * fh + fh / 2, fh * 0.26, -60 * kPi / 180, 240 * kPi / 180);
            cairo_stroke(cr);
            cairo_move_to(cr, w / 2, f * fh + fh * 0.18);
            cairo_line_to(cr, w / 2, f * fh + fh / 2);
            cairo_stroke(cr);
        }
        break;
    case KwSkinKind::laneClear:
        for (int f = 0; f < e.frames; ++f)
        {
            const bool on = f == 1;
            buttonFace(cr, f * fh, w, fh, on, accent);
            colour(cr, on ? kOnText : C::dimText);
            cairo_set_line_width(cr, 1.5);
            cairo_move_to(cr, 5, f * fh + 5);
            cairo_line_to(cr, w - 5, f * fh + fh - 5);
            cairo_move_to(cr, w - 5, f * fh + 5);
            cairo_line_to(cr, 5, f * fh + fh - 5);
            cairo_stroke(cr);
        }
        break;
    case KwSkinKind::record:
        for (int f = 0; f < e.frames; ++f)
        {
            buttonFace(cr, f * fh, w, fh, false, accent);
            colour(cr, f == 1 ? C::laneAccents[0] : C::disabled);
            cairo_arc(cr, w / 2, f * fh + fh / 2, fh * 0.25, 0, 2 * kPi);
            cairo_fill(cr);
        }
        break;
    case KwSkinKind::randomise:
        for (int f = 0; f < e.frames; ++f)
        {
            const bool on = f == 1;
            buttonFace(cr, f * fh, w, fh, on, accent);
            const double heights[3] = {0.35, 0.7, 0.5};
            for (int b = 0; b < 3; ++b)
                fill(cr, 4 + b * 3.5, f * fh + fh - 3 - (fh - 6) * heights[b], 2, (fh - 6) * heights[b],
                     on ? kOnText : C::dimText);
        }
        break;
    case KwSkinKind::arrowButtonLeft:
    case KwSkinKind::arrowButtonRight:
        for (int f = 0; f < e.frames; ++f)
        {
            buttonFace(cr, f * fh, w, fh, false, accent);
            triangle(cr, w / 2, f * fh + fh / 2, std::min(w, fh) * 0.45, e.kind == KwSkinKind::arrowButtonRight,
                     f == 1 ? accent : C::dimText);
        }
        break;
    case KwSkinKind::arrowRight:
        fill(cr, 0, 0, w, e.height, C::background);
        triangle(cr, w / 2, e.height / 2.0, e.height * 0.7, true, C::focus);
        break;
    case KwSkinKind::menu:
    case KwSkinKind::menuHighlight:
        for (int f = 0; f < e.frames; ++f)
        {
            const bool hi = e.kind == KwSkinKind::menuHighlight;
            fill(cr, 0, f * fh, w, fh, hi ? C::raised : C::panel);
            if (hi)
                fill(cr, 0, f * fh, 2, fh, accent);
            text(cr, caption(parts, static_cast<std::size_t>(f)), 5, f * fh, w - 6, fh, 10, hi ? accent : C::text,
                 Align::left);
        }
        break;
    case KwSkinKind::presetMenu:
        fill(cr, 0, 0, w, e.height, C::background);
        frame(cr, 0, 0, w, e.height, C::border);
        triangle(cr, w - 7, e.height / 2.0, 5, true, accent);
        break;
    case KwSkinKind::valueDisplay:
        fill(cr, 0, 0, w, e.height, C::background);
        frame(cr, 0, 0, w, e.height, C::border);
        break;
    case KwSkinKind::label:
        fill(cr, 0, 0, w, e.height, C::panel);
        text(cr, caption(parts, 0), 0, 0, w, e.height, 10, C::dimText);
        break;
    case KwSkinKind::numbers:
        for (int f = 0; f < e.frames; ++f)
        {
            fill(cr, 0, f * fh, w, fh, C::background);
            text(cr, caption(parts, static_cast<std::size_t>(f)), 0, f * fh, w, fh, 10, C::text);
        }
        break;
    case KwSkinKind::stepLengths:
        for (int f = 0; f < e.frames; ++f)
        {
            const double cw = w / e.frames;
            fill(cr, 0, f * fh, w, fh, C::panel);
            for (int k = 0; k < e.frames; ++k)
            {
                if (k == f)
                    fill(cr, k * cw + 1, f * fh + 1, cw - 2, fh - 2, C::focus);
                text(cr, caption(parts, static_cast<std::size_t>(k)), k * cw, f * fh, cw, fh, 10,
                     k == f ? kOnText : C::dimText);
            }
        }
        break;
    case KwSkinKind::laneSelect:
        for (int f = 0; f < e.frames; ++f)
            for (int r = 0; r < 14; ++r)
            {
                const double y = f * fh + r * 18.0;
                fill(cr, 0, y, w, 18, C::background);
                if (r == f)
                    fill(cr, 2, y + 2, w - 4, 14, C::laneAccents[r]);
                else
                    fill(cr, w / 2 - 1, y + 8, 2, 2, C::disabled);
            }
        break;
    case KwSkinKind::keyDisplay:
        for (int f = 0; f < e.frames; ++f)
            octave(cr, 0, f * fh, w, fh, f - 1);
        break;
    case KwSkinKind::keyboard:
        fill(cr, 0, 0, w, e.height, C::panel);
        octave(cr, 3, 3, 105, e.height - 6, -1);
        fill(cr, 111, 3, 39, e.height - 6, C::background);
        frame(cr, 111, 3, 39, e.height - 6, C::border);
        for (int b = 0; b < 2; ++b)
        {
            cairo_save(cr);
            cairo_translate(cr, 153 + 21 * b, 0);
            buttonFace(cr, 3, 18, e.height - 6, false, accent);
            text(cr, b == 0 ? "C" : "P", 0, 3, 18, e.height - 6, 10, C::text);
            cairo_restore(cr);
        }
        break;
    case KwSkinKind::meter:
        // Frame k lights k of 34 steps from the bottom; past the unity frame (31) the colour warns.
        for (int f = 0; f < e.frames; ++f)
        {
            const double y = f * fh;
            fill(cr, 0, y, w, fh, C::border);
            const double lit = fh * f / double(e.frames - 1);
            fill(cr, 0, y + fh - lit, w, lit, f > 31 ? kMeterHigh : f > 27 ? C::focus : kMeterLow);
        }
        break;
    case KwSkinKind::playCursor:
        fill(cr, 0, 0, w, e.height, darker(C::focus, 0.35));
        fill(cr, 0, 0, 2, e.height, C::focus);
        break;
    case KwSkinKind::sizeImage:
        // Drawn at (128, 432) under the Vinyl size knob (145, 453) and its display (144, 495).
        fill(cr, 0, 0, w, e.height, C::panel);
        cairo_save(cr);
        cairo_translate(cr, 17, 0);
        knobFrame(cr, 21, 40, 0.0, accent, C::panel);
        cairo_restore(cr);
        fill(cr, 16, 63, 39, 15, C::background);
        frame(cr, 16, 63, 39, 15, C::border);
        drawCaptions(cr, e.id);
        break;
    }
}

// A 24-bit bottom-up DIB: the info header, then rows of blue, green, red padded to four bytes.
std::vector<uint8_t> toDib(cairo_surface_t* surface, int w, int h)
{
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int rowBytes = (w * 3 + 3) & ~3;
    std::vector<uint8_t> out(40 + static_cast<std::size_t>(rowBytes) * h, 0);
    auto le32 = [&](std::size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    le32(0, 40);
    le32(4, static_cast<uint32_t>(w));
    le32(8, static_cast<uint32_t>(h));
    out[12] = 1;
    out[14] = 24;
    le32(20, static_cast<uint32_t>(rowBytes * h));
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* src = data + static_cast<std::size_t>(y) * stride;
        uint8_t* dst = out.data() + 40 + static_cast<std::size_t>(h - 1 - y) * rowBytes;
        for (int x = 0; x < w; ++x)
        {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return out;
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

bool writeIfChanged(const std::string& path, const std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (in)
    {
        std::stringstream existing;
        existing << in.rdbuf();
        if (existing.str() == content)
            return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::string blob;
    std::ostringstream index;
    for (const KwSkinEntry& e : kwSkinTable())
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e.width, e.height);
        cairo_t* cr = cairo_create(surface);
        drawEntry(cr, e);
        cairo_destroy(cr);
        std::vector<uint8_t> bytes;
        if (e.png)
            cairo_surface_write_to_png_stream(surface, appendPng, &bytes);
        else
            bytes = toDib(surface, e.width, e.height);
        cairo_surface_destroy(surface);
        if (bytes.empty())
        {
            std::fprintf(stderr, "skin: resource %d could not be encoded\n", e.id);
            return 1;
        }
        // Each resource starts on a 16-byte boundary.
        while (blob.size() % 16 != 0)
            blob.push_back('\0');
        index << "    {" << e.id << ", \"" << (e.png ? "PNG" : "BITMAP") << "\", " << blob.size() << "u, "
              << bytes.size() << "u},\n";
        blob.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::string blobPath = folder + "/skin.bin";
    // The blob's hash goes into the source: a compiler cache keys on the source text, not on the bytes the
    // assembler includes, so a changed picture of unchanged size must still change the source.
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : blob)
        hash = (hash ^ c) * 1099511628211ull;
    std::ostringstream source;
    source << "// Written by the skin generator; do not edit. Contents hash " << std::hex << hash << std::dec << ".\n"
           << "#include \"skin/KwSkin.h\"\n\n"
           << "asm(\".section .rodata.kwskin,\\\"a\\\"\\n\"\n"
           << "    \".balign 16\\n\"\n"
           << "    \".globl kwSkinBlob\\n\"\n"
           << "    \".hidden kwSkinBlob\\n\"\n"
           << "    \"kwSkinBlob:\\n\"\n"
           << "    \".incbin \\\"" << blobPath << "\\\"\\n\"\n"
           << "    \".previous\\n\");\n\n"
           << "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char kwSkinBlob[];\n\n"
           << "const unsigned char* KwSkin::blob()\n{\n    return kwSkinBlob;\n}\n\n"
           << "std::size_t KwSkin::blobSize()\n{\n    return " << blob.size() << "u;\n}\n\n"
           << "namespace\n{\nconstexpr KwSkinResource kResources[] = {\n"
           << index.str() << "};\n} // namespace\n\n"
           << "std::span<const KwSkinResource> KwSkin::resources()\n{\n    return kResources;\n}\n";
    if (!writeIfChanged(blobPath, blob) || !writeIfChanged(folder + "/KwSkinBlob.cpp", source.str()))
    {
        std::fprintf(stderr, "skin: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
