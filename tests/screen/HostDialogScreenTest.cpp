#include "framework/data/KwZone.h"
#include "framework/data/KwZoneHandler.h"
#include "plugin/KwUniClient.h"
#include "plugin/editor/KwEditorLayout.h"
#include "tests/common/KwChildProcess.h"
#include "tests/common/KwHostRunner.h"
#include "tests/common/KwPngPicture.h"
#include "tests/common/KwWaitFor.h"
#include "tests/common/KwWavFiles.h"
#include "tests/common/KwWindowPixels.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>
#ifdef KW_TEST_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace KW_TEST_FILE_ID
{

// The file dialogs as a person meets them: `stepweave-host edit` under Xvfb, the program menu's and the MIDI-learn
// menu's entries clicked, and the real zenity window typed into with xdotool.
namespace
{
namespace fs = std::filesystem;

fs::path scratch(const std::string& name)
{
    return kwFreshScratch(fs::path("screen-dialogs") / name);
}

std::vector<uint32_t> wordsOf(const fs::path& p)
{
    const std::string bytes = kwSlurp(p);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Waits for a file to appear (the event a dialog's answer causes); the bound only turns a hang into a failure.
bool appears(const fs::path& p)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::error_code error;
        if (fs::file_size(p, error) > 0 && !error)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// How the host starts, beyond its arguments.
struct SessionStart
{
    // The host starts with SIGCHLD ignored, as a parent that ignores it leaves it.
    bool childSignalIgnored = false;
    // Signals the host starts with ignored, as a background job of a script or nohup leaves them.
    std::vector<int> ignoredSignals;
    // stdout and stderr are a pipe whose reader has gone (a launcher that closed its log): the log stays empty.
    bool noReader = false;
    // A program that runs the host (its words before the host's): the session's process is then the launcher's.
    std::vector<std::string> launcher;
};

// One `stepweave-host edit` session on the display, with a home and settings of its own.
class EditSession
{
  public:
    // programsFirst: a folder searched before PATH, for a dialog program that stands in for the real one.
    EditSession(const std::string& display, const fs::path& dir, const std::string& stateIn = "",
                const std::vector<std::string>& extra = {}, const fs::path& programsFirst = {},
                const SessionStart& start = {})
        : env("DISPLAY=" + display + " "), state(dir / "state.out"), log(dir / "edit.log")
    {
        const fs::path home = dir / "home";
        fs::create_directories(home);
        host.pid = ::fork();
        if (host.pid == 0)
        {
            // What the tests' own launcher ignored or blocked would outlive exec.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int number = 1; number < NSIG; ++number)
                if (number != SIGKILL && number != SIGSTOP)
                    std::signal(number, SIG_DFL);
            // A signal that ends the host by its default action dumps no core here.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            for (const int number : start.ignoredSignals)
                std::signal(number, SIG_IGN);
            if (start.childSignalIgnored)
                std::signal(SIGCHLD, SIG_IGN);
            if (!programsFirst.empty())
            {
                const char* path = std::getenv("PATH");
                ::setenv("PATH", (programsFirst.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
            }
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("STEPWEAVE_SETTINGS", (home / "settings").c_str(), 1);
            ::setenv("NO_AT_BRIDGE", "1", 1);
            ::setenv("GDK_BACKEND", "x11", 1);
            ::setenv("GSETTINGS_BACKEND", "memory", 1);
            // A content folder of its own, and a working folder that a stray save could not litter.
            ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int ends[2];
            if (start.noReader && ::pipe(ends) == 0)
            {
                ::close(ends[0]);
                out = ends[1];
            }
            ::dup2(out, 1);
            ::dup2(out, 2);
            const std::string program = kwHostProgram().string();
            std::vector<std::string> words = start.launcher;
            words.insert(words.end(), {program, "edit", "--state-out", state.string()});
            if (!stateIn.empty())
                words.insert(words.end(), {"--state-in", stateIn});
            words.insert(words.end(), extra.begin(), extra.end());
            kwExecWords(words);
        }
        editor = windowNamed("^Stepweave$");
    }

    // The id of the visible window of that name, once it is mapped; empty when none came.
    std::string windowNamed(const std::string& pattern)
    {
        const fs::path idFile = log.parent_path() / "window.txt";
        if (kwShell(env + "timeout 60 xdotool search --sync --onlyvisible --name '" + pattern + "' >'" +
                    idFile.string() + "' 2>/dev/null") != 0)
            return "";
        std::string id = kwSlurp(idFile);
        return id.substr(0, id.find('\n'));
    }

    bool click(int x, int y, int button = 1)
    {
        return kwShell(env + "xdotool mousemove --window " + editor + " " + std::to_string(x) + " " +
                       std::to_string(y) + " click " + std::to_string(button)) == 0;
    }

    // Types a full path into a file dialog's location field (emptied first), then presses Return until the dialog
    // is gone: an open dialog takes the first Return for the completion it offers.
    bool typePath(const std::string& dialog, const fs::path& path)
    {
        if (kwShell(env + "xdotool windowfocus --sync " + dialog + " key --clearmodifiers ctrl+l key ctrl+a type " +
                    "--delay 30 '" + path.string() + "'") != 0)
            return false;
        return kwShell(env + "timeout 60 sh -c 'while xdotool windowfocus --sync " + dialog +
                       " key --clearmodifiers Return 2>/dev/null; do sleep 0.5; done'") == 0;
    }

    // Types a bare name into a save dialog's name field, which holds the selected default name: the file goes to
    // the folder the dialog shows.
    bool typeName(const std::string& dialog, const std::string& name)
    {
        if (kwShell(env + "xdotool windowfocus --sync " + dialog + " key --clearmodifiers ctrl+a type --delay 30 '" +
                    name + "'") != 0)
            return false;
        return kwShell(env + "timeout 60 sh -c 'while xdotool windowfocus --sync " + dialog +
                       " key --clearmodifiers Return 2>/dev/null; do sleep 0.5; done'") == 0;
    }

    bool moveTo(int x, int y)
    {
        return kwShell(env + "xdotool mousemove --window " + editor + " " + std::to_string(x) + " " +
                       std::to_string(y)) == 0;
    }

    // Closes the editor's window; the state is saved. The host's exit code.
    int close()
    {
        if (kwShell(env + "xdotool windowclose " + editor) != 0)
            return -1;
        return host.wait();
    }

    std::unique_ptr<KwUniClient> savedState() const
    {
        const std::string bytes = kwSlurp(state);
        if (bytes.size() <= 20)
            return nullptr;
        auto client = std::make_unique<KwUniClient>(nullptr, 0, 0);
        std::vector<char> copy(bytes.begin(), bytes.end());
        client->setChunk(copy.data(), static_cast<VstInt32>(copy.size()), false);
        return client;
    }

    std::string env;
    fs::path state;
    fs::path log;
    KwChild host;
    std::string editor;
};

const KwWidgetPlacement* placement(KwWidgetKind kind, int tag)
{
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == kind && w.tag == tag)
            return &w;
    return nullptr;
}

// The Filter lane's step 9, as the first screen test clicks it: 32 steps of 18 pixels from the row's left.
std::pair<int, int> filterStepNine()
{
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == KwWidgetKind::LaneView && w.lane == kLaneFilter)
            return {w.left + 9 * 18 + 9, (w.top + w.bottom) / 2};
    return {0, 0};
}

// The first lane's on button, a learnable control whose right click opens the MIDI-learn menu with room below
// it for every entry.
std::pair<int, int> learnableControl()
{
    const KwWidgetPlacement* best = nullptr;
    for (const KwWidgetPlacement& w : editorLayout())
        if ((w.flags & kWidgetLearnable) && w.kind == KwWidgetKind::Button && w.left == 165 &&
            (!best || w.top < best->top))
            best = &w;
    return best ? std::pair<int, int>{(best->left + best->right) / 2, (best->top + best->bottom) / 2}
                : std::pair<int, int>{0, 0};
}

// Waits until the window shows at least `wanted` light pixels (text of an open menu list) in the rectangle; the
// bound only turns a hang into a failure. Answers what it counted last.
int lightPixelsOnceShown(const std::string& display, const std::string& window, int left, int top, int right,
                         int bottom, int wanted)
{
    int counted = -1;
#ifdef KW_TEST_X11
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (counted < wanted && std::chrono::steady_clock::now() < deadline)
    {
        XImage* image = XGetImage(d, std::stoul(window), left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (image)
        {
            counted = 0;
            for (int y = 0; y < bottom - top; ++y)
                for (int x = 0; x < right - left; ++x)
                {
                    const unsigned long c = XGetPixel(image, x, y);
                    if (((c >> 16) & 0xFF) > 180 && ((c >> 8) & 0xFF) > 180 && (c & 0xFF) > 180)
                        ++counted;
                }
            XDestroyImage(image);
        }
        if (counted < wanted)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(d);
#else
    (void)display, (void)window, (void)left, (void)top, (void)right, (void)bottom, (void)wanted;
#endif
    return counted;
}

// Step n of a lane's row, as filterStepNine finds step 9.
std::pair<int, int> laneStep(int lane, int n)
{
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == KwWidgetKind::LaneView && w.lane == lane)
            return {w.left + n * 18 + 9, (w.top + w.bottom) / 2};
    return {0, 0};
}

// The program menu's list opens 22 pixels below its top with 4-pixel margins; its rows are at least 17 pixels
// high: these points lie inside row 0 ("Save Preset") and row 1 ("Load Preset") whatever the row padding.
std::pair<int, int> programMenuRow(int row)
{
    const KwWidgetPlacement* menu = placement(KwWidgetKind::OptionMenu, 551);
    const int top = menu->top + 22 + 4;
    return {menu->left + 30, top + (row == 0 ? 6 : 26)};
}

// The learn menu's list opens one pixel below and right of the click with 16-pixel rows and no margins.
std::pair<int, int> learnMenuRow(std::pair<int, int> click, int row)
{
    return {click.first + 20, click.second + 1 + 16 * row + 8};
}

class HostDialogs : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (kwShell("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v zenity >/dev/null") != 0)
            GTEST_FAIL() << "Xvfb, xdotool and zenity are needed (tools/setup.sh installs them)";
        display = kwStartXvfb(&server, "1280x1024x24");
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    }
    KwChild server;
    std::string display;
};

bool hasHeader(const std::vector<uint32_t>& words)
{
    return words.size() >= 6 && words[1] == 9 &&
           (words[4] == 26101977u || words[4] == 26101978u || words[4] == 26453980u || words[4] == 26453981u) &&
           words[0] * 4 >= words.size() * 4 - 3;
}

// Presses Escape in a file dialog until no window of its title is left (the first may go to its completion).
int escapeUntilGone(EditSession& edit, const std::string& title, const std::string& dialog)
{
    return kwShell(edit.env + "timeout 60 sh -c 'while xdotool search --name \"^" + title +
                   "$\" >/dev/null; do xdotool windowfocus --sync " + dialog +
                   " key --clearmodifiers Escape 2>/dev/null; sleep 0.5; done'");
}
} // namespace

// "Save Preset" in the program menu opens zenity's save dialog; the typed name becomes a preset file with the
// stream header and the extension added. "Load Preset" in another session brings the program back.
TEST_F(HostDialogs, AProgramSavedAndLoadedThroughZenity)
{
    const fs::path dir = scratch("program");
    const fs::path typed = dir / "My Program";
    const fs::path file = dir / "My Program.kwe";
    {
        EditSession edit(display, dir / "save");
        ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
        const auto [sx, sy] = filterStepNine();
        ASSERT_TRUE(edit.click(sx, sy));
        const KwWidgetPlacement* menu = placement(KwWidgetKind::OptionMenu, 551);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(edit.click((menu->left + menu->right) / 2, (menu->top + menu->bottom) / 2));
        const auto [rx, ry] = programMenuRow(0);
        ASSERT_TRUE(edit.click(rx, ry));
        const std::string dialog = edit.windowNamed("^Save File$");
        ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
        ASSERT_TRUE(edit.typePath(dialog, typed));
        ASSERT_TRUE(appears(file)) << kwSlurp(edit.log);
        EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    }
    EXPECT_TRUE(hasHeader(wordsOf(file)));

    EditSession edit(display, dir / "load");
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    const KwWidgetPlacement* menu = placement(KwWidgetKind::OptionMenu, 551);
    ASSERT_TRUE(edit.click((menu->left + menu->right) / 2, (menu->top + menu->bottom) / 2));
    const auto [rx, ry] = programMenuRow(1);
    ASSERT_TRUE(edit.click(rx, ry));
    const std::string dialog = edit.windowNamed("^Choose a file to load$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.typePath(dialog, file));
    // The load runs before the host reads the window's close: the saved state holds the program.
    EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    auto client = edit.savedState();
    ASSERT_NE(client, nullptr) << kwSlurp(edit.log);
    EXPECT_EQ(client->presetFiles().sectionPresetName[0], "My Program");
    KwZoneHandlerContainer* steps = client->laneSteps(kLaneFilter);
    ASSERT_NE(steps, nullptr);
    KwFloatZoneHandler* handler = steps->handlerAt(steps->currentPattern.load());
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(handler->zoneAt(9), nullptr) << "the program's step came back";
}

// "Save CC Map..." in the MIDI-learn menu writes the map through zenity; "Load CC Map..." reads one back, and
// the state the window saves holds its assignment.
TEST_F(HostDialogs, AControllerMapSavedAndLoadedThroughZenity)
{
    const fs::path dir = scratch("ccmap");
    const fs::path file = dir / "mine.kwm";
    const auto control = learnableControl();
    ASSERT_GT(control.first, 0);
    {
        EditSession edit(display, dir / "save");
        ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
        ASSERT_TRUE(edit.click(control.first, control.second, 3));
        const auto [rx, ry] = learnMenuRow(control, 2);
        ASSERT_TRUE(edit.click(rx, ry));
        const std::string dialog = edit.windowNamed("^Save File$");
        ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
        ASSERT_TRUE(edit.typePath(dialog, dir / "mine"));
        ASSERT_TRUE(appears(file)) << kwSlurp(edit.log);
        EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    }
    const std::vector<uint32_t> saved = wordsOf(file);
    ASSERT_EQ(saved.size(), 135u) << "header, version, marker and 128 empty controllers";
    EXPECT_TRUE(hasHeader(saved));
    EXPECT_EQ(saved[5], 101u);
    EXPECT_EQ(saved[6], 110108u);

    // A map that sends controller 7 to engine index 3.
    std::vector<uint32_t> words = saved;
    words[5 + 2 + 7] = 1;
    words.insert(words.begin() + 5 + 2 + 8, {3u, 0u});
    words[0] = static_cast<uint32_t>(words.size());
    const fs::path other = dir / "other map.kwm";
    {
        std::ofstream out(other, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    }
    EditSession edit(display, dir / "load");
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.click(control.first, control.second, 3));
    const auto [rx, ry] = learnMenuRow(control, 3);
    ASSERT_TRUE(edit.click(rx, ry));
    const std::string dialog = edit.windowNamed("^Choose a file to load$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.typePath(dialog, other));
    EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    auto client = edit.savedState();
    ASSERT_NE(client, nullptr) << kwSlurp(edit.log);
    ASSERT_EQ(client->ccMap().slots[7].size(), 1u);
    EXPECT_EQ(client->ccMap().slots[7][0].tag, 3);
}

// A fresh installation as a musician meets it: "Save Preset" of the program menu opens zenity in the preset
// root's "User" folder and a bare name saves there; the program menu lists the file under "User" at once, and
// choosing it brings the program back. A lane's menu does the same in the lane's own folder.
TEST_F(HostDialogs, FirstSavesOfAFreshInstallationShowInTheirMenus)
{
    const fs::path dir = scratch("first-saves");
    const fs::path content = dir / "home" / "data" / "Kestrelvane" / "Stepweave";
    const fs::path user = content / "Presets" / "User";
    const KwWidgetPlacement* program = placement(KwWidgetKind::OptionMenu, 551);
    // The panel below the lanes shows the lane last clicked: Filter's, after its steps are clicked.
    const KwWidgetPlacement* lane = placement(KwWidgetKind::OptionMenu, 564);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(lane, nullptr);
    EditSession edit(display, dir);
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);

    // The program with Filter's step 9, saved as "First Light"; step 20 afterwards, so that a load shows.
    const auto nine = laneStep(kLaneFilter, 9);
    const auto twenty = laneStep(kLaneFilter, 20);
    ASSERT_TRUE(edit.click(nine.first, nine.second));
    ASSERT_TRUE(edit.click((program->left + program->right) / 2, (program->top + program->bottom) / 2));
    const auto [sx, sy] = programMenuRow(0);
    ASSERT_TRUE(edit.click(sx, sy));
    std::string dialog = edit.windowNamed("^Save File$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.typeName(dialog, "First Light"));
    ASSERT_TRUE(appears(user / "First Light.kwe")) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.click(twenty.first, twenty.second));

    // The list's fourth row (17-pixel rows from 4 pixels below its top) is the "User" folder; its sub-menu opens
    // beside the list, its first row level with the folder's row.
    ASSERT_TRUE(edit.click((program->left + program->right) / 2, (program->top + program->bottom) / 2));
    const int userRow = program->top + 22 + 4 + 3 * 17 + 8;
    ASSERT_TRUE(edit.moveTo(program->left + 30, userRow));
    ASSERT_TRUE(edit.moveTo(program->left + 31, userRow));
    ASSERT_GE(lightPixelsOnceShown(display, edit.editor, program->right + 30, userRow - 6, program->right + 130,
                                   userRow + 6, 12),
              12)
        << "the \"User\" folder's sub-menu lists the new file";
    ASSERT_TRUE(edit.click(program->right + 70, userRow));

    // The lane: saved from the Filter lane's menu as "Grit Loop". Its list opens above the face with 15-pixel
    // rows: "Save Preset", the header, then the files; the new file's row shows its name.
    const int listLeft = lane->right;
    const auto laneRow = [&](int row) { return lane->top - 80 + 4 + 15 * row + 7; };
    ASSERT_TRUE(edit.click((lane->left + lane->right) / 2, (lane->top + lane->bottom) / 2));
    ASSERT_GE(lightPixelsOnceShown(display, edit.editor, listLeft, laneRow(0) - 6, listLeft + 120, laneRow(0) + 6, 12),
              12)
        << "the lane's menu opened at " << lane->left << "," << lane->top << "," << lane->right << "," << lane->bottom;
    ASSERT_TRUE(edit.click(listLeft + 30, laneRow(0)));
    dialog = edit.windowNamed("^Save File$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.typeName(dialog, "Grit Loop"));
    ASSERT_TRUE(appears(content / "Filter" / "Grit Loop.kfl")) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.click((lane->left + lane->right) / 2, (lane->top + lane->bottom) / 2));
    EXPECT_GE(lightPixelsOnceShown(display, edit.editor, listLeft, laneRow(2) - 6, listLeft + 120, laneRow(2) + 6, 12),
              12)
        << "the lane's menu lists the new file";
    ASSERT_TRUE(edit.click(listLeft + 30, laneRow(2)));

    EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    auto client = edit.savedState();
    ASSERT_NE(client, nullptr) << kwSlurp(edit.log);
    EXPECT_EQ(client->presetFiles().sectionPresetName[0], "First Light");
    EXPECT_EQ(client->presetFiles().sectionPresetName[9], "Grit Loop");
    const auto zoneAt = [&](int laneIndex, int step) -> KwZone*
    {
        KwZoneHandlerContainer* steps = client->laneSteps(laneIndex);
        KwFloatZoneHandler* handler = steps ? steps->handlerAt(steps->currentPattern.load()) : nullptr;
        return handler ? handler->zoneAt(step) : nullptr;
    };
    EXPECT_NE(zoneAt(kLaneFilter, 9), nullptr) << "the saved program";
    EXPECT_EQ(zoneAt(kLaneFilter, 20), nullptr) << "the program came back from the menu";
    // The save folder setting still names the save folder.
    EXPECT_NE(kwSlurp(dir / "home" / "settings").find("presetsavepath0=" + user.string() + "/\n"), std::string::npos)
        << kwSlurp(dir / "home" / "settings");
}

#ifdef KW_TEST_X11
// While a file dialog waits for its answer, the host's audio plays on: the recording grows by the two seconds the
// dialog is held open (at the 48 kHz of the input, a rate render takes too). The editor's window keeps painting
// meanwhile: where the dialog lay over it, the editor shows again once the dialog moves away.
TEST_F(HostDialogs, AudioPlaysAndTheWindowPaintsWhileADialogWaits)
{
    const fs::path dir = scratch("audio");
    std::vector<float> tone(2 * 12000);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(n / 2)));
    const fs::path input = dir / "tone 48k.wav";
    kwWriteFloatWav(input, 2, 48000, tone);
    const fs::path recording = dir / "played.wav";
    const fs::path still = dir / "still.png";
    ASSERT_EQ(kwRunHost(dir, "snapshot --seconds 0 --out '" + still.string() + "'").code, 0);
    const KwPicture reference(still);

    EditSession edit(display, dir / "session", "", {"--in", input.string(), "--out", recording.string()});
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    const KwWidgetPlacement* menu = placement(KwWidgetKind::OptionMenu, 551);
    ASSERT_TRUE(edit.click((menu->left + menu->right) / 2, (menu->top + menu->bottom) / 2));
    const auto [rx, ry] = programMenuRow(1);
    ASSERT_TRUE(edit.click(rx, ry));
    const std::string dialog = edit.windowNamed("^Choose a file to load$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);

    // The recording is written as it plays, into its temporary file until the session ends.
    const fs::path part = kwTemporaryFileIn(recording.parent_path());
    ASSERT_FALSE(part.empty()) << kwSlurp(edit.log);
    std::error_code error;
    const auto opened = fs::file_size(part, error);
    ASSERT_FALSE(error) << kwSlurp(edit.log);
    const uintmax_t twoSeconds = 2 * 48000 * 2 * 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fs::file_size(part, error) < opened + twoSeconds && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(fs::file_size(part, error), opened + twoSeconds) << "the audio stopped while the dialog was open";
    EXPECT_EQ(kwShell(edit.env + "xdotool search --name '^Choose a file to load$' >/dev/null"), 0)
        << "the dialog closed early";

    // The dialog over the editor, then away from it: the editor paints what the dialog had covered. The points
    // (lane names, lane switches, panels) keep clear of the program menu's list, which stays open until the
    // dialog it started returns, and of the meters and displays the audio moves.
    ASSERT_EQ(kwShell(edit.env + "xdotool windowmove --sync " + dialog + " 0 0"), 0);
    ASSERT_EQ(kwShell(edit.env + "xdotool windowmove --sync " + dialog + " 800 560"), 0);
    EXPECT_TRUE(kwWindowShows(display, std::stoul(edit.editor), reference,
                              {{400, 5}, {62, 193}, {173, 161}, {300, 30}, {20, 29}, {500, 200}}));

    // Escape cancels the dialog (pressed until it is gone: the first may go to its completion).
    ASSERT_EQ(escapeUntilGone(edit, "Choose a file to load", dialog), 0);
    EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    KwWavInfo played;
    ASSERT_TRUE(kwReadWav(recording, &played)) << kwSlurp(edit.log);
    EXPECT_EQ(played.rate, 48000);
    EXPECT_EQ(played.channels, 2);
    EXPECT_GE(played.samples.size(), 2u * 2 * 48000);
}

namespace
{
// The message box the host opens for the editor: a zenity window titled like the editor's own, and not it.
// Empty when none came.
std::string messageBox(EditSession& edit)
{
    const fs::path idFile = edit.log.parent_path() / "box.txt";
    if (kwShell(edit.env + "timeout 60 sh -c 'until xdotool search --onlyvisible --name \"^Stepweave$\" | grep -vx " +
                edit.editor + " >\"" + idFile.string() + "\"; do sleep 0.1; done'") != 0)
        return "";
    const std::string id = kwSlurp(idFile);
    return id.substr(0, id.find('\n'));
}

// The box's text as its dialog program was given it (the argument after --text=).
std::string boxText(EditSession& edit, const std::string& box)
{
    const fs::path pidFile = edit.log.parent_path() / "box-pid.txt";
    if (kwShell(edit.env + "xdotool getwindowpid " + box + " >'" + pidFile.string() + "'") != 0)
        return "";
    const std::string pid = kwSlurp(pidFile);
    const std::string arguments = kwSlurp(fs::path("/proc") / pid.substr(0, pid.find('\n')) / "cmdline");
    for (std::size_t at = 0; at < arguments.size(); at = arguments.find('\0', at) + 1)
    {
        if (arguments.compare(at, 7, "--text=") == 0)
            return arguments.substr(at + 7, arguments.find('\0', at) - at - 7);
        if (arguments.find('\0', at) == std::string::npos)
            break;
    }
    return "";
}

// True when the box is an error box (its dialog program was given --error).
bool isErrorBox(EditSession& edit, const std::string& box)
{
    const fs::path pidFile = edit.log.parent_path() / "box-pid.txt";
    if (kwShell(edit.env + "xdotool getwindowpid " + box + " >'" + pidFile.string() + "'") != 0)
        return false;
    const std::string pid = kwSlurp(pidFile);
    const std::string arguments = kwSlurp(fs::path("/proc") / pid.substr(0, pid.find('\n')) / "cmdline");
    return arguments.find(std::string("\0--error\0", 9)) != std::string::npos;
}

// Presses the keys in the box until it is gone (the first may come before the box takes input).
bool pressInBox(EditSession& edit, const std::string& box, const std::string& keys)
{
    return kwShell(edit.env + "timeout 60 sh -c 'while xdotool windowfocus --sync " + box + " key --clearmodifiers " +
                   keys + " 2>/dev/null; do sleep 0.5; done'") == 0;
}

// Closes the box as a window manager does when its close button is pressed: WM_DELETE_WINDOW, the box's answer
// left to its program. True once the box is gone.
bool closeBox(EditSession& edit, const std::string& display, const std::string& box)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(box);
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, event.xclient.window, False, NoEventMask, &event);
    XSync(d, False);
    XCloseDisplay(d);
    return kwShell(edit.env +
                   "timeout 60 sh -c 'while xdotool search --onlyvisible --name \"^Stepweave$\" | grep -qx " + box +
                   "; do sleep 0.1; done'") == 0;
}
} // namespace

