#include "platform/win/gui/KwImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Whatever bytes a bitmap resource or file holds, decoding answers null or a surface of a size the decoder
// allows, and every pixel of that surface can be read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (int kind = 0; kind < 3; ++kind)
    {
        auto surface = kind == 0   ? KwImageCodec::decodePng(data, size)
                       : kind == 1 ? KwImageCodec::decodeBmp(data, size, true)
                                   : KwImageCodec::decodeBmp(data, size, false);
        if (!surface)
            continue;
        if (surface->width() < 1 || surface->height() < 1 || surface->width() > KwPixelSurface::kMaxSide ||
            surface->height() > KwPixelSurface::kMaxSide)
            std::abort();
        uint32_t sum = 0;
        for (int32_t y = 0; y < surface->height(); ++y)
            sum += surface->pixel(surface->width() - 1, y);
        (void)sum;
    }
    return 0;
}
