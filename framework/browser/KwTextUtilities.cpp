/*
 * ASCII-only case and whitespace helpers, path cutting at '\' or '/', a bounded C-string copy, and
 * a recent-items list kept as settings values named prefix plus index. storeRecentList opens the
 * key through openSettingsKey and reads and writes those values with readSettingString and the
 * registry value calls. The list's order lies entirely in the value numbering.
 */
#include "framework/browser/KwTextUtilities.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"

#include <algorithm>
#include <cstring>

namespace
{
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string valueName(const char* prefix, int32_t index)
{
    return std::string(prefix) + std::to_string(index);
}

void rewriteValue(HKEY key, const std::string& name, const char* text)
{
    RegDeleteValueA(key, name.c_str());
    RegSetValueExA(key, name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(std::strlen(text)));
}
} // namespace

void storeRecentList(const char* prefix, const char* item, int32_t lastIndex)
{
    if (item == nullptr || prefix == nullptr)
        return;
    KwRegistryKeyHolder key(openSettingsKey());
    if (key.key == nullptr)
        return;
    lastIndex = std::min(lastIndex, kRecentListMaxIndex);
    int32_t p = lastIndex;
    char text[kSettingStringSize] = {};
    // Searching from the highest index down finds the item's last slot. When the item is not
    // found, p stays lastIndex, so the last value is the one overwritten.
    for (int32_t i = lastIndex; i >= 0; --i)
    {
        if (readSettingString(key.key, valueName(prefix, i).c_str(), text) && std::strcmp(text, item) == 0)
        {
            p = i;
            break;
        }
    }
    // Shifting runs from high to low so each value is read before its slot is written. Example
    // with lastIndex 3: A B C D with item C gives C A B D, and with item E gives E A B C, dropping
    // D. A slot that cannot be read is skipped, so the slot above it keeps its old value.
    for (int32_t j = p; j >= 1; --j)
        if (readSettingString(key.key, valueName(prefix, j - 1).c_str(), text))
            rewriteValue(key.key, valueName(prefix, j), text);
    rewriteValue(key.key, valueName(prefix, 0), item);
}

std::string stripVowels(std::string_view text)
{
    std::string out;
    // strchr also matches the terminator, so the c == '\0' test keeps embedded NUL bytes.
    for (char c : text)
        if (std::strchr("aeiouAEIOU", c) == nullptr || c == '\0')
            out += c;
    out += '0';
    return out;
}

void capitalizeWords(std::string& text)
{
    bool wordStart = true;
    // wordStart stays set across characters that are neither whitespace nor letters, so "(hi"
    // becomes "(Hi" and "3rd" becomes "3Rd".
    for (char& c : text)
    {
        if (isAsciiSpace(c))
        {
            wordStart = true;
        }
        else if (wordStart && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
        {
            c = upperAscii(c);
            wordStart = false;
        }
    }
}

void toUpperInPlace(std::string& text)
{
    for (char& c : text)
        c = upperAscii(c);
}

std::string upperCaseScratchA(std::string_view text)
{
    std::string out(text);
    toUpperInPlace(out);
    return out;
}

std::string upperCaseScratchB(std::string_view text)
{
    return upperCaseScratchA(text);
}

std::string lowerCaseScratchA(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

bool hasPrefix(std::string_view text, std::string_view prefix)
{
    // Equal texts answer false; an empty prefix answers true for any non-empty text.
    return prefix.size() < text.size() && text.substr(0, prefix.size()) == prefix;
}

bool containsText(std::string_view text, std::string_view part)
{
    return part.size() < text.size() && text.find(part) != std::string_view::npos;
}

std::size_t fileNameStart(std::string_view path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

void setFileExtension(std::string& path, std::string_view extension)
{
    // Starting the search at 1 or later keeps a '.' at the path's first character from counting:
    // ".hidden" with "txt" becomes ".hidden.txt". "dir/a.b.c" with ".x" becomes "dir/a.x". An
    // empty extension leaves a trailing '.'.
    const std::size_t dot = path.find('.', std::max<std::size_t>(fileNameStart(path), 1));
    if (dot != std::string::npos)
        path.resize(dot);
    if (extension.empty() || extension.front() != '.')
        path += '.';
    path.append(extension);
}

void parentFolderOfPath(std::string& path)
{
    // The index stops at 1, so a separator at position 0 is never cut: "/file" stays as it is, and
    // so does a path without separators.
    for (std::size_t i = path.size(); i-- > 1;)
    {
        if (isPathSeparator(path[i]))
        {
            path.resize(i);
            return;
        }
    }
}

void fileTitleOfPath(std::string& path)
{
    // Example: "dir/a.b.c" becomes "a"; ".cfg" becomes empty.
    std::string title = path.substr(fileNameStart(path));
    const std::size_t dot = title.find('.');
    if (dot != std::string::npos)
        title.resize(dot);
    path.swap(title);
}

void extensionOfPath(std::string& text)
{
    const std::size_t dot = text.rfind('.');
    if (dot == std::string::npos)
        return;
    text = text.substr(dot, 15);
}

bool copyTextBounded(char* destination, const char* source, std::size_t size)
{
    if (destination == nullptr || size == 0)
        return false;
    destination[0] = '\0';
    if (source == nullptr)
        return false;
    std::size_t i = 0;
    for (; source[i] != '\0'; ++i)
    {
        // With size 4, "abcdef" leaves "abc" and answers false, while "abc" fits exactly and
        // answers true.
        if (i + 1 >= size)
        {
            destination[i] = '\0';
            return false;
        }
        destination[i] = source[i];
    }
    destination[i] = '\0';
    return true;
}
