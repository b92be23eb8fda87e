/*
 * Implements the drop-down menu's entry list, its selection and its role as listener, and passes
 * drawing, popup handling and file stepping straight on to three member parts: painter, popupList
 * and fileStepper. Entries live in a vector kept in step with entryCount. selectedEntry is an
 * index into that vector, and insertions and removals shift it. Choices arrive through
 * valueChanged from the menu itself, its sub-menus, its scroll bar and the action buttons, and
 * most end in notifyListener, which calls the outer listener under a wait cursor. Three
 * process-wide function pointers, installed by the editor, let higher layers build preset menus,
 * rebuild the program list and find the current program.
 */
#include "framework/gui/KwOptionMenu.h"

#include "framework/gui/KwWidgetMath.h"

#include "framework/core/KwCopyText.h"
#include "framework/core/KwTruncate.h"
#include "framework/gui/KwContextMenu.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwFrameOwner.h"
#include "framework/gui/KwMenuHelper.h"
#include "framework/gui/KwPictureFont.h"
#include "framework/gui/KwScrollbarY.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/gui/KwWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Installed by each editor as it is made, on whichever host thread makes the instance.
std::atomic<KwOptionMenu::PresetMenuBuilder> installedBuilder{nullptr};
// Atomic like the builder above, since instances may be made on different host threads; each
// pointer holds null until installed.
std::atomic<KwOptionMenu::ProgramListRebuilder> installedRebuilder{nullptr};
std::atomic<KwOptionMenu::ProgramFinder> installedFinder{nullptr};

// The widgets' context-menu requests: the owner pair, then the popup at the click (the menu moved there first,
// its size kept) or at the menu's own place.
void openFromRequest(KwOptionMenu* menu, const KwContextMenuRequest& request)
{
    // The menu is made visible and given the requester's owner index and tag before it opens, so
    // the popup starts with that owner pair already set.
    menu->setVisible(true);
    menu->setOwnerIndex(request.ownerIndex);
    menu->setOwnerTag(request.ownerTag);
    if (!request.atPoint)
    {
        menu->showModalAt(request.kind, nullptr, request.ownerTag, request.extra != 0);
        return;
    }
    // The bounds are set twice, both times keeping the old width and height: first moved only
    // across to the click, then given a top at the click. Example: a 100x20 menu at (0,0) clicked
    // at (50,30) ends at (50,30,150,50).
    CPoint where(request.where);
    const CRect& r = menu->getViewSize();
    CRect moved(where.x, r.top, where.x + r.width(), r.bottom);
    menu->setBounds(moved);
    moved = CRect(where.x, where.y, where.x + r.width(), where.y + r.height());
    menu->setBounds(moved);
    menu->showModalAt(request.kind, &where, request.ownerTag, request.extra != 0);
}

bool isSeparatorOrTitle(const std::string& text)
{
    // rfind at position 0 is a prefix test, so every entry whose text starts with "-T" counts as a
    // title.
    return text == "-" || text.rfind("-T", 0) == 0;
}

// Float to index: truncation toward zero; NaN and values far outside the int range count as -1.
int32_t indexOf(float v)
{
    return kwTruncOr(v, -1);
}

} // namespace

// The installed pointers are shared by every menu in the process; installing again replaces the
// previous one for all of them.
void KwOptionMenu::setPresetMenuBuilder(PresetMenuBuilder builder)
{
    installedBuilder = builder;
}

void KwOptionMenu::setProgramListRebuilder(ProgramListRebuilder rebuilder)
{
    installedRebuilder = rebuilder;
}

void KwOptionMenu::setProgramFinder(ProgramFinder finder)
{
    installedFinder = finder;
}

KwOptionMenu::PresetMenuBuilder KwOptionMenu::presetMenuBuilder()
{
    return installedBuilder;
}

KwOptionMenu::ProgramListRebuilder KwOptionMenu::programListRebuilder()
{
    return installedRebuilder;
}

