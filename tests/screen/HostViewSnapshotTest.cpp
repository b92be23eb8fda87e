#include "tests/common/KwHostRunner.h"
#include "tests/common/KwPngPicture.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include "tests/common/KwTestFile.h"
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace KW_TEST_FILE_ID
{

// `stepweave-host snapshot --view NAME` draws the framework's own views into PNGs a person can open; each picture
// is probed for what its view shows.
namespace
{
namespace fs = std::filesystem;

fs::path scratch()
{
    return kwScratch("view-snapshots");
}

KwHostRun runHost(const std::string& args)
{
    return kwRunHost(scratch(), args);
}

constexpr uint32_t kBackground = 0x15181D;

bool light(uint32_t p)
{
    return (p & 0xFF) > 0xA0 && ((p >> 8) & 0xFF) > 0xA0;
}
bool dark(uint32_t p)
{
    return ((p >> 8) & 0xFF) < 0x40;
}

fs::path viewPicture(const std::string& view, const std::string& extra = "")
{
    const fs::path png = kwBuildDir() / "snapshots" / ("view-" + view + ".png");
    fs::create_directories(png.parent_path());
    fs::remove(png);
    const KwHostRun r = runHost("snapshot --view " + view + " --out '" + png.string() + "'" + extra);
    EXPECT_EQ(r.code, 0) << view << ": " << r.err;
    return png;
}
} // namespace

TEST(HostViewSnapshot, HelpListsEveryViewAndUnknownNamesAreRefused)
{
    const char* const names[] = {"preset-browser", "slice-sampler", "envelope", "keyboard", "mapping", "list", "curve"};
    for (const char* help : {"snapshot --help", "snapshot --view x --help"})
    {
        const KwHostRun r = runHost(help);
        EXPECT_EQ(r.code, 0) << help;
        for (const char* name : names)
            EXPECT_NE(r.out.find(std::string("  ") + name + " "), std::string::npos) << help << ": " << name;
    }
    const fs::path out = scratch() / "never.png";
    fs::remove(out);
    struct Case
    {
        std::string args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"snapshot --view nothing --out '" + out.string() + "'", 2, "unknown view"},
        {"snapshot --view keyboard", 2, "needs --out"},
        {"snapshot --view keyboard --out '" + out.string() + "' --lane 3", 2, "unknown option"},
        {"snapshot --view slice-sampler --out '" + out.string() + "' --sample /nonexistent.wav", 1, "/nonexistent"},
        {"snapshot --view preset-browser --out '" + out.string() + "' --presets /nonexistent", 1, "not a folder"},
    };
    for (const Case& c : cases)
    {
        const KwHostRun r = runHost(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.args;
    }
}

// The browser over the fixture folder: names in the result list, the first preset's title in the description
// screen, and the tag cloud's words.
TEST(HostViewSnapshot, PresetBrowserShowsTheFixturePresets)
{
    const KwPicture p(viewPicture("preset-browser"));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.width(), 800);
    EXPECT_EQ(p.height(), 500);
    EXPECT_GT(p.count(4, 21, 124, 35, light), 10) << "a name in the first result row";
    EXPECT_GT(p.count(460, 34, 560, 49, light), 10) << "the title in the description screen";
    EXPECT_GT(p.count(400, 250, 780, 490, light), 30) << "the tag cloud";

    // The description screen sits at (400, 20): its author and tag fields (x 55, 100 wide, rows 26 apart from
    // y 40) are readable on the dark ground.
    for (int row = 0; row < 5; ++row)
        EXPECT_GT(p.count(455, 60 + 26 * row, 555, 75 + 26 * row, light), 5) << "field " << row;
    // "PresetName" stays inside its 55-pixel column: the column's last two pixels carry no ink.
    EXPECT_GT(p.count(400, 34, 455, 49, light), 20);
    EXPECT_EQ(p.count(453, 34, 455, 49, light), 0) << "the label is cut at its right edge";
    // The cloud's centre word, "DARK", is laid out at 15 pixels a character from about where its ink starts; its
    // ink ends short of that, not cut at the box's right edge.
    int first = -1;
    int last = -1;
    for (int x = 480; x < 675; ++x)
        if (p.count(x, 340, x + 1, 385, light) > 0)
        {
            first = first < 0 ? x : first;
            last = x;
        }
    ASSERT_GE(first, 0) << "the centre word";
    EXPECT_LE(last, first + 55) << "the centre word is cut at its right edge";
}

