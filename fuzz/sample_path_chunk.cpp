// Feeds untrusted words to the sample-path chunk reader; a refused chunk leaves the path as it was, and what it
// accepts writes back to the same path.

#include "framework/data/KwChunk.h"
#include "framework/samples/KwSamplePathChunk.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstdint>
#include <string>

namespace
{
using kwfuzz::check;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KwChunk chunk;
    chunk.borrow(data, size);
    std::string path = "kept";
    const int result = readPathChunk(chunk, path);
    check(result == 0 || result == 3);
    if (result == 3)
        check(path == "kept");
    return 0;
}
