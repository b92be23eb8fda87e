#pragma once

#include <cstddef>
#include <cstring>

// The one bounded copy of a C string into a buffer of size bytes: at most size - 1 characters and always the
// terminator; a null source copies as "", a null buffer or size 0 writes nothing. Bytes after the terminator are
// left as they are. True when the whole text fitted.
inline bool kwCopyText(char* destination, std::size_t size, const char* source)
{
    if (destination == nullptr || size == 0)
        return false;
    const char* text = source != nullptr ? source : "";
    const std::size_t length = std::strlen(text);
    const std::size_t n = length < size ? length : size - 1;
    std::memcpy(destination, text, n);
    destination[n] = '\0';
    return n == length;
}
