/*
 * Connects the host's editor calls to the plug-in's frame. Idle ticks, key events and repaints
 * pass to the frame only while one exists. A zoom change sets the editor rectangle, then resizes
 * the host window through sizeWindow or the parent window directly, and finally the frame.
 */
#include "framework/gui/AEffGUIEditor.h"

#include "framework/core/KwTruncate.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwZoomPainter.h"
#include "platform/vst/AudioEffectX.h"
#include "platform/win/gui/KwWindow.h"

// One knob mode is shared by every editor; setKnobMode stores any value and reports success.
int32_t AEffGUIEditor::knobMode = 0;

namespace
{
int32_t truncToInt(float v)
{
    return kwTruncOr(v, 0);
}
} // namespace

AEffGUIEditor::AEffGUIEditor(AudioEffect* e) : AEffEditor(e) {}

AEffGUIEditor::~AEffGUIEditor() = default;

bool AEffGUIEditor::getRect(ERect** r)
{
    if (!r)
        return false;
    *r = &rect;
    return true;
}

void AEffGUIEditor::idle()
{
    // inIdle stops a nested idle call from re-entering the frame while it idles.
    if (inIdle || !frame)
        return;
    inIdle = true;
    ++idleTickCount;
    frame->idle();
    inIdle = false;
}

void AEffGUIEditor::draw(ERect* r)
{
    if (!r || !frame || !frame->getSystemWindow())
        return;
    // The rectangle is normalised so that a reversed one still invalidates the right area.
    const int32_t left = r->left < r->right ? r->left : r->right;
    const int32_t right = r->left < r->right ? r->right : r->left;
    const int32_t top = r->top < r->bottom ? r->top : r->bottom;
    const int32_t bottom = r->top < r->bottom ? r->bottom : r->top;
    HWND window = frame->getSystemWindow();
    const RECT area{left, top, right, bottom};
    InvalidateRect(window, &area, false);
    SendMessageA(window, WM_PAINT, 0, 0);
}

long AEffGUIEditor::onKeyDown(VstKeyCode& key)
{
    return frame ? frame->onKeyDown(key) : -1;
}

long AEffGUIEditor::onKeyUp(VstKeyCode& key)
{
    return frame ? frame->onKeyUp(key) : -1;
}

bool AEffGUIEditor::setKnobMode(int32_t mode)
{
    knobMode = mode;
    return true;
}

void AEffGUIEditor::applyZoomSize(float f)
{
    if (zoom.baseWidth == 0 || !effect)
        return;
    // A zoom other than 1 is refused when the scaled size exceeds the full-screen area. For
    // example, base width 800, scale 1 and zoom 2.5 give 2000, which is refused on a 1920-wide
    // screen.
    if (f != 1.0f)
    {
        if (truncToInt(static_cast<float>(zoom.baseWidth) * f * zoom.baseScale) > GetSystemMetrics(SM_CXFULLSCREEN) ||
            truncToInt(static_cast<float>(zoom.baseHeight) * f * zoom.baseScale) > GetSystemMetrics(SM_CYFULLSCREEN))
            return;
    }
    zoom.applyZoom(f);
    auto* host = dynamic_cast<AudioEffectX*>(effect);
    char sizeWindow[] = "sizeWindow";
    if (host && host->canHostDo(sizeWindow))
    {
        // The host reads the rectangle while it resizes, so it is set first.
        rect.right = static_cast<VstInt16>(zoom.zoomedWidth);
        rect.bottom = static_cast<VstInt16>(zoom.zoomedHeight);
        if (!host->sizeWindow(zoom.zoomedWidth, zoom.zoomedHeight))
        {
            // When the host rejects the size, zoom goes back to 1 and the rectangle follows it.
            zoom.applyZoom(1.0f);
            rect.right = static_cast<VstInt16>(zoom.zoomedWidth);
            rect.bottom = static_cast<VstInt16>(zoom.zoomedHeight);
        }
    }
    else
    {
        // Without host support, the parent window grows by the same width and height change as the
        // editor and keeps its position.
        const int32_t dw = zoom.zoomedWidth - rect.right;
        const int32_t dh = zoom.zoomedHeight - rect.bottom;
        rect.right = static_cast<VstInt16>(zoom.zoomedWidth);
        rect.bottom = static_cast<VstInt16>(zoom.zoomedHeight);
        auto* parent = static_cast<HWND>(systemWindow);
        RECT outer;
        if (parent && GetWindowRect(parent, &outer))
            SetWindowPos(parent, nullptr, 0, 0, outer.right - outer.left + dw, outer.bottom - outer.top + dh,
                         SWP_NOMOVE);
    }
    if (frame)
        frame->resizeToZoom();
}