KwOptionMenu::ProgramFinder KwOptionMenu::programFinder()
{
    return installedFinder;
}

KwOptionMenu::KwOptionMenu(const CRect& r, CControlListener* l, long t, KwControlFrame* f, const char* text, uint32_t s)
    : KwControl(r, l, t, f, nullptr), style(s)
{
    typeCode = kTypeOptionMenu;
    fontColor = kWhiteCColor;
    // Context-menu requests for this control go through openFromRequest above.
    setContextMenuOpener(&openFromRequest);
    // The title text is copied into an owned array that the destructor frees with delete[].
    if (text)
    {
        const std::size_t n = std::strlen(text);
        title = new char[n + 1];
        std::memcpy(title, text, n + 1);
    }
    // The scroll bar spans from 13 to 2 pixels inside the right edge and from 19 below the top to
    // 18 above the bottom. It writes into hiddenShare and scrollPosition, and it reports to this
    // menu with tag 0, which valueChanged tells apart by identity.
    scrollBar = new KwScrollbarY(CRect(r.right - 13, r.top + 19, r.right - 2, r.bottom - 18), this, 0, f, &hiddenShare,
                                 &scrollPosition);
    scrollBar->setVisible(false);
    scrollBar->horizontalDrag = false;
    // Only file menus get a path buffer, zero-filled so that it reads as empty.
    if (style & kFileMenu)
        folderPath = new char[kFolderPathSize]();
    // The popup view starts with empty bounds and tag -1, with this menu passed both as listener
    // and as the last argument; the destructor later clears popupView->owner.
    popupView = new KwMenuHelper(CRect(0, 0, 0, 0), this, -1, f, this);
}

// An open root list is closed through closePopup. A sub-menu (rootMenu set) instead closes its own
// cascade and takes its view out of the frame directly.
KwOptionMenu::~KwOptionMenu()
{
    // A list still shown leaves the frame before its view goes.
    if (popupOpen && !rootMenu)
        closePopup();
    else if (popupOpen)
    {
        closeOpenSubMenu();
        popupOpen = false;
        if (frame && frame->kitFrame()->isChild(popupView))
        {
            popupView->KwControl::looseFocus();
            frame->kitFrame()->removeView(popupView, true);
        }
    }
    // Entry parts are deleted before the vector is cleared, because the records themselves own
    // nothing.
    for (KwOptionMenuEntryInfo& e : entries)
        deleteEntryParts(e);
    entries.clear();
    if (popupView)
    {
        // The popup view's back pointer is cleared before forget, so the view keeps no pointer to
        // this menu once it is destroyed.
        popupView->owner = nullptr;
        popupView->forget();
    }
    delete[] title;
    delete[] folderPath;
    if (scrollBar)
        scrollBar->forget();
    delete ownedExtra;
}

KwOptionMenu* makeOptionMenu(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                             const char* title, uint32_t style)
{
    return new KwOptionMenu(size, listener, tag, frame, title, style);
}

void KwOptionMenu::deleteEntryParts(KwOptionMenuEntryInfo& e)
{
    // Any pointer the menu keeps to this sub-menu (the open cascade, the current file menu) is
    // dropped before the sub-menu is forgotten, so neither field is left pointing at it.
    if (e.subMenu)
    {
        if (openSubMenu == e.subMenu)
            closeOpenSubMenu();
        if (currentFileMenu == e.subMenu)
            currentFileMenu = nullptr;
        e.subMenu->forget();
        e.subMenu = nullptr;
    }
    delete e.userEntry;
    e.userEntry = nullptr;
}

// ---- Entries ----

