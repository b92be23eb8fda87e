#pragma once

#include <string>
#include <vector>

// While one lives, every catchable signal whose default action ends the process (SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, the faults and the real-time
// signals; see kwEndingSignals) removes the given part files and then ends the process with the signal's own status
// (the default action, raised again), so that an ended render leaves nothing behind. The files the parts are
// renamed to are never touched. Only signals at their default action on entry are taken: one the process ignores
// (nohup) stays ignored, and one with a handler of its own (a sanitizer's, the edit session's) keeps it.
//
// SIGXFSZ that the file-size limit sends the process itself is let through instead: the write that passed the
// limit then fails (EFBIG), and the writer removes its part and says "File too large". Sent by another process, it
// ends the process as the others do.
//
// One at a time; at most kMaxParts paths, each shorter than PATH_MAX (a longer one cannot be created).
class KwPartCleanup
{
  public:
    static constexpr int kMaxParts = 4;

    explicit KwPartCleanup(const std::vector<std::string>& partPaths);
    ~KwPartCleanup();
    KwPartCleanup(const KwPartCleanup&) = delete;
    KwPartCleanup& operator=(const KwPartCleanup&) = delete;

    // While one lives, the parts are being renamed into place: a signal waits until the renames are done, so that
    // the outputs appear together or not at all, then acts.
    class Committing
    {
      public:
        Committing();
        ~Committing();
        Committing(const Committing&) = delete;
        Committing& operator=(const Committing&) = delete;
    };
};

// The signals a KwPartCleanup takes when they are at their default action.
std::vector<int> kwEndingSignals();
