#include "framework/data/KwZone.h"
#include "framework/data/KwZoneHandler.h"
#include "framework/gui/KwSkinBitmaps.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "plugin/KwUniClient.h"
#include "plugin/editor/KwEditorLayout.h"
#include "plugin/editor/KwEditorPanels.h"
#include "tests/common/KwChildProcess.h"
#include "tests/common/KwHostRunner.h"
#include "tests/common/KwPngPicture.h"
#include "tests/common/KwWaitFor.h"
#include "tests/common/KwWavFiles.h"
#include "tests/common/KwWindowPixels.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include "tests/common/KwTestFile.h"
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

// The editor where a person sees it: `stepweave-host snapshot` writes the window as a PNG, and `edit` runs it in
// a real X11 window, driven here under Xvfb with synthetic input.
namespace
{
namespace fs = std::filesystem;

fs::path scratch()
{
    return kwScratch("screen");
}

KwHostRun runHost(const std::string& args, const std::string& prefix = "")
{
    return kwRunHost(scratch(), args, prefix);
}

std::vector<uint8_t> stateOf(KwUniClient& client)
{
    void* data = nullptr;
    const VstInt32 size = client.getChunk(&data, false);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return size > 0 && bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The lane view of a lane in the editor's layout.
const KwWidgetPlacement& laneRow(int lane)
{
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == KwWidgetKind::LaneView && w.lane == lane)
            return w;
    static const KwWidgetPlacement none{};
    ADD_FAILURE() << "no lane view for lane " << lane;
    return none;
}

// The middle of a step's cell on a lane row: 32 steps of 18 pixels from the row's left.
constexpr int kStepPixels = 18;
int stepCentreX(int lane, int step)
{
    return laneRow(lane).left + step * kStepPixels + kStepPixels / 2;
}
int rowCentreY(int lane)
{
    return (laneRow(lane).top + laneRow(lane).bottom) / 2;
}

KwFloatZoneHandler* currentHandler(KwUniClient& client, int lane)
{
    KwZoneHandlerContainer* steps = client.laneSteps(lane);
    return steps ? steps->handlerAt(steps->currentPattern.load()) : nullptr;
}

} // namespace

namespace
{
// The first widget of a kind (and tag, when given) in the layout.
const KwWidgetPlacement* widget(KwWidgetKind kind, int tag = -1)
{
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == kind && (tag < 0 || w.tag == tag))
            return &w;
    return nullptr;
}

// Whether two pictures differ anywhere inside a widget's rectangle.
bool differInside(const KwPicture& a, const KwPicture& b, const KwWidgetPlacement& w)
{
    for (int y = w.top; y < w.bottom; ++y)
        for (int x = w.left; x < w.right; ++x)
            if (a.rgb(x, y) != b.rgb(x, y))
                return true;
    return false;
}

fs::path snapshot(const std::string& name, const std::string& options)
{
    const fs::path png = kwBuildDir() / "snapshots" / (name + ".png");
    fs::create_directories(png.parent_path());
    fs::remove(png);
    const KwHostRun r = runHost("snapshot " + options + " --out '" + png.string() + "'");
    EXPECT_EQ(r.code, 0) << options << ": " << r.err;
    return png;
}
} // namespace