int32_t KwOptionMenu::addEntry(const char* text, int32_t position, bool isTitle, int32_t* index, bool inSecond)
{
    // The 1025th entry is refused with 0. Capacity grows in steps of 32 and is only reserved, so
    // adding entries one by one rarely reallocates.
    if (entryCount >= kMaxEntries)
        return 0;
    if (entryCount >= entryCapacity)
    {
        entryCapacity += kCapacityStep;
        entries.reserve(static_cast<std::size_t>(entryCapacity));
    }
    KwOptionMenuEntryInfo entry;
    entry.name = text ? text : "";
    entry.isTitle = isTitle;
    entry.inSecondFolder = inSecond;
    int32_t at = entryCount;
    // An insert at or before the selection moves selectedEntry up so it keeps naming the same
    // entry. Example: selection 3, insert at 2, selection becomes 4.
    if (position >= 0 && position < entryCount)
    {
        at = position;
        if (selectedEntry >= position)
            ++selectedEntry;
    }
    entries.insert(entries.begin() + at, std::move(entry));
    ++entryCount;
    if (index)
        *index = at;
    // A selection out of range, including the -1 left by removeAllEntries, falls back to the first
    // entry.
    if (selectedEntry < 0 || selectedEntry >= entryCount)
        selectedEntry = 0;
    return 1;
}

int32_t KwOptionMenu::addSubMenu(KwOptionMenu* menu, const char* text, bool inSecond)
{
    // The same limit as plain entries: the entry array never passes 1024 records.
    if (!menu || !text || entryCount >= kMaxEntries)
        return 0;
    int32_t at = -1;
    // The entry is appended at the end, and the index that addEntry reports is used to attach the
    // sub-menu to it.
    if (!addEntry(text, -1, false, &at, inSecond))
        return 0;
    entries[static_cast<std::size_t>(at)].subMenu = menu;
    return 1;
}

int32_t KwOptionMenu::addEntryWithValue(const char* text, int32_t position, int32_t value)
{
    int32_t at = -1;
    const int32_t ok = addEntry(text, position, false, &at, false);
    // The value object is attached only when the entry was accepted; from then on deleteEntryParts
    // frees it together with the entry.
    if (ok && at >= 0)
        entries[static_cast<std::size_t>(at)].userEntry = new KwOptionMenuUserEntryLong(value);
    return ok;
}

int32_t KwOptionMenu::getCurrent(char* buffer, bool countSeparators, std::size_t bufferSize)
{
    // A menu with no entries and no reserved capacity (new, or after removeAllEntries) reports
    // "Empty" and sets the selection to -1. One emptied by removeEntry keeps its capacity and
    // returns -1 with an empty buffer instead.
    if (entries.empty() && entryCapacity == 0)
    {
        kwCopyText(buffer, bufferSize, "Empty");
        selectedEntry = -1;
        return -1;
    }
    if (selectedEntry < 0 || selectedEntry >= entryCount)
    {
        if (buffer && bufferSize)
            buffer[0] = 0;
        return -1;
    }
    kwCopyText(buffer, bufferSize, entries[static_cast<std::size_t>(selectedEntry)].name.c_str());
    if (countSeparators)
        return selectedEntry;
    // Separators and titles before the selection are skipped. Example: "-T Head", "A", "-", "B"
    // with B selected gives 1 rather than 3.
    int32_t counted = 0;
    for (int32_t i = 0; i < selectedEntry; ++i)
        if (!isSeparatorOrTitle(entries[static_cast<std::size_t>(i)].name))
            ++counted;
    return counted;
}

int32_t KwOptionMenu::setCurrentByText(const char* text)
{
    // Selects the first entry whose text matches exactly; unlike setCurrent, this does not mark
    // the control dirty.
    const int32_t i = findEntry(text);
    if (i < 0)
        return 0;
    selectedEntry = i;
    return 1;
}

