#pragma once

#include "framework/gui/KwEditorZoom.h"
#include "platform/vst/AEffEditor.h"
#include "platform/vstgui/CView.h"

#include <cstdint>

class KwFrame;

// The kit's editor class as this toolkit extends it: the editor rectangle, the idle guard, the frame, and the
// zoom state with `applyZoomSize`, which resizes the editor window to a factor through the host or on its own.
class AEffGUIEditor : public AEffEditor
{
  public:
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;

    // UI thread
    bool getRect(ERect** r) override;
    // UI thread: runs the frame's idle unless an idle pass is already running.
    void idle() override;
    // UI thread: orders each pair of coordinates, then paints the frame's views in that part of its window.
    void draw(ERect* r) override;
    // UI thread: key events from the host, forwarded to the frame (1 handled, else -1 or 0).
    virtual long onKeyDown(VstKeyCode& key);
    virtual long onKeyUp(VstKeyCode& key);
    // UI thread: sets the process-wide knob mode.
    virtual bool setKnobMode(int32_t mode);
    // UI thread: shows the editor at a factor of its base size (a factor that does not fit on the screen is
    // refused; a host that refuses the size brings the zoom back to 1.0).
    virtual void applyZoomSize(float f);

    KwFrame* getFrame() const { return frame; }
    static int32_t getKnobMode() { return knobMode; }

    ERect rect;
    int32_t idleTickCount = 0;
    bool inIdle = false;
    KwEditorZoom zoom;

  protected:
    KwFrame* frame = nullptr;
    static int32_t knobMode;
};
