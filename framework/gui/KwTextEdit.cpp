/*
 * Two controls wrap an inner text entry and paint its text themselves, with plain text or with a
 * picture font, over the entry's background bitmap. KwTextEdit passes keys, focus, background and
 * mouse area to the inner entry, and tells its frame when text entry starts or stops. KwBPMControl
 * shows the tempo of a KwSystemInfo with two decimals and redraws on the idle tick only when the
 * tempo differs from the one last drawn. KwBPMControl is its own entry's listener, so text typed
 * into that entry becomes a new tempo through valueChanged. Both controls keep their own dirty
 * state, the old value and the entry's dirty flag in step.
 */
#include "framework/gui/KwTextEdit.h"

#include "framework/core/KwSystemInfo.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// Entry texts are read through a buffer of this size.
constexpr std::size_t kEntryTextSize = 1024;

// Draws nothing without a bitmap; the transparent flag chooses drawing that leaves out the
// transparent colour.
void drawEntryBackground(CTextEdit& edit, CDrawContext* context, const CRect& r, bool transparent)
{
    CBitmap* bitmap = edit.getBackground();
    if (!bitmap)
        return;
    if (transparent)
        bitmap->drawTransparent(context, r);
    else
        bitmap->draw(context, r);
}

// With true the old value is made to differ from the value, so the field always counts as changed.
void markOldValue(CControl& control, float value, bool state)
{
    // For example, a value of -1 gets an old value of 0, and any other value gets -1.
    if (state)
        control.setOldValue(value == -1.0f ? 0.0f : -1.0f);
    else
        control.setOldValue(value);
}
} // namespace

KwTextEdit::KwTextEdit(const CRect& r, CControlListener* l, long t, KwControlFrame* f)
    : KwControl(r, l, t, f, nullptr), innerEdit(r, l, t, "", nullptr, 0)
{
    innerEdit.setWantsFocus(true);
    innerEdit.setText("textedit");
    typeCode = kTypeTextEdit;
    textOffsetY = 0;
    // With textOffsetY set to zero first, the entry covers the whole rect, and its mouse area is
    // widened by the margins.
    CRect bounds = r;
    KwTextEdit::setBounds(bounds);
    useFontStyle = true;
}

KwTextEdit::~KwTextEdit()
{
    // Clears the frame's text-entry state only when this entry is still editing, so another
    // control's entry is left alone.
    if (frame && frame->isTextEntryActive() && innerEdit.isEditing())
        frame->setTextEntryActive(false);
    // The entry leaves the frame's edit slot as it goes, and never reaches a frame that went before it.
    innerEdit.setParentFrame(kitFrame());
}

void KwTextEdit::draw(CDrawContext* context)
{
    if (!isVisible())
        return;
    drawEntryBackground(innerEdit, context, size, transparent);
    char text[kEntryTextSize];
    // Text longer than the buffer comes back cut to kEntryTextSize.
    innerEdit.getText(text, sizeof text);
    if (!pictureFont)
    {
        context->setFont(font, fontSize);
        context->setFontColor(innerEdit.getFontColor());
        drawTextGdi(context, text, size, false, static_cast<int>(innerEdit.getHoriAlign()));
    }
    else
    {
        drawTextStyled(pictureFont, context, size, text, static_cast<int>(innerEdit.getHoriAlign()), useFontStyle, 0);
    }
    // Cleared after painting so the control is not painted again until something marks it dirty.
    setDirty(false);
}

bool KwTextEdit::isDirty() const
{
    return innerEdit.isDirty();
}

void KwTextEdit::setDirty(bool state)
{
    CView::setDirty(state);
    markOldValue(*this, value, state);
    innerEdit.setDirty(state);
}

CMouseEventResult KwTextEdit::onMouseDown(CPoint& where, const long& buttons)
{
    CRect area;
    // Points on the edge of the entry's mouse area count as inside.
    if (!isVisible() || !getMouseEnabled() || !innerEdit.getMouseableArea(area).pointInsideInclusive(where))
        return kMouseEventNotHandled;
    // The parent frame is set only for the left button, with or without other bits, or for the
    // right button alone.
    if ((buttons & kLButton) || buttons == kRButton)
        innerEdit.setParentFrame(kitFrame());
    innerEdit.setParentView(kitFrame());
    // The frame learns that entry is active before the click reaches the entry.
    if (frame)
        frame->setTextEntryActive(true);
    innerEdit.onMouseDown(where, buttons);
    innerEdit.setText("invalid");
    return kMouseEventHandled;
}