int32_t KwOptionMenu::setCurrent(int32_t index, bool countSeparators)
{
    if (index < 0 || index >= entryCount)
        return 0;
    if (countSeparators)
    {
        // With a raw index only a plain "-" is refused; titles starting with "-T" can still be
        // selected.
        if (entries[static_cast<std::size_t>(index)].name == "-")
            return 0;
        selectedEntry = index;
    }
    else
    {
        // Here the index counts only entries that are neither separators nor titles. Example: over
        // "-T", "A", "-", "B", index 1 selects B at raw index 3.
        int32_t seen = 0;
        int32_t found = -1;
        for (int32_t i = 0; i < entryCount; ++i)
        {
            if (isSeparatorOrTitle(entries[static_cast<std::size_t>(i)].name))
                continue;
            if (seen++ == index)
            {
                found = i;
                break;
            }
        }
        if (found < 0)
            return 0;
        selectedEntry = found;
    }
    setDirty(true);
    return 1;
}

int32_t KwOptionMenu::getEntryText(int32_t index, char* buffer)
{
    if (index < 0 || index >= entryCount)
        return 0;
    // The index is checked before the buffer, so a null buffer works as a validity test. Texts
    // longer than 1023 characters are refused rather than cut.
    if (!buffer)
        return 1;
    const std::string& text = entries[static_cast<std::size_t>(index)].name;
    if (text.size() > 1023)
        return 0;
    kwCopyText(buffer, 1024, text.c_str());
    return 1;
}

KwOptionMenuEntryInfo* KwOptionMenu::getEntry(int32_t index)
{
    if (index < 0 || index >= entryCount)
        return nullptr;
    return &entries[static_cast<std::size_t>(index)];
}

int32_t KwOptionMenu::setEntryText(int32_t index, const char* text)
{
    if (index < 0 || index >= entryCount)
        return 0;
    if (text)
        entries[static_cast<std::size_t>(index)].name = text;
    return 1;
}

int32_t KwOptionMenu::removeEntry(int32_t index)
{
    if (index < 0 || index >= entryCount)
        return 0;
    deleteEntryParts(entries[static_cast<std::size_t>(index)]);
    entries.erase(entries.begin() + index);
    --entryCount;
    // The selection moves down when the removed entry is at or before it. Removing the selected
    // entry therefore selects the one above it, or -1 when it was the first.
    if (selectedEntry >= index)
        --selectedEntry;
    if (entryCount == 0)
        selectedEntry = -1;
    if (hoverRow >= entryCount)
        hoverRow = -1;
    return 1;
}

int32_t KwOptionMenu::removeAllEntries()
{
    // The open cascade is closed before the sub-menus it may be showing are released. The vector's
    // memory is then freed, and capacity goes back to 0, which getCurrent reads as never filled.
    closeOpenSubMenu();
    for (KwOptionMenuEntryInfo& e : entries)
        deleteEntryParts(e);
    entries.clear();
    entries.shrink_to_fit();
    entryCount = 0;
    entryCapacity = 0;
    selectedEntry = -1;
    hoverRow = -1;
    currentFileMenu = nullptr;
    return 1;
}

int32_t KwOptionMenu::findEntry(const char* text) const
{
    if (!text)
        return -1;
    for (int32_t i = 0; i < entryCount; ++i)
        if (entries[static_cast<std::size_t>(i)].name == text)
            return i;
    return -1;
}

int32_t KwOptionMenu::findEntryIgnoringExtension(const char* name) const
{
    if (!name || entryCount == 0)
        return -1;
    // Each entry is compared by its file name with no folder and no last extension, so an entry
    // "Pads/Warm.fxp" matches "Warm".
    for (int32_t i = 0; i < entryCount; ++i)
        if (stripExtension(entries[static_cast<std::size_t>(i)].name) == name)
            return i;
    return -1;
}

int32_t KwOptionMenu::setEntryChecked(int32_t index, bool state)
{
    if (index < 0 || index >= entryCount)
        return 0;
    entries[static_cast<std::size_t>(index)].checked = state;
    return 1;
}

