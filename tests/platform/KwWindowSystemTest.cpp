#include "platform/win/gui/KwWindowSystem.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "platform/win/gui/KwTimerService.h"

#include <gtest/gtest.h>

#include "tests/common/KwScratch.h"
#include "tests/common/KwTestFile.h"
#include <vector>

namespace KW_TEST_FILE_ID
{

// The window code as a host outside the module reaches it: one table of plain functions.
namespace
{
struct Message
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Message> received;

// Calls BeginPaint and EndPaint as a real procedure would, which validates the window so that the
// next paint has nothing to do.
LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received.push_back(Message{message, wParam, lParam});
    if (message == WM_PAINT)
    {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
    }
    return 0;
}

// Counted by countTick, the procedure of the timer test.
int ticks = 0;
void countTick(HWND, UINT, UINT_PTR, uint32_t)
{
    ++ticks;
}

struct WindowSystem : ::testing::Test
{
    void SetUp() override
    {
        received.clear();
        KwInputState::instance().reset();
        KwTimerService::instance().reset();
        host = system.createWindow(770, 525);
        child = CreateWindowStandIn(RECT{0, 0, 770, 525}, recordingProcedure, 0);
        child->parent = host;
    }
    void TearDown() override
    {
        // A test that destroys the child sets it to null, so it is not destroyed twice.
        if (child)
            DestroyWindowStandIn(child);
        system.destroyWindow(host);
        KwTimerService::instance().reset();
        KwInputState::instance().reset();
    }
    const KwWindowSystem& system = *kwWindowSystem();
    HWND host = nullptr;
    HWND child = nullptr;
};
} // namespace

TEST_F(WindowSystem, FindsTheNewestLiveChildOnly)
{
    EXPECT_EQ(system.version, KwWindowSystem::kVersion);
    // firstChild returns the most recently created live child: "second" while it exists, then the
    // fixture's child, then null.
    EXPECT_EQ(system.firstChild(host), child);
    HWND second = CreateWindowStandIn(RECT{0, 0, 10, 10}, nullptr, 0);
    second->parent = host;
    EXPECT_EQ(system.firstChild(host), second);
    DestroyWindowStandIn(second);
    EXPECT_EQ(system.firstChild(host), child);
    DestroyWindowStandIn(child);
    child = nullptr;
    EXPECT_EQ(system.firstChild(host), nullptr);
    EXPECT_EQ(system.firstChild(nullptr), nullptr);
    // Any other GetWindow command returns null.
    EXPECT_EQ(GetWindow(host, GW_CHILD + 1), nullptr); // only the child lookup is offered
}

