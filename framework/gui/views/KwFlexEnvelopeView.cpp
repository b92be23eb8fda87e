/*
 * Edits a breakpoint envelope on screen: it maps times to x through zoom and scroll, and levels to
 * y inside curveArea, then draws the grid, the curve, the playback position, the points and the
 * segment handles into an offscreen context. A mouse press goes first to a hit child, then to the
 * zoom bar, the side-panel toggles, and finally to point or segment-handle hit testing. That press
 * arms one of three drag modes, which onMouseMoved applies and onMouseUp clears. Five child
 * controls, tagged 0 to 4, report through valueChanged: the time, shape and level displays, the
 * grid division menu and the edit menu, whose file commands go through the plugin's file chooser.
 * setBounds must run before drawing or hit testing, because curveArea and the button rectangles
 * come only from it.
 */
#include "KwFlexEnvelopeView.h"

#include "framework/data/KwEnvelopeFile.h"
#include "framework/gui/AEffGUIEditor.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/presets/KwFileChooser.h"
#include "framework/presets/KwFileChooserDialogs.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/KwMessageBox.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

// Lengths are in whole notes: T entries are two thirds of the plain length and P entries one and a
// half times it. The menu entry index is the array index used in valueChanged.
const KwFlexEnvelopeView::Division KwFlexEnvelopeView::kDivisions[24] = {
    {"1/1", 1},
    {"1/2", 0.5},
    {"1/4", 0.25},
    {"1/8", 0.125},
    {"1/16", 0.0625},
    {"1/32", 0.03125},
    {"1/64", 0.015625},
    {"1/128", 0.0078125},
    {"1/1T", 0.666666},
    {"1/2T", 0.33333333},
    {"1/4T", 0.16666666},
    {"1/8T", 0.08333333333},
    {"1/16T", 0.04166666666},
    {"1/32T", 0.020833333},
    {"1/64T", 0.01041666},
    {"1/128T", 0.00520833333},
    {"1/1P", 1.5},
    {"1/2P", 0.75},
    {"1/4P", 0.375},
    {"1/8P", 0.1875},
    {"1/16P", 0.09375},
    {"1/32P", 0.046875},
    {"1/64P", 0.0234375},
    {"1/128P", 0.01171875},
};

// Index order matters: 0 and 1 are handled as file dialogs in valueChanged, and 2 to 6 by
// runCommand.
const char* const KwFlexEnvelopeView::kCommands[7] = {"Load",    "Save",   "Sync to Speed", "mirror",
                                                      "reverse", "random", "rnd slope"};

namespace
{
int32_t width(const CRect& r)
{
    return static_cast<int32_t>(r.right - r.left);
}
int32_t height(const CRect& r)
{
    return static_cast<int32_t>(r.bottom - r.top);
}
bool inside(const CRect& r, const CPoint& p)
{
    // Right and bottom edges are excluded, unlike the inclusive tests used elsewhere.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
} // namespace

KwFlexEnvelopeView::KwFlexEnvelopeView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr)
{
    const CRect empty(0, 0, 0, 0);
    CControlListener* self = this;
    // Child tags 0 to 4 are the cases valueChanged switches on.
    timeDisplay = new KwDisplay(empty, self, 0, frame);
    shapeDisplay = new KwDisplay(empty, self, 1, frame);
    levelDisplay = new KwDisplay(empty, self, 2, frame);
    divisionMenu = new KwOptionMenu(empty, self, 3, frame, nullptr, KwOptionMenu::kShowSelection);
    editMenu = new KwOptionMenu(empty, self, 4, frame, "edit", 0);
    // Times are whole units of any size; the shape and the level are control values of 0 to 1.
    timeDisplay->integerValue = true;
    timeDisplay->setMax(static_cast<float>(INT32_MAX));
    divisionMenu->fontSize = 14;
    editMenu->fontSize = 14;
    for (const Division& d : kDivisions)
        divisionMenu->addEntry(d.name);
    for (const char* c : kCommands)
        editMenu->addEntry(c);
    // Preselects entry 2 of kDivisions.
    divisionMenu->setValue(2.0f);
    curveArea = r;
    setDirty(true);
    CRect bounds = r;
    // Runs the layout once; while no envelope is attached, only the base bounds are set.
    setBounds(bounds);
}

