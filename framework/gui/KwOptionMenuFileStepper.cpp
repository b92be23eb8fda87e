// Stepping a file menu to the next, previous or a random file.

#include "framework/gui/KwOptionMenuFileStepper.h"

#include "framework/core/KwTruncate.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/presets/KwPresetOrder.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
int32_t toIndex(float v)
{
    return kwTruncOr(v, -1);
}

// The largest value a random choice can take: the C runtime's generator.
int32_t randomBelow(int32_t n)
{
    // Guards n <= 0 so the modulo never divides by zero; for n = 3 the result is 0, 1 or 2.
    return n > 0 ? std::rand() % n : 0;
}
} // namespace

void KwOptionMenuFileStepper::finishFolderStep(int32_t folderRow, KwOptionMenu* sub, int32_t subValue)
{
    sub->setValue(static_cast<float>(subValue));
    // With cascade marking, every sub-menu's mark is cleared first, so that only the chosen folder
    // row and file row stay marked.
    if (menu.style & KwOptionMenu::kMarkedAcrossCascade)
    {
        for (KwOptionMenuEntryInfo& e : menu.entries)
            if (e.subMenu)
                e.subMenu->markedRow = -1;
        menu.markedRow = folderRow;
        sub->markedRow = subValue;
    }
    char path[KwOptionMenu::kFolderPathSize] = {};
    // When the sub-menu names no file, the sub's value and marks stay set, but the top menu and
    // its listener are left unchanged.
    if (!sub->getSelectedFilePath(path, sizeof path, menu.extension.c_str()))
        return;
    // The stepped-to folder becomes the current file menu, which search a in stepFileFolders
    // prefers next time.
    menu.currentFileMenu = sub;
    menu.subMenuChoicePath = path;
    menu.subMenuChoiceName = menu.stripExtension(menu.subMenuChoicePath);
    menu.value = 5.0f;
    menu.notifyListener(&menu);
}

bool KwOptionMenuFileStepper::stepFileFolders(bool forward)
{
    const int32_t step = forward ? 1 : -1;
    const std::string current = menu.boundName ? menu.boundName->get() : std::string();
    // A current name with a dot is compared to each folder's raw text; one without a dot is
    // compared after passing that text through stripExtension.
    const bool currentHasDot = current.find('.') != std::string::npos;
    int32_t folder = -1;
    int32_t target = 0;
    bool sampleFolder = false;
    // a: the folder whose current entry is the current name.
    for (int32_t r = 0; r < menu.entryCount; ++r)
    {
        KwOptionMenu* sub = menu.entries[static_cast<std::size_t>(r)].subMenu;
        if (!sub)
            continue;
        char text[1024] = {};
        const int32_t at = sub->getCurrent(text, true, sizeof text);
        if (at < 0)
            continue;
        const std::string shown = currentHasDot ? std::string(text) : menu.stripExtension(text);
        if (shown == current)
        {
            folder = r;
            target = sub->selectedEntry + step;
            sampleFolder = (sub->style & KwOptionMenu::kSampleFolder) != 0;
            // The search goes on after a match, so a later matching folder wins unless the match
            // is the current file menu, which ends the search.
            if (sub == menu.currentFileMenu)
                break;
        }
    }
    // b: a folder that holds the name without its extension.
    if (folder < 0)
        for (int32_t r = 0; r < menu.entryCount; ++r)
        {
            KwOptionMenu* sub = menu.entries[static_cast<std::size_t>(r)].subMenu;
            if (!sub)
                continue;
            // As in search a, the last folder that matches wins.
            const int32_t at = sub->findEntryIgnoringExtension(menu.stripExtension(current).c_str());
            if (at >= 0)
            {
                folder = r;
                target = at + step;
                sampleFolder = (sub->style & KwOptionMenu::kSampleFolder) != 0;
            }
        }
    // Sample folders skip their first two rows in the step's direction. For example, stepping back
    // from row 2 gives 1, then 0, then -1, which moves to the previous folder.
    if (folder >= 0 && sampleFolder)
        while (target >= 0 && target < 2)
            target += step;
    // c: the exact name.
    if (folder < 0 && current != "Empty")
        for (int32_t r = 0; r < menu.entryCount; ++r)
        {
            KwOptionMenu* sub = menu.entries[static_cast<std::size_t>(r)].subMenu;
            if (!sub)
                continue;
            const int32_t at = sub->findEntry(current.c_str());
            if (at >= 0)
            {
                folder = r;
                target = at + step;
                break;
            }
        }

    auto skipped = [](const KwOptionMenu* sub)
    { return !sub || sub->entryCount == 0 || ((sub->style & KwOptionMenu::kSampleFolder) && sub->entryCount == 2); };
    if (folder >= 0)
    {
        KwOptionMenu* sub = menu.entries[static_cast<std::size_t>(folder)].subMenu;
        // Stepping back from a folder's first file goes to the last file of the nearest earlier
        // folder. Failing that, it scans from the end, stops at the first row without a sub-menu,
        // and takes the first folder with files, or row 0 even when it is empty.
        if (target == -1)
        {
            for (int32_t r = folder - 1; r >= 0; --r)
            {
                KwOptionMenu* s = menu.entries[static_cast<std::size_t>(r)].subMenu;
                if (!s || skipped(s))
                    continue;
                finishFolderStep(r, s, s->entryCount - 1);
                return true;
            }
            for (int32_t r = menu.entryCount - 1; r >= 0; --r)
            {
                KwOptionMenu* s = menu.entries[static_cast<std::size_t>(r)].subMenu;
                if (!s)
                    break;
                if (s->entryCount > 0 || r == 0)
                {
                    finishFolderStep(r, s, s->entryCount - 1);
                    return true;
                }
            }
        }
        else if (target >= sub->entryCount)
        {
            // Stepping past a folder's last file goes to the first file of the next usable folder.
            // A row without a sub-menu ends the search, and the code then falls through to the
            // fallback.
            for (int32_t r = folder + 1; r < menu.entryCount; ++r)
            {
                KwOptionMenu* s = menu.entries[static_cast<std::size_t>(r)].subMenu;
                if (!s)
                    break;
                if (skipped(s))
                    continue;
                finishFolderStep(r, s, 0);
                return true;
            }
        }
        else
        {
            finishFolderStep(folder, sub, target);
            return true;
        }
    }
    // Fallback: the first file of the first folder.
    for (int32_t r = 0; r < menu.entryCount; ++r)
    {
        // The fallback enters a sample folder at row 2 only when it holds more than two rows. Any
        // other folder is entered at row 0, and false is returned only when no folder qualifies.
        KwOptionMenu* s = menu.entries[static_cast<std::size_t>(r)].subMenu;
        if (!s)
            continue;
        if (s->style & KwOptionMenu::kSampleFolder)
        {
            if (s->entryCount > 2)
            {
                finishFolderStep(r, s, 2);
                return true;
            }
            continue;
        }
        finishFolderStep(r, s, 0);
        return true;
    }
    return false;
}

