#pragma once

#include "framework/gui/KwControl.h"
#include "plugin/editor/KwEditorLayout.h"

// Stands in, with the rectangle and tag of its layout record, for a widget kind the toolkit does not offer yet:
// the option menus and the step-table views. It holds the value the real widget would report and draws enough to
// read the window: a step table its background, an option menu nothing (the window's background draws its
// field). UI thread.
class KwEditorPlaceholder : public KwControl
{
  public:
    KwEditorPlaceholder(const KwWidgetSpec& spec, CControlListener* listener, KwFrame* frame, CBitmap* background);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;

    KwWidgetKind kind;
    int lane;
    // An option menu's bound selection and entry count.
    float* boundSelection = nullptr;
    int entryCount = 0;
};