// The picture is the whole window at its size, and shows what the instance holds: the zones of the state it was
// given, the lane the host selected, and the meters and the play cursor after the loop played.
TEST(HostSnapshot, WritesTheWholeEditorWithTheStateItWasGiven)
{
    // A state with one zone on the Crush lane's step 5.
    auto client = std::make_unique<KwUniClient>(nullptr, 0, 0);
    KwFloatZoneHandler* handler = currentHandler(*client, kLaneCrush);
    ASSERT_NE(handler, nullptr);
    KwZone* zone = handler->createZone(0);
    zone->setRange(5, 5);
    ASSERT_TRUE(handler->addZone(zone));
    const fs::path state = scratch() / "crush-step5.state";
    writeBytes(state, stateOf(*client));

    const KwPicture still(snapshot("host-snapshot-still", "--seconds 0"));
    const KwPicture zoned(snapshot("host-snapshot-zone", "--seconds 0 --state-in '" + state.string() + "'"));
    const KwPicture lane(snapshot("host-snapshot-lane", "--seconds 0 --lane 9"));
    const KwPicture played(snapshot("host-snapshot", "--seconds 1.3"));
    for (const KwPicture* p : {&still, &zoned, &lane, &played})
    {
        ASSERT_TRUE(p->ok());
        EXPECT_EQ(p->width(), 770);
        EXPECT_EQ(p->height(), 525);
    }

    const int y = rowCentreY(kLaneCrush);
    EXPECT_NE(zoned.rgb(stepCentreX(kLaneCrush, 5), y), still.rgb(stepCentreX(kLaneCrush, 5), y)) << "the zone";
    EXPECT_EQ(zoned.rgb(stepCentreX(kLaneCrush, 12), y), still.rgb(stepCentreX(kLaneCrush, 12), y)) << "no zone";

    const KwWidgetPlacement* laneStrip = widget(KwWidgetKind::Strip, 232);
    ASSERT_NE(laneStrip, nullptr);
    EXPECT_TRUE(differInside(lane, still, *laneStrip)) << "the selected lane";

    bool meterMoved = false;
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == KwWidgetKind::Meter)
            meterMoved = meterMoved || differInside(played, still, w);
    EXPECT_TRUE(meterMoved) << "the output meters after the loop played";

    // With the demo program's loop range the play cursor walks over the lane rows while the loop plays.
    const fs::path demo = scratch() / "demo.kwe";
    ASSERT_EQ(
        std::system(("'" + (kwBuildDir() / "stepweave-demo-program").string() + "' '" + demo.string() + "' >/dev/null")
                        .c_str()),
        0);
    const KwPicture demoStill(snapshot("host-snapshot-demo-still", "--seconds 0 --program '" + demo.string() + "'"));
    const KwPicture demoPlayed(snapshot("host-snapshot-demo", "--seconds 1.3 --program '" + demo.string() + "'"));
    EXPECT_TRUE(differInside(demoPlayed, demoStill, laneRow(kLaneXLoop))) << "the play cursor";
}

TEST(HostSnapshot, RefusesBadOptionsAndFiles)
{
    const fs::path bad = scratch() / "short.state";
    writeBytes(bad, {1, 2, 3});
    const fs::path out = scratch() / "never.png";
    fs::remove(out);
    struct Case
    {
        std::string args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"snapshot", 2, "needs --out"},
        {"snapshot --out '" + out.string() + "' --lane 15", 2, "--lane"},
        {"snapshot --out '" + out.string() + "' --lane 0", 2, "--lane"},
        {"snapshot --out '" + out.string() + "' --seconds -1", 2, "--seconds"},
        {"snapshot --out '" + out.string() + "' --frobnicate", 2, "unknown option"},
        {"snapshot --out '" + out.string() + "' --state-in '" + bad.string() + "'", 1,
         "the plug-in refused this state: its 3 bytes hold no header"},
        {"snapshot --out '" + out.string() + "' --program /nonexistent/file", 1, "/nonexistent/file"},
    };
    for (const Case& c : cases)
    {
        const KwHostRun r = runHost(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.args;
    }
}

// The demo program is written through the one writer: a folder that is not there is named with the reason, and a
// program written again is the whole new one, with no temporary file left beside it.
TEST(HostSnapshot, TheDemoProgramSaysWhyItCannotBeWritten)
{
    const std::string program = kwQuoted(kwBuildDir() / "stepweave-demo-program");
    const fs::path err = scratch() / "demo-err.txt";
    EXPECT_EQ(kwShell(program + " /nonexistent/x.kwe 2>" + kwQuoted(err)), 1);
    EXPECT_EQ(kwSlurp(err), "stepweave-demo-program: cannot write /nonexistent/x.kwe: the folder /nonexistent does not "
                            "exist\n");
    const fs::path dir = scratch() / "demo-again";
    fs::create_directories(dir);
    std::ofstream(dir / "demo.kwe") << "old";
    ASSERT_EQ(kwShell(program + " " + kwQuoted(dir / "demo.kwe")), 0);
    EXPECT_GT(fs::file_size(dir / "demo.kwe"), 1000u);
    EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
}