int32_t KwOptionMenu::setEntryEnabled(int32_t index, bool state)
{
    if (index < 0 || index >= entryCount)
        return 0;
    entries[static_cast<std::size_t>(index)].enabled = state;
    return 1;
}

int32_t KwOptionMenu::checkEntryAlone(int32_t index)
{
    if (index < 0 || index >= entryCount)
        return 0;
    // The marks are cleared on this menu's own entries only; sub-menus keep theirs.
    for (KwOptionMenuEntryInfo& e : entries)
        e.checked = false;
    entries[static_cast<std::size_t>(index)].checked = true;
    return 1;
}

int32_t KwOptionMenu::isEntryChecked(int32_t index) const
{
    if (index < 0 || index >= entryCount)
        return 0;
    return entries[static_cast<std::size_t>(index)].checked ? 1 : 0;
}

void KwOptionMenu::getTextStyle(char* fontName, std::size_t nameSize, int32_t& sizeOut, CColor& fill,
                                CColor& text) const
{
    // Without a font, the name reported is "ArialMT".
    kwCopyText(fontName, nameSize, font ? font->getName().c_str() : "ArialMT");
    sizeOut = fontSize;
    fill = popupBackgroundColor;
    text = fontColor;
}

void KwOptionMenu::setValue(float v)
{
    value = v;
    // value is always stored, but only a non-negative truncated value moves the selection and
    // marks the control dirty; a negative or NaN value changes value alone.
    const int32_t i = indexOf(v);
    if (i >= 0)
    {
        selectedEntry = i;
        setDirty(true);
    }
}

int32_t KwOptionMenu::firstFileIndex() const
{
    // Example: with both 0x80 and 0x800 set, the first file is at 3; with neither set, it is at 1.
    return 1 + ((style & kSaveRow) ? 1 : 0) + ((style & kLoadRow) ? 1 : 0);
}

int32_t KwOptionMenu::headCount() const
{
    int32_t n = 0;
    // Each of the four head-row bits counts on its own. Example: 0x10 and 0x100 set gives 2.
    for (uint32_t bit : {kSelectFolderRow, kSaveRow, kLoadRow, kHeaderRow})
        if (style & bit)
            ++n;
    return n;
}

int32_t KwOptionMenu::flatIndexOf(int32_t index) const
{
    int32_t flat = 0;
    // Example: for "A", a sub-menu of 4 entries, then "B", flatIndexOf(2) is 1 + 4 = 5. An index
    // past entryCount counts every entry.
    for (int32_t i = 0; i < index && i < entryCount; ++i)
    {
        const KwOptionMenuEntryInfo& e = entries[static_cast<std::size_t>(i)];
        flat += e.subMenu ? e.subMenu->entryCount : 1;
    }
    return flat;
}

const KwOptionMenuEntryInfo* KwOptionMenu::entryAtFlat(int32_t flat) const
{
    if (flat < 0)
        return nullptr;
    // Walks the same unfolded order. A sub-menu's own row has no position here, only its entries
    // do. In the example above, flat 3 is the sub-menu's entry 2, flat 5 is "B" and flat 6 gives
    // null.
    int32_t position = 0;
    for (const KwOptionMenuEntryInfo& e : entries)
    {
        if (!e.subMenu)
        {
            if (position == flat)
                return &e;
            ++position;
            continue;
        }
        const int32_t n = e.subMenu->entryCount;
        if (flat < position + n)
            return &e.subMenu->entries[static_cast<std::size_t>(flat - position)];
        position += n;
    }
    return nullptr;
}

// ---- Listener part ----

void KwOptionMenu::notifyListener(CControl* about)
{
    if (!listener)
        return;
    // The flag is set for the length of the listener call. Afterwards the cursor is reset to the
    // arrow, not to whatever it showed before.
    notifying = true;
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    listener->valueChanged(about);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    notifying = false;
}

