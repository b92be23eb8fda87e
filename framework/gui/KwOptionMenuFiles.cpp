// The option menu's file-type behaviour: file entries, the chosen file's path, stepping through files across
// folders, random files, the editor's file actions and the recent list.

#include "framework/core/KwTruncate.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/presets/KwPresetOrder.h"
#include "platform/win/KwRegistry.h"
#include "platform/win/gui/KwWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{
bool endsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool isSeparator(char c)
{
    return isPathSeparator(c);
}

int32_t toIndex(float v)
{
    return kwTruncOr(v, -1);
}

// The largest value a random choice can take: the C runtime's generator.
int32_t randomBelow(int32_t n)
{
    return n > 0 ? std::rand() % n : 0;
}
} // namespace

std::string KwOptionMenu::stripExtension(const std::string& path)
{
    std::size_t start = 0;
    for (std::size_t i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1]))
        {
            start = i;
            break;
        }
    std::string name = path.substr(start);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

int32_t KwOptionMenu::addFileEntries(const std::vector<std::string>& names, const char* ext, bool inSecond)
{
    std::vector<std::string> sorted(names);
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return compareNatural(a, b); });
    const bool audio = extension == "wav";
    for (const std::string& name : sorted)
    {
        std::string text = name;
        if (audio)
        {
            bool accepted = false;
            for (const char* tail : {"wav", "WAV", "aif", "AIF", "mp3", "MP3", "aiff", "AIFF"})
                accepted = accepted || endsWith(name, tail);
            if (!accepted)
                continue;
        }
        else if (ext)
        {
            const std::size_t n = std::strlen(ext);
            if (!endsWith(name, ext) || name.size() < n + 1)
                continue;
            text.resize(name.size() - n - 1);
        }
        if (!addEntry(text.c_str(), -1, false, nullptr, inSecond))
            return 0;
    }
    return 1;
}

bool KwOptionMenu::getSelectedFilePath(char* buffer, std::size_t bufferSize, const char* ext)
{
    if (!buffer || bufferSize == 0)
        return false;
    buffer[0] = 0;
    if (!(style & kFileMenu))
        return false;
    auto deliver = [&](const std::string& path)
    {
        // A path that does not fit the caller's buffer is refused, never cut: a cut path names another file.
        if (path.size() + 1 > bufferSize)
            return false;
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return true;
    };
    if (!overridePath.empty())
        return deliver(overridePath);
    if ((style & kFolderTree) && subMenuChoicePath != "none")
        return deliver(subMenuChoicePath);
    const KwOptionMenuEntryInfo* e = getEntry(toIndex(value));
    if (!e)
        return false;
    std::string path =
        (e->inSecondFolder && !secondFolder.empty()) ? secondFolder : std::string(folderPath ? folderPath : "");
    appendPathSeparator(path);
    path += e->name;
    const std::string tail = ext ? ext : "";
    if (tail.empty())
        return deliver(path);
    if (path.empty())
        return deliver("." + tail);
    const bool audio = tail == "wav";
    bool append = false;
    std::size_t i = path.size() - 1;
    if (!audio)
    {
        // The last characters compared with the extension, from its last letter back.
        for (std::size_t k = tail.size(); k > 0; --k)
        {
            if (i < 1 || path[i] != tail[k - 1] || isSeparator(path[i]))
            {
                append = true;
                break;
            }
            --i;
        }
    }
    if (!append)
    {
        append = true;
        for (std::size_t j = (audio ? path.size() - 1 : i); j >= 1; --j)
        {
            if (isSeparator(path[j]))
                break;
            if (path[j] == '.')
            {
                append = j < 2;
                break;
            }
        }
    }
    if (append)
        path += "." + tail;
    return deliver(path);
}

