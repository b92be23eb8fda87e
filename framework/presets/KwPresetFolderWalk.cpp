/*
 * Calls an operation with the full path of every file under a folder, going into sub-folders
 * according to a depth mode and no deeper than kPresetSearchMaxDepth levels.
 */
#include "framework/presets/KwPresetFolderWalk.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/presets/KwFileUtilities.h"

#include <vector>

namespace
{
// The folder arrives by value, so adding the separator changes only this level's copy. Depth 1
// hands 0 to its children, so they report only their own files. Any other non-zero depth hands 2
// down, so depth 3 or -1 behaves like 2. Level is 0 at the top folder.
void walkLevel(std::string folder, const std::function<void(const std::string&)>& operation, int32_t depth, int level)
{
    appendPathSeparator(folder);
    if (depth != 0 && level < kPresetSearchMaxDepth)
    {
        std::vector<std::string> folders;
        listDirectory(folder, folders, kListFoldersOnly);
        for (const std::string& name : folders)
            walkLevel(folder + name, operation, depth == 1 ? 0 : 2, level + 1);
    }
    std::vector<std::string> files;
    listDirectory(folder, files, kListFilesOnly);
    for (const std::string& name : files)
        operation(folder + name);
}
} // namespace

void walkPresetFolder(const std::string& folder, const std::function<void(const std::string& path)>& operation,
                      int32_t depth)
{
    if (folder.empty() || !operation)
        return;
    walkLevel(folder, operation, depth, 0);
}