KwFlexEnvelopeView::~KwFlexEnvelopeView()
{
    for (KwControl* child : children())
        if (child)
            child->forget();
}

bool KwFlexEnvelopeView::childIsModal() const
{
    // An open popup or a modal child covers the curve, so draw skips painting.
    if (divisionMenu->isPopupOpen() || editMenu->isPopupOpen())
        return true;
    const KwControl* modal = frame ? frame->getModalView() : nullptr;
    if (!modal)
        return false;
    for (const KwControl* child : children())
        if (modal == child)
            return true;
    return false;
}

int32_t KwFlexEnvelopeView::xToTime(int32_t x) const
{
    const int32_t w = width(curveArea);
    // -1 marks a point left of the curve area or an unusable layout.
    if (!envelope || x < curveArea.left || w <= 0)
        return -1;
    const int32_t full = envelope->timeSpan();
    // Worked example: width 200, span 1000, zoom 0.5 and scroll 0.2 give a visible span of 500
    // starting at 100, so x = left + 100 maps to 500 / 200 × 100 + 100 = 350.
    const int32_t visible = static_cast<int32_t>((1.0f - zoom) * static_cast<float>(full));
    return static_cast<int32_t>(static_cast<float>(visible) / static_cast<float>(w) *
                                    static_cast<float>(x - static_cast<int32_t>(curveArea.left)) +
                                static_cast<float>(full - visible) * scroll);
}

int32_t KwFlexEnvelopeView::timeToX(int32_t t) const
{
    const int32_t w = width(curveArea);
    if (!envelope || w <= 0)
        return static_cast<int32_t>(curveArea.left);
    const float full = static_cast<float>(envelope->timeSpan());
    const float visible = (1.0f - zoom) * full;
    // A zoom of 1 or more leaves no visible span: everything maps past the right edge.
    if (!(visible > 0.0f))
        return static_cast<int32_t>(curveArea.right);
    // Inverse of xToTime: with the numbers above, time 350 gives (350 − 100) / 2.5 = 100 pixels
    // right of left.
    const float x = (static_cast<float>(t) - (full - visible) * scroll) / (visible / static_cast<float>(w));
    // Clamped before the integer cast, so far-off times cannot overflow int32.
    const float limited = std::clamp(x, -1.0e6f, 1.0e6f);
    return static_cast<int32_t>(limited) + static_cast<int32_t>(curveArea.left);
}

float KwFlexEnvelopeView::yToLevel(int32_t y) const
{
    if (y < curveArea.top)
        return 1.0f;
    if (y > curveArea.bottom)
        return 0.0f;
    const int32_t h = height(curveArea);
    if (h <= 0)
        return 0.0f;
    // Linear from 0 at the bottom edge to 1 at the top: with a height of 100, y = bottom − 25
    // gives 0.25.
    return static_cast<float>(static_cast<int32_t>(curveArea.bottom) - y) / static_cast<float>(h);
}

int32_t KwFlexEnvelopeView::levelToY(float level) const
{
    return static_cast<int32_t>(static_cast<float>(curveArea.bottom) - level * static_cast<float>(height(curveArea)));
}

const char* KwFlexEnvelopeView::endModeLabel() const
{
    if (!envelope)
        return "stop";
    // Sustain is checked first, so an envelope with both flags reads as sustain.
    if (envelope->flags & KwFlexEnvelope::SustainMode)
        return "sustain";
    if (envelope->flags & KwFlexEnvelope::ReleaseMode)
        return "release";
    return "stop";
}

