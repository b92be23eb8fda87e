#pragma once

#include "framework/core/KwSharedText.h"

#include <cstdint>
#include <string>

class KwOptionMenu;
class KwUniClientEditor;

// The editor's fifteen preset-file menus: which section and file extension each tag stands for, their set-up at
// window opening, and what choosing an entry does. UI thread.

struct KwPresetMenuRow
{
    int32_t tag;
    int32_t section;
    const char* extension;
};

inline constexpr int kPresetMenuCount = 15;
inline constexpr uint32_t kProgramPresetMenuStyle = 0x1e8; // file, sub-folders, bound name, save row, header
inline constexpr uint32_t kSectionPresetMenuStyle = 0x1c8; // the same without sub-folders
inline constexpr const char* kPresetMenuHeader = "--Preset--";

// In build order.
inline constexpr KwPresetMenuRow kPresetMenuRows[kPresetMenuCount] = {
    {551, 0, "kwe"}, {552, 13, "krb"}, {553, 10, "kph"}, {554, 11, "kch"}, {555, 12, "kdl"},
    {556, 8, "kcs"}, {557, 6, "ktd"},  {558, 7, "ktr"},  {559, 1, "kxl"},  {560, 4, "krv"},
    {561, 2, "kst"}, {562, 5, "ksv"},  {563, 3, "ksl"},  {564, 9, "kfl"},  {565, 14, "kxl"},
};

// The row of a preset menu's tag; null for any other tag. The one table of tag, section and extension: the
// layout, the dispatcher and the menus' set-up all read it.
constexpr const KwPresetMenuRow* presetMenuRowForTag(int32_t tag)
{
    for (const KwPresetMenuRow& row : kPresetMenuRows)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

// Makes menu the preset menu of its row and fills it from the section's folder ("presetpath<section>"). A
// missing setting gives the menu no folder, so it lists none of another section's files.
void setUpPresetMenu(KwOptionMenu& menu, const KwPresetMenuRow& row, const KwSharedText* boundName);

// The dispatcher's action for a preset menu (tags 551 to 565): the save row saves the section through the save
// dialog and refills the section's menus; any other entry loads the chosen file into the section. Other tags do
// nothing. True when the tag was a preset menu's.
bool runPresetMenuAction(KwUniClientEditor& editor, KwOptionMenu& menu);
