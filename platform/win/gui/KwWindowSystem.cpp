/*
 * Fills this copy's window-system table with thin adapters over its window code, so that a host
 * outside the module drives windows, input, painting, pixel reads and timers through plain
 * function pointers. Each adapter checks its window handle (and its output pointers) and answers 0
 * or false without calling in when one is null. Mouse, wheel and key input each go through a fresh
 * KwEventRouter made for the call, so the shared input state moves with every message.
 * kwWindowSystem hands out the one static table.
 */
#include "platform/win/gui/KwWindowSystem.h"

#include "platform/win/KwDesktopDialog.h"
#include "platform/win/gui/KwPixelSurface.h"

namespace
{
// Placed at the screen origin with the requested size, no procedure and user data 0.
HWND createWindow(int32_t width, int32_t height)
{
    return CreateWindowStandIn(RECT{0, 0, width, height}, nullptr, 0);
}

void destroyWindow(HWND window)
{
    if (window)
        DestroyWindowStandIn(window);
}

HWND firstChild(HWND window)
{
    return GetWindow(window, GW_CHILD);
}

// Any number outside 1 to 4, including 0 and negatives, falls back to the left button; for example
// 3 gives x1.
KwEventRouter::Button buttonOf(int32_t button)
{
    switch (button)
    {
    case 1:
        return KwEventRouter::Button::right;
    case 2:
        return KwEventRouter::Button::middle;
    case 3:
        return KwEventRouter::Button::x1;
    case 4:
        return KwEventRouter::Button::x2;
    default:
        return KwEventRouter::Button::left;
    }
}

LRESULT mouse(HWND window, int32_t kind, int32_t x, int32_t y, int32_t button, WPARAM modifiers)
{
    if (!window)
        return 0;
    KwEventRouter router(window);
    // A kind outside 0 to 4 answers 0 without sending anything; move and leave ignore the button,
    // and leave also ignores the modifiers.
    switch (kind)
    {
    case 0:
        return router.mouseDown(x, y, buttonOf(button), modifiers);
    case 1:
        return router.mouseUp(x, y, buttonOf(button), modifiers);
    case 2:
        return router.mouseMove(x, y, modifiers);
    case 3:
        return router.doubleClick(x, y, buttonOf(button), modifiers);
    case 4:
        return router.mouseLeave(x, y);
    default:
        return 0;
    }
}

LRESULT wheel(HWND window, int32_t x, int32_t y, int32_t delta, WPARAM modifiers)
{
    if (!window)
        return 0;
    return KwEventRouter(window).wheel(x, y, delta, modifiers);
}

LRESULT key(HWND window, int32_t virtualKey, bool down)
{
    // The range check keeps the key inside the 256 entries of the input state's keyDown table; for
    // example 256 answers 0 without a message.
    if (!window || virtualKey < 0 || virtualKey > 255)
        return 0;
    KwEventRouter router(window);
    return down ? router.keyDown(virtualKey) : router.keyUp(virtualKey);
}

bool paint(HWND window)
{
    // Answers false without sending WM_PAINT when nothing is invalid, so a host may call it every
    // frame.
    if (!window || !window->hasInvalid)
        return false;
    SendMessageA(window, WM_PAINT, 0, 0);
    return true;
}

bool pixels(HWND window, const uint8_t** data, int32_t* width, int32_t* height, int32_t* stride)
{
    // windowSurface is asked before the outputs are checked, so a call with a null output can
    // still make or remake the surface.
    KwPixelSurface* surface = window ? windowSurface(window) : nullptr;
    if (!surface || !data || !width || !height || !stride)
        return false;
    *data = surface->pixels();
    *width = surface->width();
    *height = surface->height();
    *stride = surface->stride();
    return true;
}

bool writePng(HWND window, const char* path)
{
    KwPixelSurface* surface = window ? windowSurface(window) : nullptr;
    return surface && path && surface->writePng(path);
}

int32_t pumpTimers(uint32_t ms)
{
    return KwTimerService::instance().advance(ms);
}

bool editColours(HWND window, uint32_t* text, uint32_t* background)
{
    if (!window)
        return false;
    // A 1 x 1 scratch surface gives the window procedure a real device context to set its text
    // colour on; the answered brush carries the background.
    KwPixelSurface scratch(1, 1);
    KwDeviceContext dc(&scratch);
    const auto brush =
        reinterpret_cast<HBRUSH>(SendMessageA(window, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(&dc), 0));
    // A zero answer means the window has no open edit field, and neither output is written.
    if (!brush)
        return false;
    if (text)
        *text = dc.textColor();
    if (background)
        *background = brush->colour;
    return true;
}

void setMessageLoop(void (*loop)(void*), void* context)
{
    setDialogMessageLoop(loop, context);
}

// The initialisation is positional, so the functions must follow the field order of
// KwWindowSystem, with the version first.
const KwWindowSystem table{KwWindowSystem::kVersion,
                           createWindow,
                           destroyWindow,
                           firstChild,
                           mouse,
                           wheel,
                           key,
                           paint,
                           pixels,
                           writePng,
                           pumpTimers,
                           editColours,
                           setMessageLoop};
} // namespace

const KwWindowSystem* kwWindowSystem()
{
    return &table;
}
