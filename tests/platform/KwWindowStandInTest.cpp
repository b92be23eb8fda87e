#include "platform/win/gui/KwTimerService.h"
#include "platform/win/gui/KwWindow.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
struct Message
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Global so that the plain-function procedure can append to it. The fixture and the timer test
// empty it first.
std::vector<Message> received;

LRESULT recordingProcedure(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    received.push_back(Message{message, wParam, lParam});
    // A distinct return value, so the tests can see that the router passes back the procedure's
    // result.
    return 7;
}

struct WindowStandIn : ::testing::Test
{
    void SetUp() override
    {
        received.clear();
        KwInputState::instance().reset();
        // The window's client area starts at screen point (100, 50) and is 200 by 150.
        window = CreateWindowStandIn(RECT{100, 50, 300, 200}, recordingProcedure, 0);
    }
    void TearDown() override
    {
        DestroyWindowStandIn(window);
        KwInputState::instance().reset();
    }
    HWND window = nullptr;
};
} // namespace

// The router sends the Win32 codes: client coordinates in lParam, MK_ flags in wParam, wheel delta in the high
// word and screen coordinates for the wheel.
TEST_F(WindowStandIn, RouterSendsWin32Codes)
{
    KwEventRouter router(window);
    EXPECT_EQ(router.mouseDown(10, 20, KwEventRouter::Button::left, MK_SHIFT), 7);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_LBUTTONDOWN);
    // wParam holds the pressed button's flag together with the modifiers passed in.
    EXPECT_EQ(received[0].wParam, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(GET_X_LPARAM(received[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(received[0].lParam), 20);
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    POINT p;
    GetCursorPos(&p);
    // The cursor is kept in screen coordinates: 100 + 10 = 110. ScreenToClient takes y back to 20.
    EXPECT_EQ(p.x, 110);
    ScreenToClient(window, &p);
    EXPECT_EQ(p.y, 20);

    router.mouseMove(-5, 30);
    EXPECT_EQ(received[1].message, WM_MOUSEMOVE);
    // GET_X_LPARAM sign-extends, so a position left of the window comes back as -5.
    EXPECT_EQ(GET_X_LPARAM(received[1].lParam), -5);
    router.mouseUp(-5, 30);
    EXPECT_EQ(received[2].message, WM_LBUTTONUP);
    // After the release, no button flag remains.
    EXPECT_EQ(received[2].wParam, 0u);
    router.wheel(10, 10, -WHEEL_DELTA);
    EXPECT_EQ(received[3].message, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(received[3].wParam), -120);
    // For the wheel, lParam is in screen coordinates: 100 + 10 = 110.
    EXPECT_EQ(GET_X_LPARAM(received[3].lParam), 110);
    router.mouseDown(1, 1, KwEventRouter::Button::right);
    EXPECT_EQ(received[4].message, WM_RBUTTONDOWN);
    EXPECT_EQ(received[4].wParam, MK_RBUTTON);
    router.keyDown(0x41);
    EXPECT_EQ(received[5].message, WM_KEYDOWN);
    router.paint();
    EXPECT_EQ(received[6].message, WM_PAINT);
}

TEST_F(WindowStandIn, InvalidRegionFocusAndSize)
{
    RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
    InvalidateRect(window, &a, false);
    InvalidateRect(window, &b, false);
    RECT update;
    // The union of both rectangles: left 10, top 5, right 40, bottom 20.
    ASSERT_TRUE(TakeUpdateRect(window, &update));
    EXPECT_EQ(update.left, 10);
    EXPECT_EQ(update.top, 5);
    EXPECT_EQ(update.right, 40);
    EXPECT_EQ(update.bottom, 20);
    // Taking the region empties it, so a second take finds nothing.
    EXPECT_FALSE(TakeUpdateRect(window, &update));

    SetFocus(window);
    EXPECT_EQ(GetFocus(), window);
    EXPECT_EQ(received.back().message, WM_SETFOCUS);
    SetFocus(nullptr);
    // Clearing focus sends WM_KILLFOCUS to the window that had it.
    EXPECT_EQ(received.back().message, WM_KILLFOCUS);

    // SWP_NOMOVE changes only the size, so the left edge stays at 100.
    SetWindowPos(window, nullptr, 0, 0, 847, 577, SWP_NOMOVE);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right - r.left, 847);
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
}

TEST(TimerService, ThreadTimersAndWindowTimers)
{
    KwTimerService& service = KwTimerService::instance();
    service.reset();
    // Static, so the lambda can use it without capturing anything and can still convert to a timer
    // procedure pointer.
    static std::vector<UINT_PTR> ticks;
    ticks.clear();
    auto proc = [](HWND, UINT, UINT_PTR id, uint32_t) { ticks.push_back(id); };
    // Without a window every SetTimer makes a new, non-zero identifier whatever the event id.
    const UINT_PTR a = SetTimer(nullptr, 5, 30, proc);
    // Both calls pass event id 5 but get different identifiers, because without a window the id is
    // not used.
    const UINT_PTR b = SetTimer(nullptr, 5, 10, proc);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // advance returns the number of procedure calls it made.
    EXPECT_EQ(service.advance(10), 1);
    EXPECT_EQ(service.advance(20), 2); // b again at 20, a at 30: in time order
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0], b);
    EXPECT_EQ(ticks[1], b);
    EXPECT_EQ(ticks[2], a);
    EXPECT_TRUE(KillTimer(nullptr, a));
    // A timer that is already gone cannot be killed twice.
    EXPECT_FALSE(KillTimer(nullptr, a));

    // A window timer without a procedure arrives as WM_TIMER at the window.
    received.clear();
    HWND window = CreateWindowStandIn(RECT{0, 0, 10, 10}, recordingProcedure, 0);
    // With a window, SetTimer returns the event id the caller gave.
    EXPECT_EQ(SetTimer(window, 77, 25, nullptr), 77u);
    service.advance(25);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_TIMER);
    EXPECT_EQ(received[0].wParam, 77u);
    DestroyWindowStandIn(window);
    service.reset();
}

