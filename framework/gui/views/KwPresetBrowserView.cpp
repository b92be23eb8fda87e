/*
 * Builds and runs the preset browser. The constructor can lay out the children in a grid taken
 * from the view size, and valueChanged dispatches on the tag of the control that changed: sort
 * buttons, tab buttons, the program-list load, save and fill, reset, and close. Choosing a tab
 * switches between the tag cloud and the smart list; the smart list's lines are refilled from the
 * database by its mode and then searched again. updateView moves the drag label and sets the
 * program-change list's hover slot while a record or slot is being dragged. The file also holds a
 * free helper that finds a control's offset in its container, and the view switch's setValue.
 */
#include "framework/gui/views/KwPresetBrowserView.h"

#include "framework/browser/KwPresetDatabase.h"
#include "framework/browser/KwSmartListModel.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwUndoManager.h"
#include "framework/gui/KwButton.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/views/KwPresetDescriptionScreen.h"
#include "framework/gui/views/KwPresetResultList.h"
#include "framework/gui/views/KwPresetTagCloud.h"
#include "framework/gui/views/KwPrgChangeList.h"
#include "framework/gui/views/KwScrollbarX.h"
#include "framework/presets/KwFileChooser.h"
#include "framework/presets/KwPresetFiles.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/gui/KwWindow.h"

namespace
{
const CColor kScrollColour{60, 60, 60, 255};
const CColor kButtonText{200, 200, 200, 255};
} // namespace

KwPresetBrowserView::KwPresetBrowserView(const CRect& r, CControlListener* l, long t, KwControlFrame* f,
                                         KwPresetDatabase* db, bool withChildren)
    : KwViewContainer(r, l, t, f), database(db)
{
    // Sets KwSmartListOwner's row height; updateView falls back to 14 when this is not positive.
    rowHeight = 14;
    if (withChildren)
        buildChildren();
}

KwPresetBrowserView::~KwPresetBrowserView() = default;

KwControl* KwPresetBrowserView::findChildByTag(const KwViewContainer* container, long tag)
{
    return container == nullptr ? nullptr : container->findChildByTag(tag);
}

bool KwPresetBrowserView::marksDescriptionChanges() const
{
    return showChanges != 0;
}

void KwPresetBrowserView::refreshAfterDescriptionEdit(int32_t clearInMode)
{
    if (smartList == nullptr)
        return;
    fillSmartListLines();
    if (clearInMode >= 0 && smartList->mode == clearInMode)
        smartList->setValue(-1.0f);
    applyPresetSearch(*smartList, 0);
}

KwPresetTagCloud* KwPresetBrowserView::descriptionTagCloud() const
{
    return tagCloud;
}

void KwPresetBrowserView::redrawAfterDescriptionEdit()
{
    setDirty(true);
}

void KwPresetBrowserView::descriptionSaved(CControl* dialog)
{
    valueChanged(dialog);
}