CRect& KwTextEdit::getMouseableArea(CRect& r) const
{
    return innerEdit.getMouseableArea(r);
}

long KwTextEdit::onKeyDown(VstKeyCode& key)
{
    return innerEdit.onKeyDown(key);
}

long KwTextEdit::onKeyUp(VstKeyCode& key)
{
    return innerEdit.onKeyUp(key);
}

void KwTextEdit::looseFocus()
{
    innerEdit.looseFocus();
    if (frame)
        frame->setTextEntryActive(false);
}

void KwTextEdit::takeFocus()
{
    if (frame)
        frame->setTextEntryActive(true);
    innerEdit.setParentFrame(kitFrame());
    innerEdit.takeFocus();
}

void KwTextEdit::setBackground(CBitmap* bitmap)
{
    innerEdit.setBackground(bitmap);
}

void KwTextEdit::updateView(void*) {}

void KwTextEdit::setBounds(CRect& r)
{
    size = r;
    CRect inner = r;
    inner.top += textOffsetY;
    innerEdit.setViewSize(inner, true);
    // Margins widen the area left, up, right and down: inner {10,20,110,40} with margins {2,3,2,3}
    // gives {8,17,112,43}.
    innerEdit.setMouseableArea(CRect(inner.left - mouseMargins[0], inner.top - mouseMargins[1],
                                     inner.right + mouseMargins[2], inner.bottom + mouseMargins[3]));
}

KwBPMControl::KwBPMControl(const CRect& r, CControlListener* l, long t, KwControlFrame* f, KwSystemInfo* source,
                           int32_t style)
    : KwControl(r, l, t, f, nullptr), tempoSource(source), styleFlag(style), innerEdit(r, this, t, "", nullptr, 0)
{
    innerEdit.setMouseableArea(r);
}

KwBPMControl::~KwBPMControl()
{
    innerEdit.setParentFrame(kitFrame());
}

void KwBPMControl::draw(CDrawContext* context)
{
    if (!isVisible())
        return;
    drawEntryBackground(innerEdit, context, size, transparent);
    char text[256] = {};
    // Without a tempo source the field shows 0.00.
    const double tempo = tempoSource ? tempoSource->tempo : 0.0;
    // The tempo is narrowed to float and then printed with two decimals, so 120 becomes "120.00".
    std::snprintf(text, sizeof text, "%3.2f", static_cast<double>(static_cast<float>(tempo)));
    // updateView compares the source's tempo with this value to decide on a redraw.
    shownTempo = tempo;
    innerEdit.setText(text);
    if (!pictureFont)
    {
        context->setFont(font, fontSize);
        context->setFontColor(innerEdit.getFontColor());
        drawTextGdi(context, text, size, false, 1);
    }
    else
    {
        // A style of 1 gives alignment 1; any other style gives 0.
        drawTextStyled(pictureFont, context, size, text, styleFlag == 1 ? 1 : 0, true, 0);
    }
    setDirty(false);
}

bool KwBPMControl::isDirty() const
{
    return innerEdit.isDirty();
}

void KwBPMControl::setDirty(bool state)
{
    CView::setDirty(state);
    markOldValue(*this, value, state);
    innerEdit.setDirty(state);
}

CMouseEventResult KwBPMControl::onMouseDown(CPoint&, const long&)
{
    // Clicks are not taken here, so no edit starts from a mouse press.
    return kMouseEventNotHandled;
}

CRect& KwBPMControl::getMouseableArea(CRect& r) const
{
    return innerEdit.getMouseableArea(r);
}

void KwBPMControl::looseFocus()
{
    innerEdit.looseFocus();
}

void KwBPMControl::takeFocus()
{
    innerEdit.setParentFrame(kitFrame());
    innerEdit.takeFocus();
}

void KwBPMControl::setBackground(CBitmap* bitmap)
{
    innerEdit.setBackground(bitmap);
}

void KwBPMControl::updateView(void*)
{
    if (tempoSource && tempoSource->tempo != shownTempo)
        setDirty(true);
}

void KwBPMControl::valueChanged(CControl*)
{
    char text[kEntryTextSize];
    innerEdit.getText(text, sizeof text);
    // Text that is not a number reads as 0 and is raised to 45, so "30" sets 45; entries of 500 or
    // more leave the tempo unchanged.
    const float entered = std::max(static_cast<float>(std::atof(text)), 45.0f);
    if (entered < 500.0f && tempoSource)
        tempoSource->setTempo(entered);
}
