#include "KwFileList.h"

#include "platform/win/KwShellFolders.h"

#include <cctype>
#include <cstring>

void KwFileList::clear()
{
    names.clear();
    flags.clear();
    buffers.clear();
    count = 0;
}

char** KwFileList::listDrives(uint64_t& outCount)
{
    clear();
    outCount = 0;
    const DWORD needed = GetLogicalDriveStringsA(0, nullptr) + 1;
    std::vector<char> strings(needed + 1, '\0');
    const DWORD written = GetLogicalDriveStringsA(needed, strings.data());
    if (written == 0 || written >= needed)
        return nullptr;
    // Each drive string runs to its NUL; the list ends at an empty one. The strings are stepped by their own
    // lengths, not by a fixed four bytes, since a drive here is "/".
    for (std::size_t at = 0; at < written && strings[at] != '\0';)
    {
        const std::size_t length = std::strlen(strings.data() + at);
        std::size_t keep = length;
        if (keep > 1 && (strings[at + keep - 1] == '\\' || strings[at + keep - 1] == '/'))
            --keep;
        if (keep >= kNameBytes)
            keep = kNameBytes - 1;
        auto name = std::make_unique<char[]>(kNameBytes);
        std::memcpy(name.get(), strings.data() + at, keep);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        names.push_back(name.get());
        buffers.push_back(std::move(name));
        flags.push_back(1);
        at += length + 1;
    }
    count = names.size();
    outCount = count;
    return names.empty() ? nullptr : names.data();
}

std::string KwFileList::specialFolder(int csidl)
{
    clear();
    // The folder query's buffer is kept until the next clear, as the drive names are.
    auto path = std::make_unique<char[]>(kNameBytes);
    path[0] = '\0';
    const bool ok = SHGetSpecialFolderPathA(nullptr, path.get(), csidl, false);
    std::string answer = ok ? std::string(path.get()) : std::string();
    buffers.push_back(std::move(path));
    return answer;
}

std::string KwFileList::desktopFolderPath()
{
    return specialFolder(CSIDL_DESKTOP);
}

std::string KwFileList::documentsFolderPath()
{
    return specialFolder(CSIDL_PERSONAL);
}

int KwFileList::isAudioFileName(const char* name)
{
    if (name == nullptr)
        return 0;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return 0;
    std::string extension(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == "WAV" || extension == "MP3" ? 1 : 0;
}