void KwFlexEnvelopeView::setBounds(CRect& r)
{
    // The base setBounds may change r, so the layout is taken from the requested rectangle.
    const CRect given = r;
    KwControl::setBounds(r);
    if (!envelope)
        return;
    const uint32_t flags = envelope->flags;
    const CCoord L = given.left, T = given.top, R = given.right, B = given.bottom;
    // The side panel takes 60 pixels on the left; otherwise the margin is 4 on every side.
    CRect a((flags & KwFlexEnvelope::ShowSidePanel) ? L + 60 : L + 4, T + 4, R - 4, B - 4);
    if (a.left > a.right)
        std::swap(a.left, a.right);
    if (a.top > a.bottom)
        std::swap(a.top, a.bottom);
    if (flags & KwFlexEnvelope::ShowValueDisplays)
    {
        displayStrip = CRect(a.left, a.top, a.right, a.top + 15);
        a.top += 20;
        // The strip is split into equal thirds in the order time, level, shape; a width of 300
        // gives three 100-pixel boxes.
        const int32_t w3 = width(a) / 3;
        CRect t(a.left, displayStrip.top, a.left + w3, displayStrip.top + 15);
        CRect l(a.left + w3, displayStrip.top, a.left + 2 * w3, displayStrip.top + 15);
        CRect s(a.left + 2 * w3, displayStrip.top, a.left + 3 * w3, displayStrip.top + 15);
        timeDisplay->setBounds(t);
        levelDisplay->setBounds(l);
        shapeDisplay->setBounds(s);
        for (KwDisplay* d : {timeDisplay, levelDisplay, shapeDisplay})
            d->setVisible(true);
    }
    else
    {
        for (KwDisplay* d : {timeDisplay, levelDisplay, shapeDisplay})
        {
            CRect none(0, 0, 0, 0);
            d->setBounds(none);
            d->setVisible(false);
        }
    }
    if (flags & KwFlexEnvelope::ShowZoomBar)
    {
        zoomBar = CRect(a.left, a.bottom - 15, a.right, a.bottom);
        // The 15-pixel bar plus a 5-pixel gap come off the curve area.
        a.bottom -= 20;
    }
    curveArea = a;
    // Must follow the curveArea assignment, because the side panel's right edge is taken from
    // curveArea.left.
    if (flags & KwFlexEnvelope::ShowSidePanel)
        layoutSidePanel(given);
    else
    {
        CRect none(0, 0, 0, 0);
        divisionMenu->setBounds(none);
        CRect none2(0, 0, 0, 0);
        editMenu->setBounds(none2);
    }
}

void KwFlexEnvelopeView::layoutSidePanel(const CRect& r)
{
    // Five equal rows fill the panel height minus 4-pixel margins; a height of 208 gives rows of
    // 40 pixels.
    const int32_t h = static_cast<int32_t>(r.bottom - r.top - 8) / 5;
    const CCoord left = r.left + 4;
    const CCoord right = curveArea.left - 5;
    CRect rows[5];
    for (int32_t i = 0; i < 5; ++i)
        rows[i] = CRect(left, r.top + 4 + i * h, right, r.top + 4 + (i + 1) * h);
    divisionMenu->setBounds(rows[0]);
    editMenu->setBounds(rows[1]);
    syncButton = rows[2];
    slideButton = rows[3];
    endModeButton = rows[4];
}

void KwFlexEnvelopeView::drawCircle(CDrawContext& c, int32_t x, int32_t y)
{
    // A ring of radius 2: the eight neighbours at distance 2 joined.
    const CPoint ring[] = {CPoint(x - 1, y - 2), CPoint(x + 1, y - 2), CPoint(x + 2, y - 1), CPoint(x + 2, y + 1),
                           CPoint(x + 1, y + 2), CPoint(x - 1, y + 2), CPoint(x - 2, y + 1), CPoint(x - 2, y - 1)};
    // Starting at the last ring point closes the octagon when the loop returns to it.
    c.moveTo(ring[7]);
    for (const CPoint& p : ring)
        c.lineTo(p);
}

