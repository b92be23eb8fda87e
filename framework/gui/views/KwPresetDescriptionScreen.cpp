/*
 * Builds the preset description screen and its save dialog from fixed child tables, and turns each
 * edit into a change of the database's current record. valueChanged dispatches by child tag.
 * Author and tag edits go through applyAuthor or applyTag, which update the author and tag
 * indexes, rewrite the preset file through storePresetDescription, and then call the owner to
 * refresh its list, lay out the tag cloud again, show a change marker and redraw.
 * storePresetDescription rebuilds the file in memory as a fresh header, the new description block,
 * and the old content that followed any earlier block.
 */
#include "framework/gui/views/KwPresetDescriptionScreen.h"

#include "framework/browser/KwPresetDatabase.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/gui/KwButton.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwTextEdit.h"
#include "framework/gui/views/KwPresetDescriptionOwner.h"
#include "framework/gui/views/KwPresetTagCloud.h"
#include "framework/presets/KwPresetFiles.h"
#include "framework/presets/KwProgramBank.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/gui/KwWindow.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// The two header magics storePresetDescription accepts: the plain one has content right after the
// header, while the described one has a description block there that must be skipped first.
constexpr uint32_t kPlainMagic = 26101977;
constexpr uint32_t kDescribedMagic = 26101978;
// Markers an embedding view may add beside the changed field: author, tag1 .. tag4.
constexpr long kAuthorMarker = 30;
// Indexed by tag slot 0 to 3 in applyTag. The numbers do not ascend with the slot.
constexpr long kTagMarkers[4] = {27, 28, 25, 26};

// One row of the screen's child table: the child's tag, the control class makeChild builds from
// kind, its starting text, and its rectangle relative to the screen.
struct ChildPlace
{
    long tag;
    int kind; // 0 label, 1 text field, 2 option menu, 3 button
    const char* text;
    int x, y, width, height;
};

// The description screen's children, positions relative to the screen.
constexpr ChildPlace kScreenChildren[] = {
    {1, 0, "PresetName", 0, 14, 55, 15},   {0, 0, "Invalid", 60, 14, 100, 15},  {4, 0, "Author", 0, 40, 55, 15},
    {3, 1, "textedit", 55, 40, 100, 15},   {2, 2, "<<", 155, 40, 20, 15},       {15, 0, "Tag", 0, 66, 55, 15},
    {11, 1, "textedit", 55, 66, 100, 15},  {7, 2, "<<", 155, 66, 20, 15},       {16, 0, "Tag", 0, 92, 55, 15},
    {12, 1, "textedit", 55, 92, 100, 15},  {8, 2, "<<", 155, 92, 20, 15},       {17, 0, "Tag", 0, 118, 55, 15},
    {13, 1, "textedit", 55, 118, 100, 15}, {9, 2, "<<", 155, 118, 20, 15},      {18, 0, "Tag", 0, 144, 55, 15},
    {14, 1, "textedit", 55, 144, 100, 15}, {10, 2, "<<", 155, 144, 20, 15},     {5, 0, "Rating", 0, 170, 55, 15},
    {6, 2, "", 55, 170, 100, 15},          {24, 3, "UPDATE", 55, 196, 100, 15}, {100, 0, "Folder", 0, 222, 165, 15},
};

// Builds the control at the origin, and the caller places it. Any kind other than 0, 1 or 2
// becomes a momentary button. The text is a label for displays and buttons, the starting field
// text for text fields, and is passed on to option menus.
KwControl* makeChild(const ChildPlace& place, CControlListener* listener, KwControlFrame* frame)
{
    const CRect r(0, 0, place.width, place.height);
    switch (place.kind)
    {
    case 0:
        return new KwDisplay(r, listener, place.tag, frame, place.text, false);
    case 1:
    {
        auto* field = new KwTextEdit(r, listener, place.tag, frame);
        field->entry().setText(place.text);
        return field;
    }
    case 2:
        return new KwOptionMenu(r, listener, place.tag, frame, place.text, 0);
    default:
        return new KwButton(r, listener, place.tag, frame, place.text, false, KwButton::kMomentary);
    }
}

// Gives an empty string for a missing child or one that is not a text field, so callers can pass
// findChildByTag's result straight in.
std::string fieldText(KwControl* control)
{
    auto* field = dynamic_cast<KwTextEdit*>(control);
    return field != nullptr ? field->entry().text() : std::string();
}

