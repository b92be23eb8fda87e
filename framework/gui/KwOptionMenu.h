#pragma once

#include "framework/core/KwOptionNameSource.h"
#include "framework/core/KwShared.h"
#include "framework/core/KwSharedText.h"
#include "framework/gui/KwControl.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwOptionMenuExtraCallBack.h"
#include "framework/gui/KwOptionMenuFileStepper.h"
#include "framework/gui/KwOptionMenuPainter.h"
#include "framework/gui/KwOptionMenuPopupList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KwMenuHelper;

class KwScrollbarY;
class KwOptionMenu;

// Data attached to an entry; the menu deletes it with the entry.
class KwOptionMenuUserEntry
{
  public:
    virtual ~KwOptionMenuUserEntry() = default;
};

class KwOptionMenuUserEntryLong : public KwOptionMenuUserEntry
{
  public:
    explicit KwOptionMenuUserEntryLong(int32_t v = 0) : value(v) {}
    int32_t value;
};

// One entry. The record itself owns nothing: the menu deletes `subMenu` and `userEntry` when it removes the
// entry, so records may be moved freely inside the entry array.
class KwOptionMenuEntryInfo
{
  public:
    virtual ~KwOptionMenuEntryInfo() = default;
    KwOptionMenu* subMenu = nullptr;
    KwOptionMenuUserEntry* userEntry = nullptr;
    std::string name;
    bool checked = false;
    bool enabled = true;
    bool isTitle = false;
    bool inSecondFolder = false;
};

// The toolkit's drop-down list. Closed, it is a small face showing a text; a click opens its list (the popup
// view, shown modally by the frame), an entry may open a cascaded sub-menu, and choosing an entry makes it the
// selection and tells the listener. The value is the chosen entry's index as a float, not a normalised value.
// The menu listens to itself, to its sub-menus (which share its tag), to its scroll bar (tag 0) and to the
// action buttons 10051 to 10054. UI thread only.
class KwOptionMenu : public KwControl, public CControlListener
{
  public:
    // Style bits (`style`).
    static constexpr uint32_t kPopupOnly = 0x1;
    static constexpr uint32_t kShowSelection = 0x2;
    static constexpr uint32_t kFileMenu = 0x8;
    static constexpr uint32_t kSelectFolderRow = 0x10;
    static constexpr uint32_t kFolderTree = 0x20;
    static constexpr uint32_t kStepFiles = 0x40;
    static constexpr uint32_t kSaveRow = 0x80;
    static constexpr uint32_t kHeaderRow = 0x100;
    static constexpr uint32_t kRecentList = 0x200;
    static constexpr uint32_t kOpenOnHover = 0x400;
    static constexpr uint32_t kLoadRow = 0x800;
    static constexpr uint32_t kNumberedRows = 0x2000;
    static constexpr uint32_t kAlignLeft = 0x4000;
    static constexpr uint32_t kArrowLeft = 0x8000;
    static constexpr uint32_t kHighlightFace = 0x10000;
    static constexpr uint32_t kAcceptDrops = 0x40000;
    static constexpr uint32_t kFlatNumbering = 0x80000;
    static constexpr uint32_t kCentreWhenFits = 0x100000;
    static constexpr uint32_t kNoHighlightFill = 0x200000;
    static constexpr uint32_t kBracketRows = 0x400000;
    static constexpr uint32_t kStriped = 0x800000;
    static constexpr uint32_t kSampleFolder = 0x2000000;
    static constexpr uint32_t kValueMark = 0x4000000;
    static constexpr uint32_t kNotifyWithSubMenu = 0x8000000;
    static constexpr uint32_t kMarkedAcrossCascade = 0x10000000;
    static constexpr uint32_t kAlignRight = 0x20000000;
    static constexpr uint32_t kWidthFromTexts = 0x40000000;
    static constexpr uint32_t kNamesWithoutExtension = 0x80000000;

    static constexpr int32_t kMaxEntries = 1024;
    // Left margin of an entry drawn as text in a list of picture rows, about where the pictures' texts begin.
    static constexpr int32_t kTextRowMargin = 6;
    static constexpr int32_t kCapacityStep = 32;
    static constexpr std::size_t kFolderPathSize = 1024;
    // Tags of the attached action buttons.
    static constexpr long kTagNext = 10051;
    static constexpr long kTagPrevious = 10052;
    static constexpr long kTagAction = 10053;
    static constexpr long kTagRandom = 10054;
    // Two wheel steps through files closer than this move one file only (one process-wide time stamp).
    static constexpr int64_t kWheelStepIntervalMs = 330;

    using RowDrawCallback = void (*)(KwOptionMenu* menu, CDrawContext* context, const CRect& row,
                                     KwOptionMenuEntryInfo* entry, bool highlighted, int32_t index);
    using BeforePopupCallback = int (*)(KwOptionMenu* menu, void* userData);

