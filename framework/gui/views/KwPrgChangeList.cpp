/*
 * Draws and edits the 128-slot MIDI program list held in the preset database's programList,
 * scrolled by a 0..1 scrollPosition that firstShownSlot turns into the top slot. A press stores
 * the pressed row and slot. Any move away from the press point turns it into a drag of that slot.
 * On release, a drag onto another slot swaps the two, while releasing on the pressed slot sets the
 * control's value and tells the listener. A "drop" message loads the file of the record dragged
 * from the browser's result list into the slot under the pointer. During any drag, updateView
 * scrolls one row at a time near the view's edges.
 */
#include "framework/gui/views/KwPrgChangeList.h"

#include "framework/browser/KwPresetDatabase.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwUndoManager.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwWidgetMath.h"
#include "framework/gui/views/KwPresetBrowserView.h"
#include "framework/gui/views/KwPresetResultList.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using kwwidget::truncToInt;

namespace
{
// Set as the context font before any row is drawn.
const CFontDesc kSystemFont{"Arial", 12};

// The part of a name after its last separator, up to the first '.' after that.
std::string shownName(const std::string& name)
{
    const std::size_t cut = name.find_last_of("/\\");
    std::string shown = cut == std::string::npos ? name : name.substr(cut + 1);
    // The first '.' after the separator ends the name, not the last one, so "presets/Bass.fxp.bak"
    // shows as "Bass"; a name with no separator is kept from its start.
    const std::size_t dot = shown.find('.');
    if (dot != std::string::npos)
        shown.resize(dot);
    return shown;
}
} // namespace

// Builds the record's file path from its root and the extension, leaving it in `path` either way;
// true only when the path has at least two characters and the file opens for binary reading. The
// probe is closed at once and nothing is read.
bool presetFileOfRecord(const KwPresetRecord& record, std::string& path, const std::string& extension)
{
    KwPresetDatabase::presetRootPath(record, path);
    KwPresetDatabase::joinPresetPath(path, extension);
    if (path.size() < 2)
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}

// Folder under the "contentpath" setting, ending in a separator; when the setting can't be read
// the folder is built from an empty string.
std::string programListFolder()
{
    char text[kSettingStringSize] = {};
    std::string folder = readRegistryString("contentpath", text) ? text : "";
    appendPathSeparator(folder);
    folder += "Midi Prg List";
    appendPathSeparator(folder);
    return folder;
}

KwPrgChangeList::KwPrgChangeList(const CRect& r, CControlListener* l, long t, KwControlFrame* f, KwPresetDatabase* db,
                                 KwPresetBrowserView* owner)
    : KwControl(r, l, t, f, nullptr), database(db), browser(owner)
{
}

KwPrgChangeList::~KwPrgChangeList() = default;

int32_t KwPrgChangeList::rowHeight() const
{
    // The browser's row height when it is positive, otherwise 14 pixels.
    return browser != nullptr && browser->rowHeight > 0 ? browser->rowHeight : 14;
}

int32_t KwPrgChangeList::rowsShown() const
{
    // Whole rows only: a 200-pixel view with 14-pixel rows shows 14, the partial row is not
    // counted.
    return size.height() / rowHeight();
}

int32_t KwPrgChangeList::firstShownSlot() const
{
    // A non-finite scroll position counts as 0; others are held to 0..1.
    const float scroll = std::isfinite(scrollPosition) ? std::clamp(scrollPosition, 0.0f, 1.0f) : 0.0f;
    // With 14 rows shown and scroll 0.5, the first slot is trunc(114 * 0.5) = 57. A view taller
    // than 128 rows would make the product negative, hence the floor of 0.
    return std::max(0, truncToInt(static_cast<float>(kSlots - rowsShown()) * scroll));
}

