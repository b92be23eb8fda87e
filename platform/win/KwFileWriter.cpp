#include "platform/win/KwFileWriter.h"

#include "platform/win/KwTemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace
{
// Names made before one is free: a clash is a one in 2^40 event, so running out means something else is wrong.
constexpr int kNameAttempts = 64;
// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;
// ".stepweave-" and eight letters or digits.
constexpr char kTemporaryPrefix[] = ".stepweave-";
constexpr std::size_t kTemporaryNameLength = sizeof kTemporaryPrefix - 1 + 8;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What goes before a temporary file's name: the target's folder and a slash.
std::string temporaryPathIn(const std::string& folder)
{
    return (folder == "/" ? "" : folder) + "/";
}

// ".stepweave-" and eight letters or digits: short, so that a target name at the file system's limit still has a
// temporary beside it, and hidden, so that a listing of the folder does not show it while it grows.
std::string temporaryName(const std::string& folder)
{
    static std::atomic<uint64_t> counter{0};
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               static_cast<uint64_t>(::getpid()) << 32;
    bits ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string name = kTemporaryPrefix;
    while (name.size() < kTemporaryNameLength)
    {
        name += kLetters[bits & 31];
        bits >>= 5;
    }
    return temporaryPathIn(folder) + name;
}

// A link that /proc makes for an open file (a descriptor, the program, a folder of the process): it names what a
// process holds, a stream or device as often as not, and no place to replace or follow.
bool isProcLink(const std::string& link)
{
    struct statfs fs = {};
    return ::statfs(folderOf(link).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The process's umask, read without changing it (umask() changes it for every thread at once); where the status
// file does not say, a moment's change to the strictest mask and back.
mode_t currentUmask()
{
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status >= 0)
    {
        char text[4096];
        const ssize_t n = ::read(status, text, sizeof text - 1);
        ::close(status);
        text[n > 0 ? n : 0] = 0;
        if (const char* line = std::strstr(text, "\nUmask:"))
        {
            const char* digits = line + std::strlen("\nUmask:");
            char* end = nullptr;
            const unsigned long mask = std::strtoul(digits, &end, 8);
            if (end != digits)
                return static_cast<mode_t>(mask & 0777);
        }
    }
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// True when the path is the root of a mount (a bind-mounted file included): a rename cannot replace it.
bool isMountRoot(const std::string& path, const struct stat& st, const struct stat& folder)
{
    struct statx sx = {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return st.st_dev != folder.st_dev;
}
} // namespace

bool kwWriteAll(int fd, const void* data, std::size_t size, int* failure)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, bytes, size);
        if (n > 0)
        {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
        else if (n == 0 || errno != EINTR)
        {
            // No progress and no reason is not retried for ever.
            *failure = n == 0 ? EIO : errno;
            return false;
        }
    }
    return true;
}

KwFileWriter::~KwFileWriter()
{
    discard();
}

std::string KwFileWriter::followLinks(const std::string& path)
{
    std::string at = path;
    for (int hops = 0; hops < kMaxLinks; ++hops)
    {
        struct stat st = {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || isProcLink(at))
            return at;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0)
            return at;
        const std::string next(buffer, static_cast<std::size_t>(n));
        at = next.front() == '/' ? next : folderOf(at) + "/" + next;
    }
    return at;
}

