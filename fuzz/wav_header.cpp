#include "tools/stepweave-host/KwWavHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The host's reading of a WAV or AIFF header's promise over arbitrary bytes: it must end, stay in bounds and, when
// it answers, give a data start inside the file and a block size to divide by, or no more frames than COMM counts.
// The walk over an Ogg file's pages must end and stay in bounds too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto readAt = [&](uint64_t offset, uint8_t* buffer, size_t count)
    {
        if (offset > size || count > size - offset)
            return false;
        std::memcpy(buffer, data + offset, count);
        return true;
    };
    KwWavPromise promise;
    if (kwReadWavPromise(readAt, size, &promise) && (promise.blockAlign == 0 || promise.dataOffset > size))
        __builtin_trap();
    uint64_t frames = 0;
    if (kwReadAiffPromise(readAt, size, &frames) && frames > 0xFFFFFFFFull)
        __builtin_trap();
    kwOggPagesRunToTheEnd(readAt, size);
    return 0;
}
