/*
 * Emulates part of the Win32 window API on plain structs: windows are heap objects in a
 * creation-ordered list, and focus, capture, screen size and a freezable clock live in file-level
 * globals. Messages go synchronously through SendMessageA to a window's procedure, or to
 * DefWindowProcA, which only validates on WM_PAINT. Invalidation gathers one bounding rectangle
 * per window that BeginPaint or TakeUpdateRect consumes, with painting going into a KwPixelSurface
 * sized to the window. KwEventRouter turns synthetic mouse and key input into the matching
 * messages while updating the shared KwInputState that GetAsyncKeyState and GetCursorPos read
 * back.
 */
#include "platform/win/gui/KwWindow.h"

#include "platform/win/KwShellOpen.h"
#include "platform/win/KwWinTypes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace
{
// DestroyWindowStandIn clears either of these when it names the window being destroyed.
HWND focusWindow = nullptr;
HWND captureWindow = nullptr;
// Reported by GetDesktopWindow and GetSystemMetrics until setScreenSizeStandIn changes them.
int screenWidth = 1920;
int screenHeight = 1080;
// While clockSet is true, KwClock::nowMs answers clockMs instead of the system clock.
bool clockSet = false;
int64_t clockMs = 0;

// The smallest rectangle covering both; the invalid area is kept as this bounding box, not as an
// exact union.
RECT unite(const RECT& a, const RECT& b)
{
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March so the leap day ends its year. For 1970-01-01: y becomes 1969,
    // era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floor division for negative years; an era is 400 years, 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    // Shifts day 0 to 0000-03-01, the start of era 0; the March-based year is undone at the end.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Year of the era from the day of the era, allowing for the leap days of every 4th, 100th and
    // 400th year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}
} // namespace

KwWindow::~KwWindow() = default;

namespace
{
// Live windows in creation order (UI thread), for the child lookup.
std::vector<HWND>& liveWindows()
{
    // HWNDs are the KwWindow pointers themselves; they are appended on creation and erased on
    // destruction.
    static std::vector<HWND> windows;
    return windows;
}
} // namespace

HWND CreateWindowStandIn(const RECT& rect, WNDPROC procedure, intptr_t userData)
{
    auto* window = new KwWindow;
    window->rect = rect;
    window->procedure = procedure;
    window->userData = userData;
    liveWindows().push_back(window);
    return window;
}

HWND GetWindow(HWND window, UINT command)
{
    if (!window || command != GW_CHILD)
        return nullptr;
    const std::vector<HWND>& windows = liveWindows();
    // Searched from the newest, so among several children the one created last is returned.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->parent == window)
            return *it;
    return nullptr;
}

void DestroyWindowStandIn(HWND window)
{
    std::vector<HWND>& windows = liveWindows();
    for (auto it = windows.begin(); it != windows.end(); ++it)
        if (*it == window)
        {
            windows.erase(it);
            break;
        }
    // Cleared so GetFocus and GetCapture never answer a deleted window; no focus-loss message is
    // sent.
    if (focusWindow == window)
        focusWindow = nullptr;
    if (captureWindow == window)
        captureWindow = nullptr;
    delete window;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window)
        return 0;
    if (window->procedure)
        return window->procedure(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    // Validating on WM_PAINT is all that is emulated; every message answers 0.
    if (message == WM_PAINT && window)
        window->hasInvalid = false;
    return 0;
}

bool InvalidateRect(HWND window, const RECT* rect, bool)
{
    if (!window)
        return false;
    // The client area in client coordinates; a null rect invalidates all of it.
    const RECT whole{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    RECT r = rect ? *rect : whole;
    r.left = std::max(r.left, whole.left);
    r.top = std::max(r.top, whole.top);
    r.right = std::min(r.right, whole.right);
    r.bottom = std::min(r.bottom, whole.bottom);
    // A rectangle clipped to nothing still succeeds and leaves the invalid area as it was. For a
    // 100 x 50 window, {-10, 10, 30, 80} is recorded as {0, 10, 30, 50}.
    if (r.right <= r.left || r.bottom <= r.top)
        return true;
    window->invalid = window->hasInvalid ? unite(window->invalid, r) : r;
    window->hasInvalid = true;
    return true;
}

bool TakeUpdateRect(HWND window, RECT* rect)
{
    // Consumes the invalid area as BeginPaint does, but without painting.
    if (!window || !window->hasInvalid)
        return false;
    if (rect)
        *rect = window->invalid;
    window->hasInvalid = false;
    return true;
}

bool GetWindowRect(HWND window, RECT* rect)
{
    if (!window || !rect)
        return false;
    *rect = window->rect;
    return true;
}

bool GetClientRect(HWND window, RECT* rect)
{
    if (!window || !rect)
        return false;
    *rect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    return true;
}

bool SetWindowPos(HWND window, HWND, int x, int y, int w, int h, UINT flags)
{
    // With refuseSizeChanges set, moves are refused as well as resizes.
    if (!window || window->refuseSizeChanges)
        return false;
    if (!(flags & SWP_NOMOVE))
    {
        const int32_t width = window->rect.right - window->rect.left;
        const int32_t height = window->rect.bottom - window->rect.top;
        // A move keeps the size; a resize then measures from the new left and top.
        window->rect = RECT{x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE))
    {
        window->rect.right = window->rect.left + w;
        window->rect.bottom = window->rect.top + h;
    }
    return true;
}

KwPixelSurface* windowSurface(HWND window)
{
    if (!window)
        return nullptr;
    const int32_t w = window->rect.right - window->rect.left;
    const int32_t h = window->rect.bottom - window->rect.top;
    // Compared with max(w, 1) and max(h, 1) because the surface constructor clamps sizes to at
    // least 1. The paint context was built on the old surface, so it is dropped before that
    // surface is replaced.
    if (!window->surface || window->surface->width() != std::max(w, 1) || window->surface->height() != std::max(h, 1))
    {
        window->paintContext.reset();
        window->surface = std::make_unique<KwPixelSurface>(w, h);
    }
    return window->surface.get();
}

HWND GetParent(HWND window)
{
    return window ? window->parent : nullptr;
}

HWND SetParent(HWND window, HWND parent)
{
    if (!window)
        return nullptr;
    return std::exchange(window->parent, parent);
}

HWND GetDesktopWindow()
{
    static KwWindow desktop;
    // One desktop object per process; its rect follows the current screen size on every call.
    desktop.rect = RECT{0, 0, screenWidth, screenHeight};
    return &desktop;
}

intptr_t GetWindowLongPtrA(HWND window, int index)
{
    // Only GWLP_USERDATA is stored; other indices read as 0 and writes to them are ignored.
    return window && index == GWLP_USERDATA ? window->userData : 0;
}

intptr_t SetWindowLongPtrA(HWND window, int index, intptr_t value)
{
    if (!window || index != GWLP_USERDATA)
        return 0;
    return std::exchange(window->userData, value);
}

HWND SetCapture(HWND window)
{
    ++KwCaptureRecorder::instance().setCount;
    // Counted for tests; the previous capture window is returned.
    return std::exchange(captureWindow, window);
}

bool ReleaseCapture()
{
    ++KwCaptureRecorder::instance().releaseCount;
    captureWindow = nullptr;
    return true;
}

HWND GetCapture()
{
    return captureWindow;
}

KwCaptureRecorder& KwCaptureRecorder::instance()
{
    static KwCaptureRecorder recorder;
    return recorder;
}

void KwCaptureRecorder::reset()
{
    setCount = 0;
    releaseCount = 0;
    // Also drops capture, so a test starts with none.
    captureWindow = nullptr;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto* region = new KwRegion;
    region->rect = RECT{left, top, right, bottom};
    // A region is a single rectangle; one with no area is flagged empty.
    region->empty = right <= left || bottom <= top;
    return region;
}

bool DeleteObject(HRGN region)
{
    delete region;
    return region != nullptr;
}

int GetUpdateRgn(HWND window, HRGN region, bool)
{
    if (!window || !region)
        return ERROR;
    // Reads the invalid area without validating it, unlike BeginPaint.
    region->empty = !window->hasInvalid;
    region->rect = window->hasInvalid ? window->invalid : RECT{};
    return region->empty ? NULLREGION : SIMPLEREGION;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    if (!window || !paint)
        return nullptr;
    ++window->beginPaintCount;
    KwPixelSurface* surface = windowSurface(window);
    // The context is made once per surface and reused; rcPaint is the gathered invalid area, or
    // empty when there is none, drawing is clipped to it, and the window counts as validated as
    // soon as painting begins.
    if (!window->paintContext)
        window->paintContext = std::make_unique<KwDeviceContext>(surface);
    paint->rcPaint = window->hasInvalid ? window->invalid : RECT{};
    paint->fErase = false;
    paint->hdc = window->paintContext.get();
    paint->hdc->setClip(paint->rcPaint);
    window->hasInvalid = false;
    return paint->hdc;
}

bool EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (!window || !paint || !paint->hdc)
        return false;
    // Drops the clip so later drawing through the same context is not confined to this paint's
    // area.
    paint->hdc->clearClip();
    return true;
}

HWND GetFocus()
{
    return focusWindow;
}

HWND SetFocus(HWND window)
{
    HWND previous = focusWindow;
    // Focusing the window that already has focus sends nothing.
    if (previous == window)
        return previous;
    // Focus changes before the messages, so both handlers see the new window from GetFocus;
    // WM_KILLFOCUS goes out before WM_SETFOCUS.
    focusWindow = window;
    if (previous)
        SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window)
        SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

bool ScreenToClient(HWND window, POINT* point)
{
    if (!window || !point)
        return false;
    // Window rects hold screen coordinates, so client coordinates are offsets from their top-left
    // corner.
    point->x -= window->rect.left;
    point->y -= window->rect.top;
    return true;
}

KwInputState& KwInputState::instance()
{
    static KwInputState state;
    return state;
}

// Restores every field to the value a new KwInputState has.
void KwInputState::reset()
{
    *this = KwInputState{};
}

bool GetCursorPos(POINT* point)
{
    if (!point)
        return false;
    *point = KwInputState::instance().cursor;
    return true;
}

bool SetCursorPos(int x, int y)
{
    KwInputState::instance().cursor = POINT{x, y};
    return true;
}

int16_t GetAsyncKeyState(int key)
{
    // Only the down bit 0x8000 is reported, and keys outside 0 to 255 read as up.
    if (key < 0 || key > 255)
        return 0;
    return KwInputState::instance().keyDown[key] ? static_cast<int16_t>(0x8000) : 0;
}

int16_t GetKeyState(int key)
{
    // No toggle state is kept, so this answers as GetAsyncKeyState does.
    return GetAsyncKeyState(key);
}

int GetSystemMetrics(int index)
{
    switch (index)
    {
    case SM_SWAPBUTTON:
        return KwInputState::instance().buttonsSwapped ? 1 : 0;
    case SM_CXFULLSCREEN:
        return screenWidth;
    case SM_CYFULLSCREEN:
        return screenHeight;
    default:
        return 0;
    }
}

void setScreenSizeStandIn(int width, int height)
{
    screenWidth = width;
    screenHeight = height;
}

HCURSOR LoadCursorA(void*, uintptr_t id)
{
    // The resource id itself serves as the cursor handle.
    return id;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    KwCursorRecorder& recorder = KwCursorRecorder::instance();
    // Every call is recorded, repeats included; the previous cursor is returned.
    recorder.calls.push_back(cursor);
    return std::exchange(recorder.current, cursor);
}

KwCursorRecorder& KwCursorRecorder::instance()
{
    static KwCursorRecorder recorder;
    return recorder;
}

void KwCursorRecorder::reset()
{
    calls.clear();
    current = 0;
}

KwShellRecorder& KwShellRecorder::instance()
{
    static KwShellRecorder recorder;
    return recorder;
}

void KwShellRecorder::reset()
{
    calls.clear();
    answer = kShellOpened;
    recording = false;
}

void KwShellRecorder::record()
{
    // Recording starts from an empty list and the default answer.
    reset();
    recording = true;
}

intptr_t ShellExecuteA(HWND, const char* verb, const char* file, const char* parameters, const char* directory,
                       int show)
{
    KwShellRecorder& recorder = KwShellRecorder::instance();
    if (recorder.recording)
    {
        // While recording nothing is opened; null strings are stored as empty and the set answer
        // is returned.
        recorder.calls.push_back(KwShellCall{verb ? verb : "", file ? file : "", parameters ? parameters : "",
                                             directory ? directory : "", show});
        return recorder.answer;
    }
    // Only the verb "open", or an empty or null verb, is carried out.
    if (verb && *verb && std::strcmp(verb, "open") != 0)
        return SE_ERR_NOASSOC;
    switch (shellOpen(file ? file : ""))
    {
    case KwShellOpenResult::opened:
        return kShellOpened;
    case KwShellOpenResult::missingTarget:
        return ERROR_FILE_NOT_FOUND;
    case KwShellOpenResult::failed:
        return SE_ERR_ACCESSDENIED;
    case KwShellOpenResult::refused:
    case KwShellOpenResult::noOpener:
        break;
    }
    return SE_ERR_NOASSOC;
}

int64_t KwClock::nowMs()
{
    // A set clock stays frozen until it is advanced or released.
    if (clockSet)
        return clockMs;
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void KwClock::setMs(int64_t ms)
{
    clockSet = true;
    clockMs = ms;
}

void KwClock::advanceMs(int64_t ms)
{
    // Advancing a free-running clock first freezes it at the current time, then moves it on.
    if (!clockSet)
        setMs(nowMs());
    clockMs += ms;
}

void KwClock::release()
{
    clockSet = false;
}

void GetSystemTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    const int64_t ms = KwClock::nowMs();
    // Floor division so instants before 1970 fall on the right second and day: ms = -1 gives
    // seconds -1, days -1, and 23:59:59.999 on 1969-12-31.
    const int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t secondOfDay = seconds - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    time->wYear = static_cast<uint16_t>(y);
    time->wMonth = static_cast<uint16_t>(m);
    time->wDay = static_cast<uint16_t>(d);
    // The remainder of a negative day count is negative; adding 11 (4 for Thursday plus 7) keeps
    // it non-negative, with Sunday as 0. Day -1 gives 3, a Wednesday.
    time->wDayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    time->wHour = static_cast<uint16_t>(secondOfDay / 3600);
    time->wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    time->wSecond = static_cast<uint16_t>(secondOfDay % 60);
    time->wMilliseconds = static_cast<uint16_t>(ms - seconds * 1000);
}

// The inverse of GetSystemTime: no time zone, fields used as they are.
int64_t systemTimeToUnixMs(const SYSTEMTIME& t)
{
    const int64_t days = daysFromCivil(t.wYear, t.wMonth, t.wDay);
    return ((days * 24 + t.wHour) * 60 + t.wMinute) * 60000 + static_cast<int64_t>(t.wSecond) * 1000 + t.wMilliseconds;
}

// The passed modifier flags plus an MK_ flag for each mouse button KwInputState holds down.
WPARAM KwEventRouter::keyState(WPARAM modifiers) const
{
    const KwInputState& s = KwInputState::instance();
    WPARAM state = modifiers;
    if (s.keyDown[VK_LBUTTON])
        state |= MK_LBUTTON;
    if (s.keyDown[VK_RBUTTON])
        state |= MK_RBUTTON;
    if (s.keyDown[VK_MBUTTON])
        state |= MK_MBUTTON;
    if (s.keyDown[VK_XBUTTON1])
        state |= MK_XBUTTON1;
    if (s.keyDown[VK_XBUTTON2])
        state |= MK_XBUTTON2;
    return state;
}

namespace
{
using Button = KwEventRouter::Button;

int buttonKey(Button b)
{
    switch (b)
    {
    case Button::left:
        return VK_LBUTTON;
    case Button::right:
        return VK_RBUTTON;
    case Button::middle:
        return VK_MBUTTON;
    case Button::x1:
        return VK_XBUTTON1;
    case Button::x2:
        return VK_XBUTTON2;
    }
    // Reached only for a value outside the enum.
    return VK_LBUTTON;
}

// The message of a button's press, release or double click, in that order.
UINT buttonMessage(Button b, int action)
{
    // Rows in the order left, right, middle, x1, x2, indexed by the Button's integer value; both X
    // buttons share messages and are told apart by withButtonWord.
    static constexpr UINT messages[][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                           {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
                                           {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
                                           {WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK},
                                           {WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK}};
    return messages[static_cast<int>(b)][action];
}

// An X-button message names its button in the high word of wParam.
WPARAM withButtonWord(Button b, WPARAM state)
{
    if (b == Button::x1)
        return state | (XBUTTON1 << 16);
    if (b == Button::x2)
        return state | (XBUTTON2 << 16);
    return state;
}
void setModifierKeys(WPARAM modifiers)
{
    KwInputState& s = KwInputState::instance();
    // Only Shift and Control are mirrored from the modifiers into the key table.
    s.keyDown[VK_SHIFT] = (modifiers & MK_SHIFT) != 0;
    s.keyDown[VK_CONTROL] = (modifiers & MK_CONTROL) != 0;
}
void placeCursor(HWND window, int x, int y)
{
    // Events carry client coordinates; the stored cursor is in screen coordinates, offset by the
    // window's top-left corner.
    KwInputState::instance().cursor = POINT{window->rect.left + x, window->rect.top + y};
}
} // namespace

LRESULT KwEventRouter::mouseDown(int x, int y, Button button, WPARAM modifiers)
{
    placeCursor(window, x, y);
    setModifierKeys(modifiers);
    // Marked down before keyState runs, so the press message's wParam includes the button's own
    // MK_ flag.
    KwInputState::instance().keyDown[buttonKey(button)] = true;
    return SendMessageA(window, buttonMessage(button, 0), withButtonWord(button, keyState(modifiers)),
                        MAKELPARAM(x, y));
}

LRESULT KwEventRouter::mouseUp(int x, int y, Button button, WPARAM modifiers)
{
    placeCursor(window, x, y);
    setModifierKeys(modifiers);
    // Cleared first, so the release message's wParam no longer shows the button.
    KwInputState::instance().keyDown[buttonKey(button)] = false;
    return SendMessageA(window, buttonMessage(button, 1), withButtonWord(button, keyState(modifiers)),
                        MAKELPARAM(x, y));
}

LRESULT KwEventRouter::mouseMove(int x, int y, WPARAM modifiers)
{
    placeCursor(window, x, y);
    setModifierKeys(modifiers);
    return SendMessageA(window, WM_MOUSEMOVE, keyState(modifiers), MAKELPARAM(x, y));
}

LRESULT KwEventRouter::doubleClick(int x, int y, Button button, WPARAM modifiers)
{
    placeCursor(window, x, y);
    setModifierKeys(modifiers);
    // A double click leaves the button marked down, as a press does.
    KwInputState::instance().keyDown[buttonKey(button)] = true;
    return SendMessageA(window, buttonMessage(button, 2), withButtonWord(button, keyState(modifiers)),
                        MAKELPARAM(x, y));
}

LRESULT KwEventRouter::mouseLeave(int x, int y)
{
    placeCursor(window, x, y);
    // The message has no coordinates, but the cursor still moves to the given point.
    return SendMessageA(window, WM_MOUSELEAVE, 0, 0);
}

LRESULT KwEventRouter::wheel(int x, int y, int delta, WPARAM modifiers)
{
    placeCursor(window, x, y);
    setModifierKeys(modifiers);
    // The delta sits in the high word as 16-bit two's complement: -120 becomes 0xFF88. Unlike the
    // other mouse messages, lParam holds screen coordinates.
    const WPARAM w = (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16) | keyState(modifiers);
    return SendMessageA(window, WM_MOUSEWHEEL, w, MAKELPARAM(window->rect.left + x, window->rect.top + y));
}

LRESULT KwEventRouter::keyDown(int virtualKey)
{
    // The key table covers 0 to 255; other codes are sent but not recorded.
    if (virtualKey >= 0 && virtualKey < 256)
        KwInputState::instance().keyDown[virtualKey] = true;
    return SendMessageA(window, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 0);
}

LRESULT KwEventRouter::keyUp(int virtualKey)
{
    if (virtualKey >= 0 && virtualKey < 256)
        KwInputState::instance().keyDown[virtualKey] = false;
    return SendMessageA(window, WM_KEYUP, static_cast<WPARAM>(virtualKey), 0);
}

LRESULT KwEventRouter::paint()
{
    return SendMessageA(window, WM_PAINT, 0, 0);
}