float KwPrgChangeList::scrollFor(int32_t first) const
{
    // A view that shows all 128 rows (or more) has nothing to scroll.
    const float span = static_cast<float>(kSlots) - static_cast<float>(size.height()) / static_cast<float>(rowHeight());
    // Here the row count is fractional, unlike rowsShown: for 200 / 14, span is 113.71, so slot 57
    // maps to 0.5013, and firstShownSlot gives trunc(114 * 0.5013) = 57 back.
    if (!(span > 0.0f))
        return 0.0f;
    return std::clamp(static_cast<float>(first) / span, 0.0f, 1.0f);
}

int32_t KwPrgChangeList::slotAt(const CPoint& where) const
{
    // Points left or right of the view hit no row; the y range is only checked row by row below.
    if (where.x < size.left || where.x > size.right)
        return -1;
    const int32_t rh = rowHeight();
    const int32_t first = firstShownSlot();
    // Both row ends count, so a y on the border between two rows matches the upper row, which is
    // tested first; a y above the view matches nothing.
    for (int32_t k = 0; first + k < kSlots; ++k)
        if (where.y >= size.top + k * rh && where.y <= size.top + (k + 1) * rh)
            return first + k;
    return -1;
}

CCoord KwPrgChangeList::getContentHeight()
{
    // Height of all 128 rows, for a caller such as an attached scroll bar sizing its thumb.
    return kSlots * rowHeight();
}

void KwPrgChangeList::recordUndo()
{
    // No undo step is taken unless the browser, its undo manager and the database all exist; the
    // step is given the whole program list.
    if (browser != nullptr && browser->undoManager != nullptr && database != nullptr)
        pushChunkUndo(browser->undoManager, &database->programList);
}

void KwPrgChangeList::draw(CDrawContext* context)
{
    // Cleared first so the early returns also leave the view clean.
    setDirty(false);
    if (!isVisible() || database == nullptr)
        return;
    const int32_t rh = rowHeight();
    context->setFont(&kSystemFont, 12);
    context->setFontColor(CColor{255, 255, 255, 255});
    context->setFrameColor(CColor{127, 127, 127, 255});
    const int32_t first = firstShownSlot();
    // Count of records in the visible list, used only for the row painter's flags.
    const auto visible = static_cast<int32_t>(database->visibleList.size());
    for (int32_t slot = first; slot < kSlots; ++slot)
    {
        // Rows start one pixel below the top.
        const CCoord top = size.top + 1 + (slot - first) * rh;
        const CRect row(size.left, top, size.right, top + rh);
        // The first row that would cross the bottom ends drawing, so a partial last row is never
        // painted.
        if (row.bottom > size.bottom)
            break;
        // Even slots get the stripe bitmap tiled from three pixels in, the last tile cut at the
        // right edge; a zero-width bitmap draws nothing instead of looping forever.
        if (slot % 2 == 0 && stripeBitmap != nullptr && ensureBitmapLoaded(stripeBitmap))
        {
            const CCoord bw = stripeBitmap->getWidth();
            for (CCoord x = size.left + 3; bw > 0 && x < size.right; x += bw)
                stripeBitmap->draw(
                    context, CRect(x, row.top, std::min(x + bw, size.right), row.top + stripeBitmap->getHeight()));
        }
        // The selection is drawn from three bitmaps only when the left part is set.
        if (slot == selectedSlot && selectionLeft != nullptr)
            drawThreePartBitmap(context, selectionLeft, selectionMiddle, selectionRight, row);
        if (slot == hoverSlot)
        {
            // The hover row gets a red frame shifted two pixels left and one up, then the grey
            // frame colour is restored for later rows.
            context->setFrameColor(CColor{255, 0, 0, 255});
            CRect frameRect = row;
            frameRect.offset(-2, -1);
            context->drawRect(frameRect);
            context->setFrameColor(CColor{127, 127, 127, 255});
        }
        if (rowPainter != nullptr)
        {
            // Flags for the painter: 1 on the first shown row, 2 on the last visible record or on
            // the last row that fully fits, 4 on slots past the visible list. With five visible
            // records, slot 4 gets 2 and slots 5 onward get 4. The painter replaces the number and
            // name drawing.
            int32_t flags = slot == first ? 1 : 0;
            if (slot == visible - 1 || row.bottom + rh > size.bottom)
                flags |= 2;
            if (slot >= visible)
                flags |= 4;
            rowPainter(context, row, "empty", slot, flags, rowPainterData);
            continue;
        }
        char number[16];
        // Numbers are one-based: slot 0 shows "1".
        std::snprintf(number, sizeof number, "%d", slot + 1);
        // Text sits four pixels in and two pixels lower than the row.
        const CRect numberRect(row.left + 4, row.top + 2, row.right, row.bottom + 2);
        if (numberFont != nullptr)
            drawTextStyled(numberFont, context, numberRect, number, 0, false, 1);
        else
            drawTextGdi(context, number, numberRect, false, 0);
        // The stored name is shortened by shownName for display only.
        const std::string name = shownName(database->programList.slots[static_cast<std::size_t>(slot)].name);
        // The name starts kNameOffset (24) pixels right of the number.
        const CRect nameRect(numberRect.left + kNameOffset, numberRect.top, numberRect.right, numberRect.bottom);
        if (pictureFont != nullptr)
            drawTextStyled(pictureFont, context, nameRect, name.c_str(), 0, false, 1);
        else
            drawTextGdi(context, name.c_str(), nameRect, false, 0);
    }
}

