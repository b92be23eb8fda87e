#pragma once

#include "platform/vstgui/CBaseObject.h"

#include <string>
#include <vector>

// The payload of a drag in progress.
class CDragContainer : public CBaseObject
{
  public:
    explicit CDragContainer(const char* text = "") : payload(text ? text : "") {}
    const std::string& text() const { return payload; }

    // Item types of a drag.
    static constexpr long kFile = 0;
    static constexpr long kText = 1;
    static constexpr long kUnknown = -1;
    // A drag of files, one item per path, in the order given.
    explicit CDragContainer(std::vector<std::string> paths) : files(std::move(paths)) {}
    // Files: one item each; a text drag: one text item when the text is not empty.
    long getCount() const { return files.empty() ? (payload.empty() ? 0 : 1) : static_cast<long>(files.size()); }
    long getType(long index) const
    {
        return index < 0 || index >= getCount() ? kUnknown : (files.empty() ? kText : kFile);
    }
    // The item at index (a path or the text) with its type; null past the last item.
    const char* item(long index, long& type) const
    {
        type = getType(index);
        if (type == kUnknown)
            return nullptr;
        return files.empty() ? payload.c_str() : files[static_cast<size_t>(index)].c_str();
    }
    const char* first(long& type) const { return item(0, type); }

  private:
    std::string payload;
    std::vector<std::string> files;
};