void KwPresetBrowserView::buildChildren()
{
    // Layout is in quarters of the width and halves of the height below a 20-pixel top strip. For
    // 400x300, q = 100 and h = 140: the result list is 180 wide at x 0 with its bar at x 180. The
    // right half starts at x 200, with the description and program list at y 20 (130 high) and the
    // cloud at y 150 (140 high).
    const int32_t W = size.width();
    const int32_t H = size.height();
    const int32_t q = W / 4;
    const int32_t h = (H - 20) / 2;

    resultList = new KwPresetResultList(CRect(0, 0, 2 * q - 20, H - 20), this, kTagResultList, frame, database, this);
    // The owner base's own result-model pointer is set to this child's model, so both names reach
    // the same data.
    KwSmartListOwner::resultList = &resultList->model;
    addChildAt(resultList, 0, 20);
    resultList->setVisibleRecords(nullptr);

    resultScrollBar = new KwScrollbarX(CRect(0, 0, 20, H - 20), this, kTagResultScrollBar, frame, nullptr);
    resultScrollBar->attachedView = resultList;
    resultScrollBar->positionValue = &resultList->model.scrollPosition;
    resultScrollBar->primaryColour = kScrollColour;
    resultScrollBar->secondaryColour = kScrollColour;
    addChildAt(resultScrollBar, 2 * q - 20, 20);

    // The cloud keeps the address of browserStyle, so a later change to that field reaches it
    // without a call.
    tagCloud = new KwPresetTagCloud(CRect(0, 0, 2 * q - 5, h), this, kTagTagCloud, frame, database, &resultList->model);
    tagCloud->browserStyle = &browserStyle;
    addChildAt(tagCloud, 2 * q, h + 10);
    // As in refresh, the preset list is refreshed before the words are built.
    tagCloud->refreshPresetBrowserList();
    tagCloud->buildWords();

    cloudScrollBar = new KwScrollbarX(CRect(0, 0, 20, h), this, kTagCloudScrollBar, frame, nullptr);
    cloudScrollBar->attachedView = tagCloud;
    cloudScrollBar->positionValue = &tagCloud->scrollPosition;
    cloudScrollBar->primaryColour = kScrollColour;
    cloudScrollBar->secondaryColour = kScrollColour;
    addChildAt(cloudScrollBar, 4 * q - 20, h + 10);

    descriptionScreen =
        new KwPresetDescriptionScreen(CRect(0, 0, 2 * q - 5, h - 10), this, kTagDescription, frame, this, database);
    // The description screen and the program-change list are placed on the same spot;
    // deleteSelectedSlot acts only while the program-change list is visible.
    addChildAt(descriptionScreen, 2 * q, 20);

    prgChangeList = new KwPrgChangeList(CRect(0, 0, 2 * q - 5, h - 10), this, kTagPrgChangeList, frame, database, this);
    addChildAt(prgChangeList, 2 * q, 20);

    auto* close = new KwButton(CRect(0, 0, 70, 15), this, kTagClose, frame, "CLOSE", false, KwButton::kMomentary);
    close->fontColor = kButtonText;
    close->typeCode = KwControl::kTypeButton;
    addChildAt(close, 2 * q, 0);
    auto* prgList =
        new KwButton(CRect(0, 0, 70, 15), this, kTagPrgListButton, frame, "PrgList", false, KwButton::kMultiState);
    prgList->fontColor = kButtonText;
    prgList->typeCode = KwControl::kTypeButton;
    addChildAt(prgList, 2 * q + 80, 0);

    // The label ignores the mouse so it takes no clicks under the pointer, and it starts hidden;
    // showDragLabel replaces its text before showing it.
    dragLabel = new KwDisplay(CRect(0, 0, 120, 20), this, kTagDragLabel, frame, "hallo", false);
    dragLabel->fontColor = CColor{0, 255, 0, 255};
    dragLabel->setMouseEnabled(false);
    addChildAt(dragLabel, 0, 0);
    dragLabel->setVisible(false);
}

void KwPresetBrowserView::setCloudStyle(const CFontDesc* font, uint32_t packedColour, int32_t s0, int32_t s1,
                                        int32_t s2, int32_t s3, int32_t s4)
{
    if (tagCloud != nullptr)
        tagCloud->setStyle(font, packedColour, s0, s1, s2, s3, s4);
}

void KwPresetBrowserView::fillSmartListLines()
{
    if (smartList == nullptr)
        return;
    // A temporary model with the smart list's mode produces the lines, which are then moved into
    // the smart list.
    KwSmartListModel lines;
    lines.database = database;
    lines.mode = smartList->mode;
    lines.fillLines();
    smartList->listEntries = std::move(lines.lines);
    smartList->setDirty(true);
}

void KwPresetBrowserView::sortBy(int32_t column)
{
    if (resultList == nullptr)
        return;
    // Choosing the current column again flips the direction: with sortColumn 0 and ascending 1,
    // sortBy(0) sorts descending. A new column keeps the direction.
    if (sortColumn == column)
        resultList->model.ascending = resultList->model.ascending != 0 ? 0 : 1;
    // Tags 3 to 5 map to columns 0 to 2; only the button whose offset equals the column is lit.
    for (long tag = kTagSortName; tag <= kTagSortRating; ++tag)
        if (KwControl* button = findChildByTag(tag))
            button->setValue(tag - kTagSortName == column ? 1.0f : 0.0f);
    sortColumn = column;
    resultList->sortResults(resultList->model.ascending != 0, true);
}

