// Feeds untrusted bytes to the slice sampler's chunk reader, then plays every slice of what it accepted.
//
// Input: the chunk's words. The samples folder is the private folder, which holds "s.wav" (4000 frames), so a
// relative path "s.wav" loads a real sample. An accepted chunk must leave counts, windows and buffer indices
// inside their limits, and must play, write and read back.

#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/samples/KwSliceSampler.h"
#include "fuzz/KwFuzzSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
using kwfuzz::check;

// Writes a mono 16-bit PCM WAV of 4000 frames at 44100 Hz to s.wav in the temporary folder; byte
// rate 88200 is 44100 × 2 and block align is 2.
void writeSampleFile()
{
    const uint32_t frames = 4000;
    std::vector<uint8_t> b;
    auto put32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto id = [&](const char* s) { b.insert(b.end(), s, s + 4); };
    id("RIFF");
    // The RIFF size counts what follows it: 4 (WAVE) + 24 (fmt chunk) + 8 (data header) + 8000
    // data bytes = 8036.
    put32(36 + frames * 2);
    id("WAVE");
    id("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(44100);
    put32(88200);
    put16(2);
    put16(16);
    id("data");
    put32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
        put16(static_cast<uint16_t>(i % 1000 == 0 ? 30000 : 300));
    std::FILE* f = std::fopen(kwfuzz::tempPath("s.wav").c_str(), "wb");
    check(f != nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

KwSystemInfo& context()
{
    // Runs once per process. The folders are made private before the sample and the SamplesPath
    // value are written, so a relative "s.wav" resolves there. The object is never freed.
    static KwSystemInfo* info = []
    {
        kwfuzz::usePrivateFolders();
        writeSampleFile();
        writeRegistryValue("SamplesPath", kwfuzz::tempRoot());
        return new KwSystemInfo();
    }();
    return *info;
}

std::vector<uint32_t> writeWords(KwSliceSampler& s)
{
    KwChunk chunk;
    // The first pass on an unallocated chunk only sizes it; the second, from position 0, fills the
    // words up to position.
    s.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.position = 0;
    s.writeChunk(chunk);
    check(!chunk.hasFailed());
    return std::vector<uint32_t>(chunk.words, chunk.words + chunk.position);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    KwSystemInfo& info = context();
    KwSliceSampler sampler(&info, 1, 1);
    KwChunk chunk;
    chunk.borrow(data, size);
    chunk.position = 0;
    const int32_t result = sampler.readChunk(chunk, 0);
    check(result >= 1 && result <= 3);
    check(sampler.loading.load() == 0);
    // Only a result of 1 goes on to the limit checks, playing and round trip.
    if (result != 1)
        return 0;
    for (int s = 0; s < KwSliceSampler::kSlots; ++s)
    {
        check(sampler.pointCount[s] <= 17);
        if (sampler.loaded[s] != 0)
        {
            check(sampler.bufferIndex[s] < 16);
            check(sampler.slotBuffer(s)->hasData());
            check(sampler.startFrame[s] < sampler.totalFrames[s]);
            check(sampler.endFrame[s] <= sampler.totalFrames[s]);
        }
    }
    for (int s = 0; s < KwSliceSampler::kSlots; ++s)
    {
        sampler.currentSlot = s;
        // Slices 0 to 18 are triggered, beyond the 17 points a slot may hold, so numbers past the
        // end are played as well.
        for (uint64_t slice = 0; slice <= 18; ++slice)
        {
            sampler.triggerSlice(slice, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f, static_cast<uint8_t>(slice & 1), -1.0f);
            sampler.renderTick();
        }
        sampler.pendingSlice = static_cast<float>(s);
        for (int t = 0; t < 4; ++t)
        {
            sampler.renderTick();
            for (int i = 0; i < 200; ++i)
                check(std::isfinite(sampler.outLeft[i]));
        }
    }
    // What was read must write without failing and read back as accepted into a fresh sampler.
    const std::vector<uint32_t> words = writeWords(sampler);
    KwSliceSampler again(&info, 1, 1);
    KwChunk back;
    back.borrow(words.data(), words.size() * 4);
    back.position = 0;
    check(again.readChunk(back, 0) == 1);
    return 0;
}