TEST(HostEdit, WithoutADisplayItSaysSoInOneLine)
{
    const KwHostRun r = runHost("edit", "env -u DISPLAY");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The edit verb keeps its files as render does, and refuses what render refuses, before any window opens: one file
// named for the recording and the state, an input at a rate the plug-in does not run at, an input cut short.
TEST(HostEdit, RefusesWhatRenderRefusesBeforeItsWindowOpens)
{
    const fs::path dir = kwFreshScratch("screen-edit-files");
    const fs::path both = dir / "both.out";
    std::ofstream(both) << "kept";
    kwWriteFloatWav(dir / "8k.wav", 2, 8000, std::vector<float>(200, 0.1f));
    // A header promising a second of stereo floats over a hundred frames.
    std::string cut = kwWavHead(3, 2, 48000, 4, 48000 * 8);
    cut += std::string(100 * 8, '\0');
    std::ofstream(dir / "cut.wav", std::ios::binary) << cut;
    struct Case
    {
        std::string args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"edit --out '" + both.string() + "' --state-out '" + both.string() + "'", 2, "name the same file"},
        {"edit --out '" + both.string() + "' --state-out '" + (dir / "." / "both.out").string() + "'", 2,
         "name the same file"},
        {"edit --in '" + (dir / "8k.wav").string() + "'", 1, "8000 Hz, is not one the plug-in runs at"},
        {"edit --in '" + (dir / "cut.wav").string() + "'", 1, "promises 48000 frames but the file holds 100"},
    };
    for (const Case& c : cases)
    {
        // A display that answers nothing: the refusal comes before the window would need it.
        const KwHostRun r = runHost(c.args, "DISPLAY=:9999");
        EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_EQ(kwSlurp(both), "kept");
}

// Under Xvfb: `edit` opens its window, a synthetic click lands on a step of a lane row, closing the window
// saves the state, and the zone is in it.
TEST(HostEditUnderXvfb, AClickedStepIsAZoneInTheSavedState)
{
    ASSERT_EQ(kwShell("command -v Xvfb >/dev/null && command -v xdotool >/dev/null"), 0)
        << "Xvfb and xdotool are needed (tools/setup.sh installs them)";
    KwChild server;
    const std::string display = kwStartXvfb(&server, "1024x768x24");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    const fs::path stateOut = scratch() / "edit.state";
    const fs::path audioOut = scratch() / "edit.wav";
    fs::remove(stateOut);
    fs::remove(audioOut);
    const fs::path log = scratch() / "edit.log";
    KwChild host;
    host.pid = ::fork();
    if (host.pid == 0)
    {
        ::setenv("DISPLAY", display.c_str(), 1);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        const std::string program = kwHostProgram().string();
        ::execl(program.c_str(), program.c_str(), "edit", "--state-out", stateOut.c_str(), "--out", audioOut.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }

    // xdotool waits (--sync) for the mapped window by its name; the timeout only turns a hang into a failure.
    const std::string env = "DISPLAY=" + display + " ";
    const fs::path idFile = scratch() / "window.txt";
    ASSERT_EQ(kwShell(env + "timeout 60 xdotool search --sync --onlyvisible --name '^Stepweave$' >'" + idFile.string() +
                      "' 2>/dev/null"),
              0)
        << "no window: " << kwSlurp(log);
    std::string id = kwSlurp(idFile);
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());

#ifdef KW_TEST_X11
    // The window shows the editor as the snapshot draws it: the skin's background, a lane name and a lane button.
    const KwPicture still(snapshot("host-snapshot-edit-reference", "--seconds 0"));
    EXPECT_TRUE(kwWindowShows(display, std::stoul(id), still, {{400, 5}, {60, 101}, {173, 101}, {300, 30}, {20, 29}}));
#endif

    // The Filter lane's step 9: move there, click, then close the window as a window manager's close does.
    const int x = stepCentreX(kLaneFilter, 9);
    const int y = rowCentreY(kLaneFilter);
    ASSERT_EQ(kwShell(env + "xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
                      " click 1"),
              0);
    ASSERT_EQ(kwShell(env + "xdotool windowclose " + id), 0);
    EXPECT_EQ(host.wait(std::chrono::seconds(60)), 0) << kwSlurp(log);
    server.stop();

    // The saved state, read by a plug-in object of our own.
    const std::string bytes = kwSlurp(stateOut);
    ASSERT_GT(bytes.size(), 20u) << kwSlurp(log);
    auto client = std::make_unique<KwUniClient>(nullptr, 0, 0);
    std::vector<char> copy(bytes.begin(), bytes.end());
    client->setChunk(copy.data(), static_cast<VstInt32>(copy.size()), false);
    KwFloatZoneHandler* handler = currentHandler(*client, kLaneFilter);
    ASSERT_NE(handler, nullptr);
    ASSERT_EQ(handler->zoneCount(), 1);
    const KwZone* zone = handler->zoneAt(9);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->getStart(), 9);
    EXPECT_EQ(zone->getEnd(), 9);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        if (lane != kLaneFilter)
        {
            EXPECT_EQ(currentHandler(*client, lane)->zoneCount(), 0) << "lane " << lane;
        }
    }
    EXPECT_TRUE(fs::exists(audioOut));
}

