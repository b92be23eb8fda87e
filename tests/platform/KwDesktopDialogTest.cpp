#include "platform/win/KwDesktopDialog.h"
#include "platform/win/KwShellOpen.h"
#include "platform/win/gui/KwWindow.h"
#include "tests/common/KwScratch.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

// The desktop's dialogs run as child processes; here a stand-in program of the same name, written into a folder
// that is the whole PATH, answers as the real one would (or fails as it might).
namespace
{
namespace fs = std::filesystem;

fs::path scratch(const std::string& name)
{
    return kwFreshScratch(fs::path("desktop-dialog") / name);
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv
{
  public:
    ScopedEnv(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        else
            hadNone = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (hadNone)
            ::unsetenv(name);
        else
            ::setenv(name, previous.c_str(), 1);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name;
    std::string previous;
    bool hadNone = false;
};

// A folder holding a stand-in dialog program: a shell script body run with /bin/sh. It records its arguments,
// one per file (so that any byte shows as it arrived), into the folder.
struct FakeProgram
{
    FakeProgram(const std::string& test, const char* program, const std::string& body)
        : folder(scratch(test)), path(folder / program)
    {
        std::ofstream out(path);
        out << "#!/bin/sh\n"
               "i=0\n"
               "for a in \"$@\"; do printf '%s' \"$a\" > \""
            << folder.string() << "/arg$i\"; i=$((i+1)); done\n"
            << body;
        out.close();
        ::chmod(path.c_str(), 0755);
    }
    std::vector<std::string> arguments() const
    {
        std::vector<std::string> args;
        for (int i = 0; fs::exists(folder / ("arg" + std::to_string(i))); ++i)
            args.push_back(slurp(folder / ("arg" + std::to_string(i))));
        return args;
    }
    fs::path folder;
    fs::path path;
};

KwFileDialogRequest saveRequest()
{
    KwFileDialogRequest r;
    r.kind = KwFileDialogKind::saveFile;
    r.title = "Save File";
    r.initialPath = "/presets/Mine/";
    r.defaultName = "Bass";
    r.types = {{"Stepweave CC Map", "kwm"}};
    return r;
}

bool contains(const std::vector<std::string>& args, const std::string& word)
{
    return std::find(args.begin(), args.end(), word) != args.end();
}

// Runs `body` in a process of its own, with SIGPIPE at its default action as a host may leave it (the body may end
// the process, hang, or change what is process-wide), and answers what it returned, or how its process ended
// instead.
std::string inChild(const fs::path& dir, const std::function<std::string()>& body)
{
    const fs::path answer = dir / "child-answer";
    fs::remove(answer);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const std::string said = body();
        std::ofstream(answer) << said;
        ::_exit(0);
    }
    int status = 0;
    if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }))
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return "the process did not end";
    }
    if (WIFSIGNALED(status))
        return std::string("the process was ended by ") + strsignal(WTERMSIG(status));
    return slurp(answer);
}

// Makes stderr a pipe whose reader has gone, as when a launcher closed the log it read.
void stderrWithoutReader()
{
    int ends[2];
    if (::pipe(ends) == 0)
    {
        ::close(ends[0]);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    }
}
} // namespace