void KwPresetBrowserView::selectTab(long tab)
{
    for (long tag = kTagCloudTab; tag <= kTagFoldersTab; ++tag)
        if (KwControl* button = findChildByTag(tag))
            button->setValue(tag == tab ? 1.0f : 0.0f);
    KwControl* smartView = findChildByTag(kTagSmartListView);
    // On the cloud tab only the cloud is rebuilt; the row layouts also rebuild and compact. The
    // smart list's view is hidden.
    if (tab == kTagCloudTab)
    {
        if (tagCloud != nullptr)
        {
            tagCloud->setVisible(true);
            tagCloud->buildWords();
            if (tagCloud->layoutMode == KwPresetTagCloud::kLayoutRows ||
                tagCloud->layoutMode == KwPresetTagCloud::kLayoutRowsSpread)
            {
                tagCloud->rebuild();
                tagCloud->compactLayout();
            }
        }
        if (smartView != nullptr)
            smartView->setVisible(false);
        return;
    }
    if (tagCloud != nullptr)
        tagCloud->setVisible(false);
    if (smartList != nullptr)
    {
        // The selection is cleared first. Tabs 17 to 19 give modes 0 to 2, so the Authors tab sets
        // mode 1 before the lines are refilled and the search is reapplied.
        smartList->setValue(-1.0f);
        smartList->mode = static_cast<int32_t>(tab - kTagTagsTab);
        fillSmartListLines();
        applyPresetSearch(*smartList, 0);
    }
    if (smartView != nullptr)
        smartView->setVisible(true);
}

void KwPresetBrowserView::valueChanged(CControl* control)
{
    if (control == nullptr)
        return;
    const float v = control->getValue();
    switch (control->getTag())
    {
    case kTagDescription:
        lastAction = 1;
        break;
    case kTagResultList:
        lastAction = 2;
        // The chosen record is the list's value truncated, and this view then reports itself to
        // its own listener.
        chosenRecord = static_cast<int32_t>(v);
        if (listener != nullptr)
            listener->valueChanged(this);
        break;
    case kTagSortName:
    // The PrgList button sorts by name, as the name sort button does.
    case kTagPrgListButton:
        sortBy(0);
        break;
    case kTagSortAuthor:
        sortBy(1);
        break;
    case kTagSortRating:
        sortBy(2);
        break;
    case kTagLoadList:
        // These act only at value 0, so a control that reports a press and then a release runs the
        // operation once.
        if (v == 0.0f)
            loadProgramList();
        break;
    case kTagSaveList:
        if (v == 0.0f)
            saveProgramList();
        break;
    case kTagFillList:
        if (v == 0.0f)
            fillProgramList();
        break;
    case kTagCloudTab:
    case kTagTagsTab:
    case kTagAuthorsTab:
    case kTagFoldersTab:
        selectTab(control->getTag());
        break;
    case kTagReset:
        resetFilters();
        break;
    case kTagClose:
        // On release the view gives up focus, hides itself, and clears the button's pressed flag.
        if (v == 0.0f)
        {
            looseFocus();
            setVisible(false);
            if (auto* button = dynamic_cast<KwButton*>(control))
                button->pressed = false;
        }
        break;
    default:
        break;
    }
    // Every change, including one from an unknown tag, redraws the result list and this view.
    if (resultList != nullptr)
        resultList->setDirty(true);
    setDirty(true);
}

void KwPresetBrowserView::loadProgramList()
{
    if (database == nullptr)
        return;
    KwFileChooser chooser(nullptr);
    char path[2048] = {};
    const std::string folder = programListFolder();
    // The folder must fit in the 2048-byte buffer with its terminator; the memcpy copies size + 1
    // bytes to include it.
    if (folder.size() >= sizeof path)
        return;
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    // A path of "EMPTY" is handled like a cancelled chooser.
    if (!chooseFile(chooser, path, "kwmp", nullptr, nullptr, sizeof path) || std::strcmp(path, "EMPTY") == 0)
        return;
    // A file that is no stream file of ours shows the format message; one whose body is refused leaves the list
    // as it was.
    KwChunk chunk;
    if (!chunk.loadWholeFile(path, false))
        return;
    // The list body is read from the word after the chunk header.
    chunk.position = kChunkHeaderWords;
    database->programList.readChunk(chunk, 0);
    setDirty(true);
}

void KwPresetBrowserView::saveProgramList()
{
    if (database == nullptr)
        return;
    KwFileChooser chooser(nullptr);
    addFileTypeFilter(chooser, "MIDI Program List", "kwmp");
    std::string path = programListFolder();
    // The path goes in as the start folder and comes back as the chosen file.
    if (!openFileSelector(chooser, path, "midiprglistpath", "Save File", "Default"))
        return;
    // A chosen path of "EMPTY" or shorter than two characters saves nothing.
    if (path == "EMPTY" || path.size() < 2)
        return;
    std::string reason;
    // saveToFile fills the reason, and the reason is shown with the path.
    if (!database->programList.saveToFile(path, &reason))
        showSaveFailure("saving program list to %s failed", path.c_str(), reason);
}

