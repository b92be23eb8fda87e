#pragma once

#include "framework/data/KwPresetRecord.h"
#include "framework/gui/KwViewContainer.h"
#include "framework/gui/views/KwPresetDescriptionOwner.h"
#include "framework/gui/views/KwSmartListView.h"

#include <cstdint>
#include <string>
#include <vector>

class KwPresetDatabase;
class KwPresetResultList;
class KwPresetTagCloud;
class KwPresetDescriptionScreen;
class KwPrgChangeList;
class KwUndoManager;
class KwDisplay;
class KwScrollbarX;

// The preset browser: a result list with its scroll bar, a tag cloud with its scroll bar, the description screen
// and the MIDI program-change list (which share one place; the embedding view shows one of them), a "CLOSE" and a
// "PrgList" button and a floating drag label. Its listener part takes the changes of these children and of the
// tagged controls an embedding view adds (sort buttons 3 to 5, load 9, save 10, fill 12, the smart list's view 13,
// tabs 16 to 19, reset 20). It also fills, clears, saves and loads the database's MIDI program list. UI thread.
class KwPresetBrowserView : public KwViewContainer,
                            public CControlListener,
                            public KwSmartListOwner,
                            public KwPresetDescriptionOwner
{
  public:
    // Child tags.
    static constexpr long kTagDescription = 0;
    static constexpr long kTagResultList = 1;
    static constexpr long kTagResultScrollBar = 2;
    static constexpr long kTagSortName = 3;
    static constexpr long kTagSortAuthor = 4;
    static constexpr long kTagSortRating = 5;
    static constexpr long kTagPrgChangeList = 6;
    static constexpr long kTagPrgListButton = 8;
    static constexpr long kTagLoadList = 9;
    static constexpr long kTagSaveList = 10;
    static constexpr long kTagFillList = 12;
    static constexpr long kTagSmartListView = 13;
    static constexpr long kTagTagCloud = 14;
    static constexpr long kTagCloudScrollBar = 15;
    static constexpr long kTagCloudTab = 16;
    static constexpr long kTagTagsTab = 17;
    static constexpr long kTagAuthorsTab = 18;
    static constexpr long kTagFoldersTab = 19;
    static constexpr long kTagReset = 20;
    static constexpr long kTagDragLabel = 22;
    static constexpr long kTagClose = 23;
    // The Delete key among the kit's virtual key codes.
    static constexpr unsigned char kVirtualKeyDelete = 22;

    KwPresetBrowserView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                        KwPresetDatabase* database, bool buildChildren);
    ~KwPresetBrowserView() override;

    // UI thread.
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;
    void updateView(void* context = nullptr) override;
    void valueChanged(CControl* control) override;

    void setCloudStyle(const CFontDesc* font, uint32_t packedColour, int32_t s0, int32_t s1, int32_t s2, int32_t s3,
                       int32_t s4);
    // After the database changed: the cloud's words (or the smart list's lines) again.
    void refresh();
    // Clears the tag and author selections.
    void resetFilters();
    // Refills the smart list's lines from the database by its mode.
    void fillSmartListLines();

    // The MIDI program list operations of the load, save and fill buttons and the Delete key.
    void loadProgramList();
    void saveProgramList();
    void fillProgramList();
    void deleteSelectedSlot();

    using KwViewContainer::findChildByTag;
    bool marksDescriptionChanges() const override;
    void refreshAfterDescriptionEdit(int32_t clearInMode) override;
    KwPresetTagCloud* descriptionTagCloud() const override;
    void redrawAfterDescriptionEdit() override;
    void descriptionSaved(CControl* dialog) override;
    static KwControl* findChildByTag(const KwViewContainer* container, long tag);

    KwPresetDatabase* database = nullptr;
    KwPresetResultList* resultList = nullptr;
    KwPresetTagCloud* tagCloud = nullptr;
    KwPresetDescriptionScreen* descriptionScreen = nullptr;
    KwSmartListView* smartList = nullptr;
    KwPrgChangeList* prgChangeList = nullptr;
    KwUndoManager* undoManager = nullptr;
    KwDisplay* dragLabel = nullptr;
    KwScrollbarX* resultScrollBar = nullptr;
    KwScrollbarX* cloudScrollBar = nullptr;
    int32_t lastAction = 0;
    int32_t chosenRecord = 0;
    int32_t sortColumn = 0;
    // The row height of the result list and the program-change list: KwSmartListOwner::rowHeight (14).
    int32_t browserStyle = 0;
    uint8_t dragFeedback = 0;
    // Set: the description screen shows a marker beside a field it changed.
    uint8_t showChanges = 1;

  private:
    void buildChildren();
    void sortBy(int32_t column);
    void selectTab(long tab);
    void showDragLabel(const std::string& text);
};

// Where the control sits in its parent container: the child record's offset. True whenever the parent is a view
// container (x and y are written only when the record is found), false without a parent or for another kind.
bool getPositionInContainer(const KwControl* control, int32_t& x, int32_t& y);

// A value that shows its views while it is above 0 and hides them otherwise; with redrawMode 1 a view it hides
// marks its frame dirty.
struct KwViewSwitch
{
    struct Entry
    {
        KwControl* view = nullptr;
        int32_t x = 0;
        int32_t y = 0;
        int32_t flag = 0;
    };
    void setValue(float v);

    float value = 0.0f;
    std::vector<Entry> entries;
    int32_t redrawMode = 0;
};

// The file of a record below the preset root, with the extension; true when it opens for reading.
bool presetFileOfRecord(const KwPresetRecord& record, std::string& path, const std::string& extension);
// The folder of program-list files: the settings value "contentpath", then "Midi Prg List", each closed by a
// separator.
std::string programListFolder();
