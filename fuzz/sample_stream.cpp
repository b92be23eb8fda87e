// Feeds untrusted bytes to the sample file stream through a temporary file: the open (byte-wise chunk scans, the
// WAV and AIFF layouts), the float, 16-bit and counted reads, and the two word probes.

#include "framework/samples/KwSampleStream.h"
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
    static const std::string path = kwfuzz::tempPath("sample.wav");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    // An empty input writes nothing but counts as written, so the open sees an empty file.
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written)
        return 0;

    float progressSeen = 0.0f;
    KwSampleStream stream;
    // The lambda captures nothing and reaches progressSeen only through progressContext. Every
    // fraction reported must lie within 0 to 1.
    stream.progressCallback = [](float fraction, void* context)
    {
        check(fraction >= 0.0f && fraction <= 1.0f);
        *static_cast<float*>(context) = fraction;
    };
    stream.progressContext = &progressSeen;
    const int result = stream.openRead(path.c_str());
    if (result == KwSampleStream::kOpened)
    {
        const uint32_t frames = stream.frameCount;
        // Widened to 64 bits so the product cannot wrap. For example, 1000 stereo 16-bit frames
        // claim 4000 bytes, which must not exceed the file.
        check(static_cast<uint64_t>(frames) * stream.channels * (stream.bitsPerSample / 8) <= size);
        // Each buffer holds one frame more than frameCount.
        std::vector<float> left(frames + 1), right(frames + 1);
        if (stream.readFramesFloat(left.data(), right.data()) == 1)
        {
            for (uint32_t i = 0; i < frames; ++i)
                check(left[i] >= -1.0f && left[i] < 1.0f && right[i] >= -1.0f && right[i] < 1.0f);
        }
        // The file is opened again before the 16-bit read and again before the counted read of
        // half the frames, and neither result is checked.
        if (stream.openRead(path.c_str()) == KwSampleStream::kOpened)
        {
            std::vector<int16_t> l16(frames + 1), r16(frames + 1);
            stream.readFramesInt16(l16.data(), r16.data());
        }
        if (stream.openRead(path.c_str()) == KwSampleStream::kOpened)
            stream.readFramesCounted(left.data(), right.data(), frames / 2);
    }
    else
    {
        // A failed open must leave no file handle.
        check(stream.file == nullptr);
    }
    // Both word probes run on every input, whether the open succeeded or not.
    stream.probeWord88(path.c_str());
    stream.probeWord92(path.c_str());
    return 0;
}
