#include "plugin/editor/KwEditorPlaceholder.h"

#include "framework/data/KwZoneHandlerContainer.h"
#include "platform/vstgui/CDrawContext.h"

namespace
{
constexpr int kStepCount = 32;
constexpr int kStepWidth = 18;
} // namespace

KwEditorPlaceholder::KwEditorPlaceholder(const KwWidgetSpec& spec, CControlListener* l, KwFrame* f, CBitmap* background)
    : KwControl(CRect(spec.left, spec.top, spec.right, spec.bottom), l, spec.tag, f, background), kind(spec.kind),
      lane(spec.lane)
{
}

CColor KwEditorPlaceholder::laneColour(int lane)
{
    static const CColor kColours[14] = {
        {0xE4, 0x57, 0x2E, 255}, {0xF2, 0x8F, 0x3B, 255}, {0xF6, 0xC8, 0x5F, 255}, {0xC9, 0xE2, 0x65, 255},
        {0x7B, 0xD3, 0x89, 255}, {0x3F, 0xC1, 0xA5, 255}, {0x2B, 0xB3, 0xC0, 255}, {0x3E, 0x92, 0xCC, 255},
        {0x5C, 0x6B, 0xC0, 255}, {0x8E, 0x6C, 0xCF, 255}, {0xB8, 0x5F, 0xC2, 255}, {0xD6, 0x5D, 0xA1, 255},
        {0xE0, 0x6C, 0x75, 255}, {0x9A, 0xA5, 0xB1, 255},
    };
    return lane >= 0 && lane < 14 ? kColours[lane] : CColor{0xF2, 0xC1, 0x4E, 255};
}

void KwEditorPlaceholder::draw(CDrawContext* context)
{
    if (!isVisible())
        return;
    if (kind == KwWidgetKind::TableView && background && ensureBitmapLoaded(background))
        background->draw(context, size, CPoint(0, 0));
    if (kind == KwWidgetKind::LaneView && zones)
    {
        context->setFillColor(laneColour(lane));
        for (int step = 0; step < kStepCount; ++step)
        {
            if (!zones->zoneAt(step))
                continue;
            const CCoord left = size.left + step * kStepWidth;
            context->fillRect(CRect(left + 1, size.top + 2, left + kStepWidth - 1, size.bottom - 2));
        }
    }
    setDirty(false);
}

CMouseEventResult KwEditorPlaceholder::onMouseDown(CPoint&, const long&)
{
    // The real widgets edit; the stand-in takes the click so that nothing below it reacts.
    return kMouseEventHandled;
}
