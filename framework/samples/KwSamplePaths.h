#pragma once

#include "framework/data/KwPathHelpers.h"

#include <string>

// The name of a file without folder and extension: what follows the last '/' or '\', up to its last '.'.
inline std::string fileBaseName(const std::string& filePath)
{
    std::string name = fileNameOfPath(filePath);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// folder + a separator when the folder is not empty and does not end with one + name.
inline std::string joinPath(const std::string& folder, const std::string& name)
{
    std::string out = folder;
    appendPathSeparator(out);
    return out + name;
}
