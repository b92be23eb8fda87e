#pragma once

// stdout as the programs' output: a failed write to it is a failure of the run, said once with its reason.
//
// kwWatchStdout, at the start of main: gives a closed descriptor 0, 1 or 2 /dev/null, so that no file the run
// opens takes its number (what is printed would land in it), and puts in a stdout that writes through to
// descriptor 1 and keeps the first failure with its reason (a stdio stream keeps only that one failed). A stdout
// that was closed fails every write to it, as a closed descriptor does (EBADF).
void kwWatchStdout();

// At the end of main, once every file of the run is committed: flushes stdout and answers the exit code. After a
// failed write to it, a reader that went away (EPIPE) ends the run by SIGPIPE at its default action, as a pipe's
// writer usually ends (with SIGPIPE ignored, as any other failure); any other failure is one line on stderr,
// "PROGRAM: cannot write to stdout: REASON", and exit code 1 where the run had succeeded.
int kwEndStdout(int code, const char* program);
