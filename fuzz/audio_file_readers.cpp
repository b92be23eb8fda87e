// Feeds untrusted bytes to the WAV and AIFF readers through a temporary file. The first byte picks the reader;
// the rest is the file. A frame count that a reader answers must be backed by bytes of the file, the conversion
// must stay inside arrays of exactly that many frames, and no sample may come out as NaN.

#include "framework/samples/KwAudioFileAIFF.h"
#include "framework/samples/KwAudioFileWAV.h"
#include "fuzz/KwFuzzSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
using kwfuzz::check;

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = kwfuzz::tempPath("audio");
    const bool aiff = data[0] & 1;
    if (!writeFile(path, data + 1, size - 1))
        return 0;
    std::unique_ptr<KwAudioFileBase> reader;
    if (aiff)
        reader = std::make_unique<KwAudioFileAIFF>();
    else
        reader = std::make_unique<KwAudioFileWAV>();
    const uint32_t frames = reader->openRead(path.c_str());
    if (frames == 0)
    {
        check(reader->file == nullptr);
        return 0;
    }
    check(static_cast<uint64_t>(frames) * bytesPerFrame(reader->sampleFormat) <= size - 1);
    check(reader->channels == 1 || reader->channels == 2);
    std::vector<float> left(frames), right(frames);
    if (reader->readFrames(left.data(), right.data()) == 1)
    {
        for (uint32_t i = 0; i < frames; ++i)
            check(!std::isnan(left[i]) && !std::isnan(right[i]));
    }
    // The same object, written to: a 16-bit stereo file of those frames.
    const std::string out = path + ".out";
    if (reader->openWrite(out.c_str(), frames, reader->sampleRate) == 1)
        check(reader->writeFrames(left.data(), right.data(), frames, true) == 1);
    return 0;
}
