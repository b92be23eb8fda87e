#pragma once

#include <cstddef>
#include <cstdint>

class KwOptionMenu;

// Filling a file-type option menu from a folder: command and header rows, then the folder's files in natural
// order, or one sub-menu per sub-folder (style 0x20), with the sample-file variant's four custom folders in front
// (style 0x2000000). It is the option menu's preset-menu builder (KwOptionMenu::setPresetMenuBuilder). UI thread.

// Longest folder text a menu keeps: its folderPath holds the text, a final separator and the terminator.
inline constexpr std::size_t kMaxMenuFolderLength = 1022;

// folder null: the menu's own folderPath. menuId -1 keeps the menu's menuId. With rebuild the menu is emptied and
// filled anew; without it, folder becomes the menu's secondFolder and its files are appended. A folder too long
// for folderPath is not cut (a cut path names another folder): the menu keeps only its command rows. A sub-folder
// whose path is too long is left out.
void buildPresetFileMenu(KwOptionMenu* menu, const char* folder, const char* extension, int32_t menuId, bool rebuild);

// Gives child the look of parent: colours, insets, fonts, frame bitmaps, row metrics and scroll-bar parts.
void copyStyleToSubMenu(KwOptionMenu* parent, KwOptionMenu* child);