void KwOptionMenu::performFileAction(int32_t action, int32_t index, int32_t subIndex, const std::string& path,
                                     const std::string& name)
{
    switch (action)
    {
    case 0:
    {
        const int32_t i = index + headCount();
        if (style & kFolderTree)
        {
            KwOptionMenuEntryInfo* e = getEntry(i);
            if (!e || !e->subMenu)
                return;
            e->subMenu->setValue(static_cast<float>(subIndex));
            char chosen[kFolderPathSize] = {};
            e->subMenu->getSelectedFilePath(chosen, sizeof chosen, (style & kSampleFolder) ? "" : extension.c_str());
            subMenuChoicePath = chosen;
            subMenuChoiceName = stripExtension(subMenuChoicePath);
            setValue(static_cast<float>(firstFileIndex()));
        }
        else if (style & kFlatNumbering)
        {
            int32_t flat = subIndex;
            for (int32_t k = headCount(); k < i && k < entryCount; ++k)
            {
                const KwOptionMenuEntryInfo& e = entries[static_cast<std::size_t>(k)];
                flat += e.subMenu ? e.subMenu->entryCount : 1;
            }
            setValue(static_cast<float>(flat));
        }
        else
            setValue(static_cast<float>(i));
        break;
    }
    case 1:
        setValue((style & kSelectFolderRow) ? 1.0f : 0.0f);
        break;
    case 2:
        if (presetMenuBuilder())
            presetMenuBuilder()(this, nullptr, extension.c_str(), -1, true);
        if (programListRebuilder())
            programListRebuilder()(this);
        return;
    case 3:
        if (!path.empty())
        {
            subMenuChoicePath = path;
            subMenuChoiceName = name;
            setValue(static_cast<float>(firstFileIndex()));
        }
        break;
    default:
        break;
    }
    notifyListener(this);
}

void KwOptionMenu::finishFolderStep(int32_t folderRow, KwOptionMenu* sub, int32_t subValue)
{
    sub->setValue(static_cast<float>(subValue));
    if (style & kMarkedAcrossCascade)
    {
        for (KwOptionMenuEntryInfo& e : entries)
            if (e.subMenu)
                e.subMenu->markedRow = -1;
        markedRow = folderRow;
        sub->markedRow = subValue;
    }
    char path[kFolderPathSize] = {};
    if (!sub->getSelectedFilePath(path, sizeof path, extension.c_str()))
        return;
    currentFileMenu = sub;
    subMenuChoicePath = path;
    subMenuChoiceName = stripExtension(subMenuChoicePath);
    value = 5.0f;
    notifyListener(this);
}

