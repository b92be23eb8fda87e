#pragma once

#include <string>
#include <vector>

// While one lives, SIGINT, SIGTERM and SIGHUP remove the given part files and then end the process with the
// signal's own status (the default action, raised again), so that an interrupted render leaves nothing behind.
// The files the parts are renamed to are never touched. A signal the process ignored on entry (nohup) stays
// ignored. One at a time; at most kMaxParts paths, each shorter than PATH_MAX (a longer one cannot be created).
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