// The argument vectors the request maps to, per program and dialog kind.
TEST(DesktopDialogArguments, MapTheRequestForEachProgramAndKind)
{
    KwFileDialogRequest load;
    load.kind = KwFileDialogKind::openFile;
    load.title = "Choose a file to load";
    load.initialPath = "/samples";
    // A load filter as the kit's selector builds it: two types, "All Types", "Any Type"; it starts on the third.
    const std::string pairs[] = {"Audio file (.wav)",
                                 "*.wav",
                                 "Audio IFF file (.aif)",
                                 "*.aif;*.aiff",
                                 "All Types: (*.wav;*.aif;*.aiff)",
                                 "*.wav;*.aif;*.aiff",
                                 "Any Type (*.*)",
                                 "*.*"};
    for (const std::string& p : pairs)
        load.filter += p + '\0';
    load.filter += '\0';
    load.filterIndex = 3;
    KwFileDialogRequest several = load;
    several.kind = KwFileDialogKind::openFiles;
    KwFileDialogRequest folder;
    folder.kind = KwFileDialogKind::chooseFolder;
    folder.title = "Select Directory";
    folder.initialPath = "/samples/";
    KwFileDialogRequest confirm = saveRequest();
    confirm.confirmOverwrite = true;

    struct Case
    {
        const char* name;
        KwDialogProgram program;
        KwFileDialogRequest request;
        std::vector<std::string> expected;
    };
    const std::string separator = std::string("--separator=") + kDialogPathSeparator;
    const Case cases[] = {
        {"zenity save",
         KwDialogProgram::zenity,
         saveRequest(),
         {"zenity", "--file-selection", "--title=Save File", "--save", "--filename=/presets/Mine/Bass",
          "--file-filter=Stepweave CC Map (.kwm) | *.kwm"}},
        {"zenity save that asks",
         KwDialogProgram::zenity,
         confirm,
         {"zenity", "--file-selection", "--title=Save File", "--save", "--confirm-overwrite",
          "--filename=/presets/Mine/Bass", "--file-filter=Stepweave CC Map (.kwm) | *.kwm"}},
        {"zenity load starts on its filter",
         KwDialogProgram::zenity,
         load,
         {"zenity", "--file-selection", "--title=Choose a file to load", "--filename=/samples/",
          "--file-filter=All Types: (*.wav;*.aif;*.aiff) | *.wav *.aif *.aiff",
          "--file-filter=Audio file (.wav) | *.wav", "--file-filter=Audio IFF file (.aif) | *.aif *.aiff",
          "--file-filter=Any Type (*.*) | *.*"}},
        {"zenity several",
         KwDialogProgram::zenity,
         several,
         {"zenity", "--file-selection", "--title=Choose a file to load", "--multiple", separator,
          "--filename=/samples/", "--file-filter=All Types: (*.wav;*.aif;*.aiff) | *.wav *.aif *.aiff",
          "--file-filter=Audio file (.wav) | *.wav", "--file-filter=Audio IFF file (.aif) | *.aif *.aiff",
          "--file-filter=Any Type (*.*) | *.*"}},
        {"zenity folder",
         KwDialogProgram::zenity,
         folder,
         {"zenity", "--file-selection", "--title=Select Directory", "--directory", "--filename=/samples/"}},
        {"kdialog save",
         KwDialogProgram::kdialog,
         saveRequest(),
         {"kdialog", "--title", "Save File", "--getsavefilename", "/presets/Mine/Bass",
          "*.kwm|Stepweave CC Map (.kwm)"}},
        {"kdialog load",
         KwDialogProgram::kdialog,
         load,
         {"kdialog", "--title", "Choose a file to load", "--getopenfilename", "/samples/",
          "*.wav *.aif *.aiff|All Types: (*.wav;*.aif;*.aiff)\n*.wav|Audio file (.wav)\n*.aif *.aiff|Audio IFF file "
          "(.aif)\n*.*|Any Type (*.*)"}},
        {"kdialog folder",
         KwDialogProgram::kdialog,
         folder,
         {"kdialog", "--title", "Select Directory", "--getexistingdirectory", "/samples/"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileDialogArguments(c.program, c.request), c.expected) << c.name;

    // A question's buttons are the OK and Cancel its caller tells apart, not the programs' own Yes and No.
    EXPECT_EQ(messageArguments(KwDialogProgram::zenity, "Stepweave", "replace it?", MB_OKCANCEL),
              (std::vector<std::string>{"zenity", "--question", "--title=Stepweave", "--text=replace it?",
                                        "--no-markup", "--width=420", "--ok-label=_OK", "--cancel-label=_Cancel"}));
    EXPECT_EQ(messageArguments(KwDialogProgram::zenity, "Stepweave", "no valid format", MB_OK),
              (std::vector<std::string>{"zenity", "--info", "--title=Stepweave", "--text=no valid format",
                                        "--no-markup", "--width=420"}));
    EXPECT_EQ(messageArguments(KwDialogProgram::kdialog, "Stepweave", "replace it?", MB_OKCANCEL),
              (std::vector<std::string>{"kdialog", "--title", "Stepweave", "--continue-label", "&OK", "--cancel-label",
                                        "&Cancel", "--warningcontinuecancel", "replace it?"}));
    EXPECT_EQ(messageArguments(KwDialogProgram::kdialog, "Stepweave", "no valid format", MB_OK),
              (std::vector<std::string>{"kdialog", "--title", "Stepweave", "--msgbox", "no valid format"}));
    // A refusal is an error box in both programs.
    EXPECT_EQ(
        messageArguments(KwDialogProgram::zenity, "Stepweave", "song.wav is a WAV audio file, not a preset",
                         MB_OK | MB_ICONERROR),
        (std::vector<std::string>{"zenity", "--error", "--title=Stepweave",
                                  "--text=song.wav is a WAV audio file, not a preset", "--no-markup", "--width=420"}));
    EXPECT_EQ(
        messageArguments(KwDialogProgram::kdialog, "Stepweave", "x is a MIDI file, not a preset", MB_OK | MB_ICONERROR),
        (std::vector<std::string>{"kdialog", "--title", "Stepweave", "--error", "x is a MIDI file, not a preset"}));
}

// What the dialog program answers, as the chooser sees it: names come back byte for byte, a cancel is a quiet
// cancel, and a program that fails or is killed is a cancel the user is told about.
TEST(DesktopFileDialog, AnswersArriveAsBytesAndFailuresAreToldCancels)
{
    struct Case
    {
        const char* name;
        std::string script; // after the argument recording
        bool chosen;
        std::string path;
        const char* message; // part of the message shown, or null for none
    };
    const std::string odd = "/tmp/My \"Bass\" it's\nline two \xC3\xA9t\xC3\xA9.kwm";
    const Case cases[] = {
        {"a plain choice", "printf '%s\\n' '/presets/Mine/Bass.kwm'\n", true, "/presets/Mine/Bass.kwm", nullptr},
        {"spaces, quotes, a line break and non-ASCII letters",
         "printf '%s\\n' \"/tmp/My \\\"Bass\\\" it's\nline two \xC3\xA9t\xC3\xA9.kwm\"\n", true, odd, nullptr},
        {"cancel", "exit 1\n", false, "", nullptr},
        {"an empty answer", "exit 0\n", false, "", nullptr},
        {"an error exit", "exit 5\n", false, "", "exit code 5"},
        {"killed", "kill -9 $$\n", false, "", "signal 9"},
    };
    const ScopedEnv display("DISPLAY", ":99");
    for (const Case& c : cases)
    {
        const FakeProgram zenity(std::string("answers-") + std::to_string(&c - cases), "zenity", c.script);
        const ScopedEnv path("PATH", zenity.folder.c_str());
        KwRecordingMessageSink messages;
        KwDesktopFileDialog dialog;
        std::vector<std::string> paths;
        EXPECT_EQ(dialog.choose(saveRequest(), paths), c.chosen) << c.name;
        if (c.chosen)
        {
            ASSERT_EQ(paths.size(), 1u) << c.name;
            EXPECT_EQ(paths.front(), c.path) << c.name;
        }
        else
            EXPECT_TRUE(paths.empty()) << c.name;
        const auto texts = messages.texts();
        if (c.message)
        {
            ASSERT_EQ(texts.size(), 1u) << c.name;
            EXPECT_NE(texts.front().find(c.message), std::string::npos) << texts.front();
            EXPECT_NE(texts.front().find("zenity"), std::string::npos) << texts.front();
        }
        else
            EXPECT_TRUE(texts.empty()) << c.name;
    }
}

// Arguments reach the program as they are: nothing in a title or a folder is read by a shell.
TEST(DesktopFileDialog, ArgumentsAreNeverReadByAShell)
{
    const ScopedEnv display("DISPLAY", ":99");
    const FakeProgram zenity("shell", "zenity", "exit 1\n");
    const ScopedEnv path("PATH", zenity.folder.c_str());
    KwFileDialogRequest request = saveRequest();
    const fs::path witness = zenity.folder / "witness";
    request.title = "$(touch " + witness.string() + ") `touch " + witness.string() + "` ; 'q' \"d\"";
    KwDesktopFileDialog dialog;
    std::vector<std::string> paths;
    EXPECT_FALSE(dialog.choose(request, paths));
    EXPECT_FALSE(fs::exists(witness));
    const auto args = zenity.arguments();
    EXPECT_TRUE(contains(args, "--title=" + request.title));
}

// Several files come back as the kit's list: the folder, then each name in it.
TEST(DesktopFileDialog, SeveralFilesComeBackAsFolderAndNames)
{
    const ScopedEnv display("DISPLAY", ":99");
    const FakeProgram zenity("several", "zenity",
                             std::string("printf '/s/a b.wav") + kDialogPathSeparator + "/s/c\\nd.aif\\n'\n");
    const ScopedEnv path("PATH", zenity.folder.c_str());
    KwFileDialogRequest request;
    request.kind = KwFileDialogKind::openFiles;
    KwDesktopFileDialog dialog;
    std::vector<std::string> paths;
    ASSERT_TRUE(dialog.choose(request, paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/s/", "a b.wav", "c\nd.aif"}));
}

// Without zenity, kdialog answers; without either, the user is told what to install, never a silent cancel.
TEST(DesktopFileDialog, FallsBackToKdialogAndNamesWhatToInstallWithoutEither)
{
    const ScopedEnv display("DISPLAY", ":99");
    {
        const FakeProgram kdialog("kdialog", "kdialog", "printf '%s\\n' /k/Bass.kwm\n");
        const ScopedEnv path("PATH", kdialog.folder.c_str());
        EXPECT_EQ(findDialogProgram(), KwDialogProgram::kdialog);
        KwDesktopFileDialog dialog;
        std::vector<std::string> paths;
        ASSERT_TRUE(dialog.choose(saveRequest(), paths));
        EXPECT_EQ(paths, std::vector<std::string>{"/k/Bass.kwm"});
        EXPECT_EQ(kdialog.arguments().at(2), "--getsavefilename");
    }
    const fs::path empty = scratch("none");
    const ScopedEnv path("PATH", empty.c_str());
    KwRecordingMessageSink messages;
    KwDesktopFileDialog dialog;
    std::vector<std::string> paths;
    EXPECT_FALSE(dialog.choose(saveRequest(), paths));
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_NE(messages.texts().front().find("install zenity"), std::string::npos);
}

// The wait hook runs while the program is open: the program here ends only once the hook has run.
TEST(DesktopFileDialog, TheWaitHookRunsWhileTheDialogIsOpen)
{
    const ScopedEnv display("DISPLAY", ":99");
    const fs::path flag = scratch("hook") / "idle-ran";
    const FakeProgram zenity("hook-program", "zenity",
                             "while [ ! -e '" + flag.string() + "' ]; do :; done\nprintf '/x/y.kwe\\n'\n");
    const std::string sh = zenity.folder.string() + ":/bin:/usr/bin";
    const ScopedEnv path("PATH", sh.c_str());
    struct Hook
    {
        fs::path flag;
        int calls = 0;
    } hook{flag};
    setDialogWaitHook(
        [](void* context)
        {
            auto* h = static_cast<Hook*>(context);
            if (h->calls++ == 0)
                std::ofstream(h->flag) << "1";
        },
        &hook);
    KwDesktopFileDialog dialog;
    std::vector<std::string> paths;
    const bool chosen = dialog.choose(saveRequest(), paths);
    setDialogWaitHook(nullptr, nullptr);
    EXPECT_TRUE(chosen);
    EXPECT_GE(hook.calls, 1);
    EXPECT_EQ(paths, std::vector<std::string>{"/x/y.kwe"});
}

// A stderr without a reader costs no output and raises no SIGPIPE: the dialog program's diagnostics passed on to it
// are dropped (their start still tells what the program said) and its answer comes through; a box's line is
// dropped the same way.
TEST(DesktopDialogProcess, AStderrWithoutAReaderDropsWhatIsPassedOn)
{
    const ScopedEnv display("DISPLAY", ":99");
    const FakeProgram zenity("no-reader", "zenity",
                             "echo 'Gtk-Message: mapped without a transient parent' >&2\nprintf '/x/y.kwe\\n'\n");
    const ScopedEnv path("PATH", zenity.folder.c_str());
    const struct
    {
        const char* name;
        std::function<std::string()> body;
    } cases[] = {
        {"the dialog program's diagnostics",
         []
         {
             stderrWithoutReader();
             const KwDialogRun run = runDialogProcess({"zenity", "--file-selection"});
             return run.output + run.diagnostics;
         }},
        {"a box's line",
         []
         {
             stderrWithoutReader();
             return std::to_string(stderrMessageSink().show("Stepweave", "said", MB_OKCANCEL));
         }},
    };
    const std::string expected[] = {"/x/y.kwe\nGtk-Message: mapped without a transient parent\n",
                                    std::to_string(IDCANCEL)};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(inChild(zenity.folder, cases[i].body), expected[i]) << cases[i].name;
}

// Once the dialog program has ended, its answer is read without waiting for a helper it left running with its pipes
// open: the helper here sleeps on, and the choice comes back at once.
TEST(DesktopDialogProcess, AHelperLeftHoldingThePipesHoldsNothingUp)
{
    const ScopedEnv display("DISPLAY", ":99");
    const fs::path helper = scratch("helper-pid") / "pid";
    const FakeProgram zenity("helper", "zenity",
                             "sleep 600 &\necho $! > '" + helper.string() + "'\nprintf '/x/y.kwe\\n'\n");
    const std::string programs = zenity.folder.string() + ":/bin:/usr/bin";
    const ScopedEnv path("PATH", programs.c_str());
    const std::string said = inChild(zenity.folder,
                                     []
                                     {
                                         KwDesktopFileDialog dialog;
                                         std::vector<std::string> paths;
                                         return dialog.choose(saveRequest(), paths) && paths.size() == 1
                                                    ? paths.front()
                                                    : std::string("nothing chosen");
                                     });
    const std::string pid = slurp(helper);
    if (!pid.empty())
        ::kill(std::stoi(pid), SIGKILL);
    EXPECT_EQ(said, "/x/y.kwe");
}

// Ending the dialogs (a signal ends the session) ends the one open at once: a question answers Cancel as a closed box
// does, without a line on stderr, and a file dialog chooses nothing without a message. After it none opens: a box
// goes to stderr (a question there answers Cancel) and a file dialog chooses nothing.
TEST(DesktopDialogs, EndingThemClosesTheOpenOneAndOpensNoOther)
{
    const ScopedEnv display("DISPLAY", ":99");
    const fs::path started = scratch("ending-starts") / "starts";
    const FakeProgram zenity("ending", "zenity", "echo started >> '" + started.string() + "'\nexec sleep 600\n");
    const std::string programs = zenity.folder.string() + ":/bin:/usr/bin";
    const ScopedEnv path("PATH", programs.c_str());
    const std::string said = inChild(zenity.folder,
                                     [&started]
                                     {
                                         // The session ends while the first dialog waits, once its program has
                                         // started: a TERM sent before that may end the shell before it says so.
                                         setDialogWaitHook(
                                             [](void* file)
                                             {
                                                 const fs::path& said = *static_cast<const fs::path*>(file);
                                                 waitFor([&said] { return !slurp(said).empty(); });
                                                 endDesktopDialogs();
                                             },
                                             const_cast<fs::path*>(&started));
                                         KwRecordingMessageSink messages;
                                         KwDesktopFileDialog dialog;
                                         std::vector<std::string> paths;
                                         const bool chosen = dialog.choose(saveRequest(), paths);
                                         KwDesktopMessageSink sink;
                                         const std::uint64_t refused = refusedQuestions();
                                         ::testing::internal::CaptureStderr();
                                         const int later = sink.show("Stepweave", "later", MB_OKCANCEL);
                                         const std::string written = ::testing::internal::GetCapturedStderr();
                                         const bool chosenLater = dialog.choose(saveRequest(), paths);
                                         return std::string(chosen ? "chosen" : "nothing chosen") + ", " +
                                                std::to_string(messages.count()) +
                                                " messages; later: " + (later == IDCANCEL ? "Cancel" : "OK") + ", " +
                                                std::to_string(refusedQuestions() - refused) + " refused, " + written +
                                                (chosenLater ? "chosen" : "nothing chosen");
                                     });
    EXPECT_EQ(said, "nothing chosen, 0 messages; later: Cancel, 1 refused, "
                    "Stepweave: later Answered Cancel: no one can answer here.\nnothing chosen");
    EXPECT_EQ(slurp(started), "started\n") << "one dialog program started";

    const std::string answered =
        inChild(zenity.folder,
                []
                {
                    setDialogWaitHook([](void*) { endDesktopDialogs(); }, nullptr);
                    KwDesktopMessageSink sink;
                    ::testing::internal::CaptureStderr();
                    const int answer = sink.show("Stepweave", "replace it?", MB_OKCANCEL);
                    return (answer == IDCANCEL ? "Cancel" : "OK") + ::testing::internal::GetCapturedStderr();
                });
    EXPECT_EQ(answered, "Cancel") << "the open question";
}

// Message boxes on the desktop: a question answers OK or Cancel as the user pressed, and closing its box is a
// Cancel; a box that cannot be shown goes to stderr, where a question takes the safe answer and says so.
TEST(DesktopMessageSink, QuestionsAnswerAsPressedAndUnshownOnesAreRefused)
{
    const ScopedEnv display("DISPLAY", ":99");
    struct Case
    {
        KwDialogProgram program;
        const char* script;
        unsigned int buttons;
        int answer;
        bool onStderr;
    };
    const Case cases[] = {
        {KwDialogProgram::zenity, "exit 0\n", MB_OKCANCEL, IDOK, false},
        {KwDialogProgram::zenity, "exit 1\n", MB_OKCANCEL, IDCANCEL, false},
        {KwDialogProgram::zenity, "exit 0\n", MB_OK, IDOK, false},
        {KwDialogProgram::zenity, "exit 1\n", MB_OK, IDOK, false},
        {KwDialogProgram::zenity, "kill -9 $$\n", MB_OKCANCEL, IDCANCEL, true},
        {KwDialogProgram::zenity, "exit 5\n", MB_OKCANCEL, IDCANCEL, true},
        {KwDialogProgram::zenity, "exit 5\n", MB_OK, IDOK, true},
        {KwDialogProgram::kdialog, "exit 2\n", MB_OKCANCEL, IDCANCEL, false},
        {KwDialogProgram::kdialog, "exit 0\n", MB_OKCANCEL, IDOK, false},
    };
    for (const Case& c : cases)
    {
        const char* name = dialogProgramName(c.program);
        const FakeProgram program("message-" + std::to_string(&c - cases), name, c.script);
        const ScopedEnv path("PATH", program.folder.c_str());
        KwDesktopMessageSink sink;
        const std::uint64_t refusedBefore = refusedQuestions();
        ::testing::internal::CaptureStderr();
        const int answer = sink.show("Stepweave", "replace it?", c.buttons);
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer) << name << " " << c.script;
        const bool question = c.buttons == MB_OKCANCEL;
        const std::string line =
            question ? "Stepweave: replace it? Answered Cancel: no one can answer here.\n" : "Stepweave: replace it?\n";
        EXPECT_EQ(written, c.onStderr ? line : "") << name << " " << c.script;
        EXPECT_EQ(refusedQuestions() - refusedBefore, c.onStderr && question ? 1u : 0u) << name << " " << c.script;
        const auto args = program.arguments();
        EXPECT_TRUE(contains(args, c.program == KwDialogProgram::zenity ? "--text=replace it?" : "replace it?"));
    }
}

// A box that never showed is no answer. The real zenity on a display it cannot open ends with the code a closed box
// gives; the notice then goes to stderr, and the question takes the safe answer there and counts as refused. A
// status that cannot be read (the process ignores SIGCHLD, so the child is reaped before it is waited for) is no
// answer either, whatever the box's button was.
TEST(DesktopMessageSink, ABoxThatNeverShowedIsNoAnswer)
{
    ASSERT_EQ(std::system("command -v zenity >/dev/null"), 0) << "zenity is needed (tools/setup.sh installs it)";
    {
        const ScopedEnv display("DISPLAY", ":9871");
        const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        for (const unsigned int buttons : {MB_OKCANCEL, MB_OK})
        {
            KwDesktopMessageSink sink;
            const std::uint64_t refusedBefore = refusedQuestions();
            ::testing::internal::CaptureStderr();
            const int answer = sink.show("Stepweave", "replace it?", buttons);
            const std::string written = ::testing::internal::GetCapturedStderr();
            const bool question = buttons == MB_OKCANCEL;
            EXPECT_EQ(answer, question ? IDCANCEL : IDOK);
            EXPECT_NE(written.find(question ? "Stepweave: replace it? Answered Cancel: no one can answer here.\n"
                                            : "Stepweave: replace it?\n"),
                      std::string::npos)
                << written;
            EXPECT_EQ(refusedQuestions() - refusedBefore, question ? 1u : 0u);
        }
    }

    const ScopedEnv display("DISPLAY", ":99");
    const FakeProgram cancelled("unread-status", "zenity", "exit 1\n");
    const ScopedEnv fake("PATH", cancelled.folder.c_str());
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous
    {
    };
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    KwDesktopMessageSink sink;
    const std::uint64_t refusedBefore = refusedQuestions();
    ::testing::internal::CaptureStderr();
    const int answer = sink.show("Stepweave", "replace it?", MB_OKCANCEL);
    const std::string written = ::testing::internal::GetCapturedStderr();
    KwDesktopFileDialog dialog;
    KwRecordingMessageSink messages;
    std::vector<std::string> paths;
    const FakeProgram chosen("unread-choice", "zenity", "printf '/x/y.kwe\\n'\n");
    bool choice = false;
    {
        const ScopedEnv choosing("PATH", chosen.folder.c_str());
        choice = dialog.choose(saveRequest(), paths);
    }
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(answer, IDCANCEL) << "a cancelled question answered OK";
    EXPECT_EQ(written, "Stepweave: replace it? Answered Cancel: no one can answer here.\n");
    EXPECT_EQ(refusedQuestions() - refusedBefore, 1u);
    EXPECT_FALSE(choice) << "a file dialog whose end was not seen chose a file";
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_NE(messages.texts().front().find("Nothing was chosen."), std::string::npos) << messages.texts().front();
}

// An open window installs the desktop's dialogs only where the defaults are in place, and only with a display.
TEST(DesktopDialogs, AWindowInstallsThemOverTheDefaultsOnly)
{
    {
        const ScopedEnv display("DISPLAY", nullptr);
        const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        acquireDesktopDialogs();
        EXPECT_EQ(setFileDialogHandler(nullptr), nullptr) << "no display, nothing installed";
        releaseDesktopDialogs();
    }
    const ScopedEnv display("DISPLAY", ":99");
    {
        KwScriptedFileDialog scripted;
        acquireDesktopDialogs();
        KwFileDialogHandler* current = setFileDialogHandler(&scripted);
        EXPECT_EQ(current, &scripted) << "a scripted dialog stays";
        releaseDesktopDialogs();
    }
    acquireDesktopDialogs();
    acquireDesktopDialogs();
    KwFileDialogHandler* installed = setFileDialogHandler(nullptr);
    setFileDialogHandler(installed);
    EXPECT_NE(dynamic_cast<KwDesktopFileDialog*>(installed), nullptr);
    EXPECT_NE(dynamic_cast<KwDesktopMessageSink*>(currentMessageSink()), nullptr);
    releaseDesktopDialogs();
    EXPECT_EQ(setFileDialogHandler(installed), installed) << "still held by the second window";
    releaseDesktopDialogs();
    EXPECT_EQ(setFileDialogHandler(nullptr), nullptr);
    EXPECT_EQ(dynamic_cast<KwDesktopMessageSink*>(currentMessageSink()), nullptr);
}

// Links and folders open through the desktop's opener: a local path or an http/https address reaches xdg-open (a
// recording one, first on PATH) as its one argument, read by no shell; anything else, and a missing or failing
// opener, is refused with a message naming what failed.
TEST(ShellOpen, PathsAndWebAddressesReachTheDesktopOpener)
{
    KwShellRecorder::instance().reset();
    const FakeProgram opener("shell-open", "xdg-open", "exit 0\n");
    const ScopedEnv path("PATH", opener.folder.c_str());
    const fs::path odd = opener.folder / "notes $(touch pwned); `touch pwned` 'x'.htm";
    std::ofstream(odd) << "manual";
    struct Case
    {
        std::string target;
        intptr_t answer;
        const char* says; // in the message; null: no message
    };
    const Case cases[] = {
        {"https://www.kestrelvane.com/a b?x=1&y=$(touch pwned)", kShellOpened, nullptr},
        {"HTTP://example.org/", kShellOpened, nullptr},
        {odd.string(), kShellOpened, nullptr},
        {opener.folder.string(), kShellOpened, nullptr},
        {"ftp://example.org/file", SE_ERR_NOASSOC, "ftp://example.org/file"},
        {"javascript:alert(1)", SE_ERR_NOASSOC, "javascript:alert(1)"},
        {"file:///etc/passwd", SE_ERR_NOASSOC, "only http and https"},
        {"/no/such/Manual/Manual.htm", ERROR_FILE_NOT_FOUND, "/no/such/Manual/Manual.htm does not exist"},
        {"", SE_ERR_NOASSOC, "no address"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        for (int i = 0; i < 3; ++i)
            fs::remove(opener.folder / ("arg" + std::to_string(i)));
        KwRecordingMessageSink messages;
        EXPECT_EQ(ShellExecuteA(nullptr, "open", c.target.c_str(), nullptr, nullptr, 1), c.answer);
        if (c.says)
        {
            EXPECT_TRUE(opener.arguments().empty());
            ASSERT_EQ(messages.count(), 1u);
            EXPECT_NE(messages.texts()[0].find(c.says), std::string::npos) << messages.texts()[0];
        }
        else
        {
            EXPECT_EQ(opener.arguments(), std::vector<std::string>{c.target});
            EXPECT_EQ(messages.count(), 0u) << messages.texts()[0];
        }
    }
    EXPECT_FALSE(fs::exists(opener.folder / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_EQ(ShellExecuteA(nullptr, "edit", odd.c_str(), nullptr, nullptr, 1), SE_ERR_NOASSOC);
}

TEST(ShellOpen, AMissingOrFailingOpenerIsNamedInAMessage)
{
    KwShellRecorder::instance().reset();
    const FakeProgram failing("shell-open-failing", "xdg-open", "exit 4\n");
    const fs::path empty = scratch("shell-open-none");
    struct Case
    {
        fs::path path;
        KwShellOpenResult result;
        const char* says;
    };
    const Case cases[] = {
        {failing.folder, KwShellOpenResult::failed, "xdg-open failed with exit code 4"},
        {empty, KwShellOpenResult::noOpener, "xdg-open was not found"},
    };
    for (const Case& c : cases)
    {
        const ScopedEnv path("PATH", c.path.c_str());
        KwRecordingMessageSink messages;
        EXPECT_EQ(shellOpen("https://example.org/"), c.result);
        ASSERT_EQ(messages.count(), 1u);
        EXPECT_NE(messages.texts()[0].find(c.says), std::string::npos) << messages.texts()[0];
        EXPECT_NE(messages.texts()[0].find("https://example.org/"), std::string::npos) << messages.texts()[0];
    }
}

} // namespace KW_TEST_FILE_ID
