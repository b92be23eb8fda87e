/*
 * Shows sample zones as rectangles on a grid with keys 0 to 127 across and velocities 0 to 127
 * rising upward. It lets the user select and drag zones, add one by double-click, or drop files to
 * create zones. Every pixel conversion goes through the KwKeyGrid returned by keyGrid(), so
 * drawing, hit testing, dragging and dropping agree on where a key or velocity lies. Zones are
 * appended to zoneList, and selectedZone points into it. The optional scroll parts (tags 0 to 2)
 * share the zoom and position floats by pointer, and their changes only mark the editor dirty. The
 * listener hears 0 when the selection changes and 1 while a zone is dragged.
 */
#include "framework/gui/views/KwMappingEditor.h"

#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwWidgetMath.h"
#include "framework/gui/views/KwScrollXY.h"
#include "framework/gui/views/KwScrollbarX.h"
#include "framework/gui/views/KwZoomScrollbarY.h"
#include "framework/samples/KwSampleZone.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDragContainer.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/gui/KwWindow.h"

#include <cstdio>

using kwwidget::truncToInt;

namespace
{
constexpr int32_t kTopVelocity = 127;
const CColor kBlack{0, 0, 0, 255};

// Cuts at the last dot, so "kick.wav" gives "kick"; a path without a dot comes back unchanged.
std::string stripExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// Keeps a drop velocity within 0..kTopVelocity, so -1 gives 0 and 130 gives 127.
int32_t clampVelocity(int32_t v)
{
    return v < 0 ? 0 : (v > kTopVelocity ? kTopVelocity : v);
}

// A zone counts as loaded only when it has left-channel data and at least one frame; other zones
// are painted red in drawInto.
bool hasFrames(const KwSampleZone& zone)
{
    return zone.sample.left != nullptr && zone.sample.frames > 0;
}
} // namespace

// ---- KwKeyGrid ----

int32_t KwKeyGrid::keyLeft(int32_t key) const
{
    // Left pixel of a key column, with the grid width divided into 127 steps: for width 254 and
    // left 0, key 10 starts at 20. Callers pass key + 1 to get a right edge.
    return truncToInt(static_cast<float>(key) / 127.0f * static_cast<float>(grid.width()) +
                      static_cast<float>(grid.left));
}

int32_t KwKeyGrid::velocityTop(int32_t v) const
{
    // Top of velocity v's band, one step above velocityBottom(v): for height 127, v = 0 spans from
    // bottom - 1 down to bottom.
    return grid.bottom - truncToInt(static_cast<float>(v + 1) / 127.0f * static_cast<float>(grid.height()));
}

int32_t KwKeyGrid::velocityBottom(int32_t v) const
{
    return grid.bottom - truncToInt(static_cast<float>(v) / 127.0f * static_cast<float>(grid.height()));
}

int32_t KwKeyGrid::keyAt(int32_t x) const
{
    // A grid with no width maps every x to key 0 instead of dividing by zero.
    if (grid.width() <= 0)
        return 0;
    // Inverse of keyLeft, truncated: for left 0 and width 254, x = 25 gives key 12.
    return truncToInt(static_cast<float>(x - grid.left) / static_cast<float>(grid.width()) * 127.0f);
}

CRect KwKeyGrid::zoneRect(int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh) const
{
    // Both ranges are inclusive: the right edge is the left of keyHigh + 1, and the top is the top
    // of velocityHigh's band.
    return CRect(keyLeft(keyLow), velocityTop(velocityHigh), keyLeft(keyHigh + 1), velocityBottom(velocityLow));
}

// ---- KwMappingEditor ----

