#include "plugin/editor/KwEditorPresetMenus.h"

#include "framework/gui/KwFrame.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/presets/KwPresetFolders.h"
#include "platform/win/gui/KwWindow.h"
#include "plugin/KwSectionPresets.h"
#include "plugin/editor/KwPresetFileMenu.h"
#include "plugin/editor/KwUniClientEditor.h"

#include <algorithm>
#include <cstring>
#include <vector>

void setUpPresetMenu(KwOptionMenu& menu, const KwPresetMenuRow& row, const KwSharedText* boundName)
{
    // The whole program's menu also loads a file of any folder through the open dialog, and marks the folder and
    // the file of the program the instance holds.
    menu.style = row.section == 0
                     ? kProgramPresetMenuStyle | KwOptionMenu::kLoadRow | KwOptionMenu::kMarkedAcrossCascade
                     : kSectionPresetMenuStyle;
    if (!menu.folderPath)
        menu.folderPath = new char[KwOptionMenu::kFolderPathSize]();
    menu.headerText = kPresetMenuHeader;
    menu.boundName = boundName;
    // A fresh buffer per menu: a section without its folder setting must not inherit the previous section's
    // folder and list files of another type's folder under its own name.
    char folder[kPresetFolderBufferSize] = {};
    presetFolderForSection(folder, row.section);
    buildPresetFileMenu(&menu, folder, row.extension, row.section, true);
}

bool runPresetMenuAction(KwUniClientEditor& editor, KwOptionMenu& menu)
{
    if (!presetMenuRowForTag(static_cast<int32_t>(menu.getTag())))
        return false;
    // The control-change dispatcher owns the save and load of a section's menus.
    editor.valueChanged(&menu);
    return true;
}

void KwUniClientEditor::setUpPresetMenus()
{
    // Menus another part of the window set-up filed already, and those of the layout, each once.
    std::vector<KwOptionMenu*> found;
    auto add = [&found](KwControl* control)
    {
        auto* menu = dynamic_cast<KwOptionMenu*>(control);
        if (menu && presetMenuRowForTag(static_cast<int32_t>(menu->getTag())) &&
            std::find(found.begin(), found.end(), menu) == found.end())
            found.push_back(menu);
    };
    for (auto& list : presetMenuLists)
    {
        for (KwControl* control : list)
            add(control);
        list.clear();
    }
    for (const Widget& widget : builtWidgets)
        add(widget.control);
    for (const KwPresetMenuRow& row : kPresetMenuRows)
        for (KwOptionMenu* menu : found)
            if (menu->getTag() == row.tag)
            {
                presetMenuLists[row.section].push_back(menu);
                setUpPresetMenu(*menu, row, model.sectionPresetName(row.section));
            }
}

void KwUniClientEditor::filePresetMenu(int32_t section, KwControl* menu)
{
    if (section < 0 || section >= kPresetMenuCount || !menu || !frame)
        return;
    presetMenuLists[section].push_back(menu);
}

void KwUniClientEditor::rebuildSectionMenus(int32_t section, const char* extension)
{
    if (section < 0 || section >= kPresetMenuCount)
        return;
    for (KwControl* control : presetMenuLists[section])
        if (auto* menu = dynamic_cast<KwOptionMenu*>(control))
            buildPresetFileMenu(menu, nullptr, extension, -1, true);
}