// The sampler's strips over the fixture hits: the waveform in both strips and the selected slice's marker.
TEST(HostViewSnapshot, SliceSamplerShowsTheSampleAndItsMarkers)
{
    const KwPicture p(viewPicture("slice-sampler"));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.width(), 524);
    const auto notBackground = [](uint32_t c) { return c != kBackground; };
    EXPECT_GT(p.count(12, 0, 512, 30, notBackground), 200) << "the zoom strip";
    EXPECT_GT(p.count(12, 32, 512, 125, notBackground), 200) << "the slice strip";
    EXPECT_GT(p.count(0, 32, 524, 125, [](uint32_t c) { return c == 0xF2C14E; }), 20) << "the selected marker";
}

// The envelope editor: its curve inside the curve area, the three displays showing the selected point's values,
// and the edit menu's list drawn open with its seven commands.
TEST(HostViewSnapshot, EnvelopeEditorShowsDisplaysAndItsOpenMenu)
{
    const KwPicture p(viewPicture("envelope"));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.width(), 420);
    // The view (10, 10, 410, 230) with the side panel: the display strip runs from x 70 to 406 at y 14 .. 29.
    const int third = (406 - 70) / 3;
    for (int d = 0; d < 3; ++d)
        EXPECT_GT(p.count(70 + d * third + 1, 15, 70 + (d + 1) * third - 1, 28, dark), 8) << "display " << d;
    EXPECT_GT(p.count(71, 35, 405, 190, dark), 300) << "the filled curve";
    // The side panel's rows are 42 pixels high: the edit menu's face at (14, 56, 65, 98). Its open list of seven
    // rows, in the option menu's list colour (245, 127, 55), reaches down over the buttons below the face.
    const auto listColour = [](uint32_t c) { return c == 0xF57F37; };
    EXPECT_GT(p.count(16, 100, 60, 150, listColour), 1000) << "the open edit menu";
    EXPECT_GT(p.count(16, 100, 60, 150, light), 20) << "its commands";
}

TEST(HostViewSnapshot, KeyboardShowsTheHeldChordAndTheMarkedKey)
{
    const KwPicture p(viewPicture("keyboard"));
    ASSERT_TRUE(p.ok());
    const auto count = [&](uint32_t colour)
    { return p.count(0, 0, p.width(), p.height(), [colour](uint32_t c) { return c == colour; }); };
    EXPECT_GT(count(0x0078FF), 100) << "held white keys";
    EXPECT_GT(count(0xFF5000), 50) << "the held black key";
    EXPECT_GT(count(0xFF00FF), 100) << "the marked key";
    EXPECT_GT(count(0xF0F0F0), 1000) << "keys at rest";
}

TEST(HostViewSnapshot, MappingEditorShowsItsZones)
{
    const KwPicture p(viewPicture("mapping"));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.width(), 548);
    int colours = 0;
    uint32_t seen[64] = {};
    for (int y = 10; y < 290 && colours < 64; y += 3)
        for (int x = 10; x < 538 && colours < 64; x += 3)
        {
            const uint32_t c = p.rgb(x, y);
            bool known = false;
            for (int i = 0; i < colours; ++i)
                known |= seen[i] == c;
            if (!known)
                seen[colours++] = c;
        }
    EXPECT_GT(colours, 4) << "stripes, zones and the selection";
    EXPECT_GT(p.count(10, 10, 538, 290, [](uint32_t c) { return c != kBackground; }), 20000);
}

