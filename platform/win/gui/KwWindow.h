#pragma once

#include "platform/win/KwWinTypes.h"
#include "platform/win/gui/KwDeviceContext.h"
#include "platform/win/gui/KwTimerService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Windows without a window system. A window is a rectangle with a window procedure and an invalid region; the
// host or a test feeds it the Win32 messages (mouse, wheel, keys, paint, timer) through SendMessageA or the
// KwEventRouter helpers, with the message, button and key codes the system's code reads.

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using HCURSOR = uintptr_t;

inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_XBUTTONDOWN = 0x020B;
inline constexpr UINT WM_XBUTTONUP = 0x020C;
inline constexpr UINT WM_XBUTTONDBLCLK = 0x020D;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;

// Mouse-message key state flags (wParam).
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr WPARAM MK_XBUTTON1 = 0x0020;
inline constexpr WPARAM MK_XBUTTON2 = 0x0040;
inline constexpr int WHEEL_DELTA = 120;
// Which extra button an X-button message is about: the high word of its wParam.
inline constexpr WPARAM XBUTTON1 = 0x0001;
inline constexpr WPARAM XBUTTON2 = 0x0002;

// Virtual keys the toolkit reads with GetAsyncKeyState.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_XBUTTON1 = 0x05;
inline constexpr int VK_XBUTTON2 = 0x06;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_OEM_PLUS = 0xBB;

constexpr LPARAM MAKELPARAM(int lo, int hi)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(lo))) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}
constexpr int GET_X_LPARAM(LPARAM l)
{
    return static_cast<int16_t>(static_cast<uint16_t>(l & 0xFFFF));
}
constexpr int GET_Y_LPARAM(LPARAM l)
{
    return static_cast<int16_t>(static_cast<uint16_t>((l >> 16) & 0xFFFF));
}
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM w)
{
    return static_cast<int16_t>(static_cast<uint16_t>((w >> 16) & 0xFFFF));
}
constexpr WPARAM GET_KEYSTATE_WPARAM(WPARAM w)
{
    return w & 0xFFFF;
}

// A native window: its rectangle on the screen, procedure, user data and invalid region (the union of the
// invalidated rectangles, cleared by painting).
struct KwWindow
{
    RECT rect{};
    WNDPROC procedure = nullptr;
    intptr_t userData = 0;
    RECT invalid{};
    bool hasInvalid = false;
    std::string title;
    HWND parent = nullptr;
    // While set, SetWindowPos refuses every change (as a window system may), answering false.
    bool refuseSizeChanges = false;
    // The window's pixels, as large as its client area; painting draws here.
    std::unique_ptr<KwPixelSurface> surface;
    std::unique_ptr<KwDeviceContext> paintContext;
    int32_t beginPaintCount = 0;
    ~KwWindow();
};

HWND CreateWindowStandIn(const RECT& rect, WNDPROC procedure, intptr_t userData);
void DestroyWindowStandIn(HWND window);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The invalidated rectangle is clipped to the client area, as the window system does.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
// Hands out the invalid region and clears it; false when there is none.
bool TakeUpdateRect(HWND window, RECT* rect);
bool GetWindowRect(HWND window, RECT* rect);
bool GetClientRect(HWND window, RECT* rect);
bool SetWindowPos(HWND window, HWND after, int x, int y, int w, int h, UINT flags);
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
// The window's pixel surface (made at its client size on first use and whenever the size has changed).
KwPixelSurface* windowSurface(HWND window);
HWND GetParent(HWND window);
// GW_CHILD: the most recently created live child of window (the top of its children), null when it has none.
inline constexpr UINT GW_CHILD = 5;
HWND GetWindow(HWND window, UINT command);
HWND SetParent(HWND window, HWND parent);
// A window as large as the screen that GetSystemMetrics reports.
HWND GetDesktopWindow();

// The window's user data slot.
inline constexpr int GWLP_USERDATA = -21;
intptr_t GetWindowLongPtrA(HWND window, int index);
intptr_t SetWindowLongPtrA(HWND window, int index, intptr_t value);

// Mouse capture: one window at a time; every call is counted.
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();
class KwCaptureRecorder
{
  public:
    static KwCaptureRecorder& instance();
    int32_t setCount = 0;
    int32_t releaseCount = 0;
    void reset();
};

// Painting: the update region is the window's invalid rectangle; BeginPaint hands it out with a device
// context over the window's surface, clipped to it, and validates the window.
struct KwRegion
{
    RECT rect{};
    bool empty = true;
};
using HRGN = KwRegion*;
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
HRGN CreateRectRgn(int left, int top, int right, int bottom);
bool DeleteObject(HRGN region);
int GetUpdateRgn(HWND window, HRGN region, bool erase);
struct PAINTSTRUCT
{
    HDC hdc = nullptr;
    bool fErase = false;
    RECT rcPaint{};
};
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);

