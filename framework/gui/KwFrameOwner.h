#pragma once

#include "platform/vstgui/CRect.h"

class KwEditorZoom;
class KwSystemInfo;

// What the frame asks of the editor that owns it. The editor base implements it; a frame without an owner
// answers with the defaults.
class KwFrameOwner
{
  public:
    virtual ~KwFrameOwner() = default;
    // UI thread: before the frame routes a mouse-down or a mouse move.
    virtual void onFrameMouseDown(const CPoint&, long) {}
    virtual void onFrameMouseMoved(const CPoint&, long) {}
    // The plug-in's system information (audio context); null when there is none.
    virtual KwSystemInfo* getSystemInfo() { return nullptr; }
    // Height the frame may use below its own when it clamps a shown container.
    virtual CCoord getExtraHeight() const { return 0; }
    // The editor's zoom state; null when the owner has none (the frame then works unzoomed).
    virtual KwEditorZoom* getZoom() { return nullptr; }
    // UI thread: a zoom request (the frame's zoom keys).
    virtual void applyZoomSize(float) {}
};
