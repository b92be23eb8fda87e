#pragma once

#include "framework/data/KwPresetRecord.h"
#include "framework/gui/KwViewContainer.h"

#include <cstdint>
#include <string>

class KwPresetDatabase;
class KwPresetDescriptionOwner;

// The description of the preset selected in the browser: name, author, four tags and rating. Every edit changes
// the database's current record at once, rewrites the description block in the preset's own file, keeps the
// author and tag indexes up to date and refreshes the browser's lists. UI thread.
class KwPresetDescriptionScreen : public KwViewContainer, public CControlListener
{
  public:
    // Child tags.
    static constexpr long kTitle = 0;
    static constexpr long kAuthorMenu = 2;
    static constexpr long kAuthorField = 3;
    static constexpr long kRatingMenu = 6;
    static constexpr long kFirstTagMenu = 7;   // 7 to 10
    static constexpr long kFirstTagField = 11; // 11 to 14
    static constexpr long kUpdateButton = 24;
    static constexpr long kFolderLabel = 100;

    KwPresetDescriptionScreen(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                              KwPresetDescriptionOwner* browser, KwPresetDatabase* database);
    ~KwPresetDescriptionScreen() override;

    // Builds the children, fills the menus and hides the screen until a record is shown.
    virtual void layoutChildren();
    // UI thread.
    void valueChanged(CControl* control) override;

    // Authors in index order into menu 2; tag texts sorted byte-wise into menus 7 to 10. Menus the view lacks are
    // skipped.
    void fillMenus();
    void showRecord(const KwPresetRecord* record);

    // The title a record's name shows: after the last separator, up to the first '.' after it.
    static std::string titleOf(const std::string& name);

    KwPresetDescriptionOwner* browser = nullptr;
    KwPresetDatabase* database = nullptr;

  private:
    KwPresetRecord* currentRecord() const;
    void applyAuthor(KwPresetRecord& record, const std::string& text);
    void applyTag(KwPresetRecord& record, int32_t which, const std::string& text);
    void showMarker(long tag);
    void afterTagChange();
    void clearTextEntry();
};

// The small dialog that asks for a preset's name: a name field and a "save" button. On save it tells its owner
// (the browser's listener) with itself as the control. UI thread.
class KwPresetDesriptionSaveDialog : public KwViewContainer, public CControlListener
{
  public:
    static constexpr long kNameField = 0;
    static constexpr long kSaveButton = 24;

    KwPresetDesriptionSaveDialog(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                                 KwPresetDatabase* database);
    ~KwPresetDesriptionSaveDialog() override;

    virtual void layoutChildren();
    // UI thread.
    void valueChanged(CControl* control) override;
    void fillMenus();
    // The text of the name field.
    std::string presetName() const;

    KwPresetRecord record;
    KwPresetDatabase* database = nullptr;
    KwPresetDescriptionOwner* owner = nullptr;
};

// Rewrites the record's preset file with the record's description block and the file's own content after its
// header (and after its old description block). The new file is written beside the old one and then takes its
// place, so a failure leaves the old file whole. False when the file cannot be read, its header is not accepted
// or the new file cannot be written (that failure is shown as "saving preset to PATH failed: REASON").
bool storePresetDescription(const KwPresetDatabase& database, const KwPresetRecord& record);
// Takes the record out of the author entry of its author; 1 when the whole entry went (the record was its only
// one).
int32_t removeAuthor(KwPresetDatabase& database, const KwPresetRecord& record);
