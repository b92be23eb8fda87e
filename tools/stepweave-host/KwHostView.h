#pragma once

#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/win/gui/KwWindowSystem.h"

#include <cstdint>
#include <string>

class KwHostModule;
class KwHostInstance;

// The host's side of an instance's view: a window of the module's window system to hold it (the view
// container's native window), the view object made through procedure id 1 and initialised as a host does, and
// the editor's frame window found inside. UI thread only.
class KwHostView
{
  public:
    KwHostView();
    ~KwHostView();
    KwHostView(const KwHostView&) = delete;
    KwHostView& operator=(const KwHostView&) = delete;

    // Opens the instance's view in a new host window; false with a reason (a module without a window system or
    // a view, or a view that opened no editor).
    bool open(const KwHostModule& module, KwHostInstance& instance, std::string* error);
    // Deletes the container (the editor closes), releases the view and the host window.
    void close();

    // The size the view reports (the editor's rectangle).
    int32_t width() const { return viewWidth; }
    int32_t height() const { return viewHeight; }
    // The host's timer: the window system's timers move on by ms, then the view's wake-up runs (the editor's idle
    // refresh and a requested parameter-list rebuild).
    void tick(uint32_t ms);
    // The whole view drawn now.
    void drawAll();
    // Paints what was invalidated since the last paint; answers whether anything was.
    bool paintPending();
    // Input in window pixels, through the module's window system to the editor's frame window.
    void mouse(int32_t kind, int32_t x, int32_t y, int32_t button = 0, uintptr_t modifiers = 0);
    void click(int32_t x, int32_t y);
    void wheel(int32_t x, int32_t y, int32_t delta, uintptr_t modifiers = 0);
    void key(int32_t virtualKey, bool down);
    // The pointer left the window for (x, y), outside it.
    void leave(int32_t x, int32_t y);
    // The open edit field's colours (COLORREF), asked as the field's painting asks; false when none is open.
    bool editColours(uint32_t* text, uint32_t* background);
    // The host's message loop while a dialog of the module waits (nullptr: none).
    void setMessageLoop(void (*loop)(void* context), void* context);
    // The frame window's pixels (BGRA rows), valid until the next call.
    bool pixels(const uint8_t** data, int32_t* w, int32_t* h, int32_t* stride) const;
    // The frame window's pixels as a PNG into an open file (a file writer's descriptor); false with errno set when
    // a write failed.
    bool writePng(int fd) const;
    // How often the view asked the host to resize its window, and the size last asked for.
    int32_t resizeRequests() const;

  private:
    class Container;
    const KwWindowSystem* system = nullptr;
    HWND hostWindow = nullptr;
    HWND frameWindow = nullptr;
    AAX_CEffectGUI* view = nullptr;
    Container* container = nullptr;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
};