void KwOptionMenu::valueChanged(CControl* control)
{
    if (!control)
        return;
    // Every message, even one that is later ignored, first moves hideAttachedAt to the frame's
    // clock plus its hide delay.
    if (frame)
        hideAttachedAt = frame->clockNow() + frame->hideDelay();
    // The scroll bar is known by itself, so a menu that has tag 0 too does not take a scroll for a choice.
    if (control == scrollBar)
    {
        listDirty = true;
        popupView->setDirty(true);
        return;
    }
    const long controlTag = control->getTag();
    if (controlTag != tag)
    {
        // wrapIndex is the first row after the load and save rows; stepping forward past the last
        // entry restarts there.
        const int32_t wrapIndex = ((style & kLoadRow) ? 1 : 0) + ((style & kSaveRow) ? 1 : 0);
        switch (controlTag)
        {
        case kTagNext:
        case kTagPrevious:
        {
            // Only the release (value 0) of next or previous steps. If the bound selection source
            // has moved away, the menu first adopts it, so the step starts from the current index.
            if (control->getValue() != 0.0f)
                return;
            const bool forward = controlTag == kTagNext;
            if (boundSelection && indexOf(kwwidget::readBound(boundSelection)) != selectedEntry)
                setValue(kwwidget::readBound(boundSelection));
            if (style & kStepFiles)
            {
                stepFile(forward);
                return;
            }
            // Example: 5 entries with 0x80 set and value 4, next gives 5, which wraps to 1;
            // previous from 0 gives 4.
            int32_t next = indexOf(value) + (forward ? 1 : -1);
            if (next >= entryCount)
                next = wrapIndex;
            if (next < 0)
                next = entryCount - 1;
            setValue(static_cast<float>(next));
            if (listener)
                listener->valueChanged(this);
            return;
        }
        case kTagAction:
        case kTagRandom:
            // On release, value becomes the pressed button's own tag for the listener to read. A
            // random button held at value 1 instead calls pickRandomFile with folder -1 and notify
            // false.
            if (control->getValue() == 0.0f)
            {
                notifying = true;
                setValue(controlTag == kTagAction ? 10053.0f : 10054.0f);
                if (listener)
                    listener->valueChanged(this);
                notifying = false;
            }
            else if (controlTag == kTagRandom && control->getValue() == 1.0f)
                pickRandomFile(-1, false);
            return;
        case 0:
            // A tag-0 control other than this menu's scroll bar is handled the same way: the list
            // is only redrawn.
            listDirty = true;
            popupView->setDirty(true);
            return;
        default:
            if (!quietMessages.load())
                showMessageBox("unknown value in KwOptionMenu::valueChanged : val:");
            return;
        }
    }
    // From here the tag is the menu's own: the message comes from this menu, from a sub-menu, or
    // from another control with this tag, which is then reported as this menu's change.
    if (control == this)
    {
        // In a file folder tree, choices below the first file index reach the listener; a file
        // choice only redraws.
        if ((style & kFileMenu) && (style & kFolderTree))
        {
            if (value < static_cast<float>(firstFileIndex()))
                notifyListener(this);
            else
                setDirty(true);
            return;
        }
        if (style & kSelectFolderRow)
        {
            notifyListener(this);
            setDirty(true);
            return;
        }
        if (style & kFolderTree)
            folderTreeStep(this);
        else if (style & kFlatNumbering)
            value = static_cast<float>(flatIndexOf(selectedEntry));
    }
    else if (auto* sub = dynamic_cast<KwOptionMenu*>(control))
    {
        if (style & kFolderTree)
            folderTreeStep(sub);
        else if (style & kFlatNumbering)
        {
            // value becomes the sub-menu's unfolded start plus its own choice. Example: "A"
            // followed by the sub-menu, with choice 2 there, gives value 3.
            int32_t flat = 0;
            for (const KwOptionMenuEntryInfo& e : entries)
            {
                if (e.subMenu == sub)
                    break;
                flat += e.subMenu ? e.subMenu->entryCount : 1;
            }
            value = static_cast<float>(flat) + sub->getValue();
        }
    }
    auto* sub = dynamic_cast<KwOptionMenu*>(control);
    // The listener is told about the sub-menu itself only when that sub-menu has style 0x8000000
    // or 0x2000000; otherwise it is told about this menu, carrying the value worked out above.
    const bool withSub = sub && sub != this && (sub->style & (kNotifyWithSubMenu | kSampleFolder));
    notifyListener(withSub ? static_cast<CControl*>(sub) : static_cast<CControl*>(this));
    setDirty(true);
}

