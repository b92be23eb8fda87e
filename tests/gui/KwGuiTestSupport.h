/*
 * Helpers for the GUI tests: a PNG snapshot path, pixel colour helpers, mouse calls made straight
 * on a control, a scripted BoxControl, and FrameFixture. FrameFixture opens a 200 x 150 frame on a
 * window and sends mouse events through that frame. Before each event it copies the cursor and
 * left-button state into KwInputState, so both views of the input agree. SetUp resets the input
 * state and fixes the clock and text advance before the window and frame exist. TearDown destroys
 * the frame before its window, then restores those globals. PanelPtr releases a container through
 * forget() instead of delete.
 */
#pragma once

#include "framework/gui/KwControl.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwViewContainer.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "platform/win/gui/KwWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kwgui
{

// Where the drawing tests leave their pictures.
inline std::string snapshotPath(const std::string& name)
{
#ifdef KW_SNAPSHOT_DIR
    // KW_SNAPSHOT_DIR must expand to something a std::filesystem::path can be built from.
    const std::filesystem::path dir = KW_SNAPSHOT_DIR;
#else
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "stepweave-snapshots";
#endif
    // create_directories does nothing when the folder already exists, so every call may run it; it
    // throws if the folder cannot be made.
    std::filesystem::create_directories(dir);
    // For example, the name "knob-looks" gives <dir>/knob-looks.png.
    return (dir / (name + ".png")).string();
}

// The colour of a pixel as red, green, blue (alpha left out).
inline uint32_t rgbAt(const KwPixelSurface& s, int x, int y)
{
    // For example, a pixel 0xFF102030 reads as 0x00102030, so it compares equal to rgb(0x10, 0x20,
    // 0x30).
    return s.pixel(x, y) & 0x00FFFFFFu;
}

inline constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b)
{
    // Packs the colour as 0x00RRGGBB, the same layout rgbAt returns; rgb(250, 10, 10) is
    // 0x00FA0A0A.
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

// Mouse events at a point of a control, as the frame hands them on.
inline CMouseEventResult press(KwControl& c, int x, int y, long buttons = kLButton)
{
    // These call the control directly, skipping the frame's hit testing and KwInputState, so the
    // point is exactly what the control receives.
    CPoint p(x, y);
    return c.onMouseDown(p, buttons);
}
inline CMouseEventResult drag(KwControl& c, int x, int y, long buttons = kLButton)
{
    CPoint p(x, y);
    return c.onMouseMoved(p, buttons);
}
inline CMouseEventResult release(KwControl& c, int x = 0, int y = 0, long buttons = 0)
{
    // The release defaults to buttons 0 because no button is held after an up.
    CPoint p(x, y);
    return c.onMouseUp(p, buttons);
}

// A control that paints its rectangle in one colour, records the events it gets and answers as scripted.
class BoxControl : public KwControl
{
  public:
    BoxControl(const CRect& r, KwFrame* frame, CColor colour, long tag = 0)
        : KwControl(r, nullptr, tag, frame, nullptr), paint(colour)
    {
    }
    void draw(CDrawContext* context) override
    {
        context->setFillColor(paint);
        context->fillRect(size);
        // Clearing the dirty flag after painting lets a test see whether a later change marks the
        // box for redraw again.
        setDirty(false);
    }
    void drawRect(CDrawContext* context, const CRect&) override { draw(context); }
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override
    {
        // The base handler decides first. Only a press it reports as handled is counted and
        // answered with downAnswer, so a press the base refuses leaves downs unchanged.
        const CMouseEventResult base = KwControl::onMouseDown(where, buttons);
        if (base != kMouseEventHandled)
            return base;
        ++downs;
        return downAnswer;
    }
    CMouseEventResult onMouseUp(CPoint&, const long&) override
    {
        ++ups;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint&, const long&) override
    {
        ++moves;
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint&, const float&, const long&) override
    {
        ++wheels;
        // Returning takesWheel lets a test make the box decline the wheel so it can check who else
        // gets it.
        return takesWheel;
    }
    void updateView(void* context) override
    {
        ++updates;
        // The call is counted before the base runs, so the base's idle work still happens.
        KwControl::updateView(context);
    }

    CColor paint;
    // downAnswer lets a handled press ask, for example, for no moved or up events afterwards.
    CMouseEventResult downAnswer = kMouseEventHandled;
    bool takesWheel = true;
    int downs = 0;
    int ups = 0;
    int moves = 0;
    int wheels = 0;
    int updates = 0;
};

// A frame of 200 x 150 in a window at (300, 200) of the screen, a fixed clock and fixed-width text.
struct FrameFixture : ::testing::Test
{
    void SetUp() override
    {
        // Global input, clock and text advance are set before the window and frame are made, so
        // nothing created here sees values left by an earlier test.
        KwInputState::instance().reset();
        KwClock::setMs(1'000'000);
        KwTextMetrics::setFixedAdvance(7);
        // The window spans screen (300, 200) to (500, 350), the same size as the frame. Frame
        // point (x, y) therefore sits at screen (300 + x, 200 + y), the offset that down, up and
        // move use.
        window = CreateWindowStandIn(RECT{300, 200, 500, 350}, nullptr, 0);
        frame = std::make_unique<KwFrame>(CRect(0, 0, 200, 150), window);
        frame->setBackgroundColor(CColor{128, 128, 128, 255});
        frame->open();
    }
    void TearDown() override
    {
        // The frame goes before its window, so it never outlives the HWND it was opened on.
        frame.reset();
        DestroyWindowStandIn(window);
        KwClock::release();
        // The clock and text settings go back to their neutral state so the next test starts the
        // same way.
        KwTextMetrics::setFixedAdvance(0);
        KwInputState::instance().reset();
    }
    BoxControl* addBox(const CRect& r, CColor c, long tag = 0)
    {
        // The box is handed to the frame with addView and is not deleted here; the returned
        // pointer is for reading its counters.
        auto* box = new BoxControl(r, frame.get(), c, tag);
        frame->addView(box);
        return box;
    }
    KwViewContainer* makePanel(const CRect& r, int32_t defaultMode = KwViewContainer::kModeFromCaller)
    {
        auto* panel = new KwViewContainer(r, nullptr, 0, frame.get());
        // The panel starts hidden and is not added to the frame; the test decides when to add and
        // show it.
        panel->defaultMode = defaultMode;
        panel->setVisible(false);
        return panel;
    }
    CMouseEventResult down(int x, int y, long buttons = kLButton)
    {
        CPoint p(x, y);
        // For example, down(10, 20) puts the cursor at screen (310, 220) and marks the left button
        // held before the frame sees the press.
        KwInputState::instance().cursor = POINT{300 + x, 200 + y};
        KwInputState::instance().keyDown[VK_LBUTTON] = true;
        return frame->onMouseDown(p, buttons);
    }
    CMouseEventResult up(int x, int y, long buttons = 0)
    {
        CPoint p(x, y);
        KwInputState::instance().cursor = POINT{300 + x, 200 + y};
        // The button is released in KwInputState before the frame handles the up, matching the
        // order of a real release.
        KwInputState::instance().keyDown[VK_LBUTTON] = false;
        return frame->onMouseUp(p, buttons);
    }
    CMouseEventResult move(int x, int y, long buttons = 0)
    {
        CPoint p(x, y);
        // move leaves the button state as it is, so a move between down and up counts as a drag.
        KwInputState::instance().cursor = POINT{300 + x, 200 + y};
        return frame->onMouseMoved(p, buttons);
    }

    HWND window = nullptr;
    std::unique_ptr<KwFrame> frame;
};

} // namespace kwgui

namespace kwgui
{
struct ForgetView
{
    // Releases through forget() rather than delete; a null pointer is skipped.
    void operator()(CBaseObject* object) const
    {
        if (object)
            object->forget();
    }
};
using PanelPtr = std::unique_ptr<KwViewContainer, ForgetView>;
} // namespace kwgui