void KwPresetBrowserView::fillProgramList()
{
    if (database == nullptr)
        return;
    // The undo snapshot is taken before any slot is overwritten.
    if (undoManager != nullptr)
        pushChunkUndo(undoManager, &database->programList);
    // The loop has no early return, so the arrow cursor is always restored after the wait cursor.
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    uint32_t k = 0;
    // Visible records fill slots from 0 in list order, at most kSlotCount of them. A bad position,
    // an unopenable file or an unloadable chunk is skipped without using a slot. With five visible
    // records and the second one missing, slots 0 to 3 are filled, and slots past k keep their old
    // contents.
    for (uint32_t position : database->visibleList)
    {
        if (k >= KwMidiPrgList::kSlotCount)
            break;
        if (position >= database->records.size())
            continue;
        const KwPresetRecord& record = database->records[position];
        std::string path;
        if (!presetFileOfRecord(record, path, database->fileSuffix))
            continue;
        KwChunk loaded;
        if (!loaded.loadWholeFile(path.c_str(), false))
            continue;
        KwMidiPrgSlot& slot = database->programList.slots[k];
        // The swap moves the loaded data into the slot; the slot's old chunk ends up in `loaded`,
        // which is dropped at the end of the iteration.
        slot.chunk.swap(loaded);
        slot.name = record.name;
        ++k;
    }
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    setDirty(true);
}

void KwPresetBrowserView::deleteSelectedSlot()
{
    if (database == nullptr || prgChangeList == nullptr || !prgChangeList->isVisible())
        return;
    const int32_t slot = prgChangeList->selectedSlot;
    // A slot out of range, or an empty one, returns before the undo snapshot, so no empty undo
    // step is pushed.
    if (slot < 0 || slot >= static_cast<int32_t>(KwMidiPrgList::kSlotCount))
        return;
    if (!database->programList.slots[static_cast<std::size_t>(slot)].inUse())
        return;
    if (undoManager != nullptr)
        pushChunkUndo(undoManager, &database->programList);
    database->programList.clearSlot(static_cast<uint32_t>(slot));
    setDirty(true);
}

long KwPresetBrowserView::onKeyDown(VstKeyCode& key)
{
    if (key.virt == kVirtualKeyDelete)
        deleteSelectedSlot();
    // Returns 0 whether or not a slot was deleted.
    return 0;
}

long KwPresetBrowserView::onKeyUp(VstKeyCode&)
{
    return 0;
}

void KwPresetBrowserView::showDragLabel(const std::string& text)
{
    // The text is set only when the label appears, so it keeps the first name until it is hidden;
    // its position follows the mouse on every call.
    if (!dragLabel->isVisible())
    {
        dragLabel->text = text;
        dragLabel->setVisible(true);
    }
    CPoint mouse;
    if (frame != nullptr && frame->kitFrame()->getCurrentLocation(mouse))
        moveChildByTag(mouse, kTagDragLabel);
    setDirty(true);
}

void KwPresetBrowserView::updateView(void* context)
{
    if (dragLabel != nullptr && resultList != nullptr && prgChangeList != nullptr && database != nullptr)
    {
        const int32_t record = resultList->dragRecord;
        const int32_t slot = prgChangeList->dragSlot;
        // A record drag takes precedence over a slot drag, and both need dragFeedback. When
        // neither applies, a visible label is hidden and the whole view is invalidated to erase
        // it.
        if (record >= 0 && dragFeedback != 0 && static_cast<std::size_t>(record) < database->records.size())
        {
            showDragLabel(database->records[static_cast<std::size_t>(record)].name);
        }
        else if (slot >= 0 && slot < static_cast<int32_t>(KwMidiPrgList::kSlotCount) && dragFeedback != 0)
        {
            showDragLabel(database->programList.slots[static_cast<std::size_t>(slot)].name);
        }
        else if (dragLabel->isVisible())
        {
            dragLabel->setVisible(false);
            invalidRect(size);
        }
        CPoint mouse;
        if (dragLabel->isVisible() && frame != nullptr && frame->kitFrame()->getCurrentLocation(mouse))
        {
            const CRect& r = prgChangeList->getViewSize();
            // Rows are counted from the top of the program-change list. A point on a row border
            // matches the upper row because of the break. With rh 14 and the mouse 20 below the
            // top, i is 1 and hoverSlot becomes first + 1. Outside every row, hoverSlot is left as
            // it was.
            const int32_t rh = rowHeight > 0 ? rowHeight : 14;
            const int32_t first = prgChangeList->firstShownSlot();
            for (int32_t i = 0; i < KwPrgChangeList::kSlots; ++i)
                if (mouse.x >= r.left && mouse.x <= r.right && mouse.y >= r.top + rh * i &&
                    mouse.y <= r.top + rh * (i + 1))
                {
                    prgChangeList->hoverSlot = first + i;
                    break;
                }
        }
    }
    // The base update runs in every case, after the drag handling.
    KwViewContainer::updateView(context);
}