void KwFlexEnvelopeView::draw(CDrawContext* context)
{
    if (!context || !isVisible() || !envelope || childIsModal())
        return;
    const KwFlexEnvelope& env = *envelope;
    CCoord fw = size.right;
    CCoord fh = size.bottom;
    if (frame)
    {
        // The offscreen surface covers both the view and the whole frame, so the copy at the
        // view's offset stays inside it.
        fw = std::max(fw, frame->kitFrame()->getViewSize().right);
        fh = std::max(fh, frame->kitFrame()->getViewSize().bottom);
    }
    COffscreenContext c(kitFrame(), fw, fh, backgroundColour);
    for (KwControl* child : children())
        if (child->isVisible() && width(child->getViewSize()) > 0)
            child->draw(&c);
    if (backgroundBitmap)
        backgroundBitmap->draw(&c, size);

    const CRect& a = curveArea;
    c.setFillColor(curveColour);
    c.setFrameColor(frameColour);
    c.drawRect(a, kDrawStroked);
    // Two nested rectangles give the curve area a 2-pixel frame.
    c.drawRect(CRect(a.left - 1, a.top - 1, a.right + 1, a.bottom + 1), kDrawStroked);
    if (c.getLineWidth() != lineWidth)
        c.setLineWidth(lineWidth);

    if (env.flags & KwFlexEnvelope::ShowSidePanel)
    {
        const struct
        {
            const CRect* rect;
            bool on;
            const char* label;
        } buttons[] = {
            {&syncButton, (env.flags & KwFlexEnvelope::SyncToGrid) != 0, "Sync"},
            {&slideButton, (env.flags & KwFlexEnvelope::SlideFollowing) != 0, "sldfix"},
            {&endModeButton, (env.flags & (KwFlexEnvelope::SustainMode | KwFlexEnvelope::ReleaseMode)) != 0,
             endModeLabel()},
        };
        c.setFont(font, fontSize);
        c.setFontColor(fontColor);
        for (const auto& b : buttons)
        {
            c.drawRect(*b.rect, b.on ? kDrawFilledAndStroked : kDrawStroked);
            c.drawString(b.label, *b.rect, false, kCenterText);
        }
    }

    const int32_t full = env.timeSpan();
    const int32_t w = width(a);
    if (env.flags & KwFlexEnvelope::ShowGrid)
    {
        // No lines without a visible span or a grid step of at least one time unit: the walk would not end.
        const int32_t step = static_cast<int32_t>(env.gridScale * 4.0f * (env.beatLength ? *env.beatLength : 0.0f));
        if (step >= 1 && zoom < 1.0f && w > 0)
        {
            c.setFrameColor(frameColour);
            // A 64-bit counter keeps full + step from overflowing; the walk stops at the first
            // line that reaches the right edge.
            for (int64_t t = 0; t <= full + static_cast<int64_t>(step); t += step)
            {
                const int32_t x = timeToX(static_cast<int32_t>(t));
                if (x >= a.right)
                    break;
                if (x > a.left)
                    c.drawLine(CPoint(x, a.top), CPoint(x, a.bottom));
            }
        }
    }

    c.setFrameColor(curveColour);
    const int32_t visible = static_cast<int32_t>((1.0f - zoom) * static_cast<float>(full));
    // Same mapping as xToTime, without its left-edge and envelope checks, since both hold inside
    // this loop.
    auto timeAtX = [&](int32_t x)
    {
        if (w <= 0)
            return 0;
        return static_cast<int32_t>(static_cast<float>(x - static_cast<int32_t>(a.left)) * static_cast<float>(visible) /
                                        static_cast<float>(w) +
                                    static_cast<float>(full - visible) * scroll);
    };
    const int32_t left = static_cast<int32_t>(a.left);
    const int32_t right = static_cast<int32_t>(a.right);
    const int32_t bottom = static_cast<int32_t>(a.bottom);
    c.moveTo(CPoint(left, levelToY(env.levelAt(xToTime(left)))));
    // In fill mode, each column gets a vertical line down to the bottom, then the pen moves back
    // to the curve point so the next column joins it.
    if (env.flags & KwFlexEnvelope::FillCurve)
    {
        for (int32_t x = left + 1; x <= right - 1; ++x)
        {
            const int32_t y = levelToY(env.levelAt(timeAtX(x)));
            c.lineTo(CPoint(x, y));
            c.lineTo(CPoint(x, bottom));
            c.moveTo(CPoint(x, y));
        }
    }
    else
    {
        for (int32_t x = left; x <= right - 1; ++x)
            c.lineTo(CPoint(x, levelToY(env.levelAt(timeAtX(x)))));
    }

    const int32_t px = timeToX(env.position);
    // A vertical line from the bottom up to the curve marks the current playback position.
    c.drawLine(CPoint(px, bottom), CPoint(px, levelToY(env.levelAt(env.position))));

    for (int32_t i = 0; i < env.count; ++i)
    {
        // The sustain start and end points are stroked in markerColour; the selected point's
        // square is filled.
        const bool marker = i == env.sustainStart || i == env.sustainEnd;
        c.setFrameColor(marker ? markerColour : curveColour);
        const KwFlexPoint& p = env.points[i];
        const int32_t x = timeToX(p.time);
        if (x >= left && x <= right)
        {
            const int32_t y = levelToY(p.level);
            c.setFillColor(curveColour);
            c.drawRect(CRect(x - 4, y - 4, x + 4, y + 4), i == selected ? kDrawFilledAndStroked : kDrawStroked);
        }
        if (i >= 1)
        {
            const int32_t t0 = env.points[i - 1].time;
            // Each segment's handle circle sits at its mid time, on the curve's level there; these
            // are the targets findSegmentHandle searches.
            const int32_t m = t0 + (p.time - t0) / 2;
            const int32_t mx = timeToX(m);
            if (mx >= left && mx <= right)
                drawCircle(c, mx, levelToY(env.levelAt(m)));
        }
    }

    c.setFrameColor(frameColour);
    if (env.flags & KwFlexEnvelope::ShowValueDisplays)
        c.drawRect(displayStrip, kDrawStroked);
    if (env.flags & KwFlexEnvelope::ShowZoomBar)
        c.drawRect(zoomBar, kDrawStroked);

    setDirty(false);
    // Marks the view clean before the offscreen image is copied into the target context.
    c.copyFrom(context, size, CPoint(size.left, size.top));
}

