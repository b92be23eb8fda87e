/*
 * Turns the database's indexes into smart-list lines, and turns the current selection into a list
 * of record positions for the result list. fillLines builds the lines for the mode.
 * applyPresetSearch reads value and selectedText, hands positions to setVisibleRecords, then flags
 * both models for a redraw. In tag mode the selection is kept in the tag entries' selected flags
 * instead, and rebuildFilter intersects their record lists.
 */
#include "framework/browser/KwSmartListModel.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>

void sortedIntersection(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<uint32_t>& out)
{
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
}

void KwSmartListModel::fillLines()
{
    lines.clear();
    if (database == nullptr)
        return;
    const KwPresetDatabase& db = *database;
    switch (mode)
    {
    case kModeTags:
        // Tag lines pass 0 where author and folder lines pass a record count.
        for (uint32_t i = 0; i < db.tagIndex.size(); ++i)
            lines.emplace_back(db.tagIndex[i].text, 0, i);
        break;
    case kModeAuthors:
        for (uint32_t i = 0; i < db.authorIndex.size(); ++i)
            lines.emplace_back(db.authorIndex[i].text, db.authorIndex[i].recordIndices.size(), i);
        break;
    case kModeFolders:
    {
        // std::string orders as unsigned bytes, a prefix first.
        std::map<std::string, uint64_t> folders;
        // Each distinct record path becomes one line, with the number of records that share it.
        for (const KwPresetRecord& record : db.records)
            ++folders[record.path];
        for (const auto& [name, count] : folders)
            lines.emplace_back(name, count, 0);
        break;
    }
    default:
        break;
    }
}

void KwSmartListModel::rebuildFilter(KwPresetResultListModel& results)
{
    if (database == nullptr)
        return;
    const std::vector<uint32_t>* shown = nullptr;
    std::vector<uint32_t> common;
    bool first = true;
    for (const KwPresetIndexEntry& entry : database->tagIndex)
    {
        if (!entry.selected)
            continue;
        std::vector<uint32_t> positions = entry.recordIndices;
        // std::set_intersection needs sorted input, so each selected entry's positions are copied
        // and sorted. The first entry seeds common, and each later one narrows it.
        std::sort(positions.begin(), positions.end());
        if (first)
        {
            common = std::move(positions);
            first = false;
            continue;
        }
        std::vector<uint32_t> next;
        sortedIntersection(common, positions, next);
        common.swap(next);
    }
    // With no tag selected, shown stays null and setVisibleRecords shows all records. Selected
    // tags that share no record pass an empty list.
    if (!first)
        shown = &common;
    results.setVisibleRecords(shown);
}

void KwSmartListModel::applyPresetSearch(KwPresetResultListModel& results)
{
    if (database == nullptr)
        return;
    KwPresetDatabase& db = *database;
    switch (mode)
    {
    case kModeTags:
        rebuildFilter(results);
        break;
    case kModeAuthors:
        // value only checks that a line is selected; the author itself is found by selectedText.
        if (value >= 0 && static_cast<std::size_t>(value) < lines.size())
        {
            const auto it = std::find_if(db.authorIndex.begin(), db.authorIndex.end(),
                                         [&](const KwPresetIndexEntry& e) { return e.text == selectedText; });
            if (it != db.authorIndex.end())
            {
                const std::vector<uint32_t> positions = it->recordIndices;
                results.setVisibleRecords(&positions);
            }
        }
        else
        {
            results.setVisibleRecords(nullptr);
        }
        break;
    case kModeFolders:
    {
        std::vector<uint32_t> positions;
        positions.reserve(150);
        // With no line selected, every record position is listed and selectedText is overwritten.
        // Otherwise only records whose path equals selectedText are listed.
        if (value < 0)
            selectedText = "nOtHing";
        for (uint32_t p = 0; p < db.records.size(); ++p)
            if (value < 0 || db.records[p].path == selectedText)
                positions.push_back(p);
        results.setVisibleRecords(&positions);
        break;
    }
    default:
        break;
    }
    redrawRequested = true;
    results.redrawRequested = true;
}
