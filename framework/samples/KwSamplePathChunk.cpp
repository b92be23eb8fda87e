/*
 * Converts a sample's file path to and from its path chunk. Writing removes the sample root
 * (looked up in the settings on each write) wherever it first occurs and writes "empty" for no
 * path. Reading checks the marker and version and turns "empty" back into an empty path.
 */
#include "KwSamplePathChunk.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"

namespace
{
// Two bytes match when they are equal or when both are path separators, so a root with one kind of
// separator matches a path that uses the other.
bool sameByte(char a, char b)
{
    return a == b || (isPathSeparator(a) && isPathSeparator(b));
}

// First position of root in path, byte for byte and case-sensitive, either separator matching the other.
std::size_t findRoot(const std::string& path, const std::string& root)
{
    if (root.size() > path.size())
        return std::string::npos;
    for (std::size_t at = 0; at + root.size() <= path.size(); ++at)
    {
        std::size_t i = 0;
        while (i < root.size() && sameByte(path[at + i], root[i]))
            ++i;
        if (i == root.size())
            return at;
    }
    return std::string::npos;
}
} // namespace

std::string samplePathRoot()
{
    char content[kSettingStringSize] = {};
    std::string root;
    if (readRegistryString("contentpath", content))
        root = content;
    appendPathSeparator(root);
    root += "Samples";
    appendPathSeparator(root);
    return root;
}

void writePathChunk(KwChunk& chunk, const std::string& path)
{
    chunk.writeInt(kSamplePathMarker);
    chunk.writeInt(kSamplePathVersion);
    if (path.empty())
    {
        chunk.writeString("empty");
        return;
    }
    const std::string root = samplePathRoot();
    const std::size_t at = findRoot(path, root);
    std::string stored = path;
    // Only the first match is cut out, wherever it lies: with the root "C:/Content/Samples/", the
    // path "C:\Content\Samples\Kick.wav" is stored as "Kick.wav".
    if (at != std::string::npos)
        stored.erase(at, root.size());
    chunk.writeString(stored.c_str());
}

int readPathChunk(KwChunk& chunk, std::string& path)
{
    const int32_t marker = chunk.readInt();
    const int32_t version = chunk.readInt();
    if (chunk.hasFailed() || marker != kSamplePathMarker || version != kSamplePathVersion)
        return 3;
    std::string stored;
    chunk.readString(stored);
    if (chunk.hasFailed())
        return 3;
    path = stored == "empty" ? std::string() : stored;
    return 0;
}
