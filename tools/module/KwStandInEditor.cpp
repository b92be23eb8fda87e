#include "tools/module/KwStandInEditor.h"

#include "framework/data/KwZone.h"
#include "framework/data/KwZoneHandler.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwFrameWindow.h"
#include "platform/vstgui/CDrawContext.h"
#include "plugin/KwUniClient.h"

#include <cstdio>

namespace
{
struct LaneLook
{
    const char* name;
    CColor accent;
};

// The skin's lane accents, in chain order.
const LaneLook kLanes[kLaneCount] = {
    {"X-Loop", {0xE4, 0x57, 0x2E, 255}},      {"Loop", {0xF2, 0x8F, 0x3B, 255}},
    {"ScratchLoop", {0xF6, 0xC8, 0x5F, 255}}, {"Reverse", {0xC9, 0xE2, 0x65, 255}},
    {"Stretch", {0x7B, 0xD3, 0x89, 255}},     {"Vinyl", {0x3F, 0xC1, 0xA5, 255}},
    {"Tonal-Delay", {0x2B, 0xB3, 0xC0, 255}}, {"Stutter", {0x3E, 0x92, 0xCC, 255}},
    {"Crush", {0x5C, 0x6B, 0xC0, 255}},       {"Filter", {0x8E, 0x6C, 0xCF, 255}},
    {"Phaser", {0xB8, 0x5F, 0xC2, 255}},      {"Chorus", {0xD6, 0x5D, 0xA1, 255}},
    {"Delay", {0xE0, 0x6C, 0x75, 255}},       {"Reverb", {0x9A, 0xA5, 0xB1, 255}},
};

const CColor kBackground{0x15, 0x18, 0x1D, 255};
const CColor kPanel{0x1E, 0x23, 0x2A, 255};
const CColor kBorder{0x2C, 0x33, 0x3D, 255};
const CColor kRaised{0x26, 0x2C, 0x35, 255};
const CColor kText{0xD8, 0xDE, 0xE6, 255};
const CColor kDimText{0x8A, 0x94, 0xA3, 255};

// Insets the cell 1 pixel left and right and 2 pixels top and bottom so that neighbouring cells
// show gaps: lane 0, step 0 gives (131, 62, 167, 86).
CRect cellRect(int32_t lane, int32_t step)
{
    const CCoord left = KwStandInEditor::kCellLeft + step * KwStandInEditor::kCellWidth;
    const CCoord top = KwStandInEditor::kRowTop + lane * KwStandInEditor::kRowHeight;
    return CRect(left + 1, top + 2, left + KwStandInEditor::kCellWidth - 1, top + KwStandInEditor::kRowHeight - 2);
}

// The lane rows: reads the zones of each lane's current pattern when it draws; a click edits them.
class LaneRowsView : public CView
{
  public:
    LaneRowsView(const CRect& size, KwUniClient* client) : CView(size), client(client) {}

    void draw(CDrawContext* context) override
    {
        const CFontDesc title("Arial", 13, kBoldFace);
        const CFontDesc label("Arial", 11);
        context->setFillColor(kBackground);
        context->fillRect(size);
        context->setFont(&title);
        context->setFontColor(kText);
        context->drawString("Stepweave", CRect(16, 14, 300, 40), false, kLeftText);
        context->setFont(&label);
        context->setFontColor(kDimText);
        context->drawString("lane rows: click a step to add or remove a zone", CRect(16, 34, 500, 52), false,
                            kLeftText);
        for (int32_t lane = 0; lane < kLaneCount; ++lane)
        {
            const CCoord top = KwStandInEditor::kRowTop + lane * KwStandInEditor::kRowHeight;
            // The row panel runs from x 8 to the end of the last cell, at 130 + 16 * 38 = 738, and
            // stops a pixel short of the next row.
            const CRect row(8, top, KwStandInEditor::kCellLeft + KwStandInEditor::kSteps * KwStandInEditor::kCellWidth,
                            top + KwStandInEditor::kRowHeight - 1);
            context->setFillColor(kPanel);
            context->fillRect(row);
            context->setFrameColor(kBorder);
            context->drawRect(row);
            context->setFontColor(kText);
            context->drawString(kLanes[lane].name, CRect(16, top, KwStandInEditor::kCellLeft - 4, top + 26), false,
                                kLeftText);
            for (int32_t step = 0; step < KwStandInEditor::kSteps; ++step)
            {
                context->setFillColor(covered(lane, step) ? kLanes[lane].accent : kRaised);
                context->fillRect(cellRect(lane, step));
            }
        }
        setDirty(false);
    }
    // Ignores the update area and repaints the whole view.
    void drawRect(CDrawContext* context, const CRect&) override { draw(context); }

