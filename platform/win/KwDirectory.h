#pragma once

#include <string>
#include <vector>

// The folder walk in place of FindFirstFileA / FindNextFileA. The system takes entries "in the order the system
// returns them"; here that order is fixed so that it is the same on every machine: byte-wise ignoring ASCII case,
// ties broken byte-wise with case.

struct KwDirectoryEntry
{
    std::string name;
    bool isDirectory = false;

    bool operator==(const KwDirectoryEntry&) const = default;
};

// The listing order.
bool listingOrderLess(const std::string& a, const std::string& b);

// Replaces out with the folder's entries except "." and "..", in listing order; a link counts as what it points
// to. False, with out unchanged, when the folder cannot be read (empty path, missing, not a folder).
bool readDirectory(const std::string& folder, std::vector<KwDirectoryEntry>& out);
