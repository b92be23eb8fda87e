/*
 * Stateless text rewrites that build and return new strings, a folder-tree walk over
 * listDirectory, and a linear lookup in a byte-keyed table.
 */
#include "framework/browser/KwTextHelpers.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/presets/KwFileUtilities.h"

#include <algorithm>

int32_t replaceAll(std::string& text, std::string_view pattern, std::string_view replacement, std::size_t start)
{
    // Testing for a hit before any copying leaves text untouched when there is nothing to replace.
    // Example: "a-b-c" with "-" to "+" from start 2 gives "b+c".
    if (pattern.empty() || start > text.size() || text.find(pattern, start) == std::string::npos)
        return 0;
    std::string result;
    std::size_t p = start;
    for (std::size_t hit = text.find(pattern, p); hit != std::string::npos; hit = text.find(pattern, p))
    {
        result.append(text, p, hit - p);
        result.append(replacement);
        p = hit + pattern.size();
    }
    result.append(text, p, std::string::npos);
    text.swap(result);
    return 1;
}

int32_t replaceAllInPlace(std::string& text, std::string_view pattern, std::string_view replacement)
{
    if (pattern.empty())
        return 0;
    int32_t replaced = 0;
    // The search resumes behind the inserted replacement, so a replacement that contains the
    // pattern is not searched again. For "a" to "aa" on "a", one replacement is made and the loop
    // ends.
    for (std::size_t hit = text.find(pattern); hit != std::string::npos;
         hit = text.find(pattern, hit + replacement.size()))
    {
        text.replace(hit, pattern.size(), replacement);
        replaced = 1;
    }
    return replaced;
}

std::string convertLfToCrLf(std::string_view source)
{
    std::string out;
    out.reserve(source.size());
    for (char c : source)
    {
        // An LF that already follows a CR gets one too, so "\r\n" becomes "\r\r\n".
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string removeCr(std::string_view source)
{
    std::string out;
    out.reserve(source.size());
    // Every CR is dropped, not only one before an LF.
    for (char c : source)
        if (c != '\r')
            out += c;
    return out;
}

std::string escapeNewlines(std::string_view source)
{
    std::string out;
    out.reserve(source.size());
    for (char c : source)
    {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string escapeQuotes(std::string_view source)
{
    std::string out;
    out.reserve(source.size());
    for (char c : source)
    {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

std::string sanitizeFileName(std::string_view source)
{
    std::string out(source);
    for (char& c : out)
    {
        if (c == ' ' || c == '(' || c == ')' || c == ',' || c == '-' || c == ';')
            c = '_';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void setIndexSuffix(std::string& text, int32_t index)
{
    const std::size_t bracket = text.find('[');
    if (bracket == std::string::npos)
        return;
    text.resize(bracket);
    // Example: "Osc[3]x" with index 7 becomes "Osc[7]"; whatever followed the bracket is lost.
    text += "[" + std::to_string(index) + "]";
}

void listFilesRecursive(const std::string& folder, std::vector<std::string>& out, int32_t depth)
{
    depth = std::min(depth, kListFilesMaxDepth);
    // Sub-folders are walked before the folder's own files are listed, which puts deeper levels
    // first. At depth 0 or below, only the folder's own files are appended.
    if (depth > 0)
    {
        std::vector<std::string> folders;
        listDirectory(folder, folders, kListFoldersOnly);
        for (const std::string& sub : folders)
        {
            std::string path = folder;
            appendPathSeparator(path);
            listFilesRecursive(path + sub + kPathSeparator, out, depth - 1);
        }
    }
    listDirectory(folder, out, kListFilesOnly);
}

uint32_t findByteKey(int8_t key, std::span<const KwByteKeyEntry> table)
{
    // The signed key is compared as its byte value, so -1 matches an entry keyed 255. A stored
    // value of 0 and no match both answer 0.
    for (const KwByteKeyEntry& entry : table)
        if (entry.key == static_cast<uint8_t>(key))
            return entry.value;
    return 0;
}
