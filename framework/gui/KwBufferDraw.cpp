#include "framework/gui/KwBufferDraw.h"

#include <cstring>

KwBufferDraw::KwBufferDraw(int32_t width, int32_t height) : surface(std::make_unique<KwPixelSurface>(width, height)) {}

KwBufferDraw::~KwBufferDraw() = default;

KwRawBlit::~KwRawBlit()
{
    DeleteObject(handle);
}

void KwRawBlit::setHandle(HBITMAP bitmap)
{
    if (bitmap == handle)
        return;
    DeleteObject(handle);
    handle = bitmap;
}

void KwRawBlit::blit(CDrawContext* context, int32_t x, int32_t y) const
{
    if (!context || !handle)
        return;
    KwDeviceContext source(handle);
    const CPoint& o = context->getOffset();
    BitBlt(context->getSystemContext(), x + o.x, y + o.y, handle->width(), handle->height(), &source, 0, 0, SRCCOPY);
}

KwBufferDrawAuto::KwBufferDrawAuto(int32_t width, int32_t height)
    : drawBuffer(std::make_unique<KwBufferDraw>(width, height)),
      rawBlit(std::make_unique<KwRawBlit>(CreateCompatibleBitmap(nullptr, width, height)))
{
}

KwBufferDrawAuto::~KwBufferDrawAuto()
{
    drawBuffer.reset();
    rawBlit.reset();
}

void KwBufferDrawAuto::blit(CDrawContext* context, int32_t x, int32_t y)
{
    KwPixelSurface* target = rawBlit->getHandle();
    KwPixelSurface* source = drawBuffer->getSurface();
    for (int32_t row = 0; row < source->height(); ++row)
        std::memcpy(target->pixels() + static_cast<std::size_t>(row) * target->stride(),
                    source->pixels() + static_cast<std::size_t>(row) * source->stride(),
                    static_cast<std::size_t>(source->width()) * 4);
    target->markDirty();
    rawBlit->blit(context, x, y);
}
