// Feeds untrusted bytes to the period-map cache reader and untrusted samples to the analysis.
//
// Input: a mode byte (% 4), two bytes of frame count n (little-endian, at most 4095), then the cache file's bytes.
// An accepted cache must hold n + 1 entries below n that never decrease; the analysis of the same bytes taken as
// samples must give such a map too.

#include "framework/samples/KwAnalysedSample.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using kwfuzz::check;

void checkMap(const std::vector<uint32_t>& map, uint64_t n, uint32_t mode)
{
    for (uint64_t i = 0; i <= n; ++i)
    {
        check(n == 0 ? map[i] == 0 : map[i] < n);
        if (i > 0)
            check(map[i] >= map[i - 1]);
        if ((mode == 0 || mode == 1) && i < n)
            check(map[i] <= i);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t mode = data[0] % 4;
    const uint64_t n = (static_cast<uint64_t>(data[1]) | (static_cast<uint64_t>(data[2]) << 8)) % 4096;
    const uint8_t* body = data + 3;
    const std::size_t bodySize = size - 3;

    const std::string path = kwfuzz::tempPath("input.kwaf");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    if (bodySize > 0)
        std::fwrite(body, 1, bodySize, f);
    std::fclose(f);

    std::vector<uint32_t> map(n + 1);
    if (readPeriodMapCache(path.c_str(), map.data(), n, mode))
    {
        check(bodySize == periodMapCacheBytes(n));
        checkMap(map, n, mode);
    }

    // The same bytes as 16-bit samples at a rate picked by the mode byte.
    const uint64_t frames = bodySize / 2;
    std::vector<float> x(frames + 1, 0.0f);
    for (uint64_t i = 0; i < frames; ++i)
    {
        int16_t s;
        std::memcpy(&s, body + 2 * i, 2);
        x[i] = static_cast<float>(s) / 32768.0f;
    }
    const float rates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f};
    std::vector<uint32_t> computed(frames + 1, 0xFFFFFFFFu);
    computePeriodMap(x.data(), computed.data(), frames, rates[(data[0] >> 2) % 4], mode);
    checkMap(computed, frames, mode);
    check(isUsablePeriodMap(computed.data(), frames, mode));
    return 0;
}