void KwOptionMenu::folderTreeStep(KwOptionMenu* sub)
{
    if (!sub)
        return;
    char path[kFolderPathSize] = {};
    // In a sample folder with a choice above 0, the path is fetched with an empty extension
    // argument; otherwise it uses this menu's extension. A sample sub-menu with nothing chosen is
    // then set to 100.
    const bool sampleChoice = (sub->style & kSampleFolder) && sub->getValue() > 0.0f;
    if (sampleChoice)
        sub->getSelectedFilePath(path, sizeof path, "");
    else
        sub->getSelectedFilePath(path, sizeof path, extension.c_str());
    subMenuChoicePath = path;
    subMenuChoiceName = stripExtension(subMenuChoicePath);
    if ((sub->style & kSampleFolder) && !(sub->getValue() > 0.0f))
        sub->setValue(100.0f);
    // The root's value becomes the row after the optional select-folder row for a sample choice,
    // and the first file index otherwise.
    if (sampleChoice)
        value = static_cast<float>(1 + ((style & kSelectFolderRow) ? 1 : 0));
    else
        value = static_cast<float>(firstFileIndex());
    if (style & kMarkedAcrossCascade)
    {
        // Only the row of the open sub-menu stays marked: every sub-menu's mark is cleared, and
        // this menu marks openSubMenuRow.
        for (KwOptionMenuEntryInfo& e : entries)
            if (e.subMenu)
                e.subMenu->markedRow = -1;
        markedRow = openSubMenuRow;
    }
}

// ---- Entry-list helpers ----

int32_t rowsAheadOfSubMenu(const KwOptionMenu& menu, const KwOptionMenu* sub)
{
    int32_t count = 0;
    for (const KwOptionMenuEntryInfo& e : menu.entries)
    {
        // The same count as flatIndexOf, but keyed by pointer; a null sub never matches, because
        // the entry must have a sub-menu.
        if (e.subMenu && e.subMenu == sub)
            return count;
        count += e.subMenu ? e.subMenu->entryCount : 1;
    }
    return count;
}

void setEntriesFromList(KwOptionMenu& menu, const std::vector<std::string>& list)
{
    menu.removeAllEntries();
    // Names are appended in list order, and addEntry silently refuses any past the 1024th.
    for (const std::string& s : list)
        menu.addEntry(s.c_str());
}

bool setEntriesFromOptionNames(KwOptionMenu& menu, const KwOptionNameSource& source)
{
    menu.removeAllEntries();
    std::vector<std::string> names;
    if (source.provider)
        source.provider->appendOptionNames(source.option, names);
    // The value is reset to 0 before any entries exist, so the first entry added ends up selected.
    // A missing provider gives no names and false.
    menu.setValue(0.0f);
    for (const std::string& name : names)
        menu.addEntryWithValue(name.c_str(), -1, -1);
    return !names.empty();
}

bool findSubMenuPath(const KwOptionMenu& menu, const KwOptionMenu* sub, std::vector<int32_t>& path)
{
    // Depth-first over the sub-menus. Each index is pushed as the recursion unwinds, so the
    // innermost comes first. Example: sub at entry 2 of the sub-menu at entry 5 gives {2, 5}. On
    // false the path is left untouched.
    for (int32_t i = 0; i < menu.entryCount; ++i)
    {
        const KwOptionMenu* child = menu.entries[static_cast<std::size_t>(i)].subMenu;
        if (!child)
            continue;
        if (child == sub || findSubMenuPath(*child, sub, path))
        {
            path.push_back(i);
            return true;
        }
    }
    return false;
}

