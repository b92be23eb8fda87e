#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/types.h>

class KwTemporaryFiles;

// Every byte to the descriptor, again after an interruption; false with *failure set (a write that makes no
// progress and gives no reason is an I/O error) when one fails.
bool kwWriteAll(int fd, const void* data, std::size_t size, int* failure);

// The one way a file is written: into a temporary file of its own in the target's folder, then renamed over the
// target, so that the target is always either the old file or the whole new one.
//
// open() first checks the target as the rename will meet it (a folder, a read-only file, another user's file in a
// sticky folder, a mount point, a link to anything but a regular file), then creates the temporary file with a
// unique short name, O_CREAT | O_EXCL (no link followed, nothing there truncated), listed for the signal clean-up
// (KwTemporaryFiles) before it exists, and readable by its owner alone (0600) while its contents are written.
// finish() gives it its final owner and mode, flushes it to the disk and closes it: the owner and group of the file
// it replaces where the system lets us keep them, then that file's permission bits (never its set-ID bits), or for
// a new file what the umask leaves of 0666. commit() renames it over the target. A failure at any step removes the
// temporary file and keeps the reason (errno's words: "No space left on device"); the destructor removes one never
// committed.
//
// Any thread, one writer per thread at a time; never on the audio thread.
class KwFileWriter
{
  public:
    enum class Links
    {
        replace, // a target that is a symbolic link is replaced by the file
        follow,  // the file the link names is replaced, and the link stays
    };
    enum class Existing
    {
        replace, // the commit replaces a file at the target
        keep,    // the commit fails with EEXIST when the target exists
    };

    KwFileWriter() = default;
    ~KwFileWriter();
    KwFileWriter(const KwFileWriter&) = delete;
    KwFileWriter& operator=(const KwFileWriter&) = delete;

    bool open(const std::string& target, Links links = Links::replace);
    // The open temporary file, for writers that write through a descriptor of their own (it stays the writer's:
    // theirs must not close it). -1 when none is open.
    int descriptor() const { return fd; }
    // A stdio stream on a copy of descriptor(), for writers that stream (the caller closes it before finish());
    // null, with the failure recorded, when none can be made.
    std::FILE* openStream(const char* mode);
    bool write(const void* data, std::size_t size);
    // Flushes the file to the disk and closes it; after it, only commit() or discard(). With flushFailure given, a
    // flush or close that fails leaves the file to commit() all the same and *flushFailure gets its errno (0 when
    // none failed): for a writer that keeps what it holds and says what the disk met (a recording).
    bool finish(int* flushFailure = nullptr);
    bool commit(Existing existing = Existing::replace);
    void discard();
    // Ends a file written through openStream(): flushes and closes the stream (left null), then commits the file
    // only when whole is set, the stream met no failure and, with size given, the file holds exactly size bytes;
    // otherwise the file is removed and the earlier one stays. A failure of the stream (earlierFailure, the errno of
    // a write it refused before, else one met at the flush or the close) is kept as the writer's. True only when
    // the file was committed.
    bool closeStream(std::FILE*& stream, bool whole, std::optional<uint64_t> size = std::nullopt,
                     int earlierFailure = 0);
    // The permission bits finish() gives the file in place of those of the file it replaces or the umask's share:
    // for a file that must stay private, or a copy that keeps its original's. A mode set on descriptor() itself
    // does not last: finish() sets the final one.
    void setMode(mode_t permissions) { chosenMode = static_cast<int>(permissions & 0777); }

    // The path the commit replaces: the target, or with Links::follow the file its links lead to.
    const std::string& target() const { return targetPath; }
    const std::string& temporary() const { return temporaryPath; }
    // The failure's errno (0 when none) and its line: "cannot write TARGET: Reason".
    int errorNumber() const { return failure; }
    const std::string& reason() const { return reasonWords; }
    const std::string& error() const { return errorLine; }
    // Records a failure of a writer that writes through descriptor() (0: an unknown reason, given as I/O error)
    // and removes the temporary file.
    void fail(int errorNumber);

    // The whole file in one call; *error gets the failure's line.
    static bool writeFile(const std::string& target, const void* data, std::size_t size, std::string* error,
                          Links links = Links::replace);
    // What open() checks of the target before anything is made: answers "" when the target can be replaced (or
    // made), else why not ("is a folder", "Permission denied", "the folder F does not exist" ...); *errorNumber
    // gets the matching errno when given.
    static std::string checkTarget(const std::string& target, int* errorNumber = nullptr);
    // Where a path's symbolic links lead (at most 40 links, as the kernel allows); a path that is no link is its
    // own answer. A missing file at the end is fine: the answer is where it would be made. A link of /proc (a
    // process's descriptor, as /dev/stdout leads to) names an open file, not a place: the walk ends at it.
    static std::string followLinks(const std::string& path);
    // Makes a folder of this process's own (0700) in parent under a temporary file's name, listed for the signal
    // clean-up before it exists, as a temporary file is. Answers the slot to free once the folder is removed, or
    // -1 with *reason ("the run is ending", "too many files are being written at once", the system's words).
    static int makeScratchFolder(const std::string& parent, std::string* path, std::string* reason);

  private:
    bool setFailure(int errorNumber, const std::string& words = {});
    bool giveFinalMode();
    void removeTemporary();

    std::string targetPath;
    std::string temporaryPath;
    std::string errorLine;
    std::string reasonWords;
    KwTemporaryFiles* list = nullptr;
    int slot = -1;
    int fd = -1;
    int failure = 0;
    int chosenMode = -1;
    bool finished = false;
};
