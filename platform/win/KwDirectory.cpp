/*
 * Lists a folder's entries and sorts them into one fixed order. listingOrderLess compares bytes
 * with ASCII letters folded to lower case, puts a shorter name first when one is a prefix of the
 * other, and breaks full ties by plain byte order. readDirectory reads the names, works out which
 * are folders, then sorts them with listingOrderLess.
 */
#include "platform/win/KwDirectory.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

// Only A to Z are folded; bytes of 128 and up compare unchanged.
unsigned char foldedByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

} // namespace

bool listingOrderLess(const std::string& a, const std::string& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
    {
        const unsigned char x = foldedByte(a[i]);
        const unsigned char y = foldedByte(b[i]);
        // "a" sorts before "B" because 'a' is less than 'b' once folded, while "Ab" and "ab" tie
        // here and fall through to byte order, which puts "Ab" first.
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Same ignoring case: upper case first, as plain byte order puts it.
    return a < b;
}

bool readDirectory(const std::string& folder, std::vector<KwDirectoryEntry>& out)
{
    if (folder.empty())
        return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    // A folder that already ends in a slash, such as "/", gets no second one.
    const std::string prefix = folder.back() == '/' ? folder : folder + '/';
    std::vector<KwDirectoryEntry> entries;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Where d_type is unknown or a link, stat follows the link, so a link to a folder counts
        // as a folder and a dangling link as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
        {
            struct stat info;
            isDirectory = ::stat((prefix + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({name, isDirectory});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const KwDirectoryEntry& a, const KwDirectoryEntry& b) { return listingOrderLess(a.name, b.name); });
    // out is replaced only here, so every failure leaves it as it was.
    out = std::move(entries);
    return true;
}