CMouseEventResult KwPrgChangeList::onMouseDown(CPoint& where, const long&)
{
    if (!isVisible() || !size.pointInsideInclusive(where) || !getMouseEnabled())
        return kMouseEventNotHandled;
    // The row comes from the y offset alone; the slot is that row counted from the first shown
    // slot.
    pressedRow = (where.y - size.top) / rowHeight();
    pressedSlot = firstShownSlot() + pressedRow;
    downX = where.x;
    downY = where.y;
    // Reset to 0 here; onMouseMoved sets 2 once the pointer leaves the press point.
    mouseState = 0;
    return kMouseEventHandled;
}

CMouseEventResult KwPrgChangeList::onMouseMoved(CPoint& where, const long& buttons)
{
    // Moves count only while a mouse button is held.
    if (!isVisible() || !getMouseEnabled() || (buttons & (kLButton | kMButton | kRButton)) == 0)
        return kMouseEventNotHandled;
    // Any move, even one pixel, makes the pressed slot the dragged slot until the release.
    if (where.x != downX || where.y != downY)
    {
        dragSlot = pressedSlot;
        mouseState = 2;
    }
    return kMouseEventHandled;
}

CMouseEventResult KwPrgChangeList::onMouseUp(CPoint& where, const long&)
{
    // Acts either on a drag released inside the view or after any press that stored a slot.
    if (database != nullptr && ((dragSlot >= 0 && size.pointInsideInclusive(where)) || pressedSlot >= 0))
    {
        const int32_t s = slotAt(where);
        if (s >= 0)
        {
            // A release on another slot pushes an undo step and, when dragging, swaps the two
            // slots; a release on the pressed slot is a click.
            if (s != pressedSlot)
            {
                recordUndo();
                if (dragSlot >= 0)
                    database->programList.swapSlots(static_cast<uint32_t>(dragSlot), static_cast<uint32_t>(s));
            }
            else
            {
                // The value is the slot index, so a click on slot 2 (shown as "3") sets 2.0.
                setValue(static_cast<float>(s));
                if (listener != nullptr)
                    listener->valueChanged(this);
            }
            setDirty(true);
        }
    }
    // Drag and hover end whatever the release did.
    dragSlot = -1;
    hoverSlot = -1;
    return kMouseEventHandled;
}

