#pragma once

#include <cstdint>
#include <string>

// In-memory form of the preset description that follows a header with magic 26101978 or 26453981.
struct KwPresetRecord
{
    std::string name;
    std::string displayName;
    std::string path;
    std::string author;
    std::string info;
    std::string tag1;
    std::string tag2;
    std::string tag3;
    std::string tag4;
    int32_t rating = 0;
};