bool hasSubMenus(const KwOptionMenu& menu)
{
    for (const KwOptionMenuEntryInfo& e : menu.entries)
        if (e.subMenu)
            return true;
    return false;
}

int32_t findFileEntry(const KwOptionMenu& menu, const char* name)
{
    if (!name)
        return -1;
    // Matching starts after the head rows. Example: with 0x80 and 0x100 set, entries 0 and 1 are
    // skipped.
    for (int32_t i = menu.headCount(); i < menu.entryCount; ++i)
        if (menu.entries[static_cast<std::size_t>(i)].name == name)
            return i;
    return -1;
}

// ---- The parts ----

void KwOptionMenu::stepFile(bool forward)
{
    // This and the file, popup, mouse and drawing operations below forward unchanged to the
    // fileStepper, popupList and painter members, which reach back into this menu's fields as
    // friends.
    fileStepper.stepFile(forward);
}

void KwOptionMenu::pickRandomFile(int32_t folderIndex, bool notify)
{
    fileStepper.pickRandomFile(folderIndex, notify);
}

void KwOptionMenu::buildPopup(const CPoint& at, bool alignLeft)
{
    popupList.buildPopup(at, alignLeft);
}

void KwOptionMenu::closePopup()
{
    popupList.closePopup();
}

bool KwOptionMenu::preparePopup()
{
    return popupList.preparePopup();
}

int32_t KwOptionMenu::rowHeight() const
{
    return popupList.rowHeight();
}

int32_t KwOptionMenu::visibleRows() const
{
    return popupList.visibleRows();
}

int32_t KwOptionMenu::firstVisibleRow() const
{
    return popupList.firstVisibleRow();
}

int32_t KwOptionMenu::rowAt(const CPoint& where, CCoord rightLimit) const
{
    return popupList.rowAt(where, rightLimit);
}

bool KwOptionMenu::hasBitmapRows() const
{
    return popupList.hasBitmapRows();
}

int32_t KwOptionMenu::pictureRowHeight() const
{
    return popupList.pictureRowHeight();
}

int32_t KwOptionMenu::measureText(const char* text, int32_t fontSizeForText) const
{
    return popupList.measureText(text, fontSizeForText);
}

void KwOptionMenu::closeOpenSubMenu()
{
    popupList.closeOpenSubMenu();
}

void KwOptionMenu::hoverTo(int32_t row, const CPoint& mouse)
{
    popupList.hoverTo(row, mouse);
}

CMouseEventResult KwOptionMenu::onMouseDown(CPoint& where, const long& buttons)
{
    return popupList.onMouseDown(where, buttons);
}

CMouseEventResult KwOptionMenu::onMouseUp(CPoint& where, const long& buttons)
{
    return popupList.onMouseUp(where, buttons);
}

CMouseEventResult KwOptionMenu::onMouseMoved(CPoint& where, const long& buttons)
{
    return popupList.onMouseMoved(where, buttons);
}

bool KwOptionMenu::onWheel(const CPoint& where, const float& distance, const long& buttons)
{
    return popupList.onWheel(where, distance, buttons);
}

void KwOptionMenu::draw(CDrawContext* context)
{
    // Only the closed face is painted here; the open list is painted through drawList.
    painter.drawFace(context);
}

void KwOptionMenu::drawList(CDrawContext* context)
{
    painter.drawList(context);
}

void KwOptionMenu::drawFaceText(CDrawContext* context, const CRect& r, const char* text, int align)
{
    painter.drawFaceText(context, r, text, align);
}

KwOptionMenuListColours KwOptionMenu::listColours() const
{
    return painter.listColours();
}
