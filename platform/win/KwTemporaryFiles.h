#pragma once

#include <atomic>
#include <climits>
#include <signal.h>

// The temporary files this process is writing, so that a signal handler can remove them before the process ends.
// A file is added before it is created and removed once it has been renamed or deleted, so that no moment of its
// life goes unlisted. A scratch folder of the process's own is listed the same way, and goes with everything in it.
// Fixed storage and lock-free words only: removeAll is async-signal-safe.
//
// A plug-in module keeps its own copy of this code; its host hands it the host's list (kwShareTemporaryFiles), so
// that one handler sees the files of both.
class KwTemporaryFiles
{
  public:
    static constexpr int kSlots = 32;
    // What add answers when it lists nothing.
    static constexpr int kFull = -1;    // every slot is taken
    static constexpr int kTooLong = -2; // the path is PATH_MAX bytes or more: no system call would take it

    // Any thread. Answers the slot that holds the path, or kFull or kTooLong.
    int add(const char* path);
    // Any thread. The same for a folder the process made for files of its own: removeAll removes it and everything
    // below it (files, links, folders; no link is followed). Only a folder no other process uses may be listed.
    int addFolder(const char* path);
    // Any thread. Frees a slot that add or addFolder answered.
    void remove(int slot);
    // Async-signal-safe, for a process that is ending: from now on nothing listed is made (Making::allowed() is
    // false); waits for the makings under way on other threads (two seconds at most: one may hang), then unlinks
    // every listed file, then removes every listed folder with what it holds, and leaves the list as it is.
    void removeAll();
    // How many files and folders are listed.
    int count() const;

    // Folders below a listed one that removeAll goes into; deeper ones stay (with the folders above them).
    static constexpr int kFolderDepth = 16;

    // Any thread, for as long as it makes (or removes) a listed file or folder: the making is one step for the
    // signal clean-up, which runs before it or after it, never in between. Signals wait on this thread meanwhile,
    // and removeAll on another thread waits for it to end. Once the process is ending, allowed() is false: make
    // nothing then.
    class Making
    {
      public:
        explicit Making(KwTemporaryFiles& list);
        ~Making();
        Making(const Making&) = delete;
        Making& operator=(const Making&) = delete;
        bool allowed() const { return permitted; }

      private:
        KwTemporaryFiles& list;
        sigset_t before{};
        bool permitted = false;
    };

  private:
    enum State : int
    {
        kFree,
        kFilling,
        kListed,
        kListedFolder,
    };
    int list(const char* path, State listed);
    struct Slot
    {
        std::atomic<int> state{kFree};
        char path[PATH_MAX] = {};
    };
    static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");
    Slot slots[kSlots];
    // Makings under way, and whether removeAll has begun.
    std::atomic<int> makings{0};
    std::atomic<int> ending{0};
};

// The list this process's writers use: its own, or the one a host shared with it.
KwTemporaryFiles& kwTemporaryFiles();

// A host hands its list to a module it loaded (any thread, before the module writes files); null goes back to the
// module's own.
void kwUseTemporaryFiles(KwTemporaryFiles* shared);

// The symbol through which a host reaches a module's kwUseTemporaryFiles.
inline constexpr const char* kKwShareTemporaryFilesSymbol = "KwShareTemporaryFiles";
using KwShareTemporaryFilesProc = void (*)(KwTemporaryFiles* shared);