void KwOptionMenuFileStepper::stepFileFlat(bool forward)
{
    const std::string current = menu.boundName ? menu.boundName->get() : std::string();
    int32_t n = menu.findEntry(current.c_str()) + (forward ? 1 : -1);
    const int32_t head = menu.headCount();
    // Wraps around the head rows. With head 2 and 10 entries, stepping back from 2 lands on 9, and
    // stepping forward from 9 lands on 2.
    if (n < head)
        n = forward ? head : menu.entryCount - 1;
    if (n >= menu.entryCount)
        n = head;
    // The value is set before the path check, so the menu moves even when the listener is then not
    // told.
    menu.setValue(static_cast<float>(n));
    char path[KwOptionMenu::kFolderPathSize] = {};
    // An empty menu names no file: nothing is chosen and the listener is not told.
    if (!menu.getSelectedFilePath(path, sizeof path, menu.extension.c_str()))
        return;
    menu.subMenuChoicePath = path;
    menu.subMenuChoiceName = menu.stripExtension(menu.subMenuChoicePath);
    menu.notifyListener(&menu);
}

void KwOptionMenuFileStepper::stepFile(bool forward)
{
    if (!(menu.style & KwOptionMenu::kFileMenu))
        return;
    // Folder stepping is tried first, and folder-tree menus never fall back to flat stepping.
    if (stepFileFolders(forward))
        return;
    if (menu.style & KwOptionMenu::kFolderTree)
        return;
    stepFileFlat(forward);
}

void KwOptionMenuFileStepper::pickRandomFile(int32_t folderIndex, bool notify)
{
    // A bound random folder overrides the folderIndex argument.
    if (menu.randomFolder)
        folderIndex = toIndex(*menu.randomFolder);
    int32_t row = -1;
    if (folderIndex < 0)
    {
        std::vector<int32_t> rows;
        for (int32_t r = 0; r < menu.entryCount; ++r)
        {
            const KwOptionMenu* s = menu.entries[static_cast<std::size_t>(r)].subMenu;
            // Only folders with more than one entry take part in a random choice.
            if (s && s->entryCount > 1)
                rows.push_back(r);
        }
        if (rows.empty())
            return;
        // Seeding with the time plus the low 32 bits of the menu's address keeps two menus seeded
        // in the same second from drawing the same sequence.
        std::srand(static_cast<unsigned>(std::time(nullptr)) +
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(&menu) & 0xFFFFFFFFu));
        row = rows[static_cast<std::size_t>(randomBelow(static_cast<int32_t>(rows.size())))];
    }
    else if (folderIndex >= menu.entryCount)
    {
        // An index past the end picks the last row with a sub-menu; this scan never reaches row 0,
        // so row stays -1 when no such row exists.
        for (int32_t r = menu.entryCount - 1; r >= 1; --r)
            if (menu.entries[static_cast<std::size_t>(r)].subMenu)
            {
                row = r;
                break;
            }
    }
    else
        row = folderIndex;
    KwOptionMenuEntryInfo* e = menu.getEntry(row);
    if (!e || !e->subMenu || e->subMenu->entryCount == 0)
        return;
    KwOptionMenu* sub = e->subMenu;
    const int32_t k = randomBelow(sub->entryCount);
    char path[KwOptionMenu::kFolderPathSize] = {};
    // Nothing changes when the sub-menu names no file.
    if (!sub->getSelectedFilePath(path, sizeof path, menu.extension.c_str()))
        return;
    menu.setValue(static_cast<float>(k));
    menu.subMenuChoiceName = sub->entries[static_cast<std::size_t>(k)].name;
    // The path is built from the folder path (empty when unset) and the entry name, with the
    // menu's extension added only when the name has no dot. For example, "Kits/" with "Snare" and
    // "wav" gives "Kits/Snare.wav".
    menu.subMenuChoicePath = std::string(sub->folderPath ? sub->folderPath : "") + menu.subMenuChoiceName;
    if (menu.subMenuChoiceName.find('.') == std::string::npos)
        menu.subMenuChoicePath += "." + menu.extension;
    if (notify)
    {
        // When notifying, the value is moved to the first row after the head rows, and the
        // listener, if set, is called directly.
        menu.setValue(static_cast<float>(menu.headCount()));
        if (menu.listener)
            menu.listener->valueChanged(&menu);
    }
}