// A session whose plug-in hands over no state when it closes says so in one line naming the file and fails; the
// state file there before is left as it was, and no part file stays. Ended by SIGTERM, which closes it as the window
// does, and by the display going away, which ends the process past every destructor.
TEST(HostEditUnderXvfb, NoStateFromThePluginIsRefusedAndTheOldFileKept)
{
    ASSERT_EQ(kwShell("command -v Xvfb >/dev/null && command -v xdotool >/dev/null"), 0)
        << "Xvfb and xdotool are needed (tools/setup.sh installs them)";
    const struct
    {
        const char* name;
        bool displayLost;
        const char* firstLine;
    } cases[] = {
        {"SIGTERM", false, ""},
        {"the display lost", true,
         "stepweave-host: the X display went away; the session ends as a closed window ends it\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KwChild server;
        const std::string display = kwStartXvfb(&server, "1024x768x24");
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";

        const fs::path dir = kwFreshScratch(fs::path("screen") / ("nostate-" + std::to_string(&c - cases)));
        const fs::path stateOut = dir / "kept.state";
        std::ofstream(stateOut, std::ios::trunc) << "mine";
        const fs::path log = dir / "nostate.log";
        KwChild host;
        host.pid = ::fork();
        if (host.pid == 0)
        {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("STEPWEAVE_MODULE", KW_NO_STATE_MODULE, 1);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            const std::string program = kwHostProgram().string();
            ::execl(program.c_str(), program.c_str(), "edit", "--state-out", stateOut.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::string env = "DISPLAY=" + display + " ";
        ASSERT_EQ(kwShell(env + "timeout 60 xdotool search --sync --onlyvisible --name '^Stepweave$' >/dev/null 2>&1"),
                  0)
            << "no window: " << kwSlurp(log);
        // The state's writer is open once its temporary file is there.
        ASSERT_TRUE(waitFor([&] { return !kwTemporaryFilesIn(dir).empty(); })) << kwSlurp(log);
        if (c.displayLost)
            server.stop();
        else
            ASSERT_EQ(::kill(host.pid, SIGTERM), 0);
        EXPECT_EQ(host.wait(std::chrono::seconds(60)), 1) << kwSlurp(log);
        server.stop();
        EXPECT_EQ(kwSlurp(log), std::string(c.firstLine) + "stepweave-host: cannot write " + stateOut.string() +
                                    ": the plug-in gave no state\n");
        EXPECT_EQ(kwSlurp(stateOut), "mine");
        EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
    }
}

// A program's name is its file's name, in whatever bytes the file system holds: each draws in the program field
// and leaves every other pixel as a plain name does (the lane's preset field and the play cursor included).
TEST(HostSnapshot, ProgramsOfAnyNameDrawLikeAPlainOne)
{
    const fs::path demo = scratch() / "demo.kwe";
    ASSERT_EQ(
        std::system(("'" + (kwBuildDir() / "stepweave-demo-program").string() + "' '" + demo.string() + "' >/dev/null")
                        .c_str()),
        0);
    const auto snapshotNamed = [&](const std::string& name, const std::string& picture)
    {
        const fs::path copy = scratch() / (name + ".kwe");
        fs::copy_file(demo, copy, fs::copy_options::overwrite_existing);
        return KwPicture(snapshot(picture, "--seconds 1.3 --program '" + copy.string() + "'"));
    };
    const KwWidgetPlacement* field = widget(KwWidgetKind::OptionMenu, 551);
    ASSERT_NE(field, nullptr);
    const KwPicture plain = snapshotNamed("Plain", "host-snapshot-name-plain");
    const KwPicture blank = snapshotNamed(" ", "host-snapshot-name-blank");
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(blank.ok());
    const struct
    {
        const char* picture;
        std::string name;
    } kNames[] = {
        {"umlaut", "M\xC3\xBCller"},
        {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"invalid", "\xFF\xFE"},
        {"latin1", "M\xFCller"},
        {"longest", std::string(251, 'W')},
    };
    for (const auto& n : kNames)
    {
        SCOPED_TRACE(n.picture);
        const KwPicture p = snapshotNamed(n.name, std::string("host-snapshot-name-") + n.picture);
        ASSERT_TRUE(p.ok());
        int differing = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
            {
                const bool inField = x >= field->left && x < field->right && y >= field->top && y < field->bottom;
                differing += !inField && p.rgb(x, y) != plain.rgb(x, y);
            }
        EXPECT_EQ(differing, 0) << "pixels outside the program field";
        int ink = 0;
        for (int y = field->top; y < field->bottom; ++y)
            for (int x = field->left; x < field->right; ++x)
                ink += p.rgb(x, y) != blank.rgb(x, y);
        EXPECT_GT(ink, 20) << "the name in the program field";
    }
}

// `snapshot --lane N` shows row N's effect panel: its background bitmap where no widget lies, and no other panel.
TEST(HostSnapshot, ShowsTheSelectedLanesPanel)
{
    KwSkinBitmaps::createBitmaps();
    for (int n = 1; n <= kLaneCount; ++n)
    {
        const KwPanelLane* panel = panelOfLane(n - 1); // rows in chain order, X-Loop first
        ASSERT_NE(panel, nullptr) << n;
        SCOPED_TRACE(panel->name);
        const KwPicture p(
            snapshot("host-snapshot-panel-" + std::to_string(n), "--seconds 0 --lane " + std::to_string(n)));
        ASSERT_TRUE(p.ok());
        KwPixelSurface reference(kPanelRight - kPanelLeft, 116);
        CDrawContext context(&reference);
        KwSkinBitmaps::getBitmap(panel->backgroundBitmap)
            ->draw(&context, CRect(0, 0, kPanelRight - kPanelLeft, 116), CPoint(0, 0));
        // The title band left of the preset menu and the free band above the knobs.
        int differing = 0;
        for (int y = kPanelTop + 2; y < kPanelTop + 30; ++y)
            for (int x = kPanelLeft + 2; x < 380; ++x)
                differing += p.rgb(x, y) != (reference.pixel(x - kPanelLeft, y - kPanelTop) & 0xFFFFFFu) ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
    KwSkinBitmaps::releaseBitmaps();
}

} // namespace KW_TEST_FILE_ID