// Ignores a missing child or one that is not a text field. It marks the field dirty so the new
// text gets drawn.
void setFieldText(KwControl* control, const std::string& text)
{
    if (auto* field = dynamic_cast<KwTextEdit*>(control))
    {
        field->entry().setText(text.c_str());
        field->setDirty(true);
    }
}

// Gives an empty string when the control is not an option menu. Otherwise it asks the menu for its
// current entry through a zeroed 1024-byte buffer.
std::string menuText(CControl* control)
{
    auto* menu = dynamic_cast<KwOptionMenu*>(control);
    if (menu == nullptr)
        return {};
    char buffer[1024] = {};
    menu->getCurrent(buffer, true, sizeof buffer);
    return buffer;
}

// Maps slots 0 to 3 onto tag1 to tag4. Any other value also gives tag4.
std::string* tagField(KwPresetRecord& record, int32_t which)
{
    switch (which)
    {
    case 0:
        return &record.tag1;
    case 1:
        return &record.tag2;
    case 2:
        return &record.tag3;
    default:
        return &record.tag4;
    }
}

// Does nothing without a database. Each menu is emptied before it is refilled, so repeated calls
// never stack up entries. Tag texts are copied before sorting, so the database's tagIndex keeps
// its own order.
void fillDescriptionMenus(KwViewContainer& view, const KwPresetDatabase* database)
{
    if (database == nullptr)
        return;
    if (auto* authors = dynamic_cast<KwOptionMenu*>(view.findChildByTag(2)))
    {
        authors->removeAllEntries();
        for (const KwPresetIndexEntry& e : database->authorIndex)
            authors->addEntry(e.text.c_str());
    }
    std::vector<std::string> tags;
    for (const KwPresetIndexEntry& e : database->tagIndex)
        tags.push_back(e.text);
    std::sort(tags.begin(), tags.end());
    for (long tag = 7; tag <= 10; ++tag)
    {
        auto* menu = dynamic_cast<KwOptionMenu*>(view.findChildByTag(tag));
        if (menu == nullptr)
            continue;
        menu->removeAllEntries();
        for (const std::string& t : tags)
            menu->addEntry(t.c_str());
    }
}

// Ignores a null cloud. The word list is rebuilt in every layout mode, but the rows are rebuilt
// and compacted only in the two row modes. Other modes are just marked for redraw.
void relayoutCloud(KwPresetTagCloud* cloud)
{
    if (cloud == nullptr)
        return;
    cloud->refreshPresetBrowserList();
    cloud->buildWords();
    if (cloud->layoutMode == KwPresetTagCloud::kLayoutRows || cloud->layoutMode == KwPresetTagCloud::kLayoutRowsSpread)
    {
        cloud->rebuild();
        cloud->compactLayout();
    }
    cloud->setDirty(true);
}
} // namespace

// ---- the file and the indexes

