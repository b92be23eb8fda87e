// The option menu's file-type behaviour: file entries, the chosen file's path, the editor's file actions and
// the recent list.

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
// True when s ends with tail; a tail longer than s gives false instead of an out-of-range compare,
// and an empty tail always gives true.
bool endsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool isSeparator(char c)
{
    return isPathSeparator(c);
}

// Turns a float menu value into an entry index, passing -1 to kwTruncOr as its fallback result.
int32_t toIndex(float v)
{
    return kwTruncOr(v, -1);
}
} // namespace

// Keeps the text after the last separator and cuts it at its last dot: "C:\Presets\Lead.fxp" gives
// "Lead", "a.b.c" gives "a.b", a name without a dot is kept whole, and a path ending in a
// separator gives "".
std::string KwOptionMenu::stripExtension(const std::string& path)
{
    std::size_t start = 0;
    // Walks back from the end, so start lands just past the last separator; with no separator it
    // stays 0 and the whole path is the name.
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

// Adds the names in natural order, filtered by extension, and returns 0 as soon as addEntry fails,
// leaving the entries already added in place; otherwise it returns 1. With ext null on a non-audio
// menu, every name is added unchanged.
int32_t KwOptionMenu::addFileEntries(const std::vector<std::string>& names, const char* ext, bool inSecond)
{
    std::vector<std::string> sorted(names);
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return compareNatural(a, b); });
    // The audio test reads the menu's own extension member, not the ext argument.
    const bool audio = extension == "wav";
    for (const std::string& name : sorted)
    {
        std::string text = name;
        if (audio)
        {
            bool accepted = false;
            // Audio names keep their suffix in the row text; the match is case-sensitive, so only
            // the listed spellings pass, and "aiff" is listed on its own because "aif" does not
            // match it.
            for (const char* tail : {"wav", "WAV", "aif", "AIF", "mp3", "MP3", "aiff", "AIFF"})
                accepted = accepted || endsWith(name, tail);
            if (!accepted)
                continue;
        }
        else if (ext)
        {
            const std::size_t n = std::strlen(ext);
            // A name that is only the extension, such as "fxp", is refused, so the cut below
            // always leaves at least one character. With ext "fxp", "Bass.fxp" (8 characters) is
            // cut to 8 - 3 - 1 = 4, giving "Bass".
            if (!endsWith(name, ext) || name.size() < n + 1)
                continue;
            text.resize(name.size() - n - 1);
        }
        if (!addEntry(text.c_str(), -1, false, nullptr, inSecond))
            return 0;
    }
    return 1;
}

// Writes the chosen file's full path into buffer. Sources are tried in this order: a dropped path
// (overridePath), then, in folder trees, the file picked in a sub-menu, then the entry at the
// current value joined to its folder. The result is an empty buffer and false for a non-file menu,
// an invalid row or a path that does not fit.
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
    // buildPopup writes "none" when a folder tree opens, so until a sub-menu file is picked, the
    // path comes from the menu's own row.
    if ((style & kFolderTree) && subMenuChoicePath != "none")
        return deliver(subMenuChoicePath);
    const KwOptionMenuEntryInfo* e = getEntry(toIndex(value));
    if (!e)
        return false;
    // A row flagged as coming from the second folder uses secondFolder only when that folder is
    // set; otherwise folderPath is used, or "" when it is null.
    std::string path =
        (e->inSecondFolder && !secondFolder.empty()) ? secondFolder : std::string(folderPath ? folderPath : "");
    appendPathSeparator(path);
    path += e->name;
    const std::string tail = ext ? ext : "";
    if (tail.empty())
        return deliver(path);
    // With nothing to join, the result is only the dot and the extension.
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
            // A mismatch, a separator, or reaching index 0 means the path does not already end in
            // the extension, so it is appended. Example: "C:\P\Leadfxp" with tail "fxp" matches
            // all three letters, but the scan below finds no dot before the separator, so ".fxp"
            // is still appended.
            if (i < 1 || path[i] != tail[k - 1] || isSeparator(path[i]))
            {
                append = true;
                break;
            }
            --i;
        }
    }
    // Here the path ends in the extension, or the menu is audio. The suffix counts as present only
    // if a dot sits in the last path component at index 2 or beyond. Example: "C:\P\Lead.fxp"
    // stops on the '.' just before "fxp" and is delivered unchanged. For audio, "Kick.aif" keeps
    // its own extension, while "Kick" gets ".wav".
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

// Carries out an editor file action. Action 0 picks file subIndex under folder row index; 1
// selects row 1 or row 0; 2 rebuilds the preset menu and the program list; 3 takes the given path
// and name as the choice. Every action except 2, including unknown ones, ends with notifyListener.
void KwOptionMenu::performFileAction(int32_t action, int32_t index, int32_t subIndex, const std::string& path,
                                     const std::string& name)
{
    switch (action)
    {
    case 0:
    {
        // index counts rows after the head rows, so headCount() is added to reach the entry.
        const int32_t i = index + headCount();
        if (style & kFolderTree)
        {
            KwOptionMenuEntryInfo* e = getEntry(i);
            if (!e || !e->subMenu)
                return;
            // The sub-menu's value is set first so that its getSelectedFilePath reads that file.
            // Sample-folder menus pass "" so that no extension is appended.
            e->subMenu->setValue(static_cast<float>(subIndex));
            char chosen[kFolderPathSize] = {};
            e->subMenu->getSelectedFilePath(chosen, sizeof chosen, (style & kSampleFolder) ? "" : extension.c_str());
            subMenuChoicePath = chosen;
            subMenuChoiceName = stripExtension(subMenuChoicePath);
            // Once subMenuChoicePath is no longer "none", getSelectedFilePath returns it, whatever
            // row the value names.
            setValue(static_cast<float>(firstFileIndex()));
        }
        else if (style & kFlatNumbering)
        {
            // A flat number counts every entry between the head rows and the folder row: a folder
            // row adds its sub-menu's entryCount, and a plain row adds 1. Example: headCount 2,
            // index 1, row 2 holds 5 files, subIndex 2, giving flat 5 + 2 = 7.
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
        // Each hook runs only when it is set. The early return skips notifyListener, since the
        // selection does not change.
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

// Appends the registry strings named prefix plus n, for n from 0 to count-1 (prefix "Recent" reads
// "Recent0", "Recent1" and so on). Missing, non-string or unreadable values are skipped, so the
// list can be shorter than count, and a position no longer matches n. The result is always true,
// even when the key cannot be had.
bool KwOptionMenu::readRecentList(const char* prefix, std::vector<std::string>& list, int32_t count)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, settingsKey, &key) != ERROR_SUCCESS || !key)
        return true;
    // snprintf keeps a very long prefix within this buffer, so such a name is cut and the value is
    // looked up under the shorter name.
    char name[1100];
    for (int32_t n = 0; n < count; ++n)
    {
        std::snprintf(name, sizeof name, "%s%d", prefix ? prefix : "", static_cast<int>(n));
        DWORD type = 0;
        DWORD size = 0;
        // The first query passes no data, only to learn the value's type and byte size.
        if (RegQueryValueExA(key, name, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::string data(size, '\0');
        if (size > 0 &&
            RegQueryValueExA(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            continue;
        // The stored string normally includes its terminator, so the text is cut at the first zero
        // byte and then capped at 1024 characters.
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
