#include "platform/win/KwFileWriter.h"
#include "platform/win/KwSpecialFolders.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostSignals.h"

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

std::string kwOutputsError(const std::vector<KwNamedFile>& inputs, const std::vector<KwNamedFile>& outputs)
{
    std::vector<std::pair<const KwNamedFile*, FileIdentity>> in, out;
    // The program's own files are read by every run: the module it loads and the program itself.
    const KwNamedFile own[] = {{"the plug-in module", kwModulePath()}, {"the host program", "/proc/self/exe"}};
    for (const KwNamedFile& f : inputs)
        if (!f.path.empty())
            in.emplace_back(&f, identify(f.path));
    for (const KwNamedFile& f : own)
        in.emplace_back(&f, identify(f.path));
    for (const KwNamedFile& f : outputs)
    {
        if (f.path.empty())
            continue;
        // A device or a stream (/dev/null, a link to /dev/stdout) takes no file of ours: it is no output.
        int number = 0;
        if (const std::string why = KwFileWriter::checkTarget(f.path, &number); number == EINVAL)
            return "cannot write " + f.path + ": " + why;
        out.emplace_back(&f, identify(f.path));
    }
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
    }
    return {};
}

KwNamedFile kwSettingsInput()
{
    return {"the settings file", settingsFilePath()};
}

bool kwCommitOutputs(const std::vector<KwFileWriter*>& writers, std::string* error)
{
    const KwCommitting committing;
    std::string written;
    for (std::size_t i = 0; i < writers.size(); ++i)
    {
        KwFileWriter* w = writers[i];
        if (!w || w->commit())
        {
            if (w)
                written += (written.empty() ? "" : ", ") + w->target();
            continue;
        }
        std::string kept = w->target();
        for (std::size_t j = i + 1; j < writers.size(); ++j)
            if (writers[j])
            {
                kept += ", " + writers[j]->target();
                writers[j]->discard();
            }
        *error = w->error();
        if (!written.empty())
            *error += "; " + written + " was written, " + kept + " was not";
        return false;
    }
    return true;
}

bool kwWritePicture(const std::string& path, const std::function<bool(int fd)>& write, std::string* error)
{
    KwFileWriter writer;
    if (!writer.open(path))
        return *error = writer.error(), false;
    errno = 0;
    if (!write(writer.descriptor()))
    {
        const int failure = errno;
        writer.fail(failure);
        *error = failure != 0 ? writer.error() : "cannot write " + path + ": the picture was not made";
        return false;
    }
    if (!writer.finish() || !writer.commit())
        return *error = writer.error(), false;
    return true;
}
