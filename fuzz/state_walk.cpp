#include "tools/stepweave-host/KwStateWalk.h"

#include <cstddef>
#include <cstdint>

// The host's "state show" walk and the file-kind detector (the host's and the plug-in's) over arbitrary bytes: they
// must end, stay in bounds and answer 0 or 1. Naming a program chunk after its file must do the same, and what it
// gives back must walk cleanly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    std::string text, error;
    const int code = kwDescribeState(bytes, &text, &error);
    if (code != 0 && code != 1)
        __builtin_trap();
    // The kind detector walks the same bytes; a section it names comes from the records it was told of.
    const KwFileKind kind =
        kwFileKind(bytes, [](int32_t number) { return static_cast<int>(static_cast<uint32_t>(number) % 15); });
    if (kind.section > 14 || (kind.section >= 0 && kind.id != KwFileKindId::sectionPreset))
        __builtin_trap();
    std::vector<uint8_t> named = bytes;
    if (kwNameProgramChunk(&named, "Night Drive") && kwDescribeState(named, &text, &error) != 0)
        __builtin_trap();
    if (named != bytes && named.size() % 4 != 0)
        __builtin_trap();
    return 0;
}
