#pragma once

#include <csignal>
#include <vector>

// One handler for the whole run, put in at its start: every catchable signal whose default action ends the
// process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM,
// SIGPROF, SIGABRT, the faults and the real-time signals; see kwEndingSignals) removes every temporary file the
// process is writing (kwTemporaryFiles(), which the loaded module's writers share) and then ends the process with
// the signal's own status (the default action, raised again). The files the temporaries replace are never touched.
// Only signals at their default action are taken: one the process ignores (nohup) stays ignored, and one with a
// handler of its own (a sanitizer's) keeps it; a verb may put in its own later for those of kwEndRequestSignals
// (edit closes its session on them).
//
// SIGXFSZ that the file-size limit sends the process itself is let through instead: the write that passed the
// limit then fails (EFBIG), and its writer removes its temporary file and says "File too large". So is the SIGPIPE
// of a write to a pipe or socket with no reader: the write fails with EPIPE, so that a message to a closed stderr
// is dropped and costs no output. Sent by another process, either ends the process as the others do.
//
// Main thread, once, before any file is written.
void kwInstallSignalCleanup();

// While one lives, outputs are being renamed into place: a signal (other than a fault) waits until the renames
// in progress are done, so that none is cut off half-way, then acts as it would have. One at a time.
class KwCommitting
{
  public:
    KwCommitting();
    ~KwCommitting();
    KwCommitting(const KwCommitting&) = delete;
    KwCommitting& operator=(const KwCommitting&) = delete;
};

// The signals the handler takes when they are at their default action.
std::vector<int> kwEndingSignals();

// The signals sent to end the process (by a person, a terminal, a timer, a limit or another process: every one the
// handler takes but the faults and SIGABRT) that the handler was put in for, those at their default action when the
// run started; one ignored then is not among them. Main thread, after kwInstallSignalCleanup.
std::vector<int> kwEndRequestSignals();

// True for the SIGXFSZ and SIGPIPE the handler lets through: the file-size limit's own, and a write's to a pipe or
// socket with no reader. Async-signal-safe, for a handler a verb puts in.
bool kwIsFailedWriteSignal(int number, const siginfo_t* info);
