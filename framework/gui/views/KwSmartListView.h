#pragma once

#include "framework/browser/KwListItem.h"
#include "framework/gui/KwControl.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class KwPresetDatabase;
class KwPresetResultListModel;
class KwSmartListView;

// What a filter list needs of the browser view that owns it: the row height, the text inset, where separators
// stand, the result list, the rectangle to invalidate after a click, and the search of the text modes. The
// browser view derives from it (or a test does). UI thread.
class KwSmartListOwner
{
  public:
    virtual ~KwSmartListOwner() = default;

    // Flag 0: mode 0 rebuilds the tag filter; the text modes show the records whose field (mode 1 the author,
    // mode 2 the folder) equals the list's search text while a row is selected, otherwise every record with the
    // search text set to "nOtHing". Any flag then marks the list and the result list for redrawing.
    virtual void applyPresetSearch(KwSmartListView& list, int32_t flag);

    int32_t rowHeight = 14;
    int32_t textInset = 0;
    // 0 puts the column separators 4 pixels left of the column boundary.
    int32_t separatorAtBoundary = 1;
    KwPresetResultListModel* resultList = nullptr;
    CRect rect;
};

// The browser's filter list: entries ("%s(%d)": text and the number of presets the entry would match) in as many
// columns as the height needs. Tag mode (0) switches tags on and off and shows the presets that carry every tag
// that is on; the text modes (1, 2) select one entry and let the owner filter by its text. The owner sets every
// member. UI thread.
class KwSmartListView : public KwControl
{
  public:
    static constexpr int32_t kModeTags = 0;
    static constexpr uint8_t kDimmedAlpha = 125;

    KwSmartListView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwSmartListView() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;

    // Tag mode: the visible presets and every entry's count from the tags that are on; other modes hand over
    // to the owner's search.
    void rebuildFilter();
    // Adds 1 to the count of every entry whose text equals one of the four strings.
    static void countTagMatches(std::vector<KwListItem>& entries, const std::string& a, const std::string& b,
                                const std::string& c, const std::string& d);

    // The columns of the entries; `valid` is false for a view lower than one row, which shows no entries.
    struct Layout
    {
        int32_t rowHeight = 0;
        int32_t rowsPerColumn = 0;
        int32_t columns = 1;
        int32_t columnWidth = 0;
        bool valid = false;
    };
    Layout layout() const;
    // The cell of entry i (edges included), in frame coordinates.
    CRect cellOf(const Layout& l, std::size_t i) const;
    // The first entry whose cell holds the point, or -1.
    int32_t entryAt(const CPoint& where) const;
    bool isHighlighted(std::size_t i) const;
    bool textMode() const { return mode == 1 || mode == 2; }

    KwPresetDatabase* presetDatabase = nullptr;
    KwSmartListOwner* browserView = nullptr;
    std::vector<KwListItem> listEntries;
    std::string searchText = "NoThInG";
    int32_t mode = kModeTags;
    CBitmap* rowBitmap = nullptr;
    CBitmap* separatorBitmap = nullptr;
    CBitmap* highlightLeft = nullptr;
    CBitmap* highlightMiddle = nullptr;
    CBitmap* highlightRight = nullptr;
    std::set<int32_t> browserIntegers;

  private:
    void drawHighlight(CDrawContext* context, const CRect& cell);
    void drawEntryText(CDrawContext* context, const KwListItem& entry, const CRect& rect);
};
