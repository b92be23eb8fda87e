#pragma once

#include "framework/browser/KwPresetResultListModel.h"
#include "framework/gui/KwControl.h"

#include <cstdint>

class KwPresetDatabase;
class KwPresetBrowserView;

// The preset browser's result list: one row per record of the database's visible list (name, author, rating),
// scrolled by its bar and the wheel. A click chooses a record and tells the listener; a press moved 4 pixels
// becomes a drag that drops the record on the program-change list when released outside. What it shows and in
// what order lives in `model`. UI thread.
class KwPresetResultList : public KwControl
{
  public:
    // Draws row k in place of the list's own drawing; flags: 1 first row, 2 last row or cut by the bottom (18 with
    // the extra row), 4 the extra row.
    using RowPainter = void (*)(CDrawContext* context, const CRect& row, const char* text, int32_t k, int32_t* flags,
                                void* data);
    // The host request of the extra row (the plug-in's host callback with opcode 51, index 101, value 1).
    using HostRequest = void (*)(void* data);

    static constexpr int32_t kDragDistance = 4;
    static constexpr int32_t kNameLeft = 4;
    static constexpr int32_t kAuthorLeft = 124;
    static constexpr int32_t kRatingLeft = 198;
    static constexpr int32_t kRatingRight = 258;

    KwPresetResultList(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                       KwPresetDatabase* database, KwPresetBrowserView* browser);
    ~KwPresetResultList() override;

    // UI thread.
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using KwControl::onWheel;
    CCoord getContentHeight() override;
    void updateView(void* context = nullptr) override;
    void setViewSize(const CRect& r, bool invalidate = true) override;

    void setVisibleRecords(const std::vector<uint32_t>* list) { model.setVisibleRecords(list); }
    void sortResults(bool ascendingOrder, bool keepSelection);
    // The row (counted from the view's top) whose span holds y, both ends included; -1 above the view.
    int32_t rowAt(CCoord y) const;
    int32_t rowHeight() const;

    RowPainter rowPainter = nullptr;
    CBitmap* stripeBitmap = nullptr;
    CBitmap* selectionLeft = nullptr;
    CBitmap* selectionMiddle = nullptr;
    CBitmap* selectionRight = nullptr;
    CBitmap* ratingBitmap = nullptr;
    KwPresetDatabase* database = nullptr;
    KwPresetBrowserView* browser = nullptr;
    void* rowPainterData = nullptr;
    int32_t downX = 0;
    int32_t downY = 0;
    int32_t pressedRow = 0;
    int32_t mouseState = 0;
    int32_t dragRecord = -1;
    int32_t pressedRecord = -1;
    uint8_t extraRow = 0;
    HostRequest hostRequest = nullptr;
    void* hostRequestData = nullptr;
    // The visible list's order, selection and scroll position (`scrollPosition`, bound to the scroll bar).
    KwPresetResultListModel model;

  private:
    int32_t visibleCount() const;
};