HWND GetFocus();
HWND SetFocus(HWND window);
bool ScreenToClient(HWND window, POINT* point);

// The state of the mouse and the keyboard as GetCursorPos, GetAsyncKeyState and GetSystemMetrics report it;
// the event router keeps it in step with the messages it sends, tests may set it directly.
class KwInputState
{
  public:
    static KwInputState& instance();
    POINT cursor{};
    bool buttonsSwapped = false;
    bool keyDown[256] = {};
    void reset();
};
bool GetCursorPos(POINT* point);
bool SetCursorPos(int x, int y);
int16_t GetAsyncKeyState(int key);
// The key state as the message queue saw it; the same source as GetAsyncKeyState here.
int16_t GetKeyState(int key);
inline constexpr int SM_SWAPBUTTON = 23;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
int GetSystemMetrics(int index);
// The usable screen size that GetSystemMetrics reports (default 1920 x 1080).
void setScreenSizeStandIn(int width, int height);

// Cursors: LoadCursorA hands out the numeric id of a system cursor as its handle; every SetCursor is recorded.
inline constexpr uintptr_t IDC_ARROW = 32512;
inline constexpr uintptr_t IDC_WAIT = 32514;
inline constexpr uintptr_t IDC_SIZEWE = 32644;
inline constexpr uintptr_t IDC_SIZENS = 32645;
inline constexpr uintptr_t IDC_HAND = 32649;
HCURSOR LoadCursorA(void* instance, uintptr_t id);
HCURSOR SetCursor(HCURSOR cursor);
class KwCursorRecorder
{
  public:
    static KwCursorRecorder& instance();
    std::vector<HCURSOR> calls;
    HCURSOR current = 0;
    void reset();
};

// Shell calls: ShellExecuteA with the verb "open" (or none) opens the file through shellOpen (KwShellOpen.h): a local
// path or an http/https address goes to the desktop's opener, and a failure is shown as a message. It answers
// above 32 when the opener started, else a Win32 error: ERROR_FILE_NOT_FOUND for a missing path, SE_ERR_NOASSOC
// for a refused address, another verb or a missing opener, SE_ERR_ACCESSDENIED when the opener failed. While the
// recorder records (tests), calls are recorded and answered as scripted instead.
inline constexpr intptr_t kShellOpened = 42;
inline constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
inline constexpr intptr_t SE_ERR_NOASSOC = 31;
struct KwShellCall
{
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
    int show = 0;
};
class KwShellRecorder
{
  public:
    static KwShellRecorder& instance();
    std::vector<KwShellCall> calls;
    intptr_t answer = kShellOpened;
    // Clears the calls and the answer and takes every later shell call, until reset.
    void record();
    // Clears them and lets shell calls reach the desktop again.
    void reset();
    bool recording = false;
};
intptr_t ShellExecuteA(HWND window, const char* verb, const char* file, const char* parameters, const char* directory,
                       int show);

// The system clock, settable: GetSystemTime reports the set time while one is set, else the real time.
struct SYSTEMTIME
{
    uint16_t wYear = 1970;
    uint16_t wMonth = 1;
    uint16_t wDayOfWeek = 4;
    uint16_t wDay = 1;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};
class KwClock
{
  public:
    // Milliseconds since 1 January 1970 (UTC).
    static int64_t nowMs();
    static void setMs(int64_t ms);
    static void advanceMs(int64_t ms);
    // Back to the real clock.
    static void release();
};
void GetSystemTime(SYSTEMTIME* time);
// Milliseconds since 1970 of a system time (whole seconds x 1000 plus its milliseconds).
int64_t systemTimeToUnixMs(const SYSTEMTIME& time);

// Sends mouse, wheel, key, paint and timer messages to a window with the codes of a real message loop, and keeps
// the input state (cursor, buttons, modifiers) in step.
class KwEventRouter
{
  public:
    enum class Button
    {
        left,
        right,
        middle,
        x1,
        x2
    };
    explicit KwEventRouter(HWND target) : window(target) {}
    LRESULT mouseDown(int x, int y, Button button = Button::left, WPARAM modifiers = 0);
    LRESULT mouseUp(int x, int y, Button button = Button::left, WPARAM modifiers = 0);
    LRESULT mouseMove(int x, int y, WPARAM modifiers = 0);
    LRESULT doubleClick(int x, int y, Button button = Button::left, WPARAM modifiers = 0);
    // The pointer left the window at (x, y), outside it: the cursor moves there and WM_MOUSELEAVE follows.
    LRESULT mouseLeave(int x, int y);
    // Wheel messages carry screen coordinates.
    LRESULT wheel(int x, int y, int delta, WPARAM modifiers = 0);
    LRESULT keyDown(int virtualKey);
    LRESULT keyUp(int virtualKey);
    LRESULT paint();

  private:
    WPARAM keyState(WPARAM modifiers) const;
    HWND window;
};