KwMappingEditor::KwMappingEditor(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame,
                                 bool noBars)
    : KwControl(r, listener, tag, frame, nullptr), noScrollBars(noBars)
{
    // Only the scroll parts are made when bars are wanted. Their tags 0, 1 and 2 are the ones
    // valueChanged treats as the editor's own.
    fontSize = textSize;
    if (!noScrollBars)
    {
        const CColor grey{60, 60, 60, 0};
        horizontalScrollbar = new KwScrollbarX(r, this, 0, frame, nullptr);
        // The bars and the corner write these member floats directly through the pointers, so the
        // floats must outlive the children.
        horizontalScrollbar->zoomValue = &horizontalZoom;
        horizontalScrollbar->positionValue = &horizontalPosition;
        horizontalScrollbar->primaryColour = grey;
        horizontalScrollbar->secondaryColour = grey;
        horizontalScrollbar->maxZoom = 0.95f;
        horizontalScrollbar->zoomByDrag = true;
        horizontalScrollbar->keepDragAfterPage = false;
        verticalScrollbar = new KwZoomScrollbarY(r, this, 1, frame, &verticalZoom, &verticalPosition);
        verticalScrollbar->primaryColour = kBlack;
        verticalScrollbar->secondaryColour = CColor{255, 255, 255, 255};
        scrollCorner = new KwScrollXY(r, this, 2, frame, nullptr);
        scrollCorner->firstX = &horizontalZoom;
        scrollCorner->firstY = &verticalZoom;
        scrollCorner->secondX = &horizontalPosition;
        scrollCorner->secondY = &verticalPosition;
        scrollCorner->primaryColour = kBlack;
        scrollCorner->secondLimitX = 1.0f;
        scrollCorner->secondLimitY = 1.0f;
    }
    // Runs after the children exist, because layout sets their bounds.
    layout(r);
    if (frame != nullptr)
        frame->kitFrame()->setDirty(true);
}

KwMappingEditor::~KwMappingEditor()
{
    // Children are released with forget() rather than deleted here.
    for (KwControl* child : {static_cast<KwControl*>(horizontalScrollbar), static_cast<KwControl*>(verticalScrollbar),
                             static_cast<KwControl*>(scrollCorner), extraChild})
        if (child != nullptr)
            child->forget();
}

void KwMappingEditor::layout(const CRect& r)
{
    CRect bounds = r;
    KwControl::setBounds(bounds);
    // The grid fills the whole editor when there are no bars; otherwise it loses the bar strips.
    gridRect = r;
    if (noScrollBars)
        return;
    // Reserves 12 px at the bottom for the horizontal bar and 14 px at the right for the vertical
    // bar, with the corner where the two overlap. For r = (0,0,400,300), gridRect becomes
    // (0,0,386,288).
    CRect h(r.left, r.bottom - 12, r.right, r.bottom);
    CRect v(r.right - 14, r.top, r.right, r.bottom);
    CRect corner(r.right - 14, r.bottom - 12, r.right, r.bottom);
    horizontalScrollbar->setBounds(h);
    verticalScrollbar->setBounds(v);
    scrollCorner->setBounds(corner);
    for (KwControl* child : {static_cast<KwControl*>(horizontalScrollbar), static_cast<KwControl*>(verticalScrollbar),
                             static_cast<KwControl*>(scrollCorner)})
        child->setVisible(true);
    gridRect.right -= 14;
    gridRect.bottom -= 12;
}

bool KwMappingEditor::zoneShown(const KwSampleZone& z)
{
    // A zone is hidden only when it lies wholly outside 0..127 on either axis. A zone that is only
    // partly outside is still drawn and can be hit.
    return !(z.velocityLow > kTopVelocity || z.velocityHigh < 0 || z.keyLow > kTopVelocity || z.keyHigh < 0);
}

float KwMappingEditor::dropHeightFraction(int32_t y) const
{
    // Where y falls in the editor's height, held to 0..1: for top 100 and height 200, y = 150
    // gives 0.25. It feeds spanFor when a drop is sized.
    if (y > size.bottom)
        return 1.0f;
    if (y < size.top || size.height() <= 0)
        return 0.0f;
    return static_cast<float>(y - size.top) / static_cast<float>(size.height());
}

void KwMappingEditor::setVisible(bool state)
{
    // Turning the editor off also stops it receiving mouse events.
    KwControl::setVisible(state);
    setMouseEnabled(state);
}

void KwMappingEditor::drawColumnText(CDrawContext* context, const std::string& text, int32_t left, int32_t top,
                                     int32_t width)
{
    const int32_t rowHeight = frame != nullptr ? frame->controlFontSize() : 10;
    char letter[8];
    for (size_t i = 0; i < text.size(); ++i)
    {
        std::snprintf(letter, sizeof letter, "%c", text[i]);
        const int32_t y = top + 14 * static_cast<int32_t>(i);
        drawTextGdi(context, letter, CRect(left, y, left + width, y + rowHeight), false, 0);
    }
}

