#pragma once

#include <cstdint>
#include <string>

// One entry of a directory listing.
struct KwFolderItem
{
    std::string folder; // the folder that was listed, as the caller gave it
    std::string name;
    uint8_t isDirectory = 0;
    uint8_t entryFlag = 0; // 0 when listed; the preset menus pass it on to their entries
};
