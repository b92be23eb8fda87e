/*
 * Maps the database's visibleList onto a scrolling list view: which record positions are shown, in
 * which sort order, which row is selected and which row is at the top. The selection is an index
 * into visibleList (database->selectedIndex). Refiltering and sorting therefore remember the
 * selected record position first and look it up again afterwards. Scrolling is a fraction 0..1 in
 * scrollPosition, which firstShownRow turns into the top row from visibleCount and the rows that
 * fit in viewHeight. scrollToPosition and scrollByWheel set redrawRequested.
 */
#include "framework/browser/KwPresetResultListModel.h"

#include "framework/browser/KwPresetRecordOrder.h"

#include <algorithm>
#include <cmath>
#include <optional>

void KwPresetResultListModel::setVisibleRecords(const std::vector<uint32_t>* list)
{
    if (database == nullptr)
        return;
    KwPresetDatabase& db = *database;
    std::optional<uint32_t> remembered;
    // The selected record's position is remembered rather than its row, since the row moves with
    // refiltering and sorting.
    if (db.selectedIndex >= 0 && static_cast<std::size_t>(db.selectedIndex) < db.visibleList.size())
        remembered = db.visibleList[static_cast<std::size_t>(db.selectedIndex)];

    if (list == nullptr)
    {
        db.visibleList.resize(db.records.size());
        for (uint32_t i = 0; i < db.visibleList.size(); ++i)
            db.visibleList[i] = i;
    }
    else if (list != &db.visibleList)
    {
        std::vector<uint32_t> next;
        next.reserve(list->size());
        // Positions outside records are dropped, because the sort comparator indexes records
        // directly.
        for (uint32_t p : *list)
            if (p < db.records.size())
                next.push_back(p);
        db.visibleList.swap(next);
    }
    else
    {
        // When the caller passes the list itself, it is filtered in place instead of copied into a
        // replacement.
        std::erase_if(db.visibleList, [&](uint32_t p) { return p >= db.records.size(); });
    }

    scrollPosition = 0.0f;
    // The selection is not kept by the sort because it is restored below from the record
    // remembered before the list changed; a record no longer listed leaves the selection at -1.
    sortResults(ascending != 0, false);
    if (remembered)
    {
        const auto it = std::find(db.visibleList.begin(), db.visibleList.end(), *remembered);
        db.selectedIndex = it == db.visibleList.end() ? -1 : static_cast<int32_t>(it - db.visibleList.begin());
    }
}

void KwPresetResultListModel::sortResults(bool ascendingOrder, bool keepSelection)
{
    if (database == nullptr)
        return;
    KwPresetDatabase& db = *database;
    const std::size_t n = db.visibleList.size();
    std::optional<uint32_t> remembered;
    if (keepSelection && db.selectedIndex >= 0 && static_cast<std::size_t>(db.selectedIndex) < n)
        remembered = db.visibleList[static_cast<std::size_t>(db.selectedIndex)];

    // Any other sortColumn leaves the list in its current order.
    KwRecordOrder order{&db, KwRecordOrder::Key::name, ascendingOrder};
    bool sorted = true;
    switch (sortColumn)
    {
    case kSortByName:
        order.key = KwRecordOrder::Key::name;
        break;
    case kSortByAuthor:
        order.key = KwRecordOrder::Key::author;
        break;
    case kSortByRating:
        order.key = KwRecordOrder::Key::rating;
        break;
    default:
        sorted = false;
    }
    if (sorted)
        std::sort(db.visibleList.begin(), db.visibleList.end(), order);

    if (remembered)
    {
        const auto it = std::find(db.visibleList.begin(), db.visibleList.end(), *remembered);
        db.selectedIndex = it == db.visibleList.end() ? -1 : static_cast<int32_t>(it - db.visibleList.begin());
    }
    // Scrolling follows the selection only when the list is longer than kScrollListLength.
    if (n > kScrollListLength && db.selectedIndex >= 0)
        scrollToPosition(static_cast<std::size_t>(db.selectedIndex) >= n ? 0 : db.selectedIndex);
}

