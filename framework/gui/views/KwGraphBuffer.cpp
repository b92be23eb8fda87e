/*
 * Keeps an off-screen 32-bit pixel buffer sized to a view rectangle, plus one float per column and
 * two colour ramps, and copies the pixels to a draw context. setRect keeps the bitmap, the column
 * array and the rectangle in step with each other. setColours rebuilds the ramps only when a
 * colour actually changes. The free plotting functions hand all of this state to the shared curve
 * renderer in one of three styles.
 */
#include "framework/gui/views/KwGraphBuffer.h"

#include "framework/gui/KwBufferDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

KwGraphPixels::~KwGraphPixels()
{
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    pixels = nullptr;
}

void KwGraphPixels::createDib()
{
    // The old bitmap is released first, so a failed or zero-size creation leaves both handles null
    // rather than stale.
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    pixels = nullptr;
    if (width <= 0 || height <= 0)
        return;
    BITMAPINFO info;
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    // A negative height makes a top-down bitmap: pixel row 0 is the top row of the view.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // pixels is only set when creation succeeded; on failure both stay null.
    pixels = bitmap ? static_cast<uint32_t*>(bits) : nullptr;
}

void KwGraphPixels::blit(CDrawContext* context, const CRect& dest, const CPoint& source) const
{
    if (!context || !bitmap || !context->getSystemContext())
        return;
    bitmap->markDirty();
    KwDeviceContext memory(bitmap);
    // dest is given in view coordinates, so the context's offset is added to reach the system
    // context's coordinates.
    const CPoint& o = context->getOffset();
    BitBlt(context->getSystemContext(), dest.left + o.x, dest.top + o.y, dest.width(), dest.height(), &memory, source.x,
           source.y, SRCCOPY);
}

KwGraphBuffer::KwGraphBuffer(const CRect& r)
{
    raw.width = r.right - r.left;
    raw.height = r.bottom - r.top;
    raw.pixelCount = static_cast<uint32_t>(raw.width) * static_cast<uint32_t>(raw.height);
    // createDib itself refuses any size that is not positive in both directions.
    if (raw.width != 0 || raw.height != 0)
        raw.createDib();
    // Sizes already match the bitmap here, so this call only sizes the column array and stores the
    // rectangle.
    setRect(r);
    rebuildRamps();
}

void KwGraphBuffer::setRect(const CRect& r)
{
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    if (w != raw.width || h != raw.height)
    {
        raw.width = w;
        raw.height = h;
        raw.pixelCount = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
        // The bitmap is rebuilt only when width or height changes; its previous pixels are lost.
        raw.createDib();
    }
    if (w != rect.right - rect.left)
    {
        // Stored before resizeColumnArray, which reads the width from rect.
        rect = r;
        resizeColumnArray();
    }
    // Assigned again so that a move with the same size still updates the rectangle's position.
    rect = r;
}

void KwGraphBuffer::resizeColumnArray()
{
    // Swapping with an empty vector also frees the old capacity.
    std::vector<float>().swap(columnValues);
    const int32_t w = rect.right - rect.left;
    if (w > 0)
        columnValues.assign(static_cast<size_t>(w) + 1, 0.0f);
}

void KwGraphBuffer::setColours(uint32_t line, uint32_t background, uint32_t fill)
{
    const CColor l = colourFromWord(line), b = colourFromWord(background), f = colourFromWord(fill);
    // Unchanged colours return early so that repeated calls do not rebuild the ramps.
    if (l == lineColour && b == backgroundColour && f == fillColour)
        return;
    lineColour = l;
    backgroundColour = b;
    fillColour = f;
    rebuildRamps();
}

void KwGraphBuffer::rebuildRamps()
{
    buildCurveRamps(lineColour, backgroundColour, fillColour, rampToBackground, rampToFill);
}

uint32_t graphPixel(const CColor& c)
{
    return bufferPixel(c);
}

namespace
{
// The toolkit's curve walk over this buffer's pixels, columns, colours and ramps.
KwCurveTarget targetOf(KwGraphBuffer& buffer, int32_t firstColumn)
{
    KwCurveTarget t;
    t.pixels = buffer.raw.pixels;
    // The stride is the bitmap's row length; after setRect it equals the rectangle's width.
    t.stride = buffer.raw.width;
    t.width = buffer.rect.right - buffer.rect.left;
    t.height = buffer.raw.height;
    t.columns = buffer.columnValues.data();
    t.columnCount = buffer.columnValues.size();
    t.firstColumn = firstColumn;
    // These point into the buffer's vectors, so the target is only good until the ramps are
    // rebuilt or the buffer is destroyed.
    t.backgroundRamp = buffer.rampToBackground.data();
    t.fillRamp = buffer.rampToFill.data();
    t.background = buffer.backgroundColour;
    t.fill = buffer.fillColour;
    t.line = buffer.lineColour;
    return t;
}
} // namespace

void plotTableCurve(KwGraphBuffer& buffer, int32_t firstColumn)
{
    renderCurve(targetOf(buffer, firstColumn), KwCurveStyle::below);
}

// The above and centre styles always start at column 0; only the below style takes a first column.
void plotTableCurveAbove(KwGraphBuffer& buffer)
{
    renderCurve(targetOf(buffer, 0), KwCurveStyle::above);
}

void fillTableArea(KwGraphBuffer& buffer)
{
    renderCurve(targetOf(buffer, 0), KwCurveStyle::centre);
}
