#pragma once

#include <cstdint>
#include <string>

// Descriptive record of one preset: what the description block after a header with magic 26101978 holds, and
// what the preset database keeps per file. The placeholder texts tell an unfilled record from a filled one.
struct KwPresetRecord
{
    std::string name = "name";
    std::string title = "name"; // file name without extension, case kept
    std::string path = "path";
    std::string author = "author";
    std::string info = "info";
    std::string tag1;
    std::string tag2;
    std::string tag3;
    std::string tag4;
    int32_t rating = 0;
    uint32_t index = 0; // position in the database's record table
};
