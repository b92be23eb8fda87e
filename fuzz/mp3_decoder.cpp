// Feeds untrusted bytes to the Layer III framing (tag skipping and the first frame header) and, through a
// temporary file, to the whole decode. A second decode must never write more frames than the first counted, and
// every frame it gives is within the decoder's sane range.

#include "framework/samples/KwAudioFileDecoder.h"
#include "framework/samples/KwMpegLayer3Format.h"
#include "fuzz/KwFuzzSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using kwfuzz::check;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t start = 0;
    size_t length = 0;
    if (locateLayer3Stream(data, size, start, length))
    {
        check(start <= size && length <= size - start);
        KwMpegLayer3Format format;
        if (parseLayer3Header(data + start, length, format))
            check(format.nSamplesPerSec >= 16000 && format.nSamplesPerSec <= 48000 &&
                  (format.nChannels == 1 || format.nChannels == 2) && format.bitRateKbps > 0);
    }

    static const std::string path = kwfuzz::tempPath("stream.mp3");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written)
        return 0;
    KwAudioFileDecoder decoder;
    const uint32_t frames = decoder.openRead(path.c_str());
    if (frames == 0)
        return 0;
    check(decoder.channels == 1 || decoder.channels == 2);
    // One guard frame past the end, which must stay untouched.
    std::vector<float> left(frames + 1, 3.0f), right(frames + 1, 3.0f);
    const bool filled = decoder.readFrames(left.data(), right.data()) != 0;
    check(left[frames] == 3.0f && right[frames] == 3.0f);
    // What a decode gives is audio: finite, and no damaged frame far beyond full scale.
    for (uint32_t i = 0; filled && i < frames; ++i)
        check(std::fabs(left[i]) <= 4.0f && std::fabs(right[i]) <= 4.0f);
    return 0;
}
