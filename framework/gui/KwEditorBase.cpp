/*
 * Sets up the editor's window rectangle and zoom state at the base size with zooming off, and
 * gives a zoom menu its labels.
 */
#include "framework/gui/KwEditorBase.h"

KwEditorBase::KwEditorBase(AudioEffect* e, int32_t baseWidth, int32_t baseHeight) : AEffGUIEditor(e)
{
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<VstInt16>(baseHeight);
    rect.right = static_cast<VstInt16>(baseWidth);
    zoom.baseWidth = baseWidth;
    zoom.baseHeight = baseHeight;
    // Zoomed size starts equal to base size, so a disabled zoom reports the unscaled window.
    zoom.zoomedWidth = baseWidth;
    zoom.zoomedHeight = baseHeight;
    zoom.zoomEnabled = false;
}

KwEditorBase::~KwEditorBase() = default;

std::vector<std::string> KwEditorBase::zoomMenuLabels() const
{
    if (!zoom.zoomEnabled)
        return {"", "Not Supported", ""};
    return zoom.zoomLabels;
}