long KwPrgChangeList::notify(CView*, const char* message)
{
    // Messages other than "drop" change nothing; every path returns 1.
    if (message == nullptr || std::strcmp(message, "drop") != 0 || !isVisible() || database == nullptr)
        return 1;
    CPoint mouse;
    // The message carries no point, so the pointer position is asked from the frame.
    if (frame == nullptr || !frame->kitFrame()->getCurrentLocation(mouse))
        return 1;
    // When the view is shorter than one row and scrolled to 1, the first shown slot is 128 and no
    // row can take the drop.
    const int32_t slot = firstShownSlot() >= kSlots ? -1 : slotAt(mouse);
    const int32_t dragged = browser != nullptr && browser->resultList != nullptr ? browser->resultList->dragRecord : -1;
    // A drop without a record being dragged (or one no longer in the table) changes nothing.
    if (slot >= 0 && dragged >= 0 && static_cast<uint32_t>(dragged) < database->recordCount())
    {
        const KwPresetRecord& record = database->records[static_cast<std::size_t>(dragged)];
        std::string path;
        KwChunk loaded;
        // The slot changes only when the file is found and read whole; otherwise no undo step is
        // pushed.
        if (presetFileOfRecord(record, path, database->fileSuffix) && loaded.loadWholeFile(path.c_str(), false))
        {
            // The undo step is taken before the slot changes, as the browser's own fill and delete do.
            recordUndo();
            KwMidiPrgSlot& target = database->programList.slots[static_cast<std::size_t>(slot)];
            // The loaded data moves into the slot, and the slot's old data ends in `loaded`, which
            // goes out of scope.
            target.chunk.swap(loaded);
            // The full record name is stored; drawing shortens it.
            target.name = record.name;
        }
    }
    // Repaints and clears the hover row even when the drop changed nothing.
    setDirty(true);
    hoverSlot = -1;
    return 1;
}

bool KwPrgChangeList::onWheel(const CPoint&, const float& distance, const long& buttons)
{
    // Not visible: false lets the wheel go elsewhere.
    if (!isVisible())
        return false;
    // A non-finite distance is taken without scrolling.
    if (!std::isfinite(distance))
        return true;
    // The kit's button bit 16 speeds the wheel up twenty times.
    const float d = (buttons & 16) != 0 ? distance * 20.0f : distance;
    // The distance counts rows, positive moving up: first slot 57 with distance 3 gives 54. The
    // clamp keeps the truncation in range and the 64-bit sum can't overflow.
    const int64_t f = static_cast<int64_t>(firstShownSlot()) - truncToInt(std::clamp(d, -1e6f, 1e6f));
    // Below 0 scrolls to the top; past 128 is capped, and scrollFor holds the result to 1.
    scrollPosition = f < 0 ? 0.0f : std::min(1.0f, scrollFor(static_cast<int32_t>(std::min<int64_t>(f, kSlots))));
    setDirty(true);
    return true;
}

void KwPrgChangeList::updateView(void*)
{
    // Auto-scroll runs while a result-list record or a row of this list is being dragged.
    const bool resultDrag =
        browser != nullptr && browser->resultList != nullptr && browser->resultList->dragRecord >= 0;
    if (resultDrag || dragSlot >= 0)
    {
        CPoint mouse;
        if (frame != nullptr && frame->kitFrame()->getCurrentLocation(mouse) && size.pointInsideInclusive(mouse))
        {
            const int32_t rh = rowHeight();
            int32_t first = firstShownSlot();
            const int32_t slot = slotAt(mouse);
            if (slot >= 0)
            {
                // k is the pointed row's place in the view. In a 200-pixel view with 14-pixel
                // rows, k = 13 gives 15 * 14 = 210 > 200 and scrolls down one row. k = 0 scrolls
                // up one, which scrollFor clamps to 0 at the top.
                const int32_t k = slot - first;
                if (size.top + (k + 2) * rh > size.bottom)
                    ++first;
                if (k == 0)
                    --first;
                scrollPosition = scrollFor(first);
            }
        }
        // Repaints on every update during a drag, even with the pointer outside the view.
        setDirty(true);
    }
    updateWithAttachedViews();
}
