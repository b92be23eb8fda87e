#pragma once

#include <cstring>

// Class names that the toolkit's `isTypeOf` answers. The button's name has two spellings in use ("KwBUTTON"
// and "KWBUTTON"); both name the one class, so callers written against either find it.
inline constexpr const char* kKwViewContainerTypeName = "KwVC";
inline constexpr const char* kKwButtonTypeName = "KwBUTTON";
inline constexpr const char* kKwButtonTypeNameUpper = "KWBUTTON";

inline bool isKwViewContainerTypeName(const char* name)
{
    return name && std::strcmp(name, kKwViewContainerTypeName) == 0;
}

inline bool isKwButtonTypeName(const char* name)
{
    return name && (std::strcmp(name, kKwButtonTypeName) == 0 || std::strcmp(name, kKwButtonTypeNameUpper) == 0);
}