    KwOptionMenu(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, const char* title,
                 uint32_t style);
    ~KwOptionMenu() override;
    KwOptionMenu(const KwOptionMenu&) = delete;
    KwOptionMenu& operator=(const KwOptionMenu&) = delete;

    // Entries. Indexes are 0-based; operations answer 1 for success and 0 for failure unless said otherwise.
    // Appends one entry per accepted file name, in natural order: with the file type "wav" the audio names
    // (wav, aif, aiff, mp3 in either case, kept whole), else with an extension the names that end with it (cut
    // off with its dot), else every name.
    virtual int32_t addFileEntries(const std::vector<std::string>& names, const char* extension, bool inSecondFolder);
    // position -1 (or any position outside the entries) appends; refuses the 1025th entry.
    virtual int32_t addEntry(const char* text, int32_t position = -1, bool isTitle = false, int32_t* index = nullptr,
                             bool inSecondFolder = false);
    // The entry owns the sub-menu once this succeeds; on refusal (null argument, 1024 entries) the caller keeps it.
    virtual int32_t addSubMenu(KwOptionMenu* menu, const char* text, bool inSecondFolder = false);
    virtual int32_t addEntryWithValue(const char* text, int32_t position, int32_t value);
    // The current index (or, with countSeparators off, the number of entries before it that are neither "-" nor
    // titles "-T..."); the current text goes into buffer (at most bufferSize - 1 characters). -1 when none.
    virtual int32_t getCurrent(char* buffer = nullptr, bool countSeparators = true, std::size_t bufferSize = 1024);
    virtual int32_t setCurrentByText(const char* text);
    virtual int32_t setCurrent(int32_t index, bool countSeparators = true);
    // Copies the text (at most 1023 characters) into a buffer of 1024 bytes; 1 without a buffer.
    virtual int32_t getEntryText(int32_t index, char* buffer);
    virtual KwOptionMenuEntryInfo* getEntry(int32_t index);
    virtual int32_t setEntryText(int32_t index, const char* text);
    virtual int32_t removeEntry(int32_t index);
    virtual int32_t removeAllEntries();
    virtual int32_t getNbEntries() const { return entryCount; }
    virtual int32_t findEntry(const char* text) const;
    virtual int32_t findEntryIgnoringExtension(const char* name) const;
    virtual int32_t setEntryChecked(int32_t index, bool state);
    virtual int32_t setEntryEnabled(int32_t index, bool state);
    virtual int32_t checkEntryAlone(int32_t index);
    virtual int32_t isEntryChecked(int32_t index) const;
    // The full path of the chosen file, written into buffer only when it fits bufferSize (terminator included);
    // false (buffer empty) otherwise, without a buffer, without style 0x8 or without a chosen entry.
    virtual bool getSelectedFilePath(char* buffer, std::size_t bufferSize, const char* extension);
    template <std::size_t N> bool getSelectedFilePath(char (&buffer)[N], const char* extension)
    {
        return getSelectedFilePath(buffer, N, extension);
    }
    virtual void performFileAction(int32_t action, int32_t index, int32_t subIndex, const std::string& path,
                                   const std::string& name);
    // Font name (at most nameSize - 1 characters), size, fill colour and text colour.
    virtual void getTextStyle(char* fontName, std::size_t nameSize, int32_t& size, CColor& fill, CColor& text) const;

    // Files (style 0x8).
    void stepFile(bool forward);
    void pickRandomFile(int32_t folderIndex, bool notify);
    static bool readRecentList(const char* prefix, std::vector<std::string>& list, int32_t count);
    // The file name of a path (after its last '\' or '/') without its last extension.
    static std::string stripExtension(const std::string& path);
    // 1 + (0x80 set) + (0x800 set): the value of a chosen file.
    int32_t firstFileIndex() const;
    // The head entries the builder adds: one for each of 0x10, 0x80, 0x800 and 0x100.
    int32_t headCount() const;

    // Popup.
    void buildPopup(const CPoint& at, bool alignLeft);
    void closePopup();
    bool preparePopup();
    bool isPopupOpen() const { return popupOpen; }
    // Height of one list row, and the row rectangle (hit area) of the k-th visible row.
    int32_t rowHeight() const;
    int32_t visibleRows() const;
    int32_t firstVisibleRow() const;
    // The visible row (an entry index) under the point, -1 for none; rightLimit cuts the hit area when not 0.
    int32_t rowAt(const CPoint& where, CCoord rightLimit = 0) const;
    // Bitmap rows: true when the list is drawn from bitmap pictures (`highlightRowBitmap` set and loaded).
    bool hasBitmapRows() const;
    // Bitmap rows: the height of one picture row, the face's height (the pictures are cut to the face).
    int32_t pictureRowHeight() const;
    // Draws the open list (the popup view calls it).
    void drawList(CDrawContext* context);
    // The list's colours: the menu's own, except a pair of ink and ground without contrast (black on black,
    // which would leave the entries unreadable) takes the skin's text on panel, and a highlight without contrast
    // the skin's selection.
    KwOptionMenuListColours listColours() const;

