#include "platform/win/KwSettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Whatever a damaged settings file holds, reading it must not fail, and what was read must write back into a file
// that reads clean and unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KwSettingsFile file;
    file.parse(reinterpret_cast<const char*>(data), size);
    const std::string text = file.serialize();

    KwSettingsFile back;
    if (!back.parse(text.data(), text.size()) || !(back == file) || back.serialize() != text)
        std::abort();
    return 0;
}