TEST(HostViewSnapshot, ListViewShowsItsRowsAndScrollBar)
{
    const KwPicture p(viewPicture("list"));
    ASSERT_TRUE(p.ok());
    EXPECT_GT(p.count(10, 10, 230, 26, light), 10) << "the first row's text";
    EXPECT_GT(p.count(10, 170, 230, 186, light), 10) << "the eleventh row's text";
    EXPECT_GT(p.count(238, 10, 250, 210, [](uint32_t c) { return c != 0x22262E && c != kBackground; }), 20)
        << "the scroll bar";
}

// The pixel buffer reaches the screen through its bitmap: the curve lies inside the view's rectangle, in every
// column of it, and nothing is drawn outside.
TEST(HostViewSnapshot, CurveViewDrawsItsBufferInsideItsRectangle)
{
    const KwPicture p(viewPicture("curve"));
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(p.width(), 440);
    ASSERT_EQ(p.height(), 200);
    const auto drawn = [](uint32_t c) { return c != kBackground; };
    for (int x = 20; x < 420; x += 7)
        EXPECT_GT(p.count(x, 20, x + 1, 180, drawn), 0) << "column " << x;
    EXPECT_EQ(p.count(0, 0, 440, 20, drawn) + p.count(0, 180, 440, 200, drawn) + p.count(0, 20, 20, 180, drawn) +
                  p.count(420, 20, 440, 180, drawn),
              0)
        << "outside the rectangle";
    // The bottom-up picture stands the right way up: the fill lies below the curve, the area above it is empty.
    EXPECT_GT(p.count(20, 170, 420, 180, drawn), 350) << "the fill at the bottom";
    EXPECT_LT(p.count(20, 20, 420, 24, drawn), 40) << "little at the top";
}

// The fixtures' scratch folder lives under $TMPDIR and goes on every ending but KILL: a signal that lands at any
// write of the run (each fixture's and the picture's, in turn) removes it with what it holds, as the run's own end
// does.
TEST(HostViewSnapshot, TheScratchFolderIsUnderTmpdirAndGoesWhenASignalEndsTheRun)
{
    const fs::path dir = kwFreshScratch("view-snapshots/signals");
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    const std::string out = " --out " + kwQuoted(dir / "v.png");
    for (const char* view : {"preset-browser", "slice-sampler", "envelope", "keyboard", "mapping", "list", "curve"})
    {
        int ended = 0;
        bool done = false;
        // The signal at the first write, the second ... until the run has no write left to stop at.
        for (int nth = 1; !done && nth <= 10; ++nth)
        {
            SCOPED_TRACE(std::string(view) + ", TERM at write " + std::to_string(nth));
            fs::remove(dir / "v.png");
            const KwHostRun r = kwRunHost(dir, std::string("snapshot --view ") + view + out,
                                          "TMPDIR=" + kwQuoted(tmp) + " LD_PRELOAD=" + kwQuoted(KW_SIGNAL_AT_CALL) +
                                              " KW_SIGNAL_AT='rename " + std::to_string(nth) + " 15'");
            done = r.code == 0;
            ended += r.code == 128 + SIGTERM ? 1 : 0;
            EXPECT_TRUE(done || r.code == 128 + SIGTERM) << r.code << ": " << r.err;
            EXPECT_EQ(fs::exists(dir / "v.png"), done);
            EXPECT_TRUE(fs::is_empty(tmp));
            EXPECT_TRUE(kwTemporaryFilesIn(dir).empty());
        }
        EXPECT_TRUE(done) << view;
        EXPECT_GT(ended, 0) << view;
    }
    fs::remove(dir / "v.png");
    const KwHostRun missing = kwRunHost(dir, "snapshot --view curve" + out, "TMPDIR=" + kwQuoted(dir / "missing"));
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "stepweave-host: cannot make a scratch folder in " + (dir / "missing").string() +
                               ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "v.png"));
}

} // namespace KW_TEST_FILE_ID
