/*
 * Fills a file-type option menu from a folder on disk. buildPresetFileMenu may store the folder in
 * the menu's folderPath, adds command and header rows by style bits, then lists the folder's files
 * as entries. A folder-tree menu instead gets one sub-menu per sub-folder, built by the same
 * function recursively. A sample-folder menu first gets four sub-menus for custom folders named in
 * the settings. Each sub-menu takes its look from the parent through finishSubMenu and
 * copyStyleToSubMenu and is handed to the parent, or deleted when the parent refuses it.
 */
#include "plugin/editor/KwPresetFileMenu.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwScrollbarY.h"
#include "framework/presets/KwFileUtilities.h"
#include "framework/presets/KwPresetOrder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// These are the style bits that pass from a menu to its sub-menus. Command and header rows are
// chosen per sub-menu instead.
constexpr uint32_t kInheritedBits =
    KwOptionMenu::kNoHighlightFill | KwOptionMenu::kMarkedAcrossCascade | KwOptionMenu::kWidthFromTexts;

// Rows come in a fixed order: select folder, save, load, then the header, each only when its style
// bit is set. With kBracketRows, "Save Preset" becomes "[Save Preset]". The header alone is added
// with the last argument true.
void addCommandRows(KwOptionMenu* menu)
{
    const uint32_t style = menu->style;
    const bool brackets = (style & KwOptionMenu::kBracketRows) != 0;
    const bool sample = (style & KwOptionMenu::kSampleFolder) != 0;
    auto command = [&](const char* text)
    {
        const std::string row = brackets ? "[" + std::string(text) + "]" : std::string(text);
        menu->addEntry(row.c_str(), -1, false);
    };
    if (style & KwOptionMenu::kSelectFolderRow)
        command("Select Folder");
    if (style & KwOptionMenu::kSaveRow)
        command("Save Preset");
    if (style & KwOptionMenu::kLoadRow)
        command(sample ? "Load Sample"
                       : (!menu->loadCommandText.empty() ? menu->loadCommandText.c_str() : "Load Preset"));
    if (style & KwOptionMenu::kHeaderRow)
    {
        const char* header =
            !menu->headerText.empty() ? menu->headerText.c_str() : (sample ? "--Files--" : "--Presets--");
        menu->addEntry(header, -1, true);
    }
}

// The sub-menu's own look: one row higher than the parent's row, the parent's widths and font.
void finishSubMenu(KwOptionMenu* parent, KwOptionMenu* sub)
{
    sub->popupOffset[0] = 0;
    // For example, font size 12, padding 4 and gap 2 give an offset of -18, one row up.
    sub->popupOffset[1] = -(parent->fontSize + parent->rowPadding + parent->rowGap);
    sub->minPopupWidth = parent->minPopupWidth;
    sub->maxPopupWidth = parent->maxPopupWidth;
    sub->fontSize = parent->fontSize;
    sub->font = parent->font;
    sub->fontColor = parent->fontColor;
    sub->scrollBarWidth = parent->scrollBarWidth;
    sub->charSpacing = 0.0f;
    copyStyleToSubMenu(parent, sub);
}

// Hands the sub-menu to the parent; a refused entry (the parent is full) leaves the sub-menu with us to delete.
void attachSubMenu(KwOptionMenu* parent, KwOptionMenu* sub, const char* text)
{
    if (!parent->addSubMenu(sub, text, false))
        delete sub;
}
} // namespace

void copyStyleToSubMenu(KwOptionMenu* parent, KwOptionMenu* child)
{
    // A null parent or child leaves everything unchanged.
    if (!parent || !child)
        return;
    child->subMenuMarkBitmap = parent->subMenuMarkBitmap;
    child->popupBackgroundColor = parent->popupBackgroundColor;
    child->highlightColor = parent->highlightColor;
    child->highlightTextColor = parent->highlightTextColor;
    child->popupOutlineColor = parent->popupOutlineColor;
    child->spareColor = parent->spareColor;
    child->scrollTrackColor = parent->scrollTrackColor;
    child->scrollThumbColor = parent->scrollThumbColor;
    child->fontColor = parent->fontColor;
    for (int i = 0; i < 4; ++i)
        child->insets[i] = parent->insets[i];
    child->fontSize = parent->fontSize;
    child->font = parent->font;
    child->pictureFont = parent->pictureFont;
    child->charSpacing = 0.0f;
    child->closedPictureFont = parent->closedPictureFont;
    child->highlightPictureFont = parent->highlightPictureFont;
    child->disabledPictureFont = parent->disabledPictureFont;
    child->popupFrameBitmaps = parent->popupFrameBitmaps;
    child->frameBitmapRightEdge = parent->frameBitmapRightEdge;
    child->drawPopupOutline = parent->drawPopupOutline;
    child->rowPadding = parent->rowPadding;
    child->rowGap = parent->rowGap;
    child->scrollBarGap = parent->scrollBarGap;
    child->scrollBarWidth = parent->scrollBarWidth;
    // The handle parts are copied only when both menus have a scroll bar.
    if (parent->scrollBar && child->scrollBar)
    {
        child->scrollBar->handleTop = parent->scrollBar->handleTop;
        child->scrollBar->handleMiddle = parent->scrollBar->handleMiddle;
        child->scrollBar->handleBottom = parent->scrollBar->handleBottom;
    }
}

