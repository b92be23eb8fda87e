#pragma once

#include "platform/win/gui/KwWindow.h"

#include <cstdint>

// The window stand-in as one table of plain functions, for a host outside the module: the module links its own
// copy of the window code (with its timers, input state and windows), so a host that shows the module's editor
// must create its window, send its input and read its pixels through the module's copy, as a host on a real
// system goes through the one window system both share. Every function runs on the UI thread.
struct KwWindowSystem
{
    static constexpr uint32_t kVersion = 2;
    uint32_t version;
    // A top-level window of the given client size, without a procedure of its own.
    HWND (*createWindow)(int32_t width, int32_t height);
    void (*destroyWindow)(HWND window);
    // The window's top child (the editor's frame window inside the host's window), or null.
    HWND (*firstChild)(HWND window);
    // Mouse input in the window's pixels: kind 0 down, 1 up, 2 move, 3 double click, 4 the pointer left the
    // window (at x, y outside it); button 0 left, 1 right, 2 middle, 3 and 4 the extra buttons (back, forward);
    // modifiers are MK_SHIFT / MK_CONTROL bits.
    LRESULT (*mouse)(HWND window, int32_t kind, int32_t x, int32_t y, int32_t button, WPARAM modifiers);
    // Wheel input at window pixels (the message carries them as screen coordinates).
    LRESULT (*wheel)(HWND window, int32_t x, int32_t y, int32_t delta, WPARAM modifiers);
    LRESULT (*key)(HWND window, int32_t virtualKey, bool down);
    // Paints the window's invalid region, if it has one; answers whether it painted.
    bool (*paint)(HWND window);
    // The window's pixels (BGRA rows, premultiplied), valid until the next call into the table.
    bool (*pixels)(HWND window, const uint8_t** data, int32_t* width, int32_t* height, int32_t* stride);
    bool (*writePng)(HWND window, const char* path);
    // Moves the timer service on by ms, running every timer that came due; answers the ticks delivered.
    int32_t (*pumpTimers)(uint32_t ms);
    // Asks the window for the colours of its open edit field (WM_CTLCOLOREDIT, as the field's painting does):
    // true with the text and background colours (COLORREF) when a field is open, false when none is.
    bool (*editColours)(HWND window, uint32_t* text, uint32_t* background);
    // The host's message loop, run while a dialog or message box of the module waits for its answer, so that
    // the host's windows keep painting and its timers keep running; nullptr for none.
    void (*setMessageLoop)(void (*loop)(void* context), void* context);
};

// The table of this copy of the window code.
const KwWindowSystem* kwWindowSystem();

// The name a module exports the table under (extern "C", no arguments, answers the table).
inline constexpr const char* kKwWindowSystemSymbol = "KwGetWindowSystem";
using KwGetWindowSystemProc = const KwWindowSystem* (*)();
