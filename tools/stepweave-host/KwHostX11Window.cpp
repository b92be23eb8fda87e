/*
 * Wraps one Xlib display connection and one fixed-size window behind open, poll, show and close,
 * and turns X events into the Win32-style Event records the header declares. open builds the
 * private State and installs error handlers for the whole process. poll drains the queued X events
 * after an optional wait. show copies caller pixels into a reused buffer and puts them on the
 * window. close frees everything, and open and the destructor both call it; without KW_HOST_X11
 * the same methods compile to stubs that open nothing and report no events.
 */
#include "tools/stepweave-host/KwHostX11Window.h"

#ifdef KW_HOST_X11

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstring>

namespace
{
// Win32 mouse-message key bits (the window stand-in's MK_SHIFT, MK_CONTROL).
constexpr uintptr_t kShift = 0x0004;
constexpr uintptr_t kControl = 0x0008;

// A window the server already destroyed (closed from outside) makes later requests fail; such an error ends
// nothing here.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Process-wide: setConnectionLost writes these and onConnectionLost reads them, so one handler is
// shared by every instance and outlives any window.
void (*connectionLost)(void*) = nullptr;
void* connectionLostContext = nullptr;

// Xlib ends the process once this returns: the handler given ends it itself, after what it must do first.
int onConnectionLost(Display*)
{
    // With no handler set, this returns at once and Xlib's own exit follows.
    if (connectionLost)
        connectionLost(connectionLostContext);
    return 0;
}

// Only Shift and Control carry over and every other mask is dropped, so Shift+Control gives
// 0x000C.
uintptr_t modifiersOf(unsigned int state)
{
    uintptr_t m = 0;
    if (state & ShiftMask)
        m |= kShift;
    if (state & ControlMask)
        m |= kControl;
    return m;
}

// The virtual keys the editor reads: letters, digits, arrows, editing keys and modifiers.
int32_t virtualKeyOf(KeySym s)
{
    // Both cases map to the capital letter's code, so XK_a and XK_A each give 'A' (65).
    if (s >= XK_a && s <= XK_z)
        return static_cast<int32_t>('A' + (s - XK_a));
    if (s >= XK_A && s <= XK_Z)
        return static_cast<int32_t>('A' + (s - XK_A));
    if (s >= XK_0 && s <= XK_9)
        return static_cast<int32_t>('0' + (s - XK_0));
    // Any keysym not matched here returns 0, which poll treats as no key and drops.
    switch (s)
    {
    case XK_BackSpace:
        return 0x08;
    case XK_Tab:
        return 0x09;
    case XK_Return:
        return 0x0D;
    case XK_Shift_L:
    case XK_Shift_R:
        return 0x10;
    case XK_Control_L:
    case XK_Control_R:
        return 0x11;
    case XK_Alt_L:
    case XK_Alt_R:
        return 0x12;
    case XK_Escape:
        return 0x1B;
    case XK_space:
        return 0x20;
    case XK_Left:
        return 0x25;
    case XK_Up:
        return 0x26;
    case XK_Right:
        return 0x27;
    case XK_Down:
        return 0x28;
    case XK_Delete:
        return 0x2E;
    case XK_KP_Add:
        return 0x6B;
    case XK_KP_Subtract:
        return 0x6D;
    case XK_plus:
    case XK_equal:
        return 0xBB;
    case XK_minus:
        return 0xBD;
    default:
        return 0;
    }
}
} // namespace

// A null state is how every method tells the window is not open; it exists only between a
// successful open and close.
struct KwHostX11Window::State
{
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Atom deleteWindow = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Row-packed copy of the last frame, reused between calls; XCreateImage points into it, so it
    // must live until XPutImage returns.
    std::vector<uint8_t> image;
    Time lastPress = 0;
    // -1 means no press is pending for a double click, and no button number matches it.
    int32_t lastButton = -1;
    // Set on DestroyNotify, so close and show stop touching a window the server already removed.
    bool closed = false;
};

KwHostX11Window::KwHostX11Window() = default;

KwHostX11Window::~KwHostX11Window()
{
    close();
}

