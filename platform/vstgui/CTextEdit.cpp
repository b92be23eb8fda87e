/*
 * Keeps the committed text in content and the open entry's text in entry. takeFocus copies content
 * into entry and registers the view as the frame's edit view, and typeText replaces entry.
 * looseFocus copies entry back, marks the view dirty and tells the listener.
 */
#include "platform/vstgui/CTextEdit.h"

#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"

CTextEdit::CTextEdit(const CRect& r, CControlListener* l, long t, const char* text, CBitmap* b, long s)
    : CControl(r, l, t, b), content(text ? text : ""), style(s)
{
}

CTextEdit::~CTextEdit()
{
    // The frame's pointer is cleared so it is not left pointing at a destroyed entry, and the edit
    // box brush goes with the view.
    if (parentFrame && parentFrame->getEditView() == this)
        parentFrame->setEditView(nullptr);
    if (platformBrush)
        DeleteObject(platformBrush);
}

void CTextEdit::setText(const char* text)
{
    content = text ? text : "";
    setDirty(true);
}

void CTextEdit::getText(char* out, std::size_t size) const
{
    if (!out || size == 0)
        return;
    // Example: size 4 with "hello" copies "hel" and then the terminator.
    const std::size_t n = content.size() < size - 1 ? content.size() : size - 1;
    content.copy(out, n);
    out[n] = '\0';
}

void CTextEdit::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size);
    context->setFontColor(fontColor);
    context->drawString(content.c_str(), size, false, horiAlign);
    setDirty(false);
}

CMouseEventResult CTextEdit::onMouseDown(CPoint&, const long&)
{
    takeFocus();
    return kMouseEventHandled;
}

void CTextEdit::takeFocus()
{
    // A second press keeps what was already typed.
    if (editing)
        return;
    editing = true;
    entry = content;
    if (parentFrame)
        parentFrame->setEditView(this);
}

void CTextEdit::typeText(const char* text)
{
    if (editing)
        entry = text ? text : "";
}

void CTextEdit::looseFocus()
{
    if (!editing)
        return;
    editing = false;
    if (parentFrame && parentFrame->getEditView() == this)
        parentFrame->setEditView(nullptr);
    content = entry;
    setDirty(true);
    if (listener)
        listener->valueChanged(this);
}
