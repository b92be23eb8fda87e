#pragma once

#include "framework/browser/KwPresetDatabase.h"

#include <cstdint>
#include <string_view>

// Orders of record positions in a database's record table. Each comparator holds the database it sorts, so two
// databases can be sorted at once and no process-wide pointer is read. Texts compare as unsigned bytes, the
// shorter first on a common prefix; ratings as unsigned 32-bit values. The positions must lie inside the table.
struct KwRecordOrder
{
    enum class Key
    {
        name,
        author,
        rating
    };

    const KwPresetDatabase* database;
    Key key;
    bool ascending;

    bool operator()(uint32_t i, uint32_t j) const
    {
        const KwPresetRecord& a = database->records[ascending ? i : j];
        const KwPresetRecord& b = database->records[ascending ? j : i];
        switch (key)
        {
        case Key::name:
            return std::string_view(a.name) < std::string_view(b.name);
        case Key::author:
            return std::string_view(a.author) < std::string_view(b.author);
        case Key::rating:
            return static_cast<uint32_t>(a.rating) < static_cast<uint32_t>(b.rating);
        }
        return false;
    }
};

inline KwRecordOrder recordNameLess(const KwPresetDatabase& db)
{
    return {&db, KwRecordOrder::Key::name, true};
}
inline KwRecordOrder recordNameGreater(const KwPresetDatabase& db)
{
    return {&db, KwRecordOrder::Key::name, false};
}
inline KwRecordOrder recordAuthorLess(const KwPresetDatabase& db)
{
    return {&db, KwRecordOrder::Key::author, true};
}
inline KwRecordOrder recordAuthorGreater(const KwPresetDatabase& db)
{
    return {&db, KwRecordOrder::Key::author, false};
}
inline KwRecordOrder recordRatingLess(const KwPresetDatabase& db)
{
    return {&db, KwRecordOrder::Key::rating, true};
}
inline KwRecordOrder recordRatingGreater(const KwPresetDatabase& db)
{
    return {&db, KwRecordOrder::Key::rating, false};
}
// The folder scan's name order.
inline KwRecordOrder indexedRecordNameLess(const KwPresetDatabase& db)
{
    return recordNameLess(db);
}

// The tag cloud's words in descending order of their counts.
inline bool pairSecondGreater(const KwListItem& a, const KwListItem& b)
{
    return a.count > b.count;
}