    CMouseEventResult onMouseDown(CPoint& where, const long&) override
    {
        // The division truncates toward zero, so a point just above the rows (y 50 gives -10 / 28)
        // still yields lane 0. That is why the coordinate checks below, and not the lane and step
        // values, reject such points. A click at (200, 100) lands on lane 1, step 1, and so does a
        // click in the gaps that cellRect leaves.
        const int32_t lane = static_cast<int32_t>((where.y - KwStandInEditor::kRowTop) / KwStandInEditor::kRowHeight);
        const int32_t step = static_cast<int32_t>((where.x - KwStandInEditor::kCellLeft) / KwStandInEditor::kCellWidth);
        if (where.y < KwStandInEditor::kRowTop || where.x < KwStandInEditor::kCellLeft || lane >= kLaneCount ||
            step >= KwStandInEditor::kSteps)
            return kMouseEventNotHandled;
        toggle(lane, KwStandInEditor::stepOfCell(step));
        invalid();
        return kMouseEventHandled;
    }

  private:
    KwFloatZoneHandler* handler(int32_t lane) const
    {
        KwZoneHandlerContainer* steps = client ? client->laneSteps(lane) : nullptr;
        // Loads the current pattern number from its atomic on each call, so a pattern change shows
        // on the next draw or click.
        return steps ? steps->handlerAt(steps->currentPattern.load()) : nullptr;
    }
    bool covered(int32_t lane, int32_t step) const
    {
        KwFloatZoneHandler* h = handler(lane);
        return h && h->zoneAt(KwStandInEditor::stepOfCell(step)) != nullptr;
    }
    void toggle(int32_t lane, int32_t step)
    {
        KwFloatZoneHandler* h = handler(lane);
        if (!h)
            return;
        // A click on any step a zone covers removes that whole zone, even one that spans several
        // steps.
        if (KwZone* zone = h->zoneAt(step))
        {
            h->destroyZone(zone);
            return;
        }
        KwZone* zone = h->createZone(0);
        if (!zone)
            return;
        zone->setRange(step, step);
        // A zone the handler refuses goes back through destroyZone rather than being kept.
        if (!h->addZone(zone))
            h->destroyZone(zone);
    }

    KwUniClient* client;
};
} // namespace

KwStandInEditor::KwStandInEditor(KwUniClient* client) : KwEditorBase(client), client(client) {}

KwStandInEditor::~KwStandInEditor()
{
    close();
}

bool KwStandInEditor::open(void* parent)
{
    // A second open keeps the existing frame and window and still answers true.
    if (frame)
        return true;
    systemWindow = parent;
    frame = new KwFrame(CRect(0, 0, kBaseWidth, kBaseHeight), nullptr, this);
    // The parent is the host's native window handle, cast for the window code.
    createFrameWindow(frame, static_cast<HWND>(parent));
    frame->addView(new LaneRowsView(CRect(0, 0, kBaseWidth, kBaseHeight), client));
    frame->open();
    openFlag = true;
    // Requests a full paint so that the rows appear without waiting for another event.
    frame->invalid();
    return true;
}

void KwStandInEditor::close()
{
    // Returns at once when the editor was never opened or is already closed, which lets the
    // destructor call close in every case.
    if (!frame)
        return;
    // The window is taken down while the frame still exists; only then is the frame deleted and
    // the open state cleared.
    destroyFrameWindow(frame);
    delete frame;
    frame = nullptr;
    openFlag = false;
    systemWindow = nullptr;
}
