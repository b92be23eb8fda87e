#pragma once

#include "platform/vstgui/CRect.h"

#include <cstdint>

class CBitmap;
class CFontDesc;
class CFrame;
class CView;
class KwControl;
class KwFrameOwner;
class KwSystemInfo;

// What a control asks of the frame it is made for: the kit frame it draws in, the registry of its controls, the
// modal slot and its chain, the hover clock, the text attributes new controls take, the text-entry flag, its owner
// and the instance's audio context. UI thread.
class KwControlFrame
{
  public:
    virtual ~KwControlFrame() = default;

    // The kit frame: invalid rectangles, its child list, the mouse position and buttons, the cursor.
    virtual CFrame* kitFrame() = 0;

    // Every control made for the frame is entered at construction and leaves at destruction.
    virtual void registerControl(KwControl* control) = 0;
    virtual void unregisterControl(KwControl* control) = 0;

    // The modal slot and its chain of displaced views (each one's previousModal).
    virtual KwControl* getModalView() const = 0;
    virtual void setModalView(KwControl* view) = 0;
    virtual bool isInModalChain(const KwControl* view) const = 0;
    virtual void unlinkFromModalChain(KwControl* view) = 0;
    // Appends the view at the end of the child list (topmost), above the top layer.
    virtual void appendOnTop(CView* view) = 0;
    // Asks the next idle pass to redraw the whole frame.
    virtual void requestRedraw() = 0;
    // The frame's redraw counter (the owner resets it).
    virtual int32_t redrawCount() const = 0;

    // The millisecond clock of hover timing and the delays before attached controls show and hide.
    virtual int64_t clockNow() const = 0;
    virtual int32_t showDelay() const = 0;
    virtual int32_t hideDelay() const = 0;
    // True while entering a control must not arm its show clock.
    virtual bool hoverShowSuppressed() const = 0;

    // The font and size a new control takes, and the shared one-pixel shadow bitmap (null when none).
    virtual const CFontDesc* controlFont() const = 0;
    virtual int32_t controlFontSize() const = 0;
    virtual CBitmap* shadowBitmap() const = 0;

    // Set while a text field has the keyboard focus.
    virtual bool isTextEntryActive() const = 0;
    virtual void setTextEntryActive(bool state) = 0;

    // The editor that owns the frame; null without one.
    virtual KwFrameOwner* getOwner() const = 0;
    // The owner's height below the frame's own area (0 without an owner).
    virtual CCoord extraHeight() const = 0;
    // The instance's audio context; null without an owner.
    virtual KwSystemInfo* getSystemInfo() const = 0;
};
