#pragma once

#include "platform/vstgui/CBitmap.h"
#include "platform/win/gui/KwDeviceContext.h"

// A kit bitmap made from a device-independent bitmap: it owns a bitmap handle and a mask handle and records
// their size. Destruction deletes the handle, then the mask, and clears both with the size before the kit part
// goes.
class KwBitmap : public CBitmap
{
  public:
    KwBitmap(HBITMAP bitmap, HBITMAP mask, int32_t w, int32_t h)
        : CBitmap(w, h), bitmapHandle(bitmap), maskHandle(mask), width(w), height(h)
    {
    }
    ~KwBitmap() override
    {
        if (bitmapHandle)
            DeleteObject(bitmapHandle);
        if (maskHandle)
            DeleteObject(maskHandle);
        bitmapHandle = nullptr;
        maskHandle = nullptr;
        width = 0;
        height = 0;
    }
    HBITMAP getBitmapHandle() const { return bitmapHandle; }
    HBITMAP getMaskHandle() const { return maskHandle; }
    int32_t recordedWidth() const { return width; }
    int32_t recordedHeight() const { return height; }

  private:
    HBITMAP bitmapHandle;
    HBITMAP maskHandle;
    int32_t width;
    int32_t height;
};