bool storePresetDescription(const KwPresetDatabase& database, const KwPresetRecord& record)
{
    // The file is found from the record's root path joined with the database's file suffix.
    std::string path;
    KwPresetDatabase::presetRootPath(record, path);
    KwPresetDatabase::joinPresetPath(path, database.fileSuffix);
    KwChunk file;
    // A file that cannot be read ends the call before anything is written.
    if (!file.loadWholeFile(path.c_str(), false))
        return false;
    // A compressed preset keeps its body behind another magic; giving it the plain described magic would make
    // every reader take the compressed bytes for content, so such a file is left as it is.
    if (file.magic != kPlainMagic && file.magic != kDescribedMagic)
        return false;
    // Reading the old block into a throwaway record moves position past it, so only the content
    // after it is kept. A block that fails to read stops the rewrite.
    if (file.magic == kDescribedMagic)
    {
        KwPresetRecord skipped;
        readPresetDescription(skipped, file, true);
        if (file.hasFailed())
            return false;
    }
    // position counts 32-bit words, so it is scaled to a byte offset. For example, position 40
    // gives byte 160.
    const uint64_t restOffset = static_cast<uint64_t>(file.position) * 4;
    // An offset past the loaded size means the header or old block claims more than the file
    // holds.
    if (restOffset > file.byteSize())
        return false;
    // For example, 10 remaining bytes give 3 words, and the last 2 bytes of that buffer stay zero.
    const uint64_t restBytes = file.byteSize() - restOffset;
    // The loaded buffer holds whole words, so the last partial word can be copied as a word.
    const auto restWords = static_cast<uint32_t>((restBytes + 3) / 4);

    // The new file in memory: header, the record's description, the old content unchanged.
    KwChunk out;
    // Tempo and sample rate are carried over into the new header.
    out.tempo = file.tempo;
    out.sampleRate = file.sampleRate;
    out.writeHeader(kDescribedMagic);
    // The first pass only moves position, to measure the header and block. allocateForWriting then
    // sizes the buffer, and the block is written again from just past the header. A different end
    // position means the passes disagreed, so nothing is written.
    writePresetDescription(record, out);
    const uint32_t descriptionEnd = out.position;
    out.allocateForWriting();
    if (out.hasFailed() || out.words == nullptr)
        return false;
    out.position = kChunkHeaderWords;
    writePresetDescription(record, out);
    if (out.position != descriptionEnd)
        return false;
    // Header and block words are copied, then the vector grows zero-filled to hold the old
    // content.
    std::vector<uint32_t> words(out.words, out.words + descriptionEnd);
    words.resize(descriptionEnd + static_cast<std::size_t>(restWords), 0);
    std::memcpy(words.data() + descriptionEnd, file.bytes() + restOffset, static_cast<std::size_t>(restBytes));
    const uint64_t totalBytes = static_cast<uint64_t>(descriptionEnd) * 4 + restBytes;
    // The header as a stream file closes it: the length word is the file's size in whole words.
    words[0] = static_cast<uint32_t>(totalBytes / 4);
    // The remaining header words are filled by hand: the file's format number, tempo and sample
    // rate as raw 4-byte copies, and the described magic.
    words[1] = static_cast<uint32_t>(file.formatNumber);
    std::memcpy(&words[2], &file.tempo, 4);
    std::memcpy(&words[3], &file.sampleRate, 4);
    words[4] = kDescribedMagic;
    std::string reason;
    // totalBytes rather than the padded word count is written, so the file keeps its exact byte
    // length.
    if (writeFileBytes(path.c_str(), words.data(), totalBytes, &reason))
        return true;
    // The failure is reported here, so callers get only false.
    showSaveFailure("saving preset to %s failed", path.c_str(), reason);
    return false;
}

int32_t removeAuthor(KwPresetDatabase& database, const KwPresetRecord& record)
{
    // The author entry is found by exact text match on the record's current author.
    auto it = std::find_if(database.authorIndex.begin(), database.authorIndex.end(),
                           [&](const KwPresetIndexEntry& e) { return e.text == record.author; });
    if (it == database.authorIndex.end())
        return 0;
    // An entry listing several records only loses this record's index and stays. An entry listing
    // a single index is dropped as a whole.
    if (it->recordIndices.size() != 1)
    {
        it->recordIndices.erase(std::remove(it->recordIndices.begin(), it->recordIndices.end(), record.index),
                                it->recordIndices.end());
        return 0;
    }
    database.authorIndex.erase(it);
    return 1;
}

// ---- description screen

KwPresetDescriptionScreen::KwPresetDescriptionScreen(const CRect& r, CControlListener* l, long t, KwControlFrame* f,
                                                     KwPresetDescriptionOwner* owner, KwPresetDatabase* db)
    : KwViewContainer(r, l, t, f), browser(owner), database(db)
{
    // Children are built here, so the database passed in already feeds the first menu fill. A null
    // database leaves the menus empty.
    layoutChildren();
}

KwPresetDescriptionScreen::~KwPresetDescriptionScreen() = default;

void KwPresetDescriptionScreen::layoutChildren()
{
    // Children are added in table order. The rating menu gets five star entries, whose indexes 0
    // to 4 are the record's rating as read by showRecord and valueChanged.
    for (const ChildPlace& place : kScreenChildren)
    {
        KwControl* child = makeChild(place, this, frame);
        addChildAt(child, place.x, place.y);
        if (place.tag == kRatingMenu)
            for (const char* stars : {"*", "**", "***", "****", "*****"})
                static_cast<KwOptionMenu*>(child)->addEntry(stars);
    }
    fillMenus();
    // The screen stays hidden until showRecord.
    setVisible(false);
}

void KwPresetDescriptionScreen::fillMenus()
{
    fillDescriptionMenus(*this, database);
}

// Cuts after the last slash or backslash, then at the first dot. For example, "Bank\Lead.v2.fxp"
// gives "Lead", and a name with neither gives itself.
std::string KwPresetDescriptionScreen::titleOf(const std::string& name)
{
    const std::size_t cut = name.find_last_of("/\\");
    std::string title = cut == std::string::npos ? name : name.substr(cut + 1);
    const std::size_t dot = title.find('.');
    if (dot != std::string::npos)
        title.resize(dot);
    return title;
}

