#pragma once

#include <cstdint>

// A key event as the host hands it to an editor: the character, the virtual key code and the modifier bits.
struct VstKeyCode
{
    int32_t character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};

// Virtual key codes the system's key handlers compare against (the values hosts send).
enum VstVirtualKey : unsigned char
{
    VKEY_LEFT = 11,
    VKEY_UP = 12,
    VKEY_RIGHT = 13,
    VKEY_DOWN = 14,
    VKEY_PAGEDOWN = 16,
    VKEY_INSERT = 21,
};