TEST(SystemClock, SetTimeAndCalendar)
{
    KwClock::setMs(1'797'120'000'123); // 2026-12-13 00:00:00.123 UTC, a Sunday
    SYSTEMTIME t;
    GetSystemTime(&t);
    EXPECT_EQ(t.wYear, 2026);
    EXPECT_EQ(t.wMonth, 12);
    EXPECT_EQ(t.wDay, 13);
    EXPECT_EQ(t.wDayOfWeek, 0);
    EXPECT_EQ(t.wHour, 0);
    EXPECT_EQ(t.wMilliseconds, 123);
    // Converting back gives the same milliseconds, so the calendar conversion loses nothing.
    EXPECT_EQ(systemTimeToUnixMs(t), 1'797'120'000'123);
    // One day plus 3723004 ms, which is 1 h 2 min 3 s 4 ms, so the time becomes 01:02:03.127 on
    // the next day.
    KwClock::advanceMs(86'400'000 + 3'723'004);
    GetSystemTime(&t);
    EXPECT_EQ(t.wDay, 14);
    EXPECT_EQ(t.wHour, 1);
    EXPECT_EQ(t.wMinute, 2);
    EXPECT_EQ(t.wSecond, 3);
    EXPECT_EQ(t.wMilliseconds, 127);
    // After release the clock reads real time again, so the value must be above the fixed figure
    // that was set.
    KwClock::release();
    EXPECT_GT(KwClock::nowMs(), 1'600'000'000'000);
}

TEST(Recorders, CursorsAndShellCalls)
{
    KwCursorRecorder::instance().reset();
    SetCursor(LoadCursorA(nullptr, IDC_HAND));
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    // Each SetCursor is logged by the IDC_ name its cursor was loaded with.
    ASSERT_EQ(KwCursorRecorder::instance().calls.size(), 2u);
    EXPECT_EQ(KwCursorRecorder::instance().calls[0], IDC_HAND);
    EXPECT_EQ(KwCursorRecorder::instance().current, IDC_ARROW);

    KwShellRecorder::instance().record();
    // Until answer is changed, ShellExecuteA returns 42.
    EXPECT_EQ(ShellExecuteA(nullptr, "open", "https://example.org/manual", nullptr, nullptr, 1), 42);
    // Sets the value that later calls return.
    KwShellRecorder::instance().answer = 2;
    EXPECT_EQ(ShellExecuteA(nullptr, "open", "/no/such", nullptr, nullptr, 1), 2);
    ASSERT_EQ(KwShellRecorder::instance().calls.size(), 2u);
    EXPECT_EQ(KwShellRecorder::instance().calls[0].verb, "open");
    EXPECT_EQ(KwShellRecorder::instance().calls[0].file, "https://example.org/manual");
    KwShellRecorder::instance().reset();
}

} // namespace KW_TEST_FILE_ID
