#pragma once

#include "framework/gui/KwFrame.h"
#include "framework/gui/KwSkinBitmaps.h"
#include "platform/win/gui/KwWindow.h"
#include "plugin/KwUniClient.h"
#include "plugin/editor/KwEditorFactory.h"
#include "plugin/editor/KwUniClientEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace kweditor
{

// Host notices of pages shown and hidden (opcode 51), counted for every instance of the test.
inline std::atomic<int> pageNotices{0};
inline std::atomic<int> lastPageNoticeIndex{-1};
inline std::atomic<intptr_t> lastPageNoticeValue{-1};

inline VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float)
{
    if (opcode == KwUniClientEditor::kPageNoticeOpcode)
    {
        ++pageNotices;
        lastPageNoticeIndex = index;
        lastPageNoticeValue = value;
    }
    return 0;
}

// One instance with its editor, as the module makes them, and a host window to open it in.
struct EditorFixture : ::testing::Test
{
    void SetUp() override
    {
        pageNotices = 0;
        client = std::make_unique<KwUniClient>(recordingHost, 0, 0);
        editor = static_cast<KwUniClientEditor*>(createStepweaveEditor(*client));
        ASSERT_NE(editor, nullptr);
        window = CreateWindowStandIn(RECT{100, 100, 870, 625}, nullptr, 0);
    }
    void TearDown() override
    {
        client.reset(); // closes and deletes the editor
        DestroyWindowStandIn(window);
    }
    KwFrame* frame() const { return editor->getFrame(); }

    std::unique_ptr<KwUniClient> client;
    KwUniClientEditor* editor = nullptr;
    HWND window = nullptr;
};

// A left-button drag through frame points, as the window procedure delivers it (a click when there is one point),
// with the window at (100, 100) as the fixtures place it.
inline void dragThrough(KwFrame* frame, const std::vector<CPoint>& points)
{
    KwInputState& input = KwInputState::instance();
    input.reset();
    input.keyDown[VK_LBUTTON] = true;
    CPoint where = points.front();
    input.cursor = POINT{100 + static_cast<LONG>(where.x), 100 + static_cast<LONG>(where.y)};
    frame->onMouseDown(where, kLButton);
    for (size_t k = 1; k < points.size(); ++k)
    {
        where = points[k];
        input.cursor = POINT{100 + static_cast<LONG>(where.x), 100 + static_cast<LONG>(where.y)};
        frame->onMouseMoved(where, kLButton);
    }
    input.keyDown[VK_LBUTTON] = false;
    frame->onMouseUp(where, 0);
    input.reset();
}

} // namespace kweditor