void KwMappingEditor::draw(CDrawContext* context)
{
    if (!isVisible() || zoneList == nullptr)
        return;
    // The offscreen image is at least as large as the frame view and the editor's right and bottom
    // edges, because drawInto paints at the editor's own absolute coordinates. Only `size` is then
    // copied to the screen.
    const CCoord w = frame != nullptr ? frame->kitFrame()->getViewSize().right : size.right;
    const CCoord h = frame != nullptr ? frame->kitFrame()->getViewSize().bottom : size.bottom;
    COffscreenContext offscreen(kitFrame(), w > size.right ? w : size.right, h > size.bottom ? h : size.bottom);
    drawInto(&offscreen);
    // Cleared before the copy, so updateView resumes idle work for the children.
    setDirty(false);
    offscreen.copyFrom(context, size, CPoint(size.left, size.top));
}

void KwMappingEditor::drawInto(CDrawContext* context)
{
    // Paint order matters: background, child bars, key stripes, velocity lines, grid frame,
    // unselected zones, the selected zone on top, and the drop preview last.
    const KwKeyGrid g = keyGrid();
    context->setFillColor(backgroundColour);
    context->setFrameColor(backgroundColour);
    context->drawRect(size, kDrawFilledAndStroked);
    for (KwControl* child : {static_cast<KwControl*>(horizontalScrollbar), static_cast<KwControl*>(verticalScrollbar),
                             static_cast<KwControl*>(scrollCorner), extraChild})
        if (child != nullptr)
            child->draw(context);

    // Key columns striped like a keyboard, each with a line at its left edge.
    context->setFrameColor(kBlack);
    for (int32_t k = 0; k < 128; ++k)
    {
        // Keyboard pattern per octave: steps 1, 3, 6, 8 and 10 are dark, step 0 is lightest, and
        // the rest are mid grey.
        switch (k % 12)
        {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            context->setFillColor(CColor{100, 100, 100, 0});
            break;
        case 0:
            context->setFillColor(CColor{220, 220, 220, 0});
            break;
        default:
            context->setFillColor(CColor{150, 150, 150, 0});
            break;
        }
        context->fillRect(CRect(g.keyLeft(k), gridRect.top, g.keyLeft(k + 1), gridRect.bottom));
        context->drawLine(CPoint(g.keyLeft(k), gridRect.top), CPoint(g.keyLeft(k), gridRect.bottom));
    }
    // Horizontal guide lines at velocities 0, 12, …, 120.
    for (int32_t v = 0; v <= 120; v += 12)
    {
        const int32_t y =
            gridRect.bottom - truncToInt(static_cast<float>(gridRect.height()) * static_cast<float>(v) / 127.0f);
        context->drawLine(CPoint(gridRect.left, y), CPoint(gridRect.right, y));
    }
    context->setFrameColor(gridFrameColour);
    context->drawRect(gridRect);

    context->setFont(font, textSize, -1);
    context->setFillColor(CColor{0, 255, 0, 255});
    // Above kMaxFilledZones zones, every zone is drawn as an outline only.
    const bool fillZones = zoneList->size() <= static_cast<size_t>(kMaxFilledZones);
    for (KwSampleZone* zone : *zoneList)
    {
        if (zone == nullptr || !zoneShown(*zone))
            continue;
        const CRect r = g.zoneRect(zone->keyLow, zone->keyHigh, zone->velocityLow, zone->velocityHigh);
        context->drawRect(r);
        // The selected zone is left out here and painted after the loop, so it sits above every
        // other zone.
        if (zone == selectedZone || !fillZones)
            continue;
        // The root key is marked as a one-key column inside the zone, one pixel short of its
        // bottom edge.
        const CRect root(g.keyLeft(zone->rootKey), r.top, g.keyLeft(zone->rootKey + 1), r.bottom - 1);
        if (hasFrames(*zone))
        {
            if (zoneBitmap != nullptr)
                zoneBitmap->drawAlphaBlend(context, r, CPoint(0, 0), 136);
            else
                context->fillRect(r);
            context->drawRect(r);
            const CColor keep = context->getFillColor();
            context->setFillColor(zone->selected ? CColor{205, 200, 150, 0} : CColor{255, 200, 50, 0});
            context->fillRect(root);
            context->setFillColor(keep);
        }
        else
        {
            const CColor keep = context->getFillColor();
            context->setFillColor(CColor{255, 0, 0, 255});
            context->fillRect(r);
            context->setFillColor(keep);
        }
    }

    if (selectedZone != nullptr)
    {
        KwSampleZone& zone = *selectedZone;
        const CRect r = g.zoneRect(zone.keyLow, zone.keyHigh, zone.velocityLow, zone.velocityHigh);
        if (selectedZoneBitmap != nullptr)
            selectedZoneBitmap->drawAlphaBlend(context, r, CPoint(0, 0), 136);
        else
        {
            context->setFillColor(CColor{255, 255, 255, 255});
            context->fillRect(r);
        }
        context->drawRect(r);
        context->setFillColor(zone.selected ? CColor{205, 200, 150, 0} : CColor{255, 255, 0, 255});
        context->fillRect(CRect(g.keyLeft(zone.rootKey), r.top, g.keyLeft(zone.rootKey + 1), r.bottom - 1));
        // The sample name is written down the zone's left side, at least 14 px wide.
        if (!zone.sample.name.empty())
            drawColumnText(context, zone.sample.name, r.left, r.top, r.width() > 14 ? r.width() : 14);
    }

    if (showDropPreview)
    {
        context->setFillColor(CColor{150, 150, 250, 254});
        const int32_t rowHeight = frame != nullptr ? frame->controlFontSize() : 10;
        // Unlike zoneRect, the top here sits on the hi velocity line itself rather than one band
        // above it.
        auto previewRect = [&g](int32_t key, int32_t span, int32_t lo, int32_t hi)
        {
            const int32_t bottom =
                g.grid.bottom - truncToInt(static_cast<float>(lo) / 127.0f * static_cast<float>(g.grid.height()));
            const int32_t top =
                g.grid.bottom - truncToInt(static_cast<float>(hi) / 127.0f * static_cast<float>(g.grid.height()));
            return CRect(g.keyLeft(key), top, g.keyLeft(key + span + 1), bottom);
        };
        // Velocity-layer previews stack on the same key. The counters start at 1 and 2 and grow
        // before each name, so the first preview spans 2..3. This writes the drop velocity members
        // while drawing.
        if (velocityLayerDrop)
        {
            dropLowVelocity = 1;
            dropHighVelocity = 2;
        }
        int32_t key = dropFirstKey;
        int32_t n = 0;
        for (const std::string& name : dragNames)
        {
            ++n;
            if (velocityLayerDrop)
            {
                ++dropLowVelocity;
                ++dropHighVelocity;
            }
            const CRect r = previewRect(key, dropKeySpan, dropLowVelocity, dropHighVelocity);
            context->drawRect(r, kDrawFilledAndStroked);
            if (velocityLayerDrop)
            {
                // Each layer's name is lifted 16 px further up than the one before.
                const int32_t top = r.top - 16 * n;
                drawTextGdi(context, name.c_str(), CRect(r.left, top, r.left + 100, top + rowHeight), false, 0);
            }
            else
            {
                drawColumnText(context, name, r.left, r.top, r.width() > 14 ? r.width() : 14);
                // Only the first preview is labelled with the velocity range, high at its top and
                // low at its bottom.
                if (n == 1)
                {
                    char text[16];
                    std::snprintf(text, sizeof text, "%d", dropHighVelocity);
                    drawTextGdi(context, text, CRect(r.left, r.top, r.right, r.top + 14), false, 0);
                    std::snprintf(text, sizeof text, "%d", dropLowVelocity);
                    drawTextGdi(context, text, CRect(r.left, r.bottom - 14, r.right, r.bottom), false, 0);
                }
                // Plain drops lay the previews left to right, each dropKeySpan + 1 keys wide.
                key += dropKeySpan + 1;
            }
        }
    }
}