// The plug-in's questions and refusals as a person meets them in `stepweave-host edit`: saving a program under the
// name of an existing one asks in a zenity box, and Cancel or closing the box leaves the file as it was, byte for
// byte; OK replaces it. A WAV given to "Load Preset" is refused in an error box that names the file and its kind.
// Nothing of it goes to stderr. While a box waits, the audio plays on and the editor's window paints.
TEST_F(HostDialogs, TheReplaceQuestionAndARefusalAreAskedAndToldInBoxes)
{
    const fs::path dir = scratch("boxes");
    const fs::path file = dir / "Taken.kwe";
    const fs::path song = dir / "song.wav";
    std::vector<float> tone(2 * 12000);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(n / 2)));
    kwWriteFloatWav(song, 2, 48000, tone);
    const fs::path recording = dir / "played.wav";
    const fs::path still = dir / "still.png";
    ASSERT_EQ(kwRunHost(dir, "snapshot --seconds 0 --out '" + still.string() + "'").code, 0);
    const KwPicture reference(still);

    EditSession edit(display, dir / "session", "", {"--in", song.string(), "--out", recording.string()});
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    const KwWidgetPlacement* menu = placement(KwWidgetKind::OptionMenu, 551);
    ASSERT_NE(menu, nullptr);
    const auto openMenuRow = [&](int row, const char* dialogName)
    {
        EXPECT_TRUE(edit.click((menu->left + menu->right) / 2, (menu->top + menu->bottom) / 2));
        const auto [rx, ry] = programMenuRow(row);
        EXPECT_TRUE(edit.click(rx, ry));
        return edit.windowNamed(dialogName);
    };

    std::string dialog = openMenuRow(0, "^Save File$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.typePath(dialog, dir / "Taken"));
    ASSERT_TRUE(appears(file)) << kwSlurp(edit.log);

    const std::string question = file.string() + " already exists.\nDo you want to replace it?";
    dialog = openMenuRow(0, "^Save File$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    // The first save has returned once a second dialog opens.
    const std::string first = kwSlurp(file);
    ASSERT_TRUE(edit.typePath(dialog, dir / "Taken"));
    std::string box = messageBox(edit);
    ASSERT_FALSE(box.empty()) << "no question was asked\n" << kwSlurp(edit.log);
    EXPECT_EQ(boxText(edit, box), question);

    // The recording grows by a second while the question waits; the box over the editor and then away from it,
    // the editor paints what the box had covered (points clear of the open menu's list and of what the audio moves).
    const fs::path part = kwTemporaryFileIn(recording.parent_path());
    ASSERT_FALSE(part.empty()) << kwSlurp(edit.log);
    std::error_code error;
    const auto asked = fs::file_size(part, error);
    ASSERT_FALSE(error) << kwSlurp(edit.log);
    const uintmax_t oneSecond = 48000 * 2 * 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fs::file_size(part, error) < asked + oneSecond && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(fs::file_size(part, error), asked + oneSecond) << "the audio stopped while the question waited";
    ASSERT_EQ(kwShell(edit.env + "xdotool windowmove --sync " + box + " 0 0"), 0);
    ASSERT_EQ(kwShell(edit.env + "xdotool windowmove --sync " + box + " 800 560"), 0);
    EXPECT_TRUE(kwWindowShows(display, std::stoul(edit.editor), reference,
                              {{400, 5}, {62, 193}, {173, 161}, {300, 30}, {20, 29}, {500, 200}}));
    ASSERT_TRUE(pressInBox(edit, box, "alt+c")) << "Cancel";

    // The save that was cancelled has returned once the next dialog opens.
    dialog = openMenuRow(0, "^Save File$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    EXPECT_TRUE(kwSlurp(file) == first) << "Cancel kept the file";
    ASSERT_TRUE(edit.typePath(dialog, dir / "Taken"));
    box = messageBox(edit);
    ASSERT_FALSE(box.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(closeBox(edit, display, box));

    // A step set, so that a replaced file differs from the first.
    const auto [sx, sy] = filterStepNine();
    ASSERT_TRUE(edit.click(sx, sy));
    dialog = openMenuRow(0, "^Save File$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    EXPECT_TRUE(kwSlurp(file) == first) << "closing the box kept the file";
    ASSERT_TRUE(edit.typePath(dialog, dir / "Taken"));
    box = messageBox(edit);
    ASSERT_FALSE(box.empty()) << kwSlurp(edit.log);
    EXPECT_EQ(boxText(edit, box), question);
    ASSERT_TRUE(pressInBox(edit, box, "alt+o")) << "OK";
    const auto replaced = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (kwSlurp(file) == first && std::chrono::steady_clock::now() < replaced)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(kwSlurp(file) != first) << "OK replaced the file";
    EXPECT_TRUE(hasHeader(wordsOf(file)));

    dialog = openMenuRow(1, "^Choose a file to load$");
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.typePath(dialog, song));
    box = messageBox(edit);
    ASSERT_FALSE(box.empty()) << "no refusal was shown\n" << kwSlurp(edit.log);
    EXPECT_EQ(boxText(edit, box), "song.wav is a WAV audio file, not a preset");
    EXPECT_TRUE(isErrorBox(edit, box));
    ASSERT_TRUE(pressInBox(edit, box, "Return"));

    EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    const std::string log = kwSlurp(edit.log);
    EXPECT_EQ(log.find("already exists"), std::string::npos) << log;
    EXPECT_EQ(log.find("WAV audio file"), std::string::npos) << log;
}

// A box that never showed is no answer: a question no box could show (the dialog program fails, or the real zenity
// is given a display it cannot open, where it ends as a closed box does) is not taken as a yes or as the user's
// Cancel: the host says on stderr that it answered Cancel, the file stays, and the session ends with exit code 1.
// A refusal that no box could show is said on stderr.
TEST_F(HostDialogs, ABoxThatNeverShowedIsNoAnswer)
{
    const fs::path realZenity = scratch("no-box") / "zenity-path.txt";
    ASSERT_EQ(kwShell("command -v zenity >'" + realZenity.string() + "'"), 0);
    const std::string zenity = kwSlurp(realZenity).substr(0, kwSlurp(realZenity).find('\n'));
    const struct
    {
        const char* name;
        std::string boxes; // what the stand-in does for a message box
    } cases[] = {
        {"failing", "exit 5\n"},
        {"display", "DISPLAY=:9871 exec '" + zenity + "' \"$@\"\n"},
    };
    for (const auto& c : cases)
    {
        const fs::path dir = scratch(std::string("no-box-") + c.name);
        const fs::path file = dir / "Taken.kwe";
        const fs::path song = dir / "song.wav";
        std::ofstream(file) << "old";
        std::vector<float> tone(2 * 1200, 0.1f);
        kwWriteFloatWav(song, 2, 48000, tone);
        // A zenity whose file selection answers at once with the path in `answer`, and whose boxes do as the case.
        const fs::path programs = dir / "programs";
        const fs::path answer = dir / "answer";
        fs::create_directories(programs);
        {
            std::ofstream stand(programs / "zenity");
            stand << "#!/bin/sh\ncase \"$*\" in *--file-selection*) cat '" << answer.string() << "'; exit 0 ;; esac\n"
                  << c.boxes;
        }
        fs::permissions(programs / "zenity", fs::perms::owner_all);
        std::ofstream(answer) << (dir / "Taken").string() << "\n";
        EditSession edit(display, dir / "session", "", {}, programs);
        ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
        const KwWidgetPlacement* menu = placement(KwWidgetKind::OptionMenu, 551);
        ASSERT_NE(menu, nullptr);
        const auto said = [&](const std::string& line)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (kwSlurp(edit.log).find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return kwSlurp(edit.log).find(line) != std::string::npos;
        };
        ASSERT_TRUE(edit.click((menu->left + menu->right) / 2, (menu->top + menu->bottom) / 2));
        auto [rx, ry] = programMenuRow(0);
        ASSERT_TRUE(edit.click(rx, ry));
        EXPECT_TRUE(said("Stepweave: " + file.string() +
                         " already exists. Do you want to replace it? Answered Cancel: no one can answer here.\n"))
            << c.name << "\n"
            << kwSlurp(edit.log);

        std::ofstream(answer) << song.string() << "\n";
        ASSERT_TRUE(edit.click((menu->left + menu->right) / 2, (menu->top + menu->bottom) / 2));
        std::tie(rx, ry) = programMenuRow(1);
        ASSERT_TRUE(edit.click(rx, ry));
        EXPECT_TRUE(said("Stepweave: song.wav is a WAV audio file, not a preset\n")) << c.name << "\n"
                                                                                     << kwSlurp(edit.log);
        EXPECT_EQ(edit.close(), 1) << c.name << "\n" << kwSlurp(edit.log);
        EXPECT_TRUE(kwSlurp(file) == "old") << c.name << ": the file was replaced";
    }
}

// Messages given while the session starts (here: settings found damaged, and where the file is kept when the plug-in
// first writes them) go to stderr at once, and are shown in boxes, in turn, once the window is up, where the person
// looks.
TEST_F(HostDialogs, MessagesBeforeTheWindowOpensAreShownInIt)
{
    const fs::path dir = scratch("start-messages");
    const fs::path settings = dir / "session" / "home" / "settings";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "; Stepweave settings\n[Software\\Kestrelvane\\Stepweave]\nsz a=1\nsz b=";
    EditSession edit(display, dir / "session");
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    for (const std::string& expected :
         {"The settings file " + settings.string() + " was damaged; its readable values are kept.",
          "The settings file " + settings.string() + " as it was is kept in " + settings.string() + ".damaged."})
    {
        const std::string box = messageBox(edit);
        ASSERT_FALSE(box.empty()) << "the message was not shown in the window: " << expected << "\n"
                                  << kwSlurp(edit.log);
        const std::string said = boxText(edit, box);
        EXPECT_EQ(said, expected);
        EXPECT_NE(kwSlurp(edit.log).find("Stepweave: " + said + "\n"), std::string::npos) << kwSlurp(edit.log);
        // Closed rather than answered with a key, which could reach the next box once this one is gone.
        ASSERT_TRUE(closeBox(edit, display, box));
    }
    EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
}

// A change made in the window that keeps a damaged settings file aside (here a switch of the MIDI-learn menu) says in
// a box where the file as it was is kept, after the box that said at the start that it was damaged.
TEST_F(HostDialogs, WhereADamagedSettingsFileIsKeptIsShownInABox)
{
    const fs::path dir = scratch("damaged-kept");
    const fs::path home = dir / "session" / "home";
    const fs::path settings = home / "settings";
    fs::create_directories(home);
    // The values the start would write are all there: only the switch changes the file.
    const std::string damaged = "; Stepweave settings\n[Software\\Kestrelvane\\Stepweave]\ndword firstuse=1\n"
                                "sz installpath=" +
                                (home / "data" / "Kestrelvane" / "Stepweave").string() +
                                "/\nsz presetpath0=Presets/\n\x01\x02garbage\n";
    std::ofstream(settings, std::ios::binary) << damaged;
    const auto control = learnableControl();
    ASSERT_GT(control.first, 0);
    EditSession edit(display, dir / "session");
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    const std::string first = messageBox(edit);
    ASSERT_FALSE(first.empty()) << kwSlurp(edit.log);
    EXPECT_EQ(boxText(edit, first),
              "The settings file " + settings.string() + " was damaged; its readable values are kept.");
    ASSERT_TRUE(closeBox(edit, display, first));
    EXPECT_FALSE(fs::exists(settings.string() + ".damaged"));

    ASSERT_TRUE(edit.click(control.first, control.second, 3));
    const auto [rx, ry] = learnMenuRow(control, 4);
    ASSERT_TRUE(edit.click(rx, ry));
    const std::string kept = messageBox(edit);
    ASSERT_FALSE(kept.empty()) << "where the file is kept was not shown\n" << kwSlurp(edit.log);
    const std::string said = boxText(edit, kept);
    EXPECT_EQ(said,
              "The settings file " + settings.string() + " as it was is kept in " + settings.string() + ".damaged.");
    ASSERT_TRUE(closeBox(edit, display, kept));
    EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    EXPECT_TRUE(kwSlurp(settings.string() + ".damaged") == damaged);
    EXPECT_NE(kwSlurp(settings).find("dword ignorePrgChange=1\n"), std::string::npos) << kwSlurp(settings);
}

// A host started with SIGCHLD ignored still reads its boxes' answers: Cancel in the real zenity's question keeps the
// file (the status of a child reaped before it was waited for once read as OK), and the session ends well.
TEST_F(HostDialogs, ACancelledQuestionIsACancelWhateverTheHostInherited)
{
    const fs::path dir = scratch("child-signal");
    const fs::path file = dir / "Taken.kwe";
    std::ofstream(file) << "old";
    SessionStart start;
    start.childSignalIgnored = true;
    EditSession edit(display, dir / "session", "", {}, {}, start);
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    const KwWidgetPlacement* menu = placement(KwWidgetKind::OptionMenu, 551);
    ASSERT_NE(menu, nullptr);
    const auto openSave = [&]
    {
        EXPECT_TRUE(edit.click((menu->left + menu->right) / 2, (menu->top + menu->bottom) / 2));
        const auto [rx, ry] = programMenuRow(0);
        EXPECT_TRUE(edit.click(rx, ry));
        return edit.windowNamed("^Save File$");
    };
    std::string dialog = openSave();
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(edit.typePath(dialog, dir / "Taken"));
    const std::string box = messageBox(edit);
    ASSERT_FALSE(box.empty()) << "no question was asked\n" << kwSlurp(edit.log);
    ASSERT_TRUE(pressInBox(edit, box, "alt+c")) << "Cancel";
    // The save has returned once the next dialog opens; that one is cancelled too.
    dialog = openSave();
    ASSERT_FALSE(dialog.empty()) << kwSlurp(edit.log);
    EXPECT_TRUE(kwSlurp(file) == "old") << "Cancel replaced the file";
    ASSERT_EQ(escapeUntilGone(edit, "Save File", dialog), 0);
    EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    EXPECT_TRUE(kwSlurp(file) == "old");
    EXPECT_EQ(kwSlurp(edit.log).find("Answered Cancel"), std::string::npos) << kwSlurp(edit.log);
}

namespace
{
uint32_t le32At(const std::string& b, std::size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The frames a float WAV of the host holds, when its header tells them truly (the sizes are those of the file);
// -1 otherwise.
long long wholeWavFrames(const std::string& b, int channels)
{
    if (b.size() < 58 || b.compare(0, 4, "RIFF") != 0 || static_cast<uint64_t>(le32At(b, 4)) + 8 != b.size())
        return -1;
    if (b.compare(50, 4, "data") != 0 || static_cast<uint64_t>(le32At(b, 54)) + 58 != b.size())
        return -1;
    return static_cast<long long>(le32At(b, 54)) / (4 * channels);
}
} // namespace

// A recording that cannot grow (the file-size limit, as a full disk) is kept as a whole WAV of what it holds: a box
// says at once why it stopped and how much is kept, the session goes on, and at the close the line says it again
// and the run fails; no temporary file stays.
TEST_F(HostDialogs, ARecordingThatCannotGrowIsKeptAndSaid)
{
    const fs::path dir = scratch("full-take");
    const fs::path recording = dir / "take.wav";
    EditSession edit(display, dir / "session", "", {"--out", recording.string()});
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    const fs::path part = kwTemporaryFileIn(dir);
    ASSERT_FALSE(part.empty()) << kwSlurp(edit.log);
    ASSERT_TRUE(appears(part));
    // From now on the recording may grow by about a second and no more.
    std::error_code error;
    const rlimit limit{fs::file_size(part, error) + 44100 * 8, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(edit.host.pid, RLIMIT_FSIZE, &limit, nullptr), 0);

    const std::string box = messageBox(edit);
    ASSERT_FALSE(box.empty()) << "nothing said the recording stopped\n" << kwSlurp(edit.log);
    const std::string said = boxText(edit, box);
    const std::string reason = "cannot write " + recording.string() +
                               ": File too large; the recording stopped there: "
                               "its first ";
    EXPECT_EQ(said.rfind(reason, 0), 0u) << said;
    EXPECT_NE(said.find(" s are kept; the session goes on"), std::string::npos) << said;
    ASSERT_TRUE(pressInBox(edit, box, "Return"));
    // The session goes on: a step clicked now is in the state saved at the close.
    const auto [sx, sy] = filterStepNine();
    ASSERT_TRUE(edit.click(sx, sy));
    EXPECT_EQ(edit.close(), 1) << kwSlurp(edit.log);
    const std::string log = kwSlurp(edit.log);
    EXPECT_NE(log.find("stepweave-host: " + reason), std::string::npos) << log;
    const long long frames = wholeWavFrames(kwSlurp(recording), 2);
    EXPECT_GE(frames, 44100) << "the recording is not a whole WAV of what it holds";
    // The seconds said are those the file holds.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s are kept", static_cast<double>(frames) / 44100.0);
    EXPECT_NE(log.find(seconds), std::string::npos) << log;
    auto client = edit.savedState();
    ASSERT_NE(client, nullptr) << log;
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
    EXPECT_TRUE(kwTemporaryFilesIn(dir / "session").empty());
}

// The X server going away under a session ends it as closing its window does: the recording and the state are
// written whole, no temporary file stays, and the line says what happened. The recording is named as the state's
// old temporary file was: it is a file like any other.
TEST_F(HostDialogs, LosingTheDisplayEndsTheSessionAsClosingItsWindowDoes)
{
    const fs::path dir = scratch("lost-display");
    const fs::path recording = dir / "session" / "state.out.part";
    fs::create_directories(recording.parent_path());
    EditSession edit(display, dir / "session", "", {"--out", recording.string()});
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    // A second of audio in the recording first (the state's temporary file stays empty until the end).
    std::error_code error;
    auto recorded = [&]
    {
        for (const std::string& name : kwTemporaryFilesIn(recording.parent_path()))
            if (fs::file_size(recording.parent_path() / name, error) >= 44100 * 8 && !error)
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!recorded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(recorded()) << kwSlurp(edit.log);
    server.stop();
    EXPECT_EQ(edit.host.wait(), 0) << kwSlurp(edit.log);
    EXPECT_EQ(kwSlurp(edit.log),
              "stepweave-host: the X display went away; the session ends as a closed window ends it\n");
    EXPECT_GE(wholeWavFrames(kwSlurp(recording), 2), 44100) << "the recording is not a whole WAV";
    EXPECT_NE(edit.savedState(), nullptr) << "no state was saved";
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
    EXPECT_TRUE(kwTemporaryFilesIn(dir / "session").empty());
}

namespace
{
// Waits until one of the writers' temporary files in the folder holds at least `bytes`.
bool recordedAtLeast(const fs::path& dir, uintmax_t bytes)
{
    return waitFor(
        [&]
        {
            std::error_code error;
            for (const std::string& name : kwTemporaryFilesIn(dir))
                if (fs::file_size(dir / name, error) >= bytes && !error)
                    return true;
            return false;
        },
        std::chrono::seconds(60));
}

// The process that shows a window (its _NET_WM_PID), or -1.
pid_t windowProcess(EditSession& edit, const std::string& window)
{
    const fs::path pidFile = edit.log.parent_path() / "window-pid.txt";
    if (window.empty() || kwShell(edit.env + "xdotool getwindowpid " + window + " >'" + pidFile.string() + "'") != 0)
        return -1;
    return static_cast<pid_t>(std::atoll(kwSlurp(pidFile).c_str()));
}

// True when no process of that id is left, not even one waiting to be reaped.
bool processGone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The real zenity's path, for stand-ins that pass some of their work on to it.
std::string realZenity(const fs::path& dir)
{
    const fs::path found = dir / "zenity-path.txt";
    if (kwShell("command -v zenity >'" + found.string() + "'") != 0)
        return "";
    const std::string path = kwSlurp(found);
    return path.substr(0, path.find('\n'));
}

// A folder with a zenity that runs `before` (shell lines) and then the real one.
fs::path zenityAfter(const fs::path& dir, const std::string& before)
{
    const fs::path programs = dir / "programs";
    fs::create_directories(programs);
    std::ofstream(programs / "zenity") << "#!/bin/sh\n" << before << "exec '" << realZenity(dir) << "' \"$@\"\n";
    fs::permissions(programs / "zenity", fs::perms::owner_all);
    return programs;
}

// The ignored and the caught signals of a process, as /proc tells them.
std::pair<uint64_t, uint64_t> signalMasks(pid_t pid)
{
    const std::string status = kwSlurp(fs::path("/proc") / std::to_string(pid) / "status");
    const auto mask = [&](const char* name)
    {
        const std::size_t at = status.find(name);
        return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + std::strlen(name), nullptr, 16);
    };
    return {mask("SigIgn:"), mask("SigCgt:")};
}

uint64_t bitOf(int signal)
{
    return uint64_t{1} << (signal - 1);
}

// Reports each time a file is opened (inotify); the bound only turns a hang into a failure.
class OpenWatch
{
  public:
    explicit OpenWatch(const fs::path& p) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0 && ::inotify_add_watch(fd, p.c_str(), IN_OPEN) < 0)
        {
            ::close(fd);
            fd = -1;
        }
    }
    ~OpenWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return fd >= 0; }
    // Forgets the opens so far.
    void forget()
    {
        char events[4096];
        while (::read(fd, events, sizeof events) > 0)
        {
        }
    }
    bool nextOpen()
    {
        char events[4096];
        return waitFor([&] { return ::read(fd, events, sizeof events) > 0; });
    }

  private:
    int fd;
};
} // namespace

// TERM, INT and HUP (the terminal that started the session closed) end a session at once as closing its window does,
// whatever is open: nothing, the box that says the recording stopped, a question (answered Cancel: the file stays)
// or a file dialog. The dialog program is ended with it, the recording and the state are written whole, and no
// temporary file stays.
TEST_F(HostDialogs, ASignalEndsTheSessionAtOnceWithWhateverIsOpen)
{
    enum class Open
    {
        nothing,
        notice,
        question,
        fileDialog,
    };
    const struct
    {
        const char* name;
        int signal;
        Open open;
        int code; // the recording that stopped fails the run
    } cases[] = {
        {"nothing open", SIGHUP, Open::nothing, 0},
        {"the notice that the recording stopped", SIGTERM, Open::notice, 1},
        {"the question whether to replace a file", SIGINT, Open::question, 0},
        {"a file dialog", SIGHUP, Open::fileDialog, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch("signal-" + std::to_string(&c - cases));
        const fs::path file = dir / "Taken.kwe";
        std::ofstream(file) << "old";
        const fs::path recording = dir / "take.wav";
        // A save dialog answers at once with the taken name; every other dialog is the real zenity's.
        const fs::path programs = zenityAfter(dir, "case \"$*\" in *--file-selection*--save*) echo '" +
                                                       (dir / "Taken").string() + "'; exit 0 ;; esac\n");
        EditSession edit(display, dir / "session", "", {"--out", recording.string()}, programs);
        ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
        ASSERT_TRUE(recordedAtLeast(dir, 44100 * 8)) << kwSlurp(edit.log);
        const KwWidgetPlacement* menu = placement(KwWidgetKind::OptionMenu, 551);
        ASSERT_NE(menu, nullptr);
        std::string dialog;
        if (c.open == Open::notice)
        {
            std::error_code error;
            const rlimit limit{fs::file_size(kwTemporaryFileIn(dir), error) + 44100 * 8, RLIM_INFINITY};
            ASSERT_EQ(::prlimit(edit.host.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
            dialog = messageBox(edit);
        }
        else if (c.open != Open::nothing)
        {
            ASSERT_TRUE(edit.click((menu->left + menu->right) / 2, (menu->top + menu->bottom) / 2));
            const auto [rx, ry] = programMenuRow(c.open == Open::question ? 0 : 1);
            ASSERT_TRUE(edit.click(rx, ry));
            dialog = c.open == Open::question ? messageBox(edit) : edit.windowNamed("^Choose a file to load$");
        }
        const pid_t program = windowProcess(edit, dialog);
        if (c.open != Open::nothing)
        {
            ASSERT_GT(program, 0) << "no dialog opened\n" << kwSlurp(edit.log);
        }
        ASSERT_EQ(::kill(edit.host.pid, c.signal), 0);
        EXPECT_EQ(edit.host.wait(), c.code) << kwSlurp(edit.log);
        if (edit.host.pid > 0)
            ::kill(edit.host.pid, SIGKILL);
        if (program > 0 && !processGone(program))
        {
            ADD_FAILURE() << "the dialog program is still there";
            ::kill(program, SIGKILL);
        }
        EXPECT_GE(wholeWavFrames(kwSlurp(recording), 2), 44100) << "the recording is not a whole WAV";
        EXPECT_NE(edit.savedState(), nullptr) << "no state was saved\n" << kwSlurp(edit.log);
        EXPECT_EQ(kwSlurp(file), "old");
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
        EXPECT_TRUE(kwTemporaryFilesIn(dir / "session").empty());
    }
}

// Every other signal sent to end a process (by a person at the terminal, a timer, a limit or another process) ends a
// session as TERM does: the recording and the state are written whole, the run ends well, nothing is said and no
// temporary file stays.
TEST_F(HostDialogs, EverySignalSentToEndTheSessionKeepsWhatItMade)
{
    const int signals[] = {SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,   SIGXCPU,  SIGXFSZ,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    for (const int number : signals)
    {
        SCOPED_TRACE(strsignal(number));
        const fs::path dir = scratch("sent-" + std::to_string(number));
        const fs::path recording = dir / "take.wav";
        EditSession edit(display, dir / "session", "", {"--out", recording.string()});
        ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
        // The recording's writer opens once the session has taken its signals; its first blocks are in.
        ASSERT_TRUE(recordedAtLeast(dir, 4 * 512 * 8)) << kwSlurp(edit.log);
        ASSERT_EQ(::kill(edit.host.pid, number), 0);
        EXPECT_EQ(edit.host.wait(), 0) << kwSlurp(edit.log);
        EXPECT_GE(wholeWavFrames(kwSlurp(recording), 2), 512) << "the recording is not a whole WAV";
        EXPECT_NE(edit.savedState(), nullptr) << "no state was saved";
        EXPECT_EQ(kwSlurp(edit.log), "");
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
        EXPECT_TRUE(kwTemporaryFilesIn(dir / "session").empty());
    }
}

// A session started with INT, TERM, QUIT and USR1 ignored (a background job of a script, nohup) keeps them ignored,
// as every other verb does: they do not end it, HUP and USR2 still would as a closed window does, and a closed window
// ends it well.
TEST_F(HostDialogs, SignalsIgnoredAtTheStartStayIgnored)
{
    const fs::path dir = scratch("ignored");
    SessionStart start;
    start.ignoredSignals = {SIGINT, SIGTERM, SIGQUIT, SIGUSR1};
    EditSession edit(display, dir / "session", "", {}, {}, start);
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    // The state's writer opens once the session has taken its signals.
    ASSERT_TRUE(waitFor([&] { return !kwTemporaryFilesIn(dir / "session").empty(); })) << kwSlurp(edit.log);
    const auto [ignored, caught] = signalMasks(edit.host.pid);
    uint64_t startIgnored = 0;
    for (const int number : start.ignoredSignals)
        startIgnored |= bitOf(number);
    EXPECT_EQ(ignored & startIgnored, startIgnored);
    EXPECT_EQ(caught & (bitOf(SIGHUP) | bitOf(SIGUSR2)), bitOf(SIGHUP) | bitOf(SIGUSR2));
    for (const int number : start.ignoredSignals)
        ASSERT_EQ(::kill(edit.host.pid, number), 0);
    EXPECT_EQ(edit.close(), 0) << kwSlurp(edit.log);
    EXPECT_NE(edit.savedState(), nullptr);
    EXPECT_EQ(kwSlurp(edit.log), "");
}

// A failure met by the recording's last part at the close (the file-size limit at the write of its last frames, the
// header's rewrite, the flush to the disk) keeps the recording's whole frames under a true header and says so, as a
// failure during the session does; the state is written and no temporary file stays. The input is 32.5 blocks
// long, so that each of its opens after the first falls in a block that leaves frames for the last write.
TEST_F(HostDialogs, AFailureAtTheCloseKeepsTheRecordingsWholeFrames)
{
    ASSERT_EQ(kwShell("command -v strace >/dev/null"), 0) << "strace is needed (tools/setup.sh installs it)";
    const struct
    {
        const char* name;
        const char* call; // the call strace makes fail, or null for the file-size limit
        const char* reason;
    } cases[] = {
        {"the last frames' write", nullptr, "File too large"},
        {"the header's rewrite", "pwrite64", "Input/output error"},
        {"the flush to the disk", "fsync", "Input/output error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch("close-failure-" + std::to_string(&c - cases));
        const fs::path input = dir / "loop.wav";
        kwWriteFloatWav(input, 2, 44100, std::vector<float>(2 * (32 * 512 + 256), 0.25f));
        const fs::path recording = dir / "take.wav";
        OpenWatch opens(input);
        ASSERT_TRUE(opens.watching());
        EditSession edit(display, dir / "session", "", {"--in", input.string(), "--out", recording.string()});
        ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
        // A first chunk of frames on the disk, under its header.
        ASSERT_TRUE(recordedAtLeast(dir, 58 + 16384 * 8)) << kwSlurp(edit.log);
        KwChild strace;
        const fs::path traced = dir / "strace.log";
        if (!c.call)
        {
            // The input opens again in a block that leaves frames to write at the close; the file may not grow.
            opens.forget();
            ASSERT_TRUE(opens.nextOpen()) << kwSlurp(edit.log);
            std::error_code error;
            const rlimit limit{fs::file_size(kwTemporaryFileIn(dir), error), RLIM_INFINITY};
            ASSERT_EQ(::prlimit(edit.host.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
        }
        else
        {
            // The window thread's first such call fails: the close's (the recording's chunks go out on the audio
            // thread, which strace does not follow).
            strace.pid = ::fork();
            if (strace.pid == 0)
            {
                const int log = ::open(traced.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(log, 2);
                const std::string pid = std::to_string(edit.host.pid);
                const std::string inject = std::string("inject=") + c.call + ":error=EIO:when=1";
                const std::string trace = std::string("trace=") + c.call;
                ::execlp("strace", "strace", "-o", "/dev/null", "-p", pid.c_str(), "-e", trace.c_str(), "-e",
                         inject.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ASSERT_TRUE(waitFor([&] { return kwSlurp(traced).find("attached") != std::string::npos; }))
                << kwSlurp(traced);
        }
        ASSERT_EQ(::kill(edit.host.pid, SIGTERM), 0);
        EXPECT_EQ(edit.host.wait(), 1) << kwSlurp(edit.log);
        strace.wait();
        const std::string log = kwSlurp(edit.log);
        const long long frames = wholeWavFrames(kwSlurp(recording), 2);
        EXPECT_GE(frames, 16384) << "the recording is not a whole WAV of what it holds\n" << log;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s are kept\n", static_cast<double>(frames) / 44100.0);
        EXPECT_EQ(log, "stepweave-host: cannot write " + recording.string() + ": " + c.reason +
                           "; the recording stopped there: its first " + seconds);
        EXPECT_NE(edit.savedState(), nullptr);
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
        EXPECT_TRUE(kwTemporaryFilesIn(dir / "session").empty());
    }
}

// A recording whose header can never be written holds no whole frame that a true header tells: the box says nothing
// of it is kept, and at the close the file there before stays as it was and the run fails.
TEST_F(HostDialogs, ARecordingWithNoTrueHeaderIsNotKept)
{
    ASSERT_EQ(kwShell("command -v strace >/dev/null"), 0) << "strace is needed (tools/setup.sh installs it)";
    const fs::path dir = scratch("no-true-header");
    const fs::path recording = dir / "take.wav";
    std::ofstream(recording) << "old";
    SessionStart start;
    // Every header written in place fails; the frames and every other file go out as ever.
    start.launcher = {
        "strace", "-f", "-o", "/dev/null", "--seccomp-bpf", "-e", "trace=pwrite64", "-e", "inject=pwrite64:error=EIO"};
    EditSession edit(display, dir / "session", "", {"--out", recording.string()}, {}, start);
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    const std::string box = messageBox(edit);
    ASSERT_FALSE(box.empty()) << "nothing said the recording stopped\n" << kwSlurp(edit.log);
    const std::string said = "cannot write " + recording.string() +
                             ": Input/output error; the recording stopped there, before its first frame: nothing of "
                             "it is kept";
    EXPECT_EQ(boxText(edit, box), said + "; the session goes on");
    ASSERT_TRUE(pressInBox(edit, box, "Return"));
    EXPECT_EQ(edit.close(), 1) << kwSlurp(edit.log);
    EXPECT_EQ(kwSlurp(edit.log), "stepweave-host: " + said + "\n");
    EXPECT_EQ(kwSlurp(recording), "old");
    EXPECT_NE(edit.savedState(), nullptr);
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
    EXPECT_TRUE(kwTemporaryFilesIn(dir / "session").empty());
}

// A recording stopped within its first tenth of a second, whose seconds would round to nothing, says the frames it
// keeps, in its box and in its line at the close.
TEST_F(HostDialogs, ARecordingStoppedWithinATenthOfASecondSaysTheFramesItKeeps)
{
    const fs::path dir = scratch("short-take");
    const fs::path recording = dir / "take.wav";
    SessionStart start;
    // The file-size limit from the start: 16 KiB is some 2000 frames.
    start.launcher = {"prlimit", "--fsize=16384"};
    EditSession edit(display, dir / "session", "", {"--out", recording.string()}, {}, start);
    ASSERT_FALSE(edit.editor.empty()) << kwSlurp(edit.log);
    const std::string box = messageBox(edit);
    ASSERT_FALSE(box.empty()) << "nothing said the recording stopped\n" << kwSlurp(edit.log);
    const std::string said = boxText(edit, box);
    ASSERT_TRUE(pressInBox(edit, box, "Return"));
    EXPECT_EQ(edit.close(), 1) << kwSlurp(edit.log);
    const long long frames = wholeWavFrames(kwSlurp(recording), 2);
    ASSERT_GT(frames, 1) << "the recording is not a whole WAV of what it holds";
    ASSERT_LT(frames, 4410);
    const std::string kept = "cannot write " + recording.string() +
                             ": File too large; the recording stopped there: its first " + std::to_string(frames) +
                             " frames are kept";
    EXPECT_EQ(said, kept + "; the session goes on");
    // The state, larger than the limit, is not written: its line comes after.
    const std::string log = kwSlurp(edit.log);
    EXPECT_EQ(log.substr(0, log.find('\n')), "stepweave-host: " + kept) << log;
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
    EXPECT_TRUE(kwTemporaryFilesIn(dir / "session").empty());
}

// A stdout and stderr without a reader (a launcher that closed its log) cost no output: the dialog program's
// diagnostics passed on and the session's last line are dropped, the exit code says what happened, and the recording
// and the state are written. Ended at the close of its window after its recording stopped, and by the display going
// away (last: the display is gone for good).
TEST_F(HostDialogs, AStreamWithoutAReaderCostsNoOutput)
{
    const fs::path stopped = scratch("no-reader-stopped");
    const fs::path lost = scratch("no-reader-lost");
    const struct
    {
        const char* name;
        fs::path dir;
        int code;
    } cases[] = {
        {"a recording that stopped", stopped, 1},
        {"the display lost", lost, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path recording = c.dir / "take.wav";
        const fs::path programs = zenityAfter(c.dir, "echo 'Gtk-Message: mapped without a transient parent' >&2\n");
        SessionStart start;
        start.noReader = true;
        EditSession edit(display, c.dir / "session", "", {"--out", recording.string()}, programs, start);
        ASSERT_FALSE(edit.editor.empty());
        ASSERT_TRUE(recordedAtLeast(c.dir, 44100 * 8));
        if (c.dir == stopped)
        {
            std::error_code error;
            const rlimit limit{fs::file_size(kwTemporaryFileIn(c.dir), error), RLIM_INFINITY};
            ASSERT_EQ(::prlimit(edit.host.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
            const std::string box = messageBox(edit);
            ASSERT_FALSE(box.empty()) << "nothing said the recording stopped";
            ASSERT_TRUE(pressInBox(edit, box, "Return"));
            EXPECT_EQ(edit.close(), c.code);
        }
        else
        {
            server.stop();
            EXPECT_EQ(edit.host.wait(), c.code);
        }
        EXPECT_GE(wholeWavFrames(kwSlurp(recording), 2), 44100) << "the recording is not a whole WAV";
        EXPECT_NE(edit.savedState(), nullptr) << "no state was saved";
        EXPECT_TRUE(kwTemporaryFilesIn(c.dir).empty());
        EXPECT_TRUE(kwTemporaryFilesIn(c.dir / "session").empty());
    }
}
#endif

} // namespace KW_TEST_FILE_ID