    // Kit and control-base operations.
    void draw(CDrawContext* context) override;
    bool checkUpdate(const CRect& update) const override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void looseFocus() override;
    void setValue(float v) override;
    // Opens the list at where + (1, 1), or at the face without a point; ownerTag becomes the owner tag.
    void showModal(long kind, CPoint* where = nullptr, int ownerTag = 0) override;
    void showModalAt(long kind, CPoint* where, int ownerTag, bool alignLeft);
    CRect& getBoundsWithAttached(CRect& r) override;
    CCoord getContentHeight() override;
    void updateView(void* context = nullptr) override;
    void setBounds(CRect& r) override;
    void setContextMenu(KwOptionMenu* menu) override { contextMenu = menu; }
    void setOwnerTag(int t) override { ownerTag = t; }
    void setOwnerIndex(int i) override { ownerIndex = i; }
    int getOwnerTag() const override { return ownerTag; }
    int getOwnerIndex() const override { return ownerIndex; }

    // The listener part: the menu's own choices, its sub-menus, its scroll bar and the action buttons.
    void valueChanged(CControl* control) override;
    long controlModifierClicked(CControl*, long) override { return 0; }

    // Seams to the layers above (the editor installs them): the preset menu builder, the plug-in's program list
    // rebuild, and the lookup of the current program's folder row and file index. Unset, each does nothing.
    using PresetMenuBuilder = void (*)(KwOptionMenu* menu, const char* folder, const char* fileType, int32_t section,
                                       bool rebuild);
    using ProgramListRebuilder = void (*)(KwOptionMenu* menu);
    using ProgramFinder = bool (*)(KwOptionMenu* menu, int32_t& folder, int32_t& file);
    static void setPresetMenuBuilder(PresetMenuBuilder builder);
    static void setProgramListRebuilder(ProgramListRebuilder rebuilder);
    static void setProgramFinder(ProgramFinder finder);
    static PresetMenuBuilder presetMenuBuilder();
    static ProgramListRebuilder programListRebuilder();
    static ProgramFinder programFinder();