void KwPresetBrowserView::refresh()
{
    // The preset list is always refreshed. The words are rebuilt only while the cloud is visible;
    // otherwise the smart list's lines and filter are rebuilt.
    if (tagCloud != nullptr)
        tagCloud->refreshPresetBrowserList();
    if (tagCloud != nullptr && tagCloud->isVisible())
    {
        tagCloud->buildWords();
        if (tagCloud->layoutMode == KwPresetTagCloud::kLayoutRows ||
            tagCloud->layoutMode == KwPresetTagCloud::kLayoutRowsSpread)
        {
            tagCloud->rebuild();
            tagCloud->compactLayout();
        }
    }
    else if (smartList != nullptr)
    {
        fillSmartListLines();
        smartList->rebuildFilter();
    }
    if (resultList != nullptr)
    {
        // Each of the result list's four bitmaps is loaded when set.
        for (CBitmap* b : {resultList->stripeBitmap, resultList->selectionLeft, resultList->selectionMiddle,
                           resultList->selectionRight})
            if (b != nullptr)
                ensureBitmapLoaded(b);
    }
}

void KwPresetBrowserView::resetFilters()
{
    // Each word that a cloud entry refers to becomes visible again, skipping indices past the word
    // list. Then the tag and author selections are cleared, the smart list's filter is rebuilt
    // with no selection, and the cloud is rebuilt.
    if (tagCloud != nullptr)
        for (const KwCloudEntry& e : tagCloud->entries)
            if (e.word < tagCloud->words.size())
                tagCloud->words[e.word].visible = 1;
    if (database != nullptr)
    {
        for (KwPresetIndexEntry& e : database->tagIndex)
            e.selected = 0;
        for (KwPresetIndexEntry& e : database->authorIndex)
            e.selected = 0;
    }
    if (smartList != nullptr)
    {
        smartList->rebuildFilter();
        smartList->setValue(-1.0f);
    }
    if (tagCloud != nullptr)
    {
        tagCloud->buildWords();
        if (tagCloud->layoutMode == KwPresetTagCloud::kLayoutRows ||
            tagCloud->layoutMode == KwPresetTagCloud::kLayoutRowsSpread)
        {
            tagCloud->rebuild();
            tagCloud->compactLayout();
        }
    }
    invalidRect(size);
}

bool getPositionInContainer(const KwControl* control, int32_t& x, int32_t& y)
{
    if (control == nullptr || control->getParentView() == nullptr)
        return false;
    const auto* container = dynamic_cast<const KwViewContainer*>(control->getParentView());
    // The parent must both cast to KwViewContainer and report the type "KwVC".
    if (container == nullptr || !container->isTypeOf("KwVC"))
        return false;
    int32_t cx = 0;
    int32_t cy = 0;
    // findChildRecord gives an index; one at or past the child count means no record, and then x
    // and y stay untouched.
    if (container->findChildRecord(control, &cx, &cy) < container->getChildren().size())
    {
        x = cx;
        y = cy;
    }
    return true;
}

void KwViewSwitch::setValue(float v)
{
    value = v;
    // Only views whose visibility differs are changed, so setting a value on the same side of 0
    // again does nothing to the views.
    const bool show = v > 0.0f;
    for (const Entry& e : entries)
    {
        if (e.view == nullptr || e.view->isVisible() == show)
            continue;
        e.view->setVisible(show);
        if (!show && redrawMode == 1 && e.view->getFrame() != nullptr)
            e.view->getFrame()->setDirty(true);
    }
}