TEST_F(WindowSystem, InputBecomesTheWin32MessagesOfARealLoop)
{
    struct Case
    {
        // Kinds as used here: 0 down, 1 up, 2 move, 3 double click, 4 leave. Buttons: 0 left, 1
        // right, 2 middle, 3 and 4 the extra buttons.
        int32_t kind;
        int32_t button;
        UINT message;
    };
    const Case cases[] = {
        {0, 0, WM_LBUTTONDOWN}, {1, 0, WM_LBUTTONUP},   {0, 1, WM_RBUTTONDOWN},   {1, 1, WM_RBUTTONUP},
        {0, 2, WM_MBUTTONDOWN}, {2, 0, WM_MOUSEMOVE},   {3, 0, WM_LBUTTONDBLCLK}, {0, 3, WM_XBUTTONDOWN},
        {1, 3, WM_XBUTTONUP},   {0, 4, WM_XBUTTONDOWN}, {3, 4, WM_XBUTTONDBLCLK}, {1, 4, WM_XBUTTONUP},
    };
    for (const Case& c : cases)
    {
        received.clear();
        system.mouse(child, c.kind, 120, 45, c.button, 0);
        ASSERT_FALSE(received.empty()) << c.kind << "/" << c.button;
        EXPECT_EQ(received.back().message, c.message) << c.kind << "/" << c.button;
        EXPECT_EQ(GET_X_LPARAM(received.back().lParam), 120);
        EXPECT_EQ(GET_Y_LPARAM(received.back().lParam), 45);
    }
    // The extra buttons: the high word names which, the key state shows it held while it is down.
    KwInputState::instance().reset();
    received.clear();
    system.mouse(child, 0, 5, 5, 4, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].wParam >> 16, XBUTTON2);
    EXPECT_EQ(received[0].wParam & 0xFFFF, MK_XBUTTON2);
    system.mouse(child, 1, 5, 5, 4, 0);
    // On release, the high word still names the button but no MK_ flag remains.
    EXPECT_EQ(received.back().wParam, XBUTTON2 << 16);
    system.mouse(child, 0, 5, 5, 3, 0);
    EXPECT_EQ(received.back().wParam, (XBUTTON1 << 16) | MK_XBUTTON1);
    // Releases button 3 so that it is not left held in the shared input state.
    system.mouse(child, 1, 5, 5, 3, 0);

    // The pointer leaving: the cursor goes where it went, outside the window, and the window hears of it.
    child->rect = RECT{100, 50, 870, 575};
    received.clear();
    system.mouse(child, 4, -3, 600, 0, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_MOUSELEAVE);
    POINT cursor{};
    GetCursorPos(&cursor);
    // The leave point is client (-3, 600) plus the corner (100, 50), which gives screen (97, 650).
    EXPECT_EQ(cursor.x, 97);
    EXPECT_EQ(cursor.y, 650);
    child->rect = RECT{0, 0, 770, 525};

    received.clear();
    system.mouse(child, 9, 1, 1, 0, 0); // no such kind
    EXPECT_TRUE(received.empty());

    received.clear();
    system.key(child, 0x25, true);
    system.key(child, 0x25, false);
    // 300 is outside the range of virtual key codes, so nothing is sent.
    system.key(child, 300, true); // no such key
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, WM_KEYDOWN);
    EXPECT_EQ(received[1].message, WM_KEYUP);

    // The wheel message carries screen coordinates: the window's corner plus the position inside it.
    child->rect = RECT{100, 50, 870, 575};
    received.clear();
    system.wheel(child, 10, 20, 120, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_X_LPARAM(received[0].lParam), 110);
    // Screen point: (100 + 10, 50 + 20) = (110, 70).
    EXPECT_EQ(GET_Y_LPARAM(received[0].lParam), 70);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(received[0].wParam), 120);
}

TEST_F(WindowSystem, PaintsOnlyWhatWasInvalidatedAndHandsOutThePixels)
{
    // Empties whatever region window creation left; a null output pointer is accepted.
    TakeUpdateRect(child, nullptr);
    EXPECT_FALSE(system.paint(child));
    EXPECT_TRUE(received.empty());
    const RECT dirty{10, 10, 20, 20};
    InvalidateRect(child, &dirty, false);
    EXPECT_TRUE(system.paint(child));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_PAINT);
    EXPECT_FALSE(system.paint(child)) << "painting validated the window";

    // The pixel value is written as 0xAARRGGBB.
    windowSurface(child)->setPixel(3, 4, 0xFF112233u);
    const uint8_t* data = nullptr;
    int32_t w = 0, h = 0, stride = 0;
    ASSERT_TRUE(system.pixels(child, &data, &w, &h, &stride));
    EXPECT_EQ(w, 770);
    EXPECT_EQ(h, 525);
    // Rows may be padded, so addresses are worked out from the stride, not from the width.
    EXPECT_GE(stride, 770 * 4);
    // Row 4, column 3, four bytes per pixel.
    const uint8_t* p = data + 4 * stride + 3 * 4;
    EXPECT_EQ(p[0], 0x33); // blue, green, red, alpha
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
    EXPECT_FALSE(system.pixels(nullptr, &data, &w, &h, &stride));
    const std::filesystem::path never = kwTestScratch("window-system") / "never.png";
    EXPECT_FALSE(system.writePng(nullptr, never.string().c_str()));
    // Writing a PNG for a null window fails and creates no file.
    EXPECT_FALSE(std::filesystem::exists(never));
}

TEST_F(WindowSystem, PumpingMovesTheTimersOn)
{
    ticks = 0;
    ASSERT_NE(SetTimer(child, 1, 100, countTick), 0u);
    EXPECT_EQ(system.pumpTimers(50), 0);
    // The 100 ms period is reached only at the second 50 ms pump, which calls the procedure once.
    EXPECT_EQ(system.pumpTimers(50), 1);
    EXPECT_EQ(ticks, 1);
    KillTimer(child, 1);
}

} // namespace KW_TEST_FILE_ID