void buildPresetFileMenu(KwOptionMenu* menu, const char* folder, const char* extension, int32_t menuId, bool rebuild)
{
    if (!menu)
        return;
    // The sample sub-menus receive their ids 100 to 103 through this.
    if (menuId != -1)
        menu->menuId = menuId;
    // Menus without the file style or without a folderPath buffer get at most the id change.
    if (!(menu->style & KwOptionMenu::kFileMenu) || !menu->folderPath)
        return;
    // The folder is copied first: the caller may hand in the menu's own folderPath.
    std::string folderText = folder ? folder : (rebuild ? menu->folderPath : "");
    if (rebuild)
    {
        if (folder)
        {
            appendPathSeparator(folderText);
            if (folderText.size() + 1 > KwOptionMenu::kFolderPathSize)
                folderText.clear();
            // The terminator is copied too, so a cleared text leaves folderPath empty.
            std::memcpy(menu->folderPath, folderText.c_str(), folderText.size() + 1);
        }
        menu->removeAllEntries();
        addCommandRows(menu);
    }
    else
        menu->secondFolder = folderText;
    // A null extension is stored as empty. The wav test below reads this stored copy.
    menu->extension = extension ? extension : "";

    // Without the folder-tree style, the folder's own files become entries, and !rebuild is passed
    // on for the append case.
    if (!(menu->style & KwOptionMenu::kFolderTree))
    {
        std::vector<std::string> files;
        listDirectory(folderText, files, kListFilesOnly);
        menu->addFileEntries(files, extension, !rebuild);
        return;
    }

    std::vector<KwFolderItem> items;
    listDirectoryItems(folderText, items, kListFoldersOnly);
    // Every sub-menu is made with the parent's view rectangle, tag and frame.
    const CRect size = menu->getViewSize();
    if (menu->style & KwOptionMenu::kSampleFolder)
    {
        // The settings key is opened once for all four reads.
        KwRegistryKeyHolder key(openSettingsKey());
        // Each n in 100..103 names the setting presetuserpath<n>, becomes the sub-menu's menuId,
        // and gives its label (n - 99, so "Custom Folder 1" to "Custom Folder 4").
        for (int n = 100; n <= 103; ++n)
        {
            char valueName[32];
            std::snprintf(valueName, sizeof valueName, "presetuserpath%d", n);
            char custom[kSettingStringSize] = {};
            const bool found = readSettingString(key.key, valueName, custom);
            const uint32_t subStyle = KwOptionMenu::kSampleFolder | KwOptionMenu::kHeaderRow |
                                      KwOptionMenu::kSelectFolderRow | KwOptionMenu::kFileMenu |
                                      KwOptionMenu::kPopupOnly |
                                      (menu->style & (kInheritedBits | KwOptionMenu::kNamesWithoutExtension));
            KwOptionMenu* sub = makeOptionMenu(size, menu, menu->getTag(), menu->getControlFrame(), nullptr, subStyle);
            // A missing setting passes null, so the sub-menu is built from its own folderPath
            // instead of a stored path.
            buildPresetFileMenu(sub, found ? custom : nullptr, extension, n, true);
            finishSubMenu(menu, sub);
            char text[32];
            std::snprintf(text, sizeof text, "Custom Folder %d", n - 99);
            attachSubMenu(menu, sub, text);
        }
    }
    // Only the sub-folders are sorted. The custom-folder sub-menus stay in front because they were
    // attached first.
    sortPresetNamesMakerFirst(items);
    for (const KwFolderItem& item : items)
    {
        if (!item.isDirectory)
            continue;
        std::string path = item.folder;
        appendPathSeparator(path);
        path += item.name;
        // The sub-menu keeps the path with a separator and a terminator; a longer one could only be cut.
        if (path.size() > kMaxMenuFolderLength)
            continue;
        // Folder sub-menus number their rows and carry none of the command or header bits, so
        // addCommandRows adds no rows to them.
        uint32_t subStyle = KwOptionMenu::kNumberedRows | KwOptionMenu::kFileMenu | KwOptionMenu::kPopupOnly |
                            (menu->style & kInheritedBits);
        // This reads the parent's stored extension, so only wav menus drop the extension from
        // names.
        if (menu->extension == "wav")
            subStyle |= KwOptionMenu::kNamesWithoutExtension;
        KwOptionMenu* sub = makeOptionMenu(size, menu, menu->getTag(), menu->getControlFrame(), nullptr, subStyle);
        // Each sub-menu builds its own sub-folders in turn, as deep as the folder tree goes.
        buildPresetFileMenu(sub, path.c_str(), extension, -1, true);
        finishSubMenu(menu, sub);
        // The entry text is the sub-folder's bare name, not its full path.
        attachSubMenu(menu, sub, item.name.c_str());
    }
}
