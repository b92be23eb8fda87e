#pragma once

#include "framework/browser/KwListItem.h"
#include "framework/browser/KwPresetDatabase.h"
#include "framework/browser/KwPresetResultListModel.h"

#include <cstdint>
#include <string>
#include <vector>

// The lines of the browser's smart list (tags, authors or folders) and the search they apply to the result list,
// without their drawing. UI thread only.
class KwSmartListModel
{
  public:
    static constexpr int32_t kModeTags = 0;
    static constexpr int32_t kModeAuthors = 1;
    static constexpr int32_t kModeFolders = 2;

    // Refills lines from the database by mode.
    void fillLines();
    // Shows the records the selection stands for in the result list.
    void applyPresetSearch(KwPresetResultListModel& results);
    // Tag mode: shows the records that carry every selected tag entry (all records when none is selected).
    void rebuildFilter(KwPresetResultListModel& results);

    KwPresetDatabase* database = nullptr;
    int32_t value = -1; // selected line, -1 none
    std::vector<KwListItem> lines;
    std::string selectedText;
    int32_t mode = kModeTags;
    // Set when the lines should be drawn again; the view clears it.
    bool redrawRequested = false;
};

// Appends to out every value present in both sorted vectors.
void sortedIntersection(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<uint32_t>& out);
