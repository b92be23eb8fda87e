#pragma once

#include "platform/win/KwFileDialog.h"
#include "platform/win/KwMessageBox.h"

#include <string>
#include <vector>

// File dialogs and message boxes of a Linux desktop: zenity (GTK), or kdialog where zenity is missing, runs as a
// child process with an argument vector (never a shell). The calling thread waits for it; meanwhile the wait hook
// runs every few milliseconds, so an editor keeps its idle refresh going. UI thread only, never the audio thread.

enum class KwDialogProgram
{
    none,
    zenity,
    kdialog,
};

// The program found on PATH (zenity first); none when neither is there.
KwDialogProgram findDialogProgram();
const char* dialogProgramName(KwDialogProgram program);

// The argument vector (argv[0] is the program's name) that shows a file dialog for the request. A multiple-file
// answer comes back separated by kDialogPathSeparator.
inline constexpr char kDialogPathSeparator = '\x1e';
std::vector<std::string> fileDialogArguments(KwDialogProgram program, const KwFileDialogRequest& request);
// The argument vector of a message box: a question with OK and Cancel buttons for MB_OKCANCEL, else a notice (an
// error box with MB_ICONERROR).
std::vector<std::string> messageArguments(KwDialogProgram program, const char* title, const char* text,
                                          unsigned int buttons);

// How a child process ended.
struct KwDialogRun
{
    bool started = false;
    bool statusRead = false; // its end was seen; false when the status could not be read (then no field below is)
    bool exited = false;     // ended through exit (false: killed by a signal)
    int exitCode = -1;
    int signal = 0;
    bool ended = false;      // ended by endDesktopDialogs while open, or not started after it: no answer of a person
    std::string output;      // everything it wrote to its standard output, as bytes
    std::string diagnostics; // the start of what it wrote to its standard error (all of which is passed on to ours)
    std::string error;       // why it did not start
};

// Runs the program (looked up on PATH) with the argument vector and waits for it, calling the wait hook meanwhile.
// The program runs with SIGCHLD at its default action, whatever this process inherited. Once it has ended, what it
// wrote is read without waiting for a helper it may have left running with its pipes. Its diagnostics are passed on
// to stderr, and dropped when stderr has no reader.
KwDialogRun runDialogProcess(const std::vector<std::string>& arguments);

// Any thread, a signal handler included (one lock-free atomic store): the session the dialogs belong to is ending,
// and with it the process. The dialog program open now is ended at once, its window closed as a person closes it (a
// question's box answers Cancel, a file dialog chooses nothing), and none starts after it: a box goes to the stderr
// sink instead, a file dialog chooses nothing.
void endDesktopDialogs();
// The name a module exports endDesktopDialogs under (extern "C"), so that a host ends the module's dialogs with its
// own.
inline constexpr const char* kKwEndDesktopDialogsSymbol = "KwEndDesktopDialogs";
using KwEndDesktopDialogsProc = void (*)();
// True when the dialog program said that it could not open the display: its window never showed, whatever its
// exit code (zenity ends with the code of a closed box).
bool dialogCouldNotOpenDisplay(const KwDialogRun& run);

// The answer of a finished file dialog: exit 0 is a choice (paths from the output, one trailing line break
// removed), exit 1 a cancel; anything else (a window that never showed, a status that could not be read among them)
// is a failure, which is a cancel with a message.
enum class KwDialogAnswer
{
    chosen,
    cancelled,
    failed,
};
KwDialogAnswer readFileDialogAnswer(const KwDialogRun& run, const KwFileDialogRequest& request,
                                    std::vector<std::string>& paths);

// The wait hook: the editor installs its idle refresh here. nullptr for none.
using KwDialogWaitHook = void (*)(void* context);
void setDialogWaitHook(KwDialogWaitHook hook, void* context);
// The host's message loop while a dialog waits, run in place of a modal dialog's own loop: it keeps the host's
// windows painted and its timers (the editor's idle among them) running. Installed, it runs in place of the wait
// hook. nullptr for none.
void setDialogMessageLoop(KwDialogWaitHook loop, void* context);
// One turn of a wait for a child process: the message loop when one is installed, else the wait hook.
void dialogWaitTurn();

// True when the process has a display a dialog window can open on.
bool hasDesktopDisplay();

// The desktop's file dialog as the process-wide dialog handler. Without zenity and kdialog, and when the dialog
// program fails, the user gets a message (through the message sink) and the answer is a cancel.
class KwDesktopFileDialog final : public KwFileDialogHandler
{
  public:
    bool choose(const KwFileDialogRequest& request, std::vector<std::string>& paths) override;
};

// The desktop's message boxes as the process-wide sink; the user's button is the answer, and closing a question's
// box is a Cancel. A box that never showed (no dialog program, a display it cannot open, a failure) or whose answer
// could not be read goes to the stderr sink: a question there answers Cancel and counts as refused.
class KwDesktopMessageSink final : public KwMessageSink
{
  public:
    int show(const char* title, const char* text, unsigned int buttons) override;
};

// While a window is open: installs the desktop dialog and message sink where the defaults are in place (a test's
// scripted handler or recording sink stays). Counted, so several windows share one installation; release puts
// the defaults back when the last window closes. Nothing is installed without a display.
void acquireDesktopDialogs();
void releaseDesktopDialogs();
