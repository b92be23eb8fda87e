#pragma once

#include "platform/vstgui/CDrawContext.h"
#include "platform/win/gui/KwDeviceContext.h"

#include <cstdint>
#include <memory>

// A drawing buffer: a 32-bit top-down pixel block (blue, green, red, fourth byte) that a view paints by hand.
class KwBufferDraw
{
  public:
    KwBufferDraw(int32_t width, int32_t height);
    ~KwBufferDraw();
    int32_t width() const { return surface->width(); }
    int32_t height() const { return surface->height(); }
    // Row-major pixels; rows are `stride()` bytes apart.
    uint8_t* pixels() { return surface->pixels(); }
    int32_t stride() const { return surface->stride(); }
    KwPixelSurface* getSurface() { return surface.get(); }

  private:
    std::unique_ptr<KwPixelSurface> surface;
};

// Holds a bitmap handle and copies it to a context with BitBlt. Deleting the holder deletes the handle.
class KwRawBlit
{
  public:
    explicit KwRawBlit(HBITMAP bitmap = nullptr) : handle(bitmap) {}
    ~KwRawBlit();
    KwRawBlit(const KwRawBlit&) = delete;
    KwRawBlit& operator=(const KwRawBlit&) = delete;
    void setHandle(HBITMAP bitmap);
    HBITMAP getHandle() const { return handle; }
    // Copies the handle's pixels to (x, y) of the context (frame coordinates).
    void blit(CDrawContext* context, int32_t x, int32_t y) const;

  private:
    HBITMAP handle;
};

// A self-contained drawing buffer with its own blitter; destruction frees the pixel block, then the blitter.
class KwBufferDrawAuto
{
  public:
    KwBufferDrawAuto(int32_t width, int32_t height);
    ~KwBufferDrawAuto();
    KwBufferDraw* buffer() const { return drawBuffer.get(); }
    KwRawBlit* blitter() const { return rawBlit.get(); }
    // Copies the buffer into the blitter's bitmap and that to the context.
    void blit(CDrawContext* context, int32_t x, int32_t y);

  private:
    std::unique_ptr<KwBufferDraw> drawBuffer;
    std::unique_ptr<KwRawBlit> rawBlit;
};