bool KwHostX11Window::open(int32_t width, int32_t height, const std::string& title, std::string* error)
{
    // A second open first closes the earlier window and connection, so one object holds at most
    // one display.
    close();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        // An empty or null display name is reported as "(none named)".
        const char* name = XDisplayName(nullptr);
        *error = std::string("cannot open the X display ") + (name && *name ? name : "(none named)");
        return false;
    }
    // These handlers stay installed for the whole process after close.
    XSetErrorHandler(ignoreErrors);
    XSetIOErrorHandler(onConnectionLost);
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    // show hands raw 32-bit words to XCreateImage, so only a depth-24 visual with red, green and
    // blue in the high-to-low bytes is accepted.
    if (DefaultDepth(display, screen) != 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0x00FF00 ||
        visual->blue_mask != 0x0000FF)
    {
        XCloseDisplay(display);
        *error = "the X display has no 24-bit true-colour visual";
        return false;
    }
    // State is made only after every check passes, so a failed open leaves the object closed.
    state = std::make_unique<State>();
    state->display = display;
    state->width = width;
    state->height = height;
    state->window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, state->window, title.c_str());
    XSizeHints* hints = XAllocSizeHints();
    // Equal minimum and maximum sizes ask the window manager to keep the window at the size given.
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, state->window, hints);
    XFree(hints);
    state->deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // With WM_DELETE_WINDOW registered, the close button arrives as a ClientMessage instead of the
    // window manager killing the connection.
    XSetWMProtocols(display, state->window, &state->deleteWindow, 1);
    // StructureNotifyMask delivers the DestroyNotify that poll turns into close.
    XSelectInput(display, state->window,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                     LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    state->gc = XCreateGC(display, state->window, 0, nullptr);
    XMapWindow(display, state->window);
    XFlush(display);
    return true;
}

void KwHostX11Window::close()
{
    if (!state)
        return;
    if (state->gc)
        XFreeGC(state->display, state->gc);
    // A window the server already destroyed is not destroyed again.
    if (!state->closed)
        XDestroyWindow(state->display, state->window);
    XCloseDisplay(state->display);
    state.reset();
}

void KwHostX11Window::poll(int32_t timeoutMs, std::vector<Event>* events)
{
    // Cleared first, so a caller sees only this call's events, and an unopened window yields none.
    events->clear();
    if (!state)
        return;
    Display* display = state->display;
    // Waits only when Xlib has nothing queued; the poll result is ignored because XPending below
    // decides what is read.
    if (XPending(display) == 0)
    {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, timeoutMs);
    }
    while (XPending(display) > 0)
    {
        XEvent x;
        XNextEvent(display, &x);
        Event e;
        switch (x.type)
        {
        case Expose:
            // Only the last Expose of a run (count 0) becomes an event, so one redraw covers
            // several damaged rectangles.
            if (x.xexpose.count != 0)
                continue;
            e.kind = Event::Kind::expose;
            break;
        case ButtonPress:
        case ButtonRelease:
        {
            const unsigned b = x.xbutton.button;
            e.x = x.xbutton.x;
            e.y = x.xbutton.y;
            e.modifiers = modifiersOf(x.xbutton.state);
            // Button4 gives delta 120 and Button5 gives -120, one per notch, on press only; the
            // matching release is dropped.
            if (b == Button4 || b == Button5)
            {
                if (x.type == ButtonRelease)
                    continue;
                e.kind = Event::Kind::wheel;
                e.delta = b == Button4 ? 120 : -120;
                break;
            }
            // Buttons 6 and 7 scroll sideways, which the editor does not; 8 and 9 are the extra buttons.
            if (b == 6 || b == 7 || b > 9)
                continue;
            // X numbers left, middle and right as 1, 2, 3; these become 0 left, 2 middle and 1
            // right, while 8 and 9 become back 3 and forward 4.
            e.button = b == Button3 ? 1 : b == Button2 ? 2 : b == 8 ? 3 : b == 9 ? 4 : 0;
            e.kind = x.type == ButtonPress ? Event::Kind::mouseDown : Event::Kind::mouseUp;
            if (x.type == ButtonPress)
            {
                // A second press of one button within the double-click time is a double click.
                if (state->lastButton == e.button && x.xbutton.time - state->lastPress < 400)
                {
                    e.kind = Event::Kind::doubleClick;
                    state->lastButton = -1;
                }
                else
                {
                    state->lastButton = e.button;
                    state->lastPress = x.xbutton.time;
                }
            }
            break;
        }
        case EnterNotify:
            // The window system reports the way in as a move.
            e.kind = Event::Kind::mouseMove;
            e.x = x.xcrossing.x;
            e.y = x.xcrossing.y;
            e.modifiers = modifiersOf(x.xcrossing.state);
            break;
        case LeaveNotify:
            // A pointer grab (a held button, another client's menu) also counts as leaving: the window gets no
            // pointer events until the grab ends.
            e.kind = Event::Kind::mouseLeave;
            e.x = x.xcrossing.x;
            e.y = x.xcrossing.y;
            // Modifiers are not read here, so they stay 0.
            break;
        case MotionNotify:
            e.kind = Event::Kind::mouseMove;
            e.x = x.xmotion.x;
            e.y = x.xmotion.y;
            e.modifiers = modifiersOf(x.xmotion.state);
            break;
        case KeyPress:
        case KeyRelease:
            e.kind = x.type == KeyPress ? Event::Kind::keyDown : Event::Kind::keyUp;
            // Index 0 takes the unshifted keysym, so Shift+a still reads as XK_a.
            e.virtualKey = virtualKeyOf(XLookupKeysym(&x.xkey, 0));
            if (e.virtualKey == 0)
                continue;
            break;
        case ClientMessage:
            // Only the delete-window protocol becomes close; any other client message is skipped.
            if (static_cast<Atom>(x.xclient.data.l[0]) != state->deleteWindow)
                continue;
            e.kind = Event::Kind::close;
            break;
        case DestroyNotify:
            state->closed = true;
            e.kind = Event::Kind::close;
            break;
        default:
            continue;
        }
        events->push_back(e);
    }
}

