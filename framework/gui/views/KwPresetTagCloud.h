#pragma once

#include "framework/browser/KwListItem.h"
#include "framework/gui/KwControl.h"

#include <array>
#include <cstdint>
#include <vector>

class KwPresetDatabase;
class KwPresetResultListModel;
class KwPictureFont;

// One word of the cloud in layout and drawing order.
struct KwCloudEntry
{
    uint32_t word = 0;   // position in `words`
    uint64_t weight = 0; // how often the word's tag occurs in the current selection
    int32_t sizeClass = 0;
};

// The preset browser's tag cloud: one word per tag of the database's tag index, the heaviest in the middle and
// lighter ones in smaller size classes further out. Clicking a word selects or deselects its tag; the result list
// then shows the records that carry every selected tag and the cloud only the tags among them. Words glide from
// their old to their new places over 19 idle ticks after a click. Every rectangle (`bounds`, `savedBounds`) is in
// frame coordinates, so layout, drawing and hit tests agree. UI thread.
class KwPresetTagCloud : public KwControl
{
  public:
    static constexpr int32_t kGlideTicks = 19;
    // Layout modes: the row layout (`rebuild` then `compactLayout`) or the spiral.
    static constexpr int32_t kLayoutRows = 0;
    static constexpr int32_t kLayoutRowsSpread = 1;
    static constexpr int32_t kLayoutSpiral = 2;

    KwPresetTagCloud(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                     KwPresetDatabase* database, KwPresetResultListModel* resultList);
    ~KwPresetTagCloud() override;

    // UI thread.
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    void updateView(void* context = nullptr) override;

    // Text-font mode with the font (the control's `font`), a packed colour (r | g << 8 | b << 16 | a << 24, the
    // control's `fontColor`) and five class sizes; then lays the words out.
    void setStyle(const CFontDesc* textFont, uint32_t packedColour, int32_t s0, int32_t s1, int32_t s2, int32_t s3,
                  int32_t s4);
    // Rebuilds `words` from the tag index.
    void refreshPresetBrowserList();
    // Applies the tag selection: weights, visibility and the records the result list shows.
    void buildWords();
    // The row layout and its spreading towards the free margins.
    void rebuild();
    void compactLayout();
    // The rectangular spiral around the centre word, with measured widths.
    void spiralLayout();
    // The layout of the current mode (rows and spreading, or the spiral).
    void layout();

    // The size (text height) of a class, and the width of a text as the layout measures it.
    int32_t classSize(int32_t sizeClass) const;
    int32_t textWidth(const std::string& text, const KwPictureFont* pictureFontForText) const;
    // The word whose bounds hold the point (edges included), among the visible ones; -1 when none.
    int32_t wordAt(const CPoint& where) const;
    bool isTagSelected(uint32_t word) const;

    KwPresetDatabase* database = nullptr;
    // The browser's result list and its style (1: marks one pixel higher); set by the browser.
    KwPresetResultListModel* resultList = nullptr;
    const int32_t* browserStyle = nullptr;
    std::array<KwPictureFont*, 5> pictureFonts{};
    KwPictureFont* centreFont = nullptr;
    KwPictureFont* selectedFont = nullptr;
    std::array<int32_t, 5> classSizes{};
    CBitmap* centreMarkLeft = nullptr;
    CBitmap* centreMarkRight = nullptr;
    CBitmap* markLeft = nullptr;
    CBitmap* markRight = nullptr;
    std::vector<KwListItem> words;
    std::vector<KwCloudEntry> entries;
    float scrollPosition = 0.0f;
    int32_t selectedCount = 0;
    uint64_t maxCount = 0;
    int32_t animationTicks = 0;
    int32_t hoverWord = -1;
    int32_t hoverPhase = 0;
    uint8_t pictureFontMode = 1;
    int32_t layoutMode = kLayoutRows;

  private:
    void sortEntries();
    // Places entries from `next` in one centred row; answers the first entry left over.
    std::size_t placeRow(std::size_t next, int32_t y, int32_t sizeClass, int32_t available, int32_t height);
    void place(std::size_t entry, int32_t sizeClass, const CRect& relative);
    void setSizeClass(std::size_t entry, int32_t sizeClass);
    int32_t measureForClass(std::size_t entry, int32_t sizeClass) const;
    int32_t spiralWidth(std::size_t entry, int32_t sizeClass, int32_t size) const;
};
