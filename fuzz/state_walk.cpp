#include "tools/stepweave-host/KwStateWalk.h"

#include <cstddef>
#include <cstdint>

// The host's "state show" walk over arbitrary bytes: it must end, stay in bounds and answer 0 or 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    std::string text, error;
    const int code = kwDescribeState(bytes, &text, &error);
    if (code != 0 && code != 1)
        __builtin_trap();
    return 0;
}
