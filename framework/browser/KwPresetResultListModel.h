#pragma once

#include "framework/browser/KwPresetDatabase.h"

#include <cstdint>
#include <string>
#include <vector>

// What the preset result list shows and in what order, without its drawing: the database's visible list, its
// sorting, the selection and the scroll position. The control that draws the list holds one of these. Rows are
// rowHeight pixels tall in a view viewHeight pixels tall. UI thread only.
class KwPresetResultListModel
{
  public:
    // Sort columns of the browser.
    static constexpr int32_t kSortByName = 0;
    static constexpr int32_t kSortByAuthor = 1;
    static constexpr int32_t kSortByRating = 2;
    // Lists longer than this scroll to their selection after a sort.
    static constexpr std::size_t kScrollListLength = 35;

    // Shows the given record positions (all records when none), sorted by the sort column; keeps the selected
    // record selected when it is still shown. Positions outside the record table are left out.
    void setVisibleRecords(const std::vector<uint32_t>* list);
    // Sorts the visible list by sortColumn; with keepSelection the selected record stays selected.
    void sortResults(bool ascendingOrder, bool keepSelection);

    // Rows that fit the view, and the visible-list position of the top row.
    int32_t rowsShown() const;
    int32_t firstShownRow() const;
    // The visible-list position shown in row `row` of the view, -1 when none.
    int32_t positionAtRow(int32_t row) const;
    // selectedIndex minus the first shown row; -20000 when selectedIndex is not a visible-list position.
    int32_t selectedRowOffset() const;
    // For lists longer than 35 records, puts the selection five rows below the top.
    void scrollToSelection();
    // One wheel step moves one row (20 with Shift). False when the whole list fits the view.
    bool scrollByWheel(float distance, bool shift);

    // The name a row shows: after the last separator, up to the first '.' after the first character.
    static std::string displayName(const std::string& name);

    KwPresetDatabase* database = nullptr;
    int32_t sortColumn = kSortByName;
    int32_t rowHeight = 14;
    int32_t viewHeight = 0;
    float scrollPosition = 0.0f;
    uint8_t ascending = 1;
    // Set whenever the list asks to be drawn again; the view clears it.
    bool redrawRequested = false;

  private:
    std::size_t visibleCount() const { return database != nullptr ? database->visibleList.size() : 0; }
    void scrollToPosition(int32_t position);
};