// Null without a database, or when currentRecord is negative or at or past the end of records.
// Every edit path then stops.
KwPresetRecord* KwPresetDescriptionScreen::currentRecord() const
{
    if (database == nullptr || database->currentRecord < 0 ||
        static_cast<std::size_t>(database->currentRecord) >= database->records.size())
        return nullptr;
    return &database->records[static_cast<std::size_t>(database->currentRecord)];
}

void KwPresetDescriptionScreen::showRecord(const KwPresetRecord* record)
{
    // A null record leaves the screen as it was, including hidden.
    if (record == nullptr)
        return;
    if (auto* title = dynamic_cast<KwDisplay*>(findChildByTag(kTitle)))
    {
        title->text = titleOf(record->name);
        title->setDirty(true);
    }
    setFieldText(findChildByTag(kAuthorField), record->author);
    const std::string* tags[4] = {&record->tag1, &record->tag2, &record->tag3, &record->tag4};
    for (int32_t i = 0; i < 4; ++i)
        setFieldText(findChildByTag(kFirstTagField + i), *tags[i]);
    if (auto* rating = dynamic_cast<KwOptionMenu*>(findChildByTag(kRatingMenu)))
        rating->setCurrent(record->rating);
    setVisible(true);
    // The shown record need not be the current one. Without a valid current record the texts still
    // show, but fields 3 and 11 to 14 take no mouse input and menus 2, 6 and 7 to 10 are hidden,
    // because every edit is applied to the current record.
    const bool editable = currentRecord() != nullptr;
    for (long tag : {kAuthorField, 11L, 12L, 13L, 14L})
        if (KwControl* c = findChildByTag(tag))
            c->setMouseEnabled(editable);
    for (long tag : {kAuthorMenu, kRatingMenu, 7L, 8L, 9L, 10L})
        if (KwControl* c = findChildByTag(tag))
            c->setVisible(editable);
    setDirty(true);
}

// Ends the frame's text entry once a change is handled, so no field stays in editing.
void KwPresetDescriptionScreen::clearTextEntry()
{
    if (frame != nullptr)
        frame->setTextEntryActive(false);
}

void KwPresetDescriptionScreen::showMarker(long tag)
{
    // Shown only when the owner asks for marks. The marker is looked up among this screen's
    // children, so a screen without that tag shows nothing.
    if (browser == nullptr || !browser->marksDescriptionChanges())
        return;
    if (KwControl* marker = findChildByTag(tag))
        marker->setVisible(true);
}

// The order matters. removeAuthor looks the record up by its old author, so it must run before the
// author changes. The file is then stored, and the record is added under the new text. When the
// old entry vanished, the owner clears its smart-list selection in mode 2. The menus are refilled
// only when an entry vanished or addAuthor returned nonzero.
void KwPresetDescriptionScreen::applyAuthor(KwPresetRecord& record, const std::string& text)
{
    const int32_t removed = removeAuthor(*database, record);
    record.author = text;
    storePresetDescription(*database, record);
    const int32_t isNew = database->addAuthor(record.index, text);
    if (browser != nullptr)
        browser->refreshAfterDescriptionEdit(removed != 0 ? 2 : -1);
    showMarker(kAuthorMarker);
    if (browser != nullptr)
        browser->redrawAfterDescriptionEdit();
    if (removed != 0 || isNew != 0)
        fillMenus();
}

// The old tag leaves the index only when no other slot holds the same text. For example, with tags
// A, B, A, C, editing slot 2 keeps A indexed through slot 0. Only a removal caused by slot 0 makes
// the owner clear in mode 0. The menus are refilled only when addTag returns nonzero.
void KwPresetDescriptionScreen::applyTag(KwPresetRecord& record, int32_t which, const std::string& typed)
{
    std::string* tag = tagField(record, which);
    const std::string old = *tag;
    int32_t removed = 0;
    bool shared = false;
    for (int32_t other = 0; other < 4; ++other)
        if (other != which && *tagField(record, other) == old)
            shared = true;
    if (!shared)
    {
        const int32_t r = database->removeTag(record, old);
        if (which == 0)
            removed = r;
    }
    std::string text = typed;
    // With keepCase 0, only ASCII lowercase letters are raised. Other bytes pass unchanged.
    if (database->keepCase == 0)
        for (char& c : text)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    *tag = text;
    storePresetDescription(*database, record);
    const int32_t isNew = database->addTag(record.index, text, false);
    if (browser != nullptr)
        browser->refreshAfterDescriptionEdit(which == 0 && removed != 0 ? 0 : -1);
    if (browser != nullptr)
        relayoutCloud(browser->descriptionTagCloud());
    showMarker(kTagMarkers[which]);
    if (browser != nullptr)
        browser->redrawAfterDescriptionEdit();
    if (isNew != 0)
        fillMenus();
}

