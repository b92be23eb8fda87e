#pragma once

#include "framework/gui/AEffGUIEditor.h"
#include "framework/gui/KwFrameOwner.h"

#include <cstdint>

class CBitmap;

// Base of the plug-in's editor: the kit's editor with its zoom, the open flag, and the services through which
// the frame and the widgets reach the editor, each with an empty default here. The editor's base size is 770 x
// 525; the zoom is built disabled and stays so unless something enables it.
class KwEditorBase : public AEffGUIEditor, public KwFrameOwner
{
  public:
    static constexpr int32_t kBaseWidth = 770;
    static constexpr int32_t kBaseHeight = 525;

    explicit KwEditorBase(AudioEffect* effect, int32_t baseWidth = kBaseWidth, int32_t baseHeight = kBaseHeight);
    ~KwEditorBase() override;

    // UI thread
    bool isOpen() override { return openFlag; }

    // UI thread: page bits of the editor's page mask.
    virtual void setPageVisible(int32_t, bool) {}
    virtual void hidePage(int32_t) {}
    // UI thread: the shared skin bitmap of a resource id; null here.
    virtual CBitmap* getBitmap(int32_t) { return nullptr; }
    // Any thread: asks the frame's next idle pass for a full redraw.
    virtual void requestRedraw() {}
    // UI thread: the editor's font table; null here.
    virtual void* getFontTable() { return nullptr; }

    KwEditorZoom* getZoom() override { return &zoom; }
    void applyZoomSize(float f) override { AEffGUIEditor::applyZoomSize(f); }

    // The labels a zoom menu shows: the factor labels, or "", "Not Supported" and "" while zooming is off.
    std::vector<std::string> zoomMenuLabels() const;

    bool openFlag = false;
};