std::string KwFileWriter::checkTarget(const std::string& target, int* errorNumber)
{
    int ignored = 0;
    int& number = errorNumber ? *errorNumber : ignored;
    number = 0;
    if (target.empty())
        return number = ENOENT, "no file named";
    const std::string folder = folderOf(target);
    struct stat in = {};
    if (::stat(folder.c_str(), &in) != 0)
    {
        number = errno;
        return "the folder " + folder + (number == ENOENT ? " does not exist" : std::string(": ") + strerror(number));
    }
    if (!S_ISDIR(in.st_mode))
        return number = ENOTDIR, "the folder " + folder + " is not a folder";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    {
        number = errno;
        return "the folder " + folder + " does not let us write (" + std::strerror(number) + ")";
    }
    // The temporary file beside the target must fit the system's limit too: beside a short name, its path is the
    // longer one.
    if (temporaryPathIn(folder).size() + kTemporaryNameLength >= PATH_MAX)
        return number = ENAMETOOLONG, std::strerror(ENAMETOOLONG);
    struct stat st = {};
    if (::lstat(target.c_str(), &st) != 0)
    {
        if (errno == ENOENT)
            return {};
        number = errno;
        return std::strerror(number);
    }
    // A link is replaced as a name where it leads to a regular file or to nothing; one that leads to a folder, a
    // device, a stream or an open file of /proc (/dev/stdout) is refused as what it leads to would be.
    struct stat end = st;
    if (S_ISLNK(st.st_mode))
    {
        const std::string last = followLinks(target);
        struct stat link = {};
        if (::lstat(last.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && isProcLink(last))
            return number = EINVAL, "is not a regular file";
        if (::stat(target.c_str(), &end) != 0)
            end = st;
    }
    if (S_ISDIR(end.st_mode))
        return number = EISDIR, "is a folder";
    if (!S_ISLNK(end.st_mode) && !S_ISREG(end.st_mode))
        return number = EINVAL, "is not a regular file";
    if (isMountRoot(target, st, in))
        return number = EBUSY, std::string("a file system is mounted on it (") + std::strerror(EBUSY) + ")";
    // Another user's file in a sticky folder (/tmp) cannot be renamed over by anyone but its owner, the folder's
    // or root.
    const uid_t me = ::geteuid();
    if ((in.st_mode & S_ISVTX) != 0 && me != 0 && st.st_uid != me && in.st_uid != me)
        return number = EPERM, std::strerror(EPERM);
    // A file the user may not write is refused as a write into it would be, though the folder alone allows the
    // rename; root passes access() for any file, so a file with no write permission for anyone is refused to root.
    if (S_ISREG(st.st_mode))
    {
        const int denied = ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 ? errno
                           : (st.st_mode & 0222) == 0                                   ? EACCES
                                                                                        : 0;
        if (denied != 0)
            return number = denied, std::strerror(denied);
    }
    return {};
}

bool KwFileWriter::open(const std::string& target, Links links)
{
    discard();
    failure = 0;
    errorLine.clear();
    reasonWords.clear();
    finished = false;
    chosenMode = -1;
    targetPath = links == Links::follow ? followLinks(target) : target;
    int number = 0;
    if (const std::string why = checkTarget(targetPath, &number); !why.empty())
        return setFailure(number, why);

    const std::string folder = folderOf(targetPath);
    list = &kwTemporaryFiles();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        temporaryPath = temporaryName(folder);
        // Listed before it exists, so that a signal in between cannot leave it behind.
        slot = list->add(temporaryPath.c_str());
        if (slot < 0)
        {
            // Nothing was made: the name may be another writer's.
            temporaryPath.clear();
            return slot == KwTemporaryFiles::kTooLong ? setFailure(ENAMETOOLONG)
                                                      : setFailure(EMFILE, "too many files are being written at once");
        }
        // O_EXCL also refuses a link at the name, dangling or not; the contents are the owner's alone until finish().
        // A signal's clean-up on another thread either finds the file made or stops it being made.
        int reason = EINTR;
        {
            const KwTemporaryFiles::Making making(*list);
            if (making.allowed())
            {
                fd = ::open(temporaryPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                reason = errno;
            }
        }
        if (fd >= 0)
            break;
        list->remove(slot);
        slot = -1;
        if (reason != EEXIST)
        {
            temporaryPath.clear();
            return setFailure(reason, "cannot make a file in " + folder + ": " + std::strerror(reason));
        }
    }
    if (fd < 0)
    {
        temporaryPath.clear();
        return setFailure(EEXIST, "cannot make a file in " + folder + ": " + std::strerror(EEXIST));
    }
    return true;
}

std::FILE* KwFileWriter::openStream(const char* mode)
{
    if (fd < 0 || finished)
        return failure == 0 ? (setFailure(EBADF), nullptr) : nullptr;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = copy >= 0 ? ::fdopen(copy, mode) : nullptr;
    if (stream == nullptr)
    {
        const int reason = errno;
        if (copy >= 0)
            ::close(copy);
        setFailure(reason);
    }
    return stream;
}

bool KwFileWriter::write(const void* data, std::size_t size)
{
    if (fd < 0 || finished)
        return failure == 0 ? setFailure(EBADF) : false;
    int reason = 0;
    return kwWriteAll(fd, data, size, &reason) || setFailure(reason);
}

bool KwFileWriter::finish(int* flushFailure)
{
    if (fd < 0 || finished)
        return failure == 0 ? setFailure(EBADF) : false;
    if (!giveFinalMode())
        return false;
    int unflushed = 0;
    // A full disk or a quota can show only here, at the flush or the close.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
    {
        if (!flushFailure)
            return setFailure(errno);
        unflushed = errno;
    }
    const int closing = ::close(fd);
    const int reason = errno;
    fd = -1;
    if (closing != 0 && reason != EINTR)
    {
        if (!flushFailure)
            return setFailure(reason);
        unflushed = unflushed != 0 ? unflushed : reason;
    }
    if (flushFailure)
        *flushFailure = unflushed;
    finished = true;
    return true;
}

bool KwFileWriter::commit(Existing existing)
{
    if (!finished)
        return failure == 0 ? setFailure(EBADF) : false;
    int renamed = existing == Existing::replace
                      ? ::rename(temporaryPath.c_str(), targetPath.c_str())
                      : ::renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, targetPath.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && existing == Existing::keep && errno == EINVAL)
    {
        // A file system without the no-replace rename: a hard link is made only where nothing is.
        renamed = ::link(temporaryPath.c_str(), targetPath.c_str());
        if (renamed == 0)
            ::unlink(temporaryPath.c_str());
    }
    if (renamed != 0)
        return setFailure(errno);
    list->remove(slot);
    slot = -1;
    temporaryPath.clear();
    finished = false;
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool KwFileWriter::closeStream(std::FILE*& stream, bool whole, std::optional<uint64_t> size, int earlierFailure)
{
    int reason = earlierFailure;
    if (stream != nullptr)
    {
        errno = 0;
        if (std::fflush(stream) != 0 && reason == 0)
            reason = errno != 0 ? errno : EIO;
        // A write refused before may have left nothing to flush: the stream still remembers it.
        if (std::ferror(stream) != 0 && reason == 0)
            reason = EIO;
        errno = 0;
        if (std::fclose(stream) != 0 && reason == 0)
            reason = errno != 0 ? errno : EIO;
        stream = nullptr;
    }
    if (reason != 0)
        return setFailure(reason);
    // The stream wrote through a copy of the descriptor: the file's size is there once it is flushed.
    struct stat st = {};
    if (size && (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != *size))
        whole = false;
    if (!whole)
    {
        discard();
        return false;
    }
    return finish() && commit();
}

bool KwFileWriter::giveFinalMode()
{
    // The replaced file is what the name leads to; a link's own mode says nothing, but the name, link or file, is
    // whose it is.
    struct stat name = {}, replaced = {}, made = {};
    const bool replacing = ::lstat(targetPath.c_str(), &name) == 0 && ::stat(targetPath.c_str(), &replaced) == 0 &&
                           S_ISREG(replaced.st_mode);
    // Owner and group first, as far as the system lets us (root keeps a user's file the user's, a user a group of
    // theirs), and quietly where it does not: a change of owner clears set-ID bits, and the mode comes after.
    if (replacing && ::fstat(fd, &made) == 0 && (name.st_uid != made.st_uid || name.st_gid != made.st_gid))
    {
        constexpr uid_t kSameOwner = static_cast<uid_t>(-1);
        constexpr gid_t kSameGroup = static_cast<gid_t>(-1);
        const uid_t owner = name.st_uid != made.st_uid ? name.st_uid : kSameOwner;
        const gid_t group = name.st_gid != made.st_gid ? name.st_gid : kSameGroup;
        // Where neither can be kept, the file stays the writer's as a new one would.
        const bool kept = ::fchown(fd, owner, group) == 0 ||
                          (owner != kSameOwner && group != kSameGroup && ::fchown(fd, kSameOwner, group) == 0);
        static_cast<void>(kept);
    }
    // Permission bits only: a data file never takes set-user-ID, set-group-ID or sticky bits from the one it replaces.
    const mode_t mode = chosenMode >= 0 ? static_cast<mode_t>(chosenMode)
                        : replacing     ? replaced.st_mode & 0777
                                        : 0666 & ~currentUmask();
    return ::fchmod(fd, mode) == 0 || setFailure(errno);
}

void KwFileWriter::discard()
{
    removeTemporary();
    finished = false;
}

void KwFileWriter::fail(int errorNumber)
{
    setFailure(errorNumber != 0 ? errorNumber : EIO);
}

bool KwFileWriter::setFailure(int errorNumber, const std::string& words)
{
    failure = errorNumber != 0 ? errorNumber : EIO;
    reasonWords = words.empty() ? std::strerror(failure) : words;
    errorLine = "cannot write " + targetPath + ": " + reasonWords;
    removeTemporary();
    return false;
}

void KwFileWriter::removeTemporary()
{
    if (fd >= 0)
    {
        ::close(fd);
        fd = -1;
    }
    if (!temporaryPath.empty())
    {
        ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
    if (list && slot >= 0)
        list->remove(slot);
    slot = -1;
}

int KwFileWriter::makeScratchFolder(const std::string& parent, std::string* path, std::string* reason)
{
    KwTemporaryFiles& list = kwTemporaryFiles();
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt)
    {
        const std::string name = temporaryName(parent);
        // Listed, made, and unlisted again when it could not be made, in one step: the clean-up never meets the
        // folder unlisted, nor removes another's folder of that name.
        const KwTemporaryFiles::Making making(list);
        if (!making.allowed())
        {
            *reason = "the run is ending";
            return -1;
        }
        const int slot = list.addFolder(name.c_str());
        if (slot == KwTemporaryFiles::kFull)
        {
            *reason = "too many files are being written at once";
            return -1;
        }
        if (slot >= 0 && ::mkdir(name.c_str(), 0700) == 0)
        {
            *path = name;
            return slot;
        }
        error = slot >= 0 ? errno : ENAMETOOLONG;
        if (slot >= 0)
            list.remove(slot);
    }
    *reason = std::strerror(error);
    return -1;
}

bool KwFileWriter::writeFile(const std::string& target, const void* data, std::size_t size, std::string* error,
                             Links links)
{
    KwFileWriter writer;
    const bool written = writer.open(target, links) && writer.write(data, size) && writer.finish() && writer.commit();
    if (!written && error)
        *error = writer.error();
    return written;
}
