/*
 * Keeps the editor's zoom factor list, derived sizes and paint mode, and owns the two Windows DIB
 * sections a software scaler uses for factors that are not whole. applyZoom is the entry point: it
 * scales the factor by baseScale, derives the zoomed size, stores the percentage in the settings,
 * picks the paint mode and rebuilds the buffers, releasing any previous pair first.
 * nearestFactorIndex maps the current factor back into the list, and stepFactor uses it to move
 * one entry.
 */
#include "framework/gui/KwEditorZoom.h"

#include "framework/core/KwTruncate.h"
#include "framework/data/KwSettingsStore.h"

#include <cmath>
#include <cstdio>

namespace
{
int32_t truncToInt(float v)
{
    return kwTruncOr(v, 0);
}

HBITMAP makeDib(int32_t width, int32_t height, uint32_t** pixels)
{
    BITMAPINFO info;
    initBitmapInfoHeader(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the top row of the image.
    info.bmiHeader.biHeight = -height;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    *pixels = bitmap ? static_cast<uint32_t*>(bits) : nullptr;
    return bitmap;
}
} // namespace

void initBitmapInfoHeader(BITMAPINFOHEADER& header)
{
    // 40 is the size of BITMAPINFOHEADER; 32 bits per pixel with BI_RGB gives one uint32_t per
    // pixel.
    header.biSize = 40;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = 0;
    header.biXPelsPerMeter = 0;
    header.biYPelsPerMeter = 0;
    header.biClrUsed = 0;
    header.biClrImportant = 0;
}

// Twelve factors from 90 % to 200 % in 10 % steps; the labels are built from this list.
KwEditorZoom::KwEditorZoom() : factors{0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f}
{
    clearScaleBuffers();
    buildLabels();
    currentZoomLabel = "100 %";
}

KwEditorZoom::~KwEditorZoom()
{
    releaseScaleBuffers();
    delete[] bilinearColumns;
    delete[] spanColumns;
}

void KwEditorZoom::buildLabels()
{
    zoomLabels.clear();
    for (float f : factors)
    {
        char text[32];
        // Example: 1.5 becomes "150 %".
        std::snprintf(text, sizeof text, "%d %%", truncToInt(f * 100.0f));
        zoomLabels.emplace_back(text);
    }
}

std::string KwEditorZoom::getLabel(int32_t index) const
{
    // An index outside the list gives "0%", without the space the built labels have.
    if (index < 0 || index >= static_cast<int32_t>(zoomLabels.size()))
        return "0%";
    return zoomLabels[static_cast<std::size_t>(index)];
}

void KwEditorZoom::applyZoom(float f)
{
    // 0 is what stepFactor and factorForWidth answer for no match, so their result changes nothing
    // here.
    if (baseWidth == 0 || f == 0.0f || !zoomEnabled)
        return;
    // Example: baseScale 1 and f 1.5 give factor 1.5, inverseFactor about 0.667 and, at 770 x 525,
    // a zoomed size of 1155 x 787.
    factor = f * baseScale;
    inverseFactor = 1.0f / factor;
    zoomedWidth = truncToInt(static_cast<float>(baseWidth) * factor);
    zoomedHeight = truncToInt(static_cast<float>(baseHeight) * factor);
    char name[32];
    // The key carries baseScale truncated, for example "resizefactor1", and the value is the
    // percentage, 150 for factor 1.5.
    std::snprintf(name, sizeof name, "resizefactor%d", truncToInt(baseScale));
    writeSettingInt(name, static_cast<uint32_t>(truncToInt(factor * 100.0f)));
    // Exact float equality decides the mode, so a factor such as 2.0000001 falls into mode 2 and
    // needs the scaler.
    if (factor == 1.0f)
        paintMode = 0;
    else if (factor == 2.0f || factor == 3.0f || factor == 4.0f || factor == 5.0f || factor == 6.0f)
        paintMode = 1;
    else
        paintMode = 2;
    createScaleBuffers();
    // The label is that of the nearest list entry, so a factor off the list still shows a label.
    currentZoomLabel = getLabel(nearestFactorIndex());
}

void KwEditorZoom::clearScaleBuffers()
{
    scaledPixels = nullptr;
    framePixels = nullptr;
    frameDib = nullptr;
    scaledDib = nullptr;
}

void KwEditorZoom::releaseScaleBuffers()
{
    // The pixel pointers point into these bitmaps' memory, so they are only cleared, not freed.
    if (frameDib)
        DeleteObject(frameDib);
    if (scaledDib)
        DeleteObject(scaledDib);
    clearScaleBuffers();
}

void KwEditorZoom::createScaleBuffers()
{
    // Released whenever either bitmap exists, so a half-made pair never leaks.
    if (scaledPixels || frameDib || scaledDib)
        releaseScaleBuffers();
    if (paintMode != 2)
        return;
    // -1 matches no real step, so the scaler's column tables are refilled for the new size.
    builtStepX = -1.0f;
    scaledDib = makeDib(zoomedWidth, zoomedHeight, &scaledPixels);
    frameDib = makeDib(baseWidth, baseHeight, &framePixels);
}

int32_t KwEditorZoom::nearestFactorIndex() const
{
    // Dividing by baseScale gives list units; example: factor 1.1 with baseScale 1 picks index 2.
    const float target = factor / baseScale;
    float best = 100.0f;
    int32_t index = 0;
    for (std::size_t i = 0; i < factors.size(); ++i)
    {
        const float distance = std::fabs(target - factors[i]);
        if (distance < best)
        {
            best = distance;
            index = static_cast<int32_t>(i);
        }
    }
    return index;
}

float KwEditorZoom::stepFactor(bool up) const
{
    const int32_t i = nearestFactorIndex() + (up ? 1 : -1);
    // Stepping down from 90 % or up from 200 % gives 0.0, which onKeyDown treats as no change.
    if (i < 0 || i >= static_cast<int32_t>(factors.size()))
        return 0.0f;
    return factors[static_cast<std::size_t>(i)];
}

float KwEditorZoom::factorForWidth(int32_t width, int32_t tolerance) const
{
    for (float f : factors)
    {
        // Example: width 770, baseScale 1, f 1.5 give 1155; a width of 1157 matches with tolerance
        // 3 but not 2.
        const int32_t w = truncToInt(static_cast<float>(baseWidth) * baseScale * f);
        if (std::abs(w - width) < tolerance)
            return f;
    }
    return 0.0f;
}