    // Fields, in the order the editor and the builders know them.
    KwOptionMenuExtraCallBack* extraCallBack = nullptr;
    RowDrawCallback rowDrawCallback = nullptr;
    CBitmap* highlightRowBitmap = nullptr;
    CBitmap* selectedRowBitmap = nullptr;
    CBitmap* closedStripBitmap = nullptr;
    CBitmap* rowStripeBitmap = nullptr;
    int32_t closedStripFrameHeight = 0;
    const CFontDesc* closedFont = nullptr;
    CColor closedTextColor{1, 1, 1, 0};
    KwNinePartFrame popupFrameBitmaps;
    bool frameBitmapRightEdge = false;
    KwPictureFont* closedPictureFont = nullptr;
    KwPictureFont* highlightPictureFont = nullptr;
    KwPictureFont* disabledPictureFont = nullptr;
    KwScrollbarY* scrollBar = nullptr;
    KwOptionMenu* contextMenu = nullptr;
    CColor popupBackgroundColor{245, 127, 55, 0};
    CColor highlightColor{255, 255, 255, 255};
    CColor highlightTextColor{0, 0, 0, 255};
    CColor popupOutlineColor{0, 0, 0, 255};
    CColor spareColor{0, 0, 0, 255};
    CColor scrollTrackColor{0, 0, 0, 255};
    CColor scrollThumbColor{255, 255, 255, 255};
    CColor valueTextColor{0, 0, 0, 255};
    CRect popupRect;
    CRect scrollBarRect;
    std::string overridePath;
    std::string subMenuChoicePath = "none";
    std::string extension;
    std::string recentListName;
    std::string subMenuChoiceName;
    std::string headerText;
    std::string loadCommandText;
    CRect popupUpdateRect;
    BeforePopupCallback beforePopupCallback = nullptr;
    std::vector<KwOptionMenuEntryInfo> entries;
    KwOptionMenu* openSubMenu = nullptr;
    KwOptionMenu* rootMenu = nullptr;
    KwOptionMenu* currentFileMenu = nullptr;
    CBitmap* subMenuMarkBitmap = nullptr;
    CBitmap* arrowBitmap = nullptr;
    const KwSharedText* boundName = nullptr;
    const std::string* boundSecondLine = nullptr;
    int32_t twoLines = 0;
    // Handed to beforePopupCallback; with beforePopupPolling its first byte is the record's refresh request.
    void* beforePopupUserData = nullptr;
    // Index source followed on idle.
    const KwShared<float>* boundSelection = nullptr;
    // Folder index for pickRandomFile.
    const float* randomFolder = nullptr;
    // kFolderPathSize bytes with style 0x8, else null; when not empty it ends with a separator.
    char* folderPath = nullptr;
    std::string secondFolder;
    char* title = nullptr;
    KwOptionMenuUserEntry* ownedExtra = nullptr;
    float closedCharSpacing = 0.0f;
    int32_t recentCount = 0;
    int32_t minPopupWidth = 0;
    int32_t maxPopupWidth = 0;
    int32_t maxPopupHeight = 0;
    int32_t popupOffset[2] = {0, 0};
    int32_t popupWidth = -1;
    int32_t backgroundAlpha = 245;
    int32_t hoverRow = -1;
    int32_t entryCount = 0;
    int32_t selectedEntry = 0;
    int32_t entryCapacity = 0;
    int32_t ownerTag = 0;
    int32_t ownerIndex = 0;
    uint32_t style;
    int32_t insets[4] = {2, 2, 5, 0}; // top, bottom, left, right
    int32_t fontSizeReduction = 4;
    int32_t rowPadding = 0;
    int32_t menuId = -1;
    int32_t rowGap = 0;
    int32_t hoverDelay = 0;
    int32_t hoverCountdown = 0;
    int32_t scrollBarWidth = 11;
    int32_t closedTextOffset = 0;
    int32_t subMenuOffset = 0;
    // A further row drawn as highlighted (the marked sub-menu row with style 0x10000000).
    int32_t markedRow = -1;
    int32_t openSubMenuRow = -1;
    int32_t scrollBarGap = 2;
    float hiddenShare = 0.0f;
    float scrollPosition = 0.0f;
    KwMenuHelper* popupView = nullptr;
    bool scrollDragging = false;
    bool popupOpen = false;
    bool openedByHover = false;
    bool drawPopupOutline = false;
    bool inMouseDown = false;
    bool selectionMade = false;
    bool notifying = false;
    bool ignoreNextMouseUp = false;
    bool beforePopupPolling = false;
    bool rescanOnOpen = false;
    bool listDirty = false;

  protected:
    // The listener call of a choice, with the wait cursor shown around it.
    void notifyListener(CControl* about);
    // The flat position of an index: entries before it count their sub-menu's entries, or 1.
    int32_t flatIndexOf(int32_t index) const;
    // The entry at a flat position (sub-menu entries count one each); null when none.
    const KwOptionMenuEntryInfo* entryAtFlat(int32_t flat) const;
    void folderTreeStep(KwOptionMenu* sub);
    // The menu's own text measurement (GDI or picture font).
    int32_t measureText(const char* text, int32_t fontSizeForText) const;
    void drawFaceText(CDrawContext* context, const CRect& r, const char* text, int align);
    void closeOpenSubMenu();
    void hoverTo(int32_t row, const CPoint& mouse);

  private:
    friend class KwOptionMenuPainter;
    friend class KwOptionMenuPopupList;
    friend class KwOptionMenuFileStepper;

    void deleteEntryParts(KwOptionMenuEntryInfo& entry);

    // The parts the menu is made of.
    KwOptionMenuPainter painter{*this};
    KwOptionMenuPopupList popupList{*this};
    KwOptionMenuFileStepper fileStepper{*this};
};

// Constructs a menu (the editor keeps the pointer); title may be null.
KwOptionMenu* makeOptionMenu(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                             const char* title, uint32_t style);

// Entry-list helpers.
// Rows in front of sub with every sub-menu unfolded (the total when sub is not an entry's sub-menu).
int32_t rowsAheadOfSubMenu(const KwOptionMenu& menu, const KwOptionMenu* sub);
void setEntriesFromList(KwOptionMenu& menu, const std::vector<std::string>& list);
// Replaces the entries with the names of the source's option values, each carrying the value -1, and selects
// entry 0. False (the menu left empty on value 0) when the source has no names.
bool setEntriesFromOptionNames(KwOptionMenu& menu, const KwOptionNameSource& source);
// Indices from the innermost menu outward to sub; false when sub is nowhere below the menu.
bool findSubMenuPath(const KwOptionMenu& menu, const KwOptionMenu* sub, std::vector<int32_t>& path);
bool hasSubMenus(const KwOptionMenu& menu);
// The first entry after the command and header rows named exactly name; -1 when none.
int32_t findFileEntry(const KwOptionMenu& menu, const char* name);
