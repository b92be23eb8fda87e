#include "platform/win/KwSpecialFolders.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostPartCleanup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

// What makes two names one file: the device and inode of a file that exists, else the place it would be made
// (its folder's canonical path and its own name), so that "x", "./x" and "dir/../x" meet before x exists.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    fs::path place;
};

FileIdentity identify(const std::string& path)
{
    FileIdentity id;
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0)
    {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    const fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
    id.place = error ? absolute : folder / absolute.filename();
    return id;
}

bool same(const FileIdentity& a, const FileIdentity& b)
{
    if (a.exists && b.exists)
        return a.device == b.device && a.inode == b.inode;
    return a.exists == b.exists && a.place == b.place;
}
} // namespace

std::string kwOverlapError(const std::vector<KwNamedFile>& inputs, const std::vector<KwNamedFile>& outputs)
{
    std::vector<std::pair<const KwNamedFile*, FileIdentity>> in, out;
    for (const KwNamedFile& f : inputs)
        if (!f.path.empty())
            in.emplace_back(&f, identify(f.path));
    for (const KwNamedFile& f : outputs)
        if (!f.path.empty())
            out.emplace_back(&f, identify(f.path));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const KwNamedFile& o = *out[i].first;
        for (std::size_t j = 0; j < i; ++j)
            if (same(out[j].second, out[i].second))
                return out[j].first->option + " and " + o.option + " name the same file, " + out[j].first->path;
        for (const auto& [input, id] : in)
            if (same(id, out[i].second))
                return o.option + " and " + input->option + " name the same file, " + o.path +
                       "; an output may not replace an input";
        if (!o.throughPart)
            continue;
        const FileIdentity part = identify(o.path + ".part");
        for (const auto& [input, id] : in)
            if (same(id, part))
                return input->option + " names " + input->path + ", the file " + o.option +
                       " is written to first; an output may not replace an input";
    }
    return {};
}

KwNamedFile kwSettingsInput()
{
    return {"the settings file", settingsFilePath(), false};
}

bool kwWritePicture(const std::string& path, const std::function<bool(const std::string&)>& write, std::string* error)
{
    const std::string part = path + ".part";
    const KwPartCleanup cleanup({part});
    errno = 0;
    if (!write(part))
    {
        const int failure = errno;
        *error = "cannot write " + path + ": " + (failure != 0 ? std::strerror(failure) : "the picture was not made");
        std::remove(part.c_str());
        return false;
    }
    return kwCommitPart(path, error);
}