void KwHostX11Window::show(const uint8_t* bgra, int32_t width, int32_t height, int32_t stride)
{
    // Nothing is drawn before open, after the window is destroyed, or for a null or empty frame.
    if (!state || state->closed || !bgra || width <= 0 || height <= 0)
        return;
    // The window's 24-bit visual reads the low three bytes of each 32-bit pixel, which is the BGRA order.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // Rows are packed tightly: a 640-wide frame with stride 2688 copies 2560 bytes from each
    // source row.
    state->image.resize(rowBytes * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&state->image[static_cast<size_t>(y) * rowBytes], bgra + static_cast<size_t>(y) * stride, rowBytes);
    Display* display = state->display;
    const int screen = DefaultScreen(display);
    // Depth 24 at 32 bits per pixel, with an explicit width*4 bytes per line, matches the packed
    // buffer.
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(state->image.data()), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, static_cast<int>(rowBytes));
    if (!image)
        return;
    XPutImage(display, state->window, state->gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    image->data = nullptr; // the buffer is ours
    // With data nulled, this frees only the XImage header and keeps the buffer for the next frame.
    XDestroyImage(image);
    // Flushes so the frame goes out now rather than waiting for the next poll.
    XFlush(display);
}

void KwHostX11Window::setConnectionLost(void (*handler)(void*), void* context)
{
    // Applies to the whole process, but it is reached only after some open has installed
    // onConnectionLost.
    connectionLost = handler;
    connectionLostContext = context;
}

#else

// Empty, so the unique_ptr member still has a complete type in builds without X11.
struct KwHostX11Window::State
{
};

KwHostX11Window::KwHostX11Window() = default;
KwHostX11Window::~KwHostX11Window() = default;

// Every open fails with this reason, so callers take the same path as for a display that cannot be
// opened.
bool KwHostX11Window::open(int32_t, int32_t, const std::string&, std::string* error)
{
    *error = "this build has no X11 support (install libx11-dev and rebuild)";
    return false;
}

void KwHostX11Window::close() {}

void KwHostX11Window::poll(int32_t, std::vector<Event>* events)
{
    events->clear();
}

void KwHostX11Window::show(const uint8_t*, int32_t, int32_t, int32_t) {}

void KwHostX11Window::setConnectionLost(void (*)(void*), void*) {}

#endif
