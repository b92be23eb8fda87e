#pragma once

#include "platform/vstgui/CBitmap.h"
#include "platform/win/gui/KwDeviceContext.h"

// A kit bitmap made from a device-independent bitmap: it owns a bitmap handle and a mask handle and records
// their size, and draws the handle's pixels. Destruction deletes the handle, then the mask, and clears both with
// the size before the kit part goes.
class KwBitmap : public CBitmap
{
  public:
    // Over existing handles (either may be null).
    KwBitmap(HBITMAP bitmap, HBITMAP mask, int32_t w, int32_t h)
        : CBitmap(std::unique_ptr<KwPixelSurface>(), true), bitmapHandle(bitmap), maskHandle(mask), width(w), height(h)
    {
        showSurface(bitmapHandle, true);
        setTransparentColor(CColor{255, 255, 255, 0});
        if (bitmapHandle)
            dibBits = reinterpret_cast<uint32_t*>(bitmapHandle->bits());
    }
    // Empty: no handle, no mask and no size until createDibSection.
    KwBitmap() : KwBitmap(nullptr, nullptr, 0, 0) {}
    ~KwBitmap() override
    {
        showSurface(nullptr, true);
        if (bitmapHandle)
            DeleteObject(bitmapHandle);
        if (maskHandle)
            DeleteObject(maskHandle);
        bitmapHandle = nullptr;
        maskHandle = nullptr;
        dibBits = nullptr;
        width = 0;
        height = 0;
    }
    KwBitmap(const KwBitmap&) = delete;
    KwBitmap& operator=(const KwBitmap&) = delete;

    // Replaces the bitmap with a 32-bit bottom-up DIB section of w x h pixels (one plane, uncompressed, a
    // positive height), every byte 0. False, leaving the bitmap empty, when the section cannot be made.
    bool createDibSection(int32_t w, int32_t h)
    {
        showSurface(nullptr, true);
        if (bitmapHandle)
            DeleteObject(bitmapHandle);
        bitmapHandle = nullptr;
        dibBits = nullptr;
        width = 0;
        height = 0;
        BITMAPINFO info;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmapHandle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmapHandle)
            return false;
        dibBits = static_cast<uint32_t*>(bits);
        width = w;
        height = h;
        showSurface(bitmapHandle, true);
        return true;
    }

    HBITMAP getBitmapHandle() const { return bitmapHandle; }
    HBITMAP getMaskHandle() const { return maskHandle; }
    int32_t recordedWidth() const { return width; }
    int32_t recordedHeight() const { return height; }
    // The DIB section's pixel memory (first row in memory first); null without a section.
    uint32_t* dibPixels() const { return dibBits; }

  private:
    HBITMAP bitmapHandle;
    HBITMAP maskHandle;
    uint32_t* dibBits = nullptr;
    int32_t width;
    int32_t height;
};