void KwFlexEnvelopeView::updateView(void* context)
{
    if (!isVisible())
        return;
    // A dirty view is fully redrawn, children included, so children are only updated on their own
    // when nothing else changed.
    if (isDirty())
    {
        setDirty(false);
        draw(static_cast<CDrawContext*>(context));
        return;
    }
    for (KwControl* child : children())
        child->updateView(context);
}

float KwFlexEnvelopeView::allowedLevel(int32_t i, float level) const
{
    // The last point's level is pinned to 0.5 or 0, whatever level is asked for.
    if (envelope && i == envelope->count - 1)
        return (envelope->flags & KwFlexEnvelope::LastLevelHalf) ? 0.5f : 0.0f;
    return level;
}

CMouseEventResult KwFlexEnvelopeView::onMouseDown(CPoint& where, const long& buttons)
{
    if (!inside(size, where) || !isVisible() || !envelope)
        return kMouseEventNotHandled;
    KwFlexEnvelope& env = *envelope;
    const int32_t x = static_cast<int32_t>(where.x);
    const int32_t y = static_cast<int32_t>(where.y);
    lastMouse[0] = x;
    lastMouse[1] = y;
    pressedChild = nullptr;
    // Children get the press first; only a press no visible, laid-out child takes reaches the
    // envelope.
    for (KwControl* child : children())
        if (child->isVisible() && width(child->getViewSize()) > 0 && child->hitTest(where, buttons))
        {
            const CMouseEventResult result = child->onMouseDown(where, buttons);
            // A display dragged as a number box follows the moves and the release the frame sends this view.
            if (result == kMouseEventHandled)
                pressedChild = child;
            return result;
        }

    const bool doubleClick = (buttons & kDoubleClick) != 0;
    if ((env.flags & KwFlexEnvelope::ShowZoomBar) && inside(zoomBar, where))
    {
        if (doubleClick)
        {
            const int32_t full = env.timeSpan();
            // Example: a last point at 600 of a 1000 span gives zoom 0.6, leaving a visible span
            // of 400, with scroll reset to the start.
            const float z =
                full > 0 ? static_cast<float>(env.points[env.count - 1].time) / static_cast<float>(full) : 0.0f;
            // A last point at or beyond the full span would leave no visible span.
            zoom = std::clamp(z, 0.0f, kMaxZoom);
            scroll = 0.0f;
            setDirty(true);
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        // A single press on the bar starts a zoom drag: vertical motion zooms and horizontal
        // motion scrolls.
        draggingZoom = true;
        return kMouseEventHandled;
    }

    if (inside(syncButton, where))
        env.flags ^= KwFlexEnvelope::SyncToGrid;
    else if (inside(slideButton, where))
        env.flags ^= KwFlexEnvelope::SlideFollowing;
    else if (inside(endModeButton, where))
    {
        // The end-mode button cycles: no mode, then sustain and release with points 1 and 2 as the
        // sustain range, then release alone, then back to no mode.
        if (env.flags & KwFlexEnvelope::SustainMode)
        {
            env.flags &= ~KwFlexEnvelope::SustainMode;
            env.sustainStart = -1;
            env.sustainEnd = -1;
        }
        else if (env.flags & KwFlexEnvelope::ReleaseMode)
            env.flags &= ~KwFlexEnvelope::ReleaseMode;
        else
        {
            env.flags |= KwFlexEnvelope::SustainMode | KwFlexEnvelope::ReleaseMode;
            env.sustainStart = 1;
            env.sustainEnd = 2;
        }
    }
    if (inside(syncButton, where) || inside(slideButton, where) || inside(endModeButton, where))
        setDirty(true);

    const int32_t right = static_cast<int32_t>(curveArea.right);
    // The hit window is ±10 pixels around the click, turned into times; near the right edge, the
    // click itself is the upper end.
    int32_t t1 = xToTime(x - 10);
    int32_t t2 = x >= right - 10 ? xToTime(x) : xToTime(x + 10);
    const float level = yToLevel(y);
    int32_t p = env.findPoint(t1, t2, level);
    const bool rightButton = (buttons & kRButton) != 0;
    const bool editClick = doubleClick && !(env.flags & KwFlexEnvelope::NoDoubleClickEdit);

    if (p >= 0 && rightButton)
    {
        // The point count never drops below kMinPoints; at the minimum, the right click only
        // clears the drag state.
        if (env.count != KwFlexEnvelope::kMinPoints)
            env.deletePoint(p);
        selected = 0;
        draggingPoint = false;
        setDirty(true);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (p < 0)
    {
        if (rightButton || editClick)
        {
            if (env.count != KwFlexEnvelope::kMaxPoints)
                env.insertPoint(xToTime(x), level);
            // Re-finds the new point in the same window, which may fail and leave the selection at
            // -1.
            selected = env.findPoint(t1, t2, level);
            setDirty(true);
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        // No point was hit: a segment handle within ±10 pixels is tried, then a point and then a
        // handle within a wider ±40 pixels.
        int32_t s = env.findSegmentHandle(t1, t2);
        if (s < 0)
        {
            t1 = xToTime(x - 40);
            t2 = x >= right - 40 ? xToTime(x) : xToTime(x + 40);
            p = env.findPoint(t1, t2, level);
            if (p < 0)
                s = env.findSegmentHandle(t1, t2);
        }
        if (p < 0)
        {
            if (s >= 0)
            {
                selected = s;
                draggingCurve = true;
                setDirty(true);
                return kMouseEventHandled;
            }
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
    }
    CMouseEventResult result = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // Reached with a point found in either window.
    selectPointForDrag(p, where, buttons, result);
    return result;
}

void KwFlexEnvelopeView::selectPointForDrag(int32_t p, const CPoint& where, const long& buttons,
                                            CMouseEventResult& result)
{
    KwFlexEnvelope& env = *envelope;
    if (!env.isPoint(p))
        return;
    // An editing double click on a point deletes it, again keeping at least kMinPoints.
    if ((buttons & kDoubleClick) && !(env.flags & KwFlexEnvelope::NoDoubleClickEdit))
    {
        if (env.count != KwFlexEnvelope::kMinPoints)
            env.deletePoint(p);
        selected = 0;
        draggingPoint = false;
        setDirty(true);
        result = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        return;
    }
    // Any button shows the point's values, but only the left button starts a point drag.
    timeDisplay->setValue(static_cast<float>(env.points[p].time));
    levelDisplay->setValue(env.points[p].level);
    shapeDisplay->setValue(KwFlexEnvelope::controlFromShape(env.points[p].shape));
    if (!(buttons & kLButton))
    {
        result = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        return;
    }
    selected = p;
    draggingPoint = true;
    // The level jumps to the click's y at once, before any move.
    env.setPointLevel(p, allowedLevel(p, yToLevel(static_cast<int32_t>(where.y))));
    // dragPosition accumulates mouse deltas from here, so the point follows the relative motion.
    dragPosition[0] = static_cast<int32_t>(where.x);
    dragPosition[1] = static_cast<int32_t>(where.y);
    setDirty(true);
    result = kMouseEventHandled;
}

CMouseEventResult KwFlexEnvelopeView::onMouseMoved(CPoint& where, const long& buttons)
{
    // A display pressed in onMouseDown keeps receiving the drag.
    if (pressedChild)
        return pressedChild->onMouseMoved(where, buttons);
    if (!envelope)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    KwFlexEnvelope& env = *envelope;
    const int32_t x = static_cast<int32_t>(where.x);
    const int32_t y = static_cast<int32_t>(where.y);
    const int32_t dx = x - lastMouse[0];
    const int32_t dy = y - lastMouse[1];
    lastMouse[0] = x;
    lastMouse[1] = y;
    dragPosition[0] += dx;
    dragPosition[1] += dy;
    const bool displays = (env.flags & KwFlexEnvelope::ShowValueDisplays) != 0;
    if (draggingPoint)
    {
        // The selection may be -1 after an insertion that landed outside the click window.
        if (env.isPoint(selected))
        {
            env.setPointLevel(selected, allowedLevel(selected, yToLevel(dragPosition[1])));
            // Point 0 keeps its time; only its level follows the drag.
            if (selected != 0)
                env.setPointTime(selected, xToTime(dragPosition[0]));
            if (displays)
            {
                levelDisplay->setValue(env.points[selected].level);
                timeDisplay->setValue(static_cast<float>(env.points[selected].time));
            }
        }
    }
    else if (draggingCurve)
    {
        if (env.isPoint(selected) && selected >= 1)
        {
            float v = KwFlexEnvelope::controlFromShape(env.points[selected].shape);
            // Each pixel of vertical motion changes the shape control by 0.005, or by 0.00125
            // while the left button is held.
            float step = static_cast<float>(dy) * 0.005f;
            if (buttons & kLButton)
                step *= 0.25f;
            // The sign follows the segment's direction, so the same drag bends falling and rising
            // segments alike.
            if (env.points[selected - 1].level > env.points[selected].level)
                v -= step;
            else
                v += step;
            v = std::clamp(v, 0.0f, 1.0f);
            env.setPointShape(selected, KwFlexEnvelope::shapeFromControl(v));
            if (displays)
                shapeDisplay->setValue(v);
        }
    }
    else if (draggingZoom)
    {
        // 0.002 per pixel: 100 pixels down add 0.2 to zoom, and 100 pixels right add 0.2 to
        // scroll.
        zoom = std::clamp(zoom + 0.002f * static_cast<float>(dy), 0.0f, kMaxZoom);
        scroll = std::clamp(scroll + 0.002f * static_cast<float>(dx), 0.0f, 1.0f);
    }
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwFlexEnvelopeView::onMouseUp(CPoint& where, const long& buttons)
{
    if (KwControl* child = std::exchange(pressedChild, nullptr))
        child->onMouseUp(where, buttons);
    draggingCurve = false;
    draggingPoint = false;
    draggingZoom = false;
    if (listener)
        listener->valueChanged(this);
    return kMouseEventHandled;
}

void KwFlexEnvelopeView::valueChanged(CControl* control)
{
    if (!envelope || !control)
        return;
    KwFlexEnvelope& env = *envelope;
    switch (control->getTag())
    {
    // The time display changes no point here; only the redraw and the notification below follow.
    case 0:
        break;
    case 1:
        // setPointShape ignores a selection that is no point.
        env.setPointShape(selected, KwFlexEnvelope::shapeFromControl(control->getValue()));
        break;
    case 2:
        env.setPointLevel(selected, allowedLevel(selected, control->getValue()));
        break;
    case 3:
    {
        const int32_t i = static_cast<int32_t>(control->getValue());
        if (i >= 0 && i < 24)
        {
            const float length = static_cast<float>(kDivisions[i].length);
            // The ratio scales existing point times to the new grid: going from 1/4 to 1/8 gives
            // 0.125 / 0.25 = 0.5, so every time halves.
            const float ratio = length / env.gridScale;
            env.gridScale = length;
            env.scaleTimes(ratio);
        }
        break;
    }
    case 4:
    {
        const float v = control->getValue();
        if (!(v >= 0.0f && v < 7.0f))
            break;
        const int32_t i = static_cast<int32_t>(v);
        // A cancelled or failed dialog returns before the redraw and the notification.
        if (i == 0 && !loadFromDialog())
            return;
        if (i == 1 && !saveFromDialog())
            return;
        runCommand(i);
        break;
    }
    default:
        // Shown only while no other message box is open.
        if (!messageBoxOpen.load())
            showMessageBox("unknown value in KwFlexEnvelopeView : val:");
        break;
    }
    setDirty(true);
    if (listener)
        listener->valueChanged(this);
}

void KwFlexEnvelopeView::runCommand(int32_t index)
{
    KwFlexEnvelope& env = *envelope;
    // Indexes 0 and 1 do nothing here, because valueChanged has already run their dialogs.
    switch (index)
    {
    case 2:
        env.snapTimesToGrid();
        break;
    case 3:
        env.mirrorLevels();
        break;
    case 4:
        env.reverseLevels();
        break;
    case 5:
        env.randomizeLevels();
        break;
    case 6:
        env.randomizeShapes();
        break;
    default:
        break;
    }
}

namespace
{
bool usablePath(const std::string& path)
{
    // Rejects the "EMPTY" result and any path shorter than two characters.
    return path != "EMPTY" && path.size() >= 2;
}
} // namespace

AudioEffect* KwFlexEnvelopeView::pluginObject() const
{
    // Yields null unless the frame's owner is an AEffGUIEditor.
    auto* editor = frame ? dynamic_cast<AEffGUIEditor*>(frame->getOwner()) : nullptr;
    return editor ? editor->getEffect() : nullptr;
}

bool KwFlexEnvelopeView::loadFromDialog()
{
    KwFileChooser chooser(pluginObject());
    // Zero-filled, so the buffer is terminated if the chooser writes nothing.
    char path[256] = {};
    if (!chooseFile(chooser, path, kEnvelopeFileExtension) || !usablePath(path))
        return false;
    // A refused file leaves the envelope as it was; the view is redrawn either way.
    loadEnvelopeFile(*envelope, path);
    return true;
}

bool KwFlexEnvelopeView::saveFromDialog()
{
    KwFileChooser chooser(pluginObject());
    std::string path;
    if (!chooseSaveFile(chooser, path, kEnvelopeFileExtension, nullptr) || !usablePath(path))
        return false;
    // A failed save has shown "saving failed"; the menu's command stops there.
    return saveEnvelopeFile(*envelope, path.c_str());
}
