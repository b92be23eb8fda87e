/*
 * Shows a preset browser's tags, authors or paths as a multi-column list and filters the preset
 * database's result list from clicks on it. In tag mode each click toggles a tag's selected flag
 * in the database, and rebuildFilter intersects the record lists of every selected tag, recounts
 * how many visible records carry each tag and passes the records to the result list. In text modes
 * a click selects one entry, and KwSmartListOwner::applyPresetSearch shows the records whose
 * author or path equals its text. Layout divides the view into equal columns of rows from the
 * browser's row height; drawing and hit testing share it.
 */
#include "KwSmartListView.h"

#include "framework/browser/KwPresetDatabase.h"
#include "framework/browser/KwPresetResultListModel.h"
#include "framework/browser/KwSmartListModel.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwPictureFont.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---- KwSmartListOwner ------------------------------------------------------------------------------------------

void KwSmartListOwner::applyPresetSearch(KwSmartListView& list, int32_t flag)
{
    // A nonzero flag only redraws the list and the result list.
    if (flag == 0)
    {
        if (list.mode == KwSmartListView::kModeTags)
            list.rebuildFilter();
        else if (list.presetDatabase && resultList)
        {
            const KwPresetDatabase& db = *list.presetDatabase;
            const int32_t selected = static_cast<int32_t>(list.getValue());
            std::vector<uint32_t> shown;
            if (selected >= 0 && static_cast<std::size_t>(selected) < list.listEntries.size())
            {
                for (uint32_t p = 0; p < db.records.size(); ++p)
                {
                    const KwPresetRecord& r = db.records[p];
                    // Mode 1 matches on the record's author, any other text mode on its path; only
                    // exact equality counts.
                    if ((list.mode == 1 ? r.author : r.path) == list.searchText)
                        shown.push_back(p);
                }
            }
            else
            {
                // With no valid selection every record is shown and searchText is set to this
                // literal.
                list.searchText = "nOtHing";
                for (uint32_t p = 0; p < db.records.size(); ++p)
                    shown.push_back(p);
            }
            resultList->setVisibleRecords(&shown);
        }
    }
    list.setDirty(true);
    if (resultList)
        resultList->redrawRequested = true;
}

// ---- KwSmartListView -------------------------------------------------------------------------------------------

KwSmartListView::KwSmartListView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr)
{
    value = -1.0f;
}

KwSmartListView::~KwSmartListView()
{
    browserIntegers.clear();
    searchText.clear();
    listEntries.clear();
}

KwSmartListView::Layout KwSmartListView::layout() const
{
    Layout l;
    l.rowHeight = browserView ? browserView->rowHeight : 14;
    const int32_t h = size.bottom - size.top;
    // A view lower than one row (or rows of no height) has no layout: the column count would divide by zero.
    if (l.rowHeight <= 0 || h < l.rowHeight)
        return l;
    l.rowsPerColumn = h / l.rowHeight;
    const int64_t n = static_cast<int64_t>(listEntries.size());
    // Columns fill top to bottom. Example: height 100, row height 14 gives 7 rows a column; 20
    // entries give (20 + 6) / 7 = 3 columns, each a third of the width. An empty list still gets
    // one column.
    l.columns = static_cast<int32_t>(std::max<int64_t>(1, (n + l.rowsPerColumn - 1) / l.rowsPerColumn));
    l.columnWidth = (size.right - size.left) / l.columns;
    l.valid = true;
    return l;
}

CRect KwSmartListView::cellOf(const Layout& l, std::size_t i) const
{
    // Entry i sits in column i / rows and row i % rows. Example: with 7 rows, entry 9 is column 1,
    // row 2.
    const int32_t column = static_cast<int32_t>(i / static_cast<std::size_t>(l.rowsPerColumn));
    const int32_t row = static_cast<int32_t>(i % static_cast<std::size_t>(l.rowsPerColumn));
    const CCoord left = size.left + column * l.columnWidth;
    const CCoord top = size.top + row * l.rowHeight;
    return CRect(left, top, left + l.columnWidth, top + l.rowHeight);
}

int32_t KwSmartListView::entryAt(const CPoint& where) const
{
    const Layout l = layout();
    if (!l.valid)
        return -1;
    for (std::size_t i = 0; i < listEntries.size(); ++i)
        if (cellOf(l, i).pointInsideInclusive(where))
            return static_cast<int32_t>(i);
    // Also −1 for a point outside every cell or when there is no valid layout.
    return -1;
}

