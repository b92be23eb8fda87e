/*
 * Gives the zoom tests a scripted plug-in host and an editor fixture. ScriptedHost is one shared
 * instance whose callback answers the canDo query for sizeWindow and records each size request,
 * with both answers settable. HostedEffect routes its host calls to that callback. EditorFixture
 * resets the shared input, capture and host state and sets a 1920 × 1080 screen, then opens a host
 * window for a TestEditor. openFrame builds a frame inside that window, and TearDown takes
 * everything down in reverse order.
 */
#pragma once

#include "framework/gui/KwEditorBase.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwFrameWindow.h"
#include "platform/vst/AudioEffectX.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kwgui
{

// A host that answers "sizeWindow" as scripted and records every size it is asked for.
struct ScriptedHost
{
    static ScriptedHost& instance()
    {
        static ScriptedHost host;
        return host;
    }
    bool canSizeWindow = true;
    bool acceptsSize = true;
    std::vector<std::pair<int, int>> sizeRequests;
    // Assigning a fresh object sets both answers back to true and empties the recorded requests.
    void reset() { *this = ScriptedHost{}; }

    static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float)
    {
        ScriptedHost& host = instance();
        if (opcode == audioMasterCanDo)
            return ptr && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0 && host.canSizeWindow ? 1 : 0;
        if (opcode == audioMasterSizeWindow)
        {
            // index is stored as the requested width and value as the height.
            host.sizeRequests.emplace_back(index, static_cast<int>(value));
            return host.acceptsSize ? 1 : 0;
        }
        return 0;
    }
};

class HostedEffect : public AudioEffectX
{
  public:
    // One program and one parameter.
    HostedEffect() : AudioEffectX(&ScriptedHost::callback, 1, 1) {}
    void processReplacing(float**, float**, VstInt32) override {}
};

// An editor base whose frame can be set, so a test can build frame and window the way the editor does.
class TestEditor : public KwEditorBase
{
  public:
    explicit TestEditor(AudioEffect* effect) : KwEditorBase(effect) { systemWindow = nullptr; }
    void attachFrame(KwFrame* f) { frame = f; }
    void setParentWindow(HWND parent) { systemWindow = parent; }
};

// An editor (770 x 525) with its frame in a window inside a host window at (100, 50) of the screen.
struct EditorFixture : ::testing::Test
{
    void SetUp() override
    {
        KwInputState::instance().reset();
        KwCaptureRecorder::instance().reset();
        ScriptedHost::instance().reset();
        setScreenSizeStandIn(1920, 1080);
        effect = std::make_unique<HostedEffect>();
        editor = std::make_unique<TestEditor>(effect.get());
        // The host window is 770 × 525, the frame's size, placed at (100, 50).
        host = CreateWindowStandIn(RECT{100, 50, 870, 575}, nullptr, 0);
        editor->setParentWindow(host);
    }
    void TearDown() override
    {
        // The frame window goes before the frame is detached and freed, and the editor goes before
        // the host window it sits in.
        if (frame)
            destroyFrameWindow(frame.get());
        editor->attachFrame(nullptr);
        frame.reset();
        editor.reset();
        DestroyWindowStandIn(host);
        setScreenSizeStandIn(1920, 1080);
        KwCaptureRecorder::instance().reset();
        KwInputState::instance().reset();
    }
    template <class Frame = KwFrame> Frame* openFrame()
    {
        auto f = std::make_unique<Frame>(CRect(0, 0, 770, 525), nullptr, editor.get());
        Frame* raw = f.get();
        // The fixture owns the frame; the raw pointer returned stays valid until TearDown.
        frame = std::move(f);
        createFrameWindow(frame.get(), host);
        editor->attachFrame(frame.get());
        frame->open();
        return raw;
    }
    void enableZoom() { editor->zoom.zoomEnabled = true; }

    std::unique_ptr<HostedEffect> effect;
    std::unique_ptr<TestEditor> editor;
    std::unique_ptr<KwFrame> frame;
    HWND host = nullptr;
};

} // namespace kwgui
