/*
 * Tests the path with stat, which follows links, for a regular file.
 */
#include "framework/browser/KwBrowserFiles.h"

#include <sys/stat.h>

bool isRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