void KwMappingEditor::tellListener(float value)
{
    // Callers pass 0 for a selection change and 1 for a zone being dragged.
    setValue(value);
    if (listener != nullptr)
        listener->valueChanged(this);
}

CMouseEventResult KwMappingEditor::onMouseDown(CPoint& where, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !isVisible() || zoneList == nullptr)
        return kMouseEventNotHandled;
    const KwKeyGrid g = keyGrid();
    // A double-click adds a one-key zone at the clicked key, rooted there, and asks for no further
    // moved or up events.
    if (buttons & kDoubleClick)
    {
        auto* zone = new KwSampleZone();
        const int32_t key = g.keyAt(where.x);
        zone->keyLow = key;
        zone->keyHigh = key;
        zone->rootKey = key;
        zoneList->push_back(zone);
        if (frame != nullptr)
            frame->kitFrame()->setDirty(true);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    bool hit = false;
    // The loop does not stop at the first hit. The last matching zone in list order becomes
    // selected, and the listener is told once per hit.
    for (KwSampleZone* zone : *zoneList)
    {
        if (zone == nullptr || !zoneShown(*zone))
            continue;
        const CRect r = g.zoneRect(zone->keyLow, zone->keyHigh, zone->velocityLow, zone->velocityHigh);
        if (!r.pointInsideInclusive(where))
            continue;
        hit = true;
        selectedZone = zone;
        tellListener(0.0f);
        // The press point relative to the zone's top-left, which keeps the zone under the same
        // point of the cursor while dragging.
        grabOffset = CPoint(where.x - r.left, where.y - r.top);
    }
    // A click on empty grid drops the selection and tells the listener once.
    if (!hit && selectedZone != nullptr)
    {
        selectedZone = nullptr;
        tellListener(0.0f);
    }
    setDirty(true);
    // Selection runs first; then a child whose hitTest accepts the point takes over the press.
    for (KwControl* child : {static_cast<KwControl*>(horizontalScrollbar), static_cast<KwControl*>(verticalScrollbar),
                             static_cast<KwControl*>(scrollCorner), extraChild})
        if (child != nullptr && child->hitTest(where, buttons))
            return child->onMouseDown(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult KwMappingEditor::onMouseMoved(CPoint& where, const long& buttons)
{
    if (selectedZone != nullptr && (buttons & kLButton))
    {
        const KwKeyGrid g = keyGrid();
        KwSampleZone& z = *selectedZone;
        // Key span, root offset and velocity span are kept, so the drag moves the zone without
        // resizing it.
        const int32_t keySpan = z.keyHigh - z.keyLow;
        const int32_t rootOffset = z.rootKey - z.keyLow;
        const int32_t velocitySpan = z.velocityHigh - z.velocityLow;
        // The key under the zone's left edge, found by removing the grab offset.
        z.keyLow = g.keyAt(where.x - grabOffset.x);
        z.keyHigh = z.keyLow + keySpan;
        z.rootKey = z.keyLow + rootOffset;
        // The zone's top velocity comes from how far its top edge sits above the grid bottom. For
        // bottom 288, height 254, grab y 0 and pointer y 34, this gives 127.
        if (gridRect.height() > 0)
            z.velocityHigh = truncToInt(static_cast<float>(gridRect.bottom + grabOffset.y - where.y) /
                                        static_cast<float>(gridRect.height()) * 127.0f);
        z.velocityLow = z.velocityHigh - velocitySpan;
        tellListener(1.0f);
    }
    setDirty(true);
    return kMouseEventHandled;
}

void KwMappingEditor::onDragEnter(CDragContainer* drag, const CPoint& where)
{
    if (drag == nullptr)
        return;
    // The count is stored for onDrop. Names and the preview are set only when the first item is a
    // file.
    dragItemCount = static_cast<int32_t>(drag->getCount());
    long type = CDragContainer::kUnknown;
    drag->first(type);
    if (type == CDragContainer::kFile)
    {
        dragNames.clear();
        for (long i = 0; i < drag->getCount(); ++i)
        {
            long itemType = CDragContainer::kUnknown;
            if (const char* path = drag->item(i, itemType))
                dragNames.push_back(stripExtension(path));
        }
        showDropPreview = true;
    }
    // The preview starts at the key under the pointer with the full 0..127 velocity range. Its key
    // span comes from the stored dragPoint, not from `where`.
    dropFirstKey = keyGrid().keyAt(where.x);
    dropLowVelocity = 0;
    dropHighVelocity = kTopVelocity;
    dropKeySpan = velocityLayerDrop ? 1 : spanFor(dropHeightFraction(dragPoint.y));
}

void KwMappingEditor::onDragMove(CDragContainer*, const CPoint& where)
{
    setDirty(true);
    if (velocityLayerDrop)
    {
        dropFirstKey = keyGrid().keyAt(where.x);
        return;
    }
    // The high bit of GetAsyncKeyState means the key is held at this moment.
    const bool control = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
    // With Alt held, each move event shifts the range one step up or down compared with the last
    // point. Holding Control as well moves only one edge, which grows or shrinks the range. At a
    // limit, only the other edge moves: with 0..127 and an upward move, low becomes 1.
    if (alt)
    {
        if (where.y < dragPoint.y)
        {
            if (dropHighVelocity != kTopVelocity)
            {
                ++dropHighVelocity;
                if (!control)
                    ++dropLowVelocity;
            }
            else
                ++dropLowVelocity;
        }
        else if (where.y > dragPoint.y)
        {
            if (dropLowVelocity != 0)
            {
                --dropLowVelocity;
                if (!control)
                    --dropHighVelocity;
            }
            else
                --dropHighVelocity;
        }
        dropLowVelocity = clampVelocity(dropLowVelocity);
        dropHighVelocity = clampVelocity(dropHighVelocity);
        // The range is always left at least one step wide.
        if (dropLowVelocity == dropHighVelocity)
            dropHighVelocity = dropLowVelocity + 1;
    }
    else
        dropKeySpan = spanFor(dropHeightFraction(where.y));
    // Saved so the next move can compare direction and onDrop can size the zones.
    dragPoint = where;
    dropFirstKey = keyGrid().keyAt(where.x);
}

void KwMappingEditor::onDragLeave(CDragContainer*, const CPoint&)
{
    showDropPreview = false;
    setDirty(true);
}

bool KwMappingEditor::onDrop(CDragContainer* drag, const CPoint&)
{
    // The count taken when the drag entered, never more than the container holds.
    const long available = drag != nullptr ? drag->getCount() : 0;
    const long count = dragItemCount < available ? dragItemCount : available;
    if (zoneList != nullptr && count > 0)
    {
        const float f = dropHeightFraction(dragPoint.y);
        int32_t key = dropFirstKey;
        // Velocity layers drop onto a single key, one zone per file, with velocities 1..2, 2..3
        // and so on.
        if (velocityLayerDrop)
        {
            dropLowVelocity = 0;
            dropHighVelocity = 1;
            dropKeySpan = 0;
        }
        KwSampleZone* first = nullptr;
        for (long i = 0; i < count; ++i)
        {
            long type = CDragContainer::kUnknown;
            const char* path = drag->item(i, type);
            auto* zone = new KwSampleZone();
            zone->keyLow = key;
            zone->rootKey = key;
            if (velocityLayerDrop)
            {
                ++dropLowVelocity;
                ++dropHighVelocity;
                zone->keyHigh = key;
            }
            else
            {
                zone->keyHigh = key + dropKeySpan;
                // The next zone starts after this one. The step uses spanFor of the stored height
                // rather than dropKeySpan.
                key += spanFor(f) + 1;
            }
            zone->velocityLow = dropLowVelocity;
            zone->velocityHigh = dropHighVelocity;
            if (path != nullptr)
                zone->sample.loadFile(path, nullptr, nullptr);
            zoneList->push_back(zone);
            if (first == nullptr)
                first = zone;
        }
        // The first new zone becomes the selection.
        selectedZone = first;
    }
    // The listener is told and true is returned even when nothing was dropped.
    tellListener(0.0f);
    showDropPreview = false;
    setDirty(true);
    return true;
}

int32_t KwMappingEditor::addSampleZones(const char* const* paths, int32_t count, int32_t, const CPoint& point,
                                        std::vector<KwSampleZone*>* out)
{
    // Zones are laid left to right from the key under `point`, each newZoneKeySpan + 1 keys wide
    // and rooted newZoneRootOffset keys in. The third parameter is not read.
    int32_t key = keyGrid().keyAt(point.x);
    for (int32_t i = 0; zoneList != nullptr && paths != nullptr && i < count; ++i)
    {
        auto* zone = new KwSampleZone();
        zone->keyLow = key;
        zone->keyHigh = key + newZoneKeySpan;
        zone->rootKey = key + newZoneRootOffset;
        if (paths[i] != nullptr)
            zone->sample.loadFile(paths[i], nullptr, nullptr);
        zoneList->push_back(zone);
        if (out != nullptr)
            out->push_back(zone);
        key += newZoneKeySpan + 1;
    }
    setDirty(true);
    // Returns 1 whatever happened, including when there is no list or no paths.
    return 1;
}

void KwMappingEditor::updateView(void* context)
{
    // Children get their idle tick only while the editor is clean, that is, after draw has run.
    if (!isVisible() || zoneList == nullptr || isDirty())
        return;
    for (KwControl* child : {static_cast<KwControl*>(horizontalScrollbar), static_cast<KwControl*>(verticalScrollbar),
                             static_cast<KwControl*>(scrollCorner), extraChild})
        if (child != nullptr)
            child->updateView(context);
}

void KwMappingEditor::valueChanged(CControl* sender)
{
    if (sender == nullptr)
        return;
    const long tag = sender->getTag();
    // Tags 0 to 2 are the editor's own bar and corner, and a change from any of them only needs a
    // redraw.
    if (tag >= 0 && tag <= 2)
    {
        setDirty(true);
        return;
    }
    // Any other sender brings up a message box, unless one is already open.
    if (!messageBoxOpen.load())
        showMessageBox("unknown value in patternvaluechanged : val:");
}