bool KwSmartListView::isHighlighted(std::size_t i) const
{
    const KwListItem& entry = listEntries[i];
    // A negative value means no selection, so value −1 never highlights entry 0 even though it
    // truncates toward 0.
    const bool isValue = static_cast<int32_t>(getValue()) == static_cast<int32_t>(i) && getValue() >= 0.0f;
    if (textMode())
        return isValue || entry.text == searchText;
    const bool on = presetDatabase && entry.index < presetDatabase->tagIndex.size() &&
                    presetDatabase->tagIndex[entry.index].selected != 0;
    return on || isValue;
}

void KwSmartListView::countTagMatches(std::vector<KwListItem>& entries, const std::string& a, const std::string& b,
                                      const std::string& c, const std::string& d)
{
    // A record's four tags are tested with one or-chain, so each record adds at most one to an
    // entry's count.
    for (KwListItem& entry : entries)
        if (entry.text == a || entry.text == b || entry.text == c || entry.text == d)
            ++entry.count;
}

void KwSmartListView::rebuildFilter()
{
    if (mode != kModeTags)
    {
        if (browserView)
            browserView->applyPresetSearch(*this, 0);
        return;
    }
    if (!presetDatabase)
        return;
    KwPresetDatabase& db = *presetDatabase;
    std::vector<uint32_t> result;
    bool anyOn = false;
    for (KwPresetIndexEntry& tagRecord : db.tagIndex)
    {
        if (!tagRecord.selected)
            continue;
        // A selected tag with no records is deselected and left out of the intersection.
        if (tagRecord.recordIndices.empty())
        {
            tagRecord.selected = 0;
            continue;
        }
        if (!anyOn)
        {
            // The first selected tag seeds the result; every later one narrows it by intersection.
            result = tagRecord.recordIndices;
            anyOn = true;
            continue;
        }
        std::vector<uint32_t> next;
        sortedIntersection(result, tagRecord.recordIndices, next);
        result.swap(next);
    }
    for (KwListItem& entry : listEntries)
        entry.count = 0;
    KwPresetResultListModel* results = browserView ? browserView->resultList : nullptr;
    if (!anyOn)
    {
        // With no tag selected each entry shows its tag's total record count, and the result list
        // is given null rather than a list.
        for (KwListItem& entry : listEntries)
            if (entry.index < db.tagIndex.size())
                entry.count = db.tagIndex[entry.index].recordIndices.size();
        if (results)
            results->setVisibleRecords(nullptr);
    }
    else
    {
        // Record ids past the database's record count are skipped when counting.
        for (uint32_t id : result)
            if (id < db.records.size())
            {
                const KwPresetRecord& r = db.records[id];
                countTagMatches(listEntries, r.tag1, r.tag2, r.tag3, r.tag4);
            }
        if (results)
            results->setVisibleRecords(&result);
    }
    setDirty(true);
}

CMouseEventResult KwSmartListView::onMouseDown(CPoint& where, const long&)
{
    if (!isVisible() || listEntries.empty())
        return kMouseEventNotHandled;
    const int32_t index = entryAt(where);
    if (index < 0)
        return kMouseEventNotHandled;
    const KwListItem& entry = listEntries[static_cast<std::size_t>(index)];
    if (!textMode())
    {
        // Only an entry with a nonzero count toggles its tag; the filter is rebuilt either way.
        if (entry.count != 0 && presetDatabase && entry.index < presetDatabase->tagIndex.size())
        {
            uint8_t& on = presetDatabase->tagIndex[entry.index].selected;
            on = on ? 0 : 1;
        }
        rebuildFilter();
    }
    else
    {
        // Clicking the selected entry again clears the selection and sets searchText to this
        // literal; any other entry becomes the selection and its text the search.
        const bool again = getValue() >= 0.0f && static_cast<int32_t>(getValue()) == index;
        setValue(again ? -1.0f : static_cast<float>(index));
        searchText = again ? "NoThInG" : entry.text;
        if (browserView)
            browserView->applyPresetSearch(*this, 0);
    }
    // The whole browser area is invalidated, since the result list changes with the list.
    if (frame && browserView)
        frame->kitFrame()->invalidRect(browserView->rect);
    return kMouseEventHandled;
}

