// File names come from folders on disk: any names (split at line feeds, a leading byte per folder choosing the
// folder), any extension and any step sequence must keep every path inside its buffer and every index inside
// the entries.
#include "framework/gui/KwOptionMenu.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The four header bytes give the step count and pattern, the buffer size, the style bits and
    // the extension choice.
    if (size < 4)
        return 0;
    const uint8_t steps = data[0];
    const uint8_t bufferSize = data[1];
    const uint32_t style = KwOptionMenu::kFileMenu | ((data[2] & 1) ? KwOptionMenu::kFolderTree : 0) |
                           ((data[2] & 2) ? KwOptionMenu::kSaveRow : 0) |
                           ((data[2] & 4) ? KwOptionMenu::kHeaderRow : 0);
    // Bit 0 picks "wav"; otherwise bit 1 picks an empty extension, passed on as null; otherwise
    // "kwe".
    const std::string extension = (data[3] & 1) ? "wav" : ((data[3] & 2) ? "" : "kwe");
    std::vector<std::vector<std::string>> folders(4);
    std::string name;
    // Each name ended by a line feed goes, without its first byte, to folder name[0] % 4; bytes
    // after the last line feed are dropped. For example "\x05ab\n" puts "ab" in folder 1.
    for (size_t i = 4; i < size; ++i)
    {
        if (data[i] == '\n')
        {
            if (!name.empty())
                folders[static_cast<uint8_t>(name[0]) % folders.size()].push_back(name.substr(1));
            name.clear();
        }
        else
            name += static_cast<char>(data[i]);
    }

    KwSharedText shown;
    shown = "Empty";
    auto* menu = makeOptionMenu(CRect(0, 0, 60, 14), nullptr, 1, nullptr, nullptr, style);
    menu->extension = extension;
    menu->boundName = &shown;
    std::strncpy(menu->folderPath, "/fuzz/", KwOptionMenu::kFolderPathSize - 1);
    if (style & KwOptionMenu::kSaveRow)
        menu->addEntry("Save Preset");
    if (style & KwOptionMenu::kHeaderRow)
        menu->addEntry("--Presets--", -1, true);
    // With a folder tree, each of the four folders becomes a submenu, and one that addSubMenu
    // refuses is released here. Without a tree, only folder 0 is listed.
    if (style & KwOptionMenu::kFolderTree)
        for (const auto& files : folders)
        {
            auto* sub = makeOptionMenu(CRect(0, 0, 60, 14), menu, 1, nullptr, nullptr, KwOptionMenu::kFileMenu);
            sub->extension = extension;
            sub->addFileEntries(files, extension.empty() ? nullptr : extension.c_str(), false);
            if (!menu->addSubMenu(sub, "folder"))
                sub->forget();
        }
    else
        menu->addFileEntries(folders[0], extension.empty() ? nullptr : extension.c_str(), false);

    // The path gets bufferSize bytes followed by one guard 'G', so a write past the limit changes
    // the guard. A size of 0 is possible.
    std::vector<char> buffer(bufferSize + 1u, 'G');
    // There are at most 15 steps, and step i's direction is bit i % 8 of the same byte that sets
    // the count.
    for (int i = 0; i < steps % 16; ++i)
    {
        menu->stepFile((steps >> (i % 8)) & 1);
        shown = menu->subMenuChoiceName;
        const bool ok = menu->getSelectedFilePath(buffer.data(), bufferSize, extension.c_str());
        kwfuzz::check(buffer[bufferSize] == 'G');
        if (ok)
            kwfuzz::check(std::strlen(buffer.data()) < bufferSize);
        // The input byte is taken as signed, so negative values reach setValue. Since size is at
        // least 4, i % size stays inside data.
        menu->setValue(static_cast<float>(static_cast<int8_t>(data[i % size])));
        char text[1024];
        menu->getCurrent(text);
    }
    menu->forget();
    return 0;
}