bool KwOptionMenu::stepFileFolders(bool forward)
{
    const int32_t step = forward ? 1 : -1;
    const std::string current = boundName ? boundName->get() : std::string();
    const bool currentHasDot = current.find('.') != std::string::npos;
    int32_t folder = -1;
    int32_t target = 0;
    bool sampleFolder = false;
    // a: the folder whose current entry is the current name.
    for (int32_t r = 0; r < entryCount; ++r)
    {
        KwOptionMenu* sub = entries[static_cast<std::size_t>(r)].subMenu;
        if (!sub)
            continue;
        char text[1024] = {};
        const int32_t at = sub->getCurrent(text, true, sizeof text);
        if (at < 0)
            continue;
        const std::string shown = currentHasDot ? std::string(text) : stripExtension(text);
        if (shown == current)
        {
            folder = r;
            target = sub->selectedEntry + step;
            sampleFolder = (sub->style & kSampleFolder) != 0;
            if (sub == currentFileMenu)
                break;
        }
    }
    // b: a folder that holds the name without its extension.
    if (folder < 0)
        for (int32_t r = 0; r < entryCount; ++r)
        {
            KwOptionMenu* sub = entries[static_cast<std::size_t>(r)].subMenu;
            if (!sub)
                continue;
            const int32_t at = sub->findEntryIgnoringExtension(stripExtension(current).c_str());
            if (at >= 0)
            {
                folder = r;
                target = at + step;
                sampleFolder = (sub->style & kSampleFolder) != 0;
            }
        }
    if (folder >= 0 && sampleFolder)
        while (target >= 0 && target < 2)
            target += step;
    // c: the exact name.
    if (folder < 0 && current != "Empty")
        for (int32_t r = 0; r < entryCount; ++r)
        {
            KwOptionMenu* sub = entries[static_cast<std::size_t>(r)].subMenu;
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
    { return !sub || sub->entryCount == 0 || ((sub->style & kSampleFolder) && sub->entryCount == 2); };
    if (folder >= 0)
    {
        KwOptionMenu* sub = entries[static_cast<std::size_t>(folder)].subMenu;
        if (target == -1)
        {
            for (int32_t r = folder - 1; r >= 0; --r)
            {
                KwOptionMenu* s = entries[static_cast<std::size_t>(r)].subMenu;
                if (!s || skipped(s))
                    continue;
                finishFolderStep(r, s, s->entryCount - 1);
                return true;
            }
            for (int32_t r = entryCount - 1; r >= 0; --r)
            {
                KwOptionMenu* s = entries[static_cast<std::size_t>(r)].subMenu;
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
            for (int32_t r = folder + 1; r < entryCount; ++r)
            {
                KwOptionMenu* s = entries[static_cast<std::size_t>(r)].subMenu;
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
    for (int32_t r = 0; r < entryCount; ++r)
    {
        KwOptionMenu* s = entries[static_cast<std::size_t>(r)].subMenu;
        if (!s)
            continue;
        if (s->style & kSampleFolder)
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

void KwOptionMenu::stepFileFlat(bool forward)
{
    const std::string current = boundName ? boundName->get() : std::string();
    int32_t n = findEntry(current.c_str()) + (forward ? 1 : -1);
    const int32_t head = headCount();
    if (n < head)
        n = forward ? head : entryCount - 1;
    if (n >= entryCount)
        n = head;
    setValue(static_cast<float>(n));
    char path[kFolderPathSize] = {};
    // An empty menu names no file: nothing is chosen and the listener is not told.
    if (!getSelectedFilePath(path, sizeof path, extension.c_str()))
        return;
    subMenuChoicePath = path;
    subMenuChoiceName = stripExtension(subMenuChoicePath);
    notifyListener(this);
}

void KwOptionMenu::stepFile(bool forward)
{
    if (!(style & kFileMenu))
        return;
    if (stepFileFolders(forward))
        return;
    if (style & kFolderTree)
        return;
    stepFileFlat(forward);
}

void KwOptionMenu::pickRandomFile(int32_t folderIndex, bool notify)
{
    if (randomFolder)
        folderIndex = toIndex(*randomFolder);
    int32_t row = -1;
    if (folderIndex < 0)
    {
        std::vector<int32_t> rows;
        for (int32_t r = 0; r < entryCount; ++r)
        {
            const KwOptionMenu* s = entries[static_cast<std::size_t>(r)].subMenu;
            if (s && s->entryCount > 1)
                rows.push_back(r);
        }
        if (rows.empty())
            return;
        std::srand(static_cast<unsigned>(std::time(nullptr)) +
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu));
        row = rows[static_cast<std::size_t>(randomBelow(static_cast<int32_t>(rows.size())))];
    }
    else if (folderIndex >= entryCount)
    {
        for (int32_t r = entryCount - 1; r >= 1; --r)
            if (entries[static_cast<std::size_t>(r)].subMenu)
            {
                row = r;
                break;
            }
    }
    else
        row = folderIndex;
    KwOptionMenuEntryInfo* e = getEntry(row);
    if (!e || !e->subMenu || e->subMenu->entryCount == 0)
        return;
    KwOptionMenu* sub = e->subMenu;
    const int32_t k = randomBelow(sub->entryCount);
    char path[kFolderPathSize] = {};
    if (!sub->getSelectedFilePath(path, sizeof path, extension.c_str()))
        return;
    setValue(static_cast<float>(k));
    subMenuChoiceName = sub->entries[static_cast<std::size_t>(k)].name;
    subMenuChoicePath = std::string(sub->folderPath ? sub->folderPath : "") + subMenuChoiceName;
    if (subMenuChoiceName.find('.') == std::string::npos)
        subMenuChoicePath += "." + extension;
    if (notify)
    {
        setValue(static_cast<float>(headCount()));
        if (listener)
            listener->valueChanged(this);
    }
}

bool KwOptionMenu::readRecentList(const char* prefix, std::vector<std::string>& list, int32_t count)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, settingsKey, &key) != ERROR_SUCCESS || !key)
        return true;
    char name[1100];
    for (int32_t n = 0; n < count; ++n)
    {
        std::snprintf(name, sizeof name, "%s%d", prefix ? prefix : "", static_cast<int>(n));
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExA(key, name, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::string data(size, '\0');
        if (size > 0 &&
            RegQueryValueExA(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            continue;
        data.resize(std::min<std::size_t>(size, data.size()));
        const std::size_t zero = data.find('\0');
        if (zero != std::string::npos)
            data.resize(zero);
        if (data.size() > 1024)
            data.resize(1024);
        list.push_back(data);
    }
    RegCloseKey(key);
    return true;
}