void KwSmartListView::drawHighlight(CDrawContext* context, const CRect& cell)
{
    const CCoord left = cell.left + 1;
    CCoord rightStart = cell.right;
    // The right cap is drawn first so the left cap and the middle tiles can stop at its start.
    if (highlightRight && ensureBitmapLoaded(highlightRight))
    {
        rightStart = cell.right - highlightRight->getWidth();
        highlightRight->draw(context, CRect(rightStart, cell.top, cell.right, cell.bottom));
    }
    CCoord x = left;
    if (highlightLeft && ensureBitmapLoaded(highlightLeft))
    {
        // The left cap is clipped at the right cap's start when the cell is narrower than both
        // caps.
        const CCoord end = std::min(left + highlightLeft->getWidth(), rightStart);
        highlightLeft->draw(context, CRect(left, cell.top, end, cell.bottom));
        x = end;
    }
    if (highlightMiddle && ensureBitmapLoaded(highlightMiddle))
    {
        const CCoord w = highlightMiddle->getWidth();
        // A middle part of no width would never reach the right part.
        if (w > 0)
            for (; x < rightStart; x += w)
                highlightMiddle->draw(context, CRect(x, cell.top, std::min(x + w, rightStart), cell.bottom));
    }
}

void KwSmartListView::drawEntryText(CDrawContext* context, const KwListItem& entry, const CRect& rect)
{
    char text[1100];
    // Every entry is drawn as its text followed by its count in brackets; snprintf truncates to
    // the 1100-byte buffer.
    std::snprintf(text, sizeof(text), "%s(%d)", entry.text.c_str(), static_cast<int32_t>(entry.count));
    if (!pictureFont)
    {
        drawTextGdi(context, text, rect, false, 0);
        return;
    }
    if (entry.count != 0)
    {
        drawTextStyled(pictureFont, context, rect, text, 0, false, 1);
        return;
    }
    const std::size_t length = std::strlen(text);
    // Zero-count entries are drawn dimmed; text that fits, or is 128 bytes or longer, is drawn
    // unfitted, since the fitted copy has room for only 128 bytes.
    if (pictureFont->textWidth(text) <= rect.width() || length >= 128)
    {
        pictureFont->drawString(context, rect, text, kDimmedAlpha, false, false);
        return;
    }
    char fitted[128];
    std::memcpy(fitted, text, length + 1);
    pictureFont->fitString(text, fitted, rect.width(), 0);
    pictureFont->drawString(context, rect, fitted, kDimmedAlpha, false, false);
}

void KwSmartListView::draw(CDrawContext* context)
{
    if (!isVisible() || !context)
        return;
    if (rowBitmap)
        ensureBitmapLoaded(rowBitmap);
    const Layout l = layout();
    const int32_t rowHeight = l.rowHeight;
    if (rowBitmap && rowBitmap->isLoaded() && rowHeight > 0)
    {
        const CCoord w = rowBitmap->getWidth();
        // The row bitmap goes behind every other row, starting at the first, tiled across the
        // width one pixel in from each side; rows stop before one would cross the bottom.
        for (int32_t r = 0;; r += 2)
        {
            const CCoord top = size.top + r * rowHeight;
            if (top + rowHeight > size.bottom)
                break;
            if (w > 0)
                for (CCoord x = size.left + 1; x < size.right - 1; x += w)
                    rowBitmap->draw(context, CRect(x, top, std::min(x + w, size.right - 1), top + rowHeight));
        }
    }
    if (!pictureFont)
    {
        context->setFont(font, fontSize, -1);
        context->setFontColor(fontColor);
    }
    // Background and font are set up even without a valid layout, but separators and entries then
    // stay undrawn.
    if (!l.valid)
    {
        setDirty(false);
        return;
    }
    if (separatorBitmap && ensureBitmapLoaded(separatorBitmap))
    {
        const CCoord sw = separatorBitmap->getWidth();
        const CCoord sh = separatorBitmap->getHeight();
        // Separators move 4 pixels left of the column boundary unless the browser sets
        // separatorAtBoundary.
        const CCoord shift = (browserView && browserView->separatorAtBoundary == 0) ? 4 : 0;
        for (int32_t k = 1; k < l.columns; ++k)
        {
            const CCoord x = size.left + k * l.columnWidth - shift;
            if (sh > 0)
                for (CCoord y = size.top; y < size.bottom - 2; y += sh)
                    separatorBitmap->draw(context, CRect(x, y, x + sw, std::min(y + sh, size.bottom - 2)));
        }
    }
    const int32_t inset = browserView ? browserView->textInset : 0;
    for (std::size_t i = 0; i < listEntries.size(); ++i)
    {
        const CRect cell = cellOf(l, i);
        if (isHighlighted(i))
            drawHighlight(context, cell);
        // Text starts 4 pixels into its cell and is moved down by the browser's textInset.
        const CRect textRect(cell.left + 4, cell.top + inset + 1, cell.right, cell.bottom + inset);
        drawEntryText(context, listEntries[i], textRect);
    }
    setDirty(false);
}
