#include "plugin/editor/KwEditorPlaceholder.h"

#include "platform/vstgui/CDrawContext.h"

KwEditorPlaceholder::KwEditorPlaceholder(const KwWidgetSpec& spec, CControlListener* l, KwFrame* f, CBitmap* background)
    : KwControl(CRect(spec.left, spec.top, spec.right, spec.bottom), l, spec.tag, f, background), kind(spec.kind),
      lane(spec.lane)
{
}

void KwEditorPlaceholder::draw(CDrawContext* context)
{
    if (!isVisible())
        return;
    if (kind == KwWidgetKind::TableView && background && ensureBitmapLoaded(background))
        background->draw(context, size, CPoint(0, 0));
    setDirty(false);
}

CMouseEventResult KwEditorPlaceholder::onMouseDown(CPoint&, const long&)
{
    // The real widgets edit; the stand-in takes the click so that nothing below it reacts.
    return kMouseEventHandled;
}
