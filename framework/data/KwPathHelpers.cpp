#include "framework/data/KwPathHelpers.h"

#include "platform/win/KwMessageBox.h"

namespace
{

std::string& versionString()
{
    static std::string text = "0.0.0.0";
    return text;
}

std::string& productName()
{
    static std::string text = "undefined";
    return text;
}

} // namespace

bool appendPathSeparator(std::string& path)
{
    if (path.empty() || isPathSeparator(path.back()))
        return false;
    path += kPathSeparator;
    return true;
}

std::string fileNameOfPath(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return path;
    return path.substr(cut + 1);
}

KwRegistryKeyHolder::~KwRegistryKeyHolder()
{
    closeRegistryKey(this);
}

void closeRegistryKey(KwRegistryKeyHolder* holder)
{
    if (!holder || !holder->key)
        return;
    RegCloseKey(holder->key);
    holder->key = nullptr;
}

void setLibraryVersionString(std::string version)
{
    std::string& current = versionString();
    if (version != current)
        current = std::move(version);
}

void setLibraryProductName(std::string name)
{
    std::string& current = productName();
    if (name != current)
        current = std::move(name);
    setMessageBoxTitle(current.c_str());
}

const char* libraryVersionString()
{
    return versionString().c_str();
}

const char* libraryProductName()
{
    return productName().c_str();
}
