// The value display's number format comes from data: any bytes as the format, with any value, must give a
// bounded text and never reach printf unchecked.
#include "framework/gui/KwDisplay.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    float value = 0.0f;
    if (size >= sizeof value)
    {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    std::string format(reinterpret_cast<const char*>(data), size);
    format = format.c_str(); // up to the first terminator, as a setting would hold it
    KwDisplay display(CRect(0, 0, 40, 12), nullptr, 0, nullptr);
    display.numberFormat = format;
    display.setValue(value);
    const std::string text = display.valueText();
    kwfuzz::check(text.size() < KwDisplay::kTextBufferSize);
    return 0;
}