int32_t KwPresetResultListModel::rowsShown() const
{
    return rowHeight > 0 ? viewHeight / rowHeight : 0;
}

int32_t KwPresetResultListModel::firstShownRow() const
{
    // Example: 100 positions, 10 rows shown and scrollPosition 0.5 make row 45 the first shown; a
    // NaN scroll counts as 0 and others are clamped to 0..1.
    const auto n = static_cast<int64_t>(visibleCount());
    const int64_t rows = rowsShown();
    if (n <= rows)
        return 0;
    const float scroll = std::isfinite(scrollPosition) ? std::clamp(scrollPosition, 0.0f, 1.0f) : 0.0f;
    return static_cast<int32_t>(scroll * static_cast<float>(n - rows));
}

int32_t KwPresetResultListModel::positionAtRow(int32_t row) const
{
    if (row < 0)
        return -1;
    // row counts from the top of the view; the answer is an index into visibleList, or -1 past its
    // end.
    const int64_t p = static_cast<int64_t>(firstShownRow()) + row;
    return p < static_cast<int64_t>(visibleCount()) ? static_cast<int32_t>(p) : -1;
}

int32_t KwPresetResultListModel::selectedRowOffset() const
{
    if (database == nullptr || database->selectedIndex < 0 ||
        static_cast<std::size_t>(database->selectedIndex) >= visibleCount())
        return -20000;
    // Negative when the selection lies above the view; example: selection 50 with first shown row
    // 45 gives 5.
    return database->selectedIndex - firstShownRow();
}

void KwPresetResultListModel::scrollToSelection()
{
    if (database == nullptr || visibleCount() <= kScrollListLength || database->selectedIndex < 0)
        return;
    const bool beyond = static_cast<std::size_t>(database->selectedIndex) >= visibleCount();
    scrollToPosition(beyond ? 0 : database->selectedIndex);
}

// Scrolls so that the given position lies five rows below the top.
void KwPresetResultListModel::scrollToPosition(int32_t position)
{
    const float rows = rowHeight > 0 ? static_cast<float>(viewHeight) / static_cast<float>(rowHeight) : 0.0f;
    const float span = static_cast<float>(visibleCount()) - rows;
    // Example: 100 positions, 10 rows and position 50 give (50 - 5) / 90 = 0.5, and firstShownRow
    // then answers 45. Positions below 5 clamp to the top.
    float scroll = span > 0.0f ? static_cast<float>(position - 5) / span : 0.0f;
    scrollPosition = std::clamp(scroll, 0.0f, 1.0f);
    redrawRequested = true;
}

bool KwPresetResultListModel::scrollByWheel(float distance, bool shift)
{
    const float rows = rowHeight > 0 ? static_cast<float>(viewHeight) / static_cast<float>(rowHeight) : 0.0f;
    const auto n = static_cast<float>(visibleCount());
    // Answers false and leaves scrolling alone when every row already fits.
    if (rows > n || !std::isfinite(distance))
        return false;
    const float d = shift ? distance * 20.0f : distance;
    // A positive distance moves the top row up by that many rows, twenty times as many with shift;
    // the clamp keeps the float within int64 range before the cast. Example: first row 45,
    // distance 3 and a span of 90 give 42 / 90.
    const int64_t f = static_cast<int64_t>(firstShownRow()) - static_cast<int64_t>(std::clamp(d, -1e9f, 1e9f));
    if (f <= 0)
        scrollPosition = 0.0f;
    else
        scrollPosition = n - rows > 0.0f ? std::min(1.0f, static_cast<float>(f) / (n - rows)) : 1.0f;
    redrawRequested = true;
    return true;
}

std::string KwPresetResultListModel::displayName(const std::string& name)
{
    // Strips the folder at the last slash or backslash, then cuts at the first dot after the first
    // character, so "presets\Bass.v2.kwp" gives "Bass" and ".init" stays whole.
    const std::size_t cut = name.find_last_of("/\\");
    std::string shown = cut == std::string::npos ? name : name.substr(cut + 1);
    const std::size_t dot = shown.find('.', 1);
    if (dot != std::string::npos)
        shown.resize(dot);
    return shown;
}
