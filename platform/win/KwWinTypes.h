#pragma once

#include <cstdint>

// The Win32 integer types and result codes that the system's code is written against.
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BYTE = unsigned char;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
