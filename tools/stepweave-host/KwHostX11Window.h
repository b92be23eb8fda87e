#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A plain X11 window that shows BGRA pixels and reports input, for `stepweave-host edit`. Xlib stays inside
// the source file; without Xlib at build time every open fails with a reason.
class KwHostX11Window
{
  public:
    struct Event
    {
        enum class Kind
        {
            expose,
            mouseDown,
            mouseUp,
            mouseMove,
            doubleClick,
            wheel,
            keyDown,
            keyUp,
            // The pointer left the window; x, y is where it went (outside the window).
            mouseLeave,
            close
        };
        Kind kind = Kind::expose;
        int32_t x = 0;
        int32_t y = 0;
        // 0 left, 1 right, 2 middle, 3 back, 4 forward
        int32_t button = 0;
        int32_t delta = 0;
        // MK_SHIFT and MK_CONTROL bits
        uintptr_t modifiers = 0;
        // A Win32 virtual-key code, 0 for keys without one here.
        int32_t virtualKey = 0;
    };

    KwHostX11Window();
    ~KwHostX11Window();
    KwHostX11Window(const KwHostX11Window&) = delete;
    KwHostX11Window& operator=(const KwHostX11Window&) = delete;

    // Opens a window of the size on $DISPLAY and maps it; false with a reason.
    bool open(int32_t width, int32_t height, const std::string& title, std::string* error);
    void close();
    // Waits up to timeoutMs for input, then hands out every event that arrived.
    void poll(int32_t timeoutMs, std::vector<Event>* events);
    // Copies the pixels into the window.
    void show(const uint8_t* bgra, int32_t width, int32_t height, int32_t stride);
    // What runs when the connection to the X server is lost (the server ended, the display went away): it ends the
    // process itself, as Xlib would after it returns. UI thread, inside the call that met the loss; null for none.
    static void setConnectionLost(void (*handler)(void* context), void* context);

  private:
    struct State;
    std::unique_ptr<State> state;
};
