#pragma once

#include <string>

// The shell's "open" on a Linux desktop: a local path (document or folder) or an http/https address goes to the
// desktop's opener, spawned with an argument vector (never a shell), so that no byte of the target can act as a
// command. Other schemes are refused. Every failure is shown as a message (through the message sink) naming what
// failed; the result says which it was.

inline constexpr const char* kShellOpener = "xdg-open";

enum class KwShellOpenResult
{
    opened,        // the opener started and did not fail within kShellVerdictMs
    refused,       // not a local path nor an http/https address
    missingTarget, // a local path that does not exist
    noOpener,      // the opener is not on PATH
    failed,        // the opener could not start, or ended with a failure
};

// How long the caller waits for the opener's verdict: a failing opener ends at once, a working one may stay (as
// the program it opened) for as long as that runs. The dialog wait loop runs meanwhile.
inline constexpr int kShellVerdictMs = 2000;

// Any thread but the audio thread (there it refuses, with a deferred message).
KwShellOpenResult shellOpen(const std::string& target);