// Does nothing without a current record. A menu pick is copied into the matching field (field tag
// = menu tag + 4) and then applied exactly like typed text.
void KwPresetDescriptionScreen::valueChanged(CControl* control)
{
    if (control == nullptr)
        return;
    KwPresetRecord* record = currentRecord();
    if (record == nullptr)
        return;
    const long tag = control->getTag();
    // Acts on release, when the value is 0. It copies the author field's text into the records at
    // every visibleList position, skipping positions past the end, and returns before text entry
    // is cleared.
    if (tag == kUpdateButton)
    {
        if (control->getValue() == 0.0f)
        {
            const std::string author = fieldText(findChildByTag(kAuthorField));
            for (uint32_t position : database->visibleList)
                if (position < database->records.size())
                    database->records[position].author = author;
        }
        return;
    }
    if (tag == kAuthorMenu)
    {
        const std::string text = menuText(control);
        setFieldText(findChildByTag(kAuthorField), text);
        applyAuthor(*record, text);
    }
    else if (tag >= kFirstTagMenu && tag <= kFirstTagMenu + 3)
    {
        const std::string text = menuText(control);
        setFieldText(findChildByTag(tag + 4), text);
        applyTag(*record, static_cast<int32_t>(tag - kFirstTagMenu), text);
    }
    else if (tag == kRatingMenu)
    {
        // The menu's value is the entry index. The file is stored only when the rating differs, so
        // re-picking the same rating writes nothing.
        const auto r = static_cast<int32_t>(control->getValue());
        if (r != record->rating)
        {
            record->rating = r;
            storePresetDescription(*database, *record);
            if (browser != nullptr)
                browser->redrawAfterDescriptionEdit();
        }
    }
    else if (tag == kAuthorField)
    {
        applyAuthor(*record, fieldText(static_cast<KwControl*>(control)));
    }
    else if (tag >= kFirstTagField && tag <= kFirstTagField + 3)
    {
        applyTag(*record, static_cast<int32_t>(tag - kFirstTagField), fieldText(static_cast<KwControl*>(control)));
    }
    // Reached for every tag except the update button, including tags no branch handles.
    clearTextEntry();
}

// ---- save dialog

KwPresetDesriptionSaveDialog::KwPresetDesriptionSaveDialog(const CRect& r, CControlListener* l, long t,
                                                           KwControlFrame* f, KwPresetDatabase* db)
    : KwViewContainer(r, l, t, f), database(db)
{
    layoutChildren();
}

KwPresetDesriptionSaveDialog::~KwPresetDesriptionSaveDialog() = default;

void KwPresetDesriptionSaveDialog::layoutChildren()
{
    // The button and the field are 120x25, centred across the width. For example, a width of 300
    // gives x 90. The button sits 35 above the bottom and the field 25 from the top.
    const int32_t w = size.width();
    const int32_t h = size.height();
    const int32_t x = (w - 120) / 2;
    addChildAt(new KwButton(CRect(0, 0, 120, 25), this, kSaveButton, frame, "save", false, KwButton::kMomentary), x,
               h - 35);
    auto* name = new KwTextEdit(CRect(0, 0, 120, 25), this, kNameField, frame);
    name->entry().setText("textedit");
    addChildAt(name, x, 25);
}

void KwPresetDesriptionSaveDialog::fillMenus()
{
    // Shares the screen's menu filling, but this dialog's own children are only the name field and
    // the save button.
    fillDescriptionMenus(*this, database);
}

std::string KwPresetDesriptionSaveDialog::presetName() const
{
    return fieldText(findChildByTag(kNameField));
}

void KwPresetDesriptionSaveDialog::valueChanged(CControl* control)
{
    // On release of save: the wait cursor shows, the menus are refilled, the dialog's own value
    // becomes 1, and the owner gets the dialog before its tag cloud is laid out again. The arrow
    // cursor returns only on this path. Any other change just ends text entry.
    if (control != nullptr && control->getTag() == kSaveButton && control->getValue() == 0.0f)
    {
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        fillMenus();
        setValue(1.0f);
        if (owner != nullptr)
        {
            owner->descriptionSaved(this);
            relayoutCloud(owner->descriptionTagCloud());
        }
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return;
    }
    if (frame != nullptr)
        frame->setTextEntryActive(false);
}
