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

// The files every run reads, whatever its command: the settings file the plug-in uses, the module, the host beside
// this program (when there is one) and this program itself. Running the host, the last two are one file, which is
// then named as the host.
std::vector<KwNamedFile> filesOfEveryRun()
{
    std::vector<KwNamedFile> files = {{"the settings file", settingsFilePath()},
                                      {"the plug-in module", kwModulePath()}};
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error && fs::exists(self.parent_path() / "stepweave-host", error))
        files.push_back({"the host program", (self.parent_path() / "stepweave-host").string()});
    files.push_back({"this program", "/proc/self/exe"});
    return files;
}
} // namespace

std::string kwOutputsError(const std::vector<KwNamedFile>& inputs, const std::vector<KwOutputFile>& outputs)
{
    std::vector<std::pair<const KwNamedFile*, FileIdentity>> in;
    std::vector<std::pair<const KwOutputFile*, FileIdentity>> out;
    const std::vector<KwNamedFile> everyRun = filesOfEveryRun();
    for (const std::vector<KwNamedFile>* list : {&inputs, &everyRun})
        for (const KwNamedFile& f : *list)
            if (!f.path.empty())
                in.emplace_back(&f, identify(f.path));
    for (const KwOutputFile& f : outputs)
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
        const KwOutputFile& o = *out[i].first;
        for (std::size_t j = 0; j < i; ++j)
            if (same(out[j].second, out[i].second))
                return out[j].first->option + " and " + o.option + " name the same file, " + out[j].first->path;
        for (const auto& [input, id] : in)
            if (same(id, out[i].second))
                return o.option + " and " + input->option + " name the same file, " + o.path +
                       "; an output may not replace an input";
    }
    for (const auto& o : out)
        if (std::string other = kwOtherKindOutput(o.first->path, o.first->kind, o.first->writer, o.first->section);
            !other.empty())
            return other;
    return {};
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
