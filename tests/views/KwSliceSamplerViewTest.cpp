#include "framework/gui/views/KwSliceSamplerView.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwUndoManager.h"
#include "framework/samples/KwSliceSampler.h"

#include "../gui/KwGuiTestSupport.h"
#include "platform/win/KwFileDialog.h"
#include "tests/common/KwWavFiles.h"
#include "tests/presets/PresetTestFiles.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// A 16-bit mono 44.1 kHz WAV with the given samples, in the test process's private folder.
std::string writeWav(const std::string& name, const std::vector<float>& samples)
{
    const std::string path = (freshTestFolder("slice-views") / name).string();
    std::vector<int16_t> words;
    for (float s : samples)
        words.push_back(static_cast<int16_t>(std::lrint(s * 32767.0f)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kwPcm16Wav(1, 44100, words);
    EXPECT_TRUE(out.good()) << path;
    return path;
}

std::unique_ptr<CBitmap> solid(int w, int h, uint32_t rgbColour)
{
    auto b = std::make_unique<CBitmap>(w, h);
    b->getSurface()->clear(0xFF000000u | rgbColour);
    b->getSurface()->markDirty();
    return b;
}

// The marker sheet: 17 columns of 21 pixels by 3 rows of 93; cell (column, row) is painted 0x0100 * column + row + 1
// so that a probe tells which cell was drawn.
std::unique_ptr<CBitmap> markerSheet()
{
    auto b = std::make_unique<CBitmap>(17 * 21, 3 * 93);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 17; ++column)
            for (int y = 0; y < 93; ++y)
                for (int x = 0; x < 21; ++x)
                    b->getSurface()->setPixel(column * 21 + x, row * 93 + y,
                                              0xFF000000u | static_cast<uint32_t>(0x100 * column + row + 1));
    b->getSurface()->markDirty();
    return b;
}

constexpr uint64_t kFrames = 40000;

// A sampler whose slot 0 holds a 40000-frame sine sweep, viewed by a 524 x 125 editor at the origin: both strips
// run from x 12 over 500 pixels, 80 frames a pixel in the zoom strip.
struct SliceViewsFixture : ::testing::Test
{
    void SetUp() override
    {
        std::vector<float> s(kFrames);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = 0.8f * std::sin(static_cast<float>(i) * 0.002f) * (1.0f - static_cast<float>(i) / kFrames);
        path = writeWav("slice-view-fixture.wav", s);
        ASSERT_TRUE(sampler.loadSampleIntoSlot(path, 0, 0, 0));
        sampler.startFrame[0] = 8000;
        sampler.endFrame[0] = 24000;
        sampler.pointCount[0] = 5;
        const uint64_t points[5] = {8000, 12000, 16000, 20000, 24000};
        for (int k = 0; k < 5; ++k)
            sampler.points[0][k] = points[k];
        view.reset(new KwSliceSamplerView(CRect(0, 0, 524, 125), nullptr, 3, nullptr, nullptr, &sampler));
        zoom = view->zoomView;
        slice = view->sliceView;
        handle = solid(5, 23, 0xF2C14E);
        marker = solid(3, 8, 0xE4572E);
        sheet = markerSheet();
        zoom->startHandleBitmap = handle.get();
        zoom->endHandleBitmap = handle.get();
        zoom->markerBitmap = marker.get();
        slice->markerBitmap = sheet.get();
        zoom->updateView();
        slice->updateView();
    }
    void TearDown() override { view.reset(); }

    CMouseEventResult down(KwControl* c, int x, int y, long buttons = kLButton)
    {
        CPoint p(x, y);
        return c->onMouseDown(p, buttons);
    }
    CMouseEventResult moveTo(KwControl* c, int x, int y, long buttons = kLButton)
    {
        CPoint p(x, y);
        return c->onMouseMoved(p, buttons);
    }
    CMouseEventResult up(KwControl* c, int x, int y)
    {
        CPoint p(x, y);
        return c->onMouseUp(p, 0);
    }

    KwSystemInfo info;
    KwSliceSampler sampler{&info, 7, 0};
    std::string path;
    std::unique_ptr<KwSliceSamplerView, ForgetView> view;
    KwAudioZoomView* zoom = nullptr;
    KwAudioSliceView* slice = nullptr;
    std::unique_ptr<CBitmap> handle, marker, sheet;
};

struct CountingListener : CControlListener
{
    void valueChanged(CControl* c) override
    {
        ++changes;
        lastTag = c->getTag();
    }
    int changes = 0;
    long lastTag = -1;
};
} // namespace

TEST_F(SliceViewsFixture, ContainerPlacesTheTwoViews)
{
    EXPECT_EQ(zoom->getViewSize(), CRect(0, 0, 524, 31));
    EXPECT_EQ(slice->getViewSize(), CRect(0, 32, 524, 125));
    EXPECT_EQ(zoom->getTag(), 0);
    EXPECT_EQ(slice->getTag(), 1);
    EXPECT_EQ(sampler.displayName, sampler.slotName[0]);
}

TEST_F(SliceViewsFixture, ZoomDragMovesAnEdgeOrTheWholeWindow)
{
    struct Case
    {
        const char* what;
        int pressX;
        int dragX;
        int32_t mode;
        uint64_t start;
        uint64_t end;
    } cases[] = {
        // x 120 is frame 8640, in the first third: the start edge follows the press at once.
        {"start edge", 120, 62, 1, 4000, 24000},
        {"start edge held at frame 0", 120, 5, 1, 0, 24000},
        {"start edge stops 2000 frames before the end", 120, 300, 1, 8640, 24000},
        {"end edge", 310, 412, 2, 8000, 32000},
        {"end edge held at the sample's end", 310, 600, 2, 8000, 40000},
        // x 212 is frame 16000: grab 8000 frames after the start, width 16000.
        {"whole window", 212, 262, 3, 12000, 28000},
        {"whole window held at frame 0", 212, 62, 3, 0, 16000},
        {"whole window cut at the sample's end", 212, 492, 3, 30400, 40000},
    };
    for (const auto& c : cases)
    {
        sampler.startFrame[0] = 8000;
        sampler.endFrame[0] = 24000;
        EXPECT_EQ(down(zoom, c.pressX, 15), kMouseEventHandled) << c.what;
        EXPECT_EQ(zoom->dragMode, c.mode) << c.what;
        moveTo(zoom, c.dragX, 15);
        EXPECT_EQ(sampler.startFrame[0], c.start) << c.what;
        EXPECT_EQ(sampler.endFrame[0], c.end) << c.what;
        EXPECT_EQ(up(zoom, c.dragX, 15), kMouseEventNotHandled);
        EXPECT_EQ(zoom->dragMode, 0);
    }
}

TEST_F(SliceViewsFixture, ZoomEditsTellTheContainerWhichRendersTheSliceViewAgain)
{
    slice->needsRender = 0;
    down(zoom, 120, 15);
    EXPECT_EQ(slice->needsRender, 1);
    up(zoom, 120, 15);
}

TEST_F(SliceViewsFixture, WheelMovesTheWindowAndKeepsItInsideTheSample)
{
    struct Case
    {
        uint64_t start;
        uint64_t end;
        float distance;
        uint64_t newStart;
        uint64_t newEnd;
    } cases[] = {
        {8000, 24000, 1.0f, 8320, 24320},    // 40000 / 500 x 4 frames a step
        {8000, 24000, -2.0f, 7360, 23360},   //
        {30000, 39000, 10.0f, 33200, 40000}, // the end stops at the sample's end
        {38500, 39900, 10.0f, 41700, 43700}, // ... but stays 2000 frames after the start
        {1000, 10000, -10.0f, 0, 9000},      // the start stops at 0, the length kept
    };
    for (const auto& c : cases)
    {
        sampler.startFrame[0] = c.start;
        sampler.endFrame[0] = c.end;
        EXPECT_TRUE(zoom->onWheel(CPoint(200, 15), c.distance, 0));
        EXPECT_EQ(sampler.startFrame[0], c.newStart) << c.distance;
        EXPECT_EQ(sampler.endFrame[0], c.newEnd) << c.distance;
    }
    EXPECT_FALSE(zoom->onWheel(CPoint(600, 15), 1.0f, 0));
    zoom->setMouseEnabled(false);
    EXPECT_FALSE(zoom->onWheel(CPoint(200, 15), 1.0f, 0));
}

TEST_F(SliceViewsFixture, EmptySlotAnswersNotHandled)
{
    sampler.currentSlot = 4;
    EXPECT_EQ(down(zoom, 200, 15), kMouseEventNotHandled);
    EXPECT_FALSE(zoom->onWheel(CPoint(200, 15), 1.0f, 0));
    EXPECT_EQ(down(slice, 200, 60), kMouseEventNotHandled);
}

TEST_F(SliceViewsFixture, ClickAboveTheMarkerStripTriggersTheSliceUnderIt)
{
    struct Case
    {
        int x;
        float slice;
    } cases[] = {
        {12, 0.0f},  // frame 8000, on point 0
        {137, 1.0f}, // frame 12000
        {511, 3.0f}, // frame 23968
        {512, 5.0f}, // frame 24000 is the last point: no slice starts there, the point count
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(down(slice, c.x, 50), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
        EXPECT_FLOAT_EQ(sampler.pendingSlice.load(), c.slice) << c.x;
    }
    // Before the first point: the window starts earlier than the points.
    sampler.points[0][0] = 10000;
    down(slice, 12, 50);
    EXPECT_FLOAT_EQ(sampler.pendingSlice.load(), 5.0f);
}

TEST_F(SliceViewsFixture, MarkerStripPressTakesTheNearerPointAndDragKeepsThemSorted)
{
    CountingListener listener;
    slice->setListener(&listener);
    // x 150 is frame 8000 + 138/500 x 16000 = 12416, nearer to point 1 (12000) than to point 2.
    EXPECT_EQ(down(slice, 150, 120), kMouseEventHandled);
    EXPECT_EQ(slice->dragIndex, 1);
    EXPECT_EQ(sampler.points[0][1], 12416u);
    EXPECT_FLOAT_EQ(slice->getValue(), 1.0f);
    EXPECT_EQ(listener.changes, 1);
    // Past two neighbours: frame 8000 + 0.9 x 16000 = 22400 lies beyond points 2 and 3.
    EXPECT_EQ(moveTo(slice, 462, 120), kMouseEventHandled);
    EXPECT_EQ(slice->dragIndex, 3);
    const uint64_t expected[5] = {8000, 16000, 20000, 22400, 24000};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(sampler.points[0][k], expected[k]) << k;
    // Without buttons the drag ends.
    EXPECT_EQ(moveTo(slice, 300, 120, 0), kMouseEventNotHandled);
    EXPECT_EQ(slice->dragIndex, -1);
    EXPECT_EQ(up(slice, 300, 120), kMouseEventNotHandled);
    slice->setListener(nullptr);
}

TEST_F(SliceViewsFixture, ZeroWidthStripOrEmptyWindowDividesByNothing)
{
    // A 24-pixel editor leaves the strips no width.
    std::unique_ptr<KwSliceSamplerView, ForgetView> narrow(
        new KwSliceSamplerView(CRect(0, 0, 24, 125), nullptr, 0, nullptr, nullptr, &sampler));
    KwAudioZoomView* z = narrow->zoomView;
    KwAudioSliceView* s = narrow->sliceView;
    z->startHandleBitmap = handle.get();
    z->updateView();
    EXPECT_EQ(z->mouseToFrame(10), 0);
    EXPECT_EQ(z->frameToX(20000), 0);
    EXPECT_FALSE(z->onWheel(CPoint(12, 15), 1.0f, 0));
    EXPECT_EQ(down(z, 12, 15), kMouseEventHandled);
    up(z, 12, 15);
    EXPECT_EQ(s->mouseToFrame(12), sampler.startFrame[0]);
    KwPixelSurface surface(30, 130);
    CDrawContext context(&surface);
    narrow->draw(&context);

    // A window of no length: every x maps to its start and no marker position divides by it.
    sampler.startFrame[0] = sampler.endFrame[0] = 12000;
    EXPECT_EQ(slice->mouseToFrame(300), 12000u);
    EXPECT_EQ(slice->windowFrameToX(12000.0), 0);
    KwPixelSurface wide(524, 125);
    CDrawContext wideContext(&wide);
    slice->needsRender = 1;
    view->draw(&wideContext);
    EXPECT_EQ(down(slice, 300, 120), kMouseEventHandled);
    up(slice, 300, 120);
}

TEST_F(SliceViewsFixture, MarkersComeFromTheSheetByPointStateAndSelection)
{
    sampler.selectedSlice = 2.4f;
    sampler.voices[3].active = 1;
    sampler.voices[3].slice = 1;
    sampler.voices[3].position = 1600.0;
    KwPixelSurface surface(524, 125);
    surface.clear(0xFF000000u);
    CDrawContext context(&surface);
    view->draw(&context);
    surface.writePng(snapshotPath("slice_sampler_view"));

    // Point k of the window at x = trunc(k/4 x 499); the marker lies at x + 2 .. x + 22 from the slice view's top.
    struct Case
    {
        int point;
        uint32_t cell;
    } cases[] = {
        {0, 0x0001}, // column 0, row 0
        {1, 0x0102}, // playing: row 1
        {2, 0x0203}, // selected (2.4 rounds to 2): row 2
        {3, 0x0301}, //
        {4, 0x1001}, // the last point: column 16
    };
    for (const auto& c : cases)
    {
        const int x = static_cast<int>(c.point * 499 / 4);
        EXPECT_EQ(rgbAt(surface, x + 2 + 10, 32 + 50), c.cell) << c.point;
    }
    // The play head of slice 1 stands 1600 frames after point 1: x = 12 + trunc(5600 / 16000 x 499) = 186.
    EXPECT_EQ(rgbAt(surface, 186, 40), 0xEDFBFFu);
    // The zoom strip: the window (frames 8000 to 24000, x 100 to 300) is black over the strip background.
    EXPECT_EQ(rgbAt(surface, 12 + 50, 28), 0x203540u);
    EXPECT_EQ(rgbAt(surface, 12 + 200, 28), 0x000000u);
    // The start handle covers x sx - 1 .. sx + 3 of the strip.
    EXPECT_EQ(rgbAt(surface, 12 + 100, 10), 0xF2C14Eu);
}

TEST_F(SliceViewsFixture, UnloadedSlotShowsItsStoredPath)
{
    sampler.currentSlot = 2;
    sampler.storedPath[2] = "/samples/missing-loop.wav";
    KwPixelSurface surface(524, 125);
    surface.clear(0xFF000000u);
    CDrawContext context(&surface);
    slice->draw(&context);
    int white = 0;
    for (int y = 125 - 40; y < 125; ++y)
        for (int x = 15; x < 524; ++x)
            white += rgbAt(surface, x, y) == 0xFFFFFFu;
    EXPECT_GT(white, 20);
    sampler.storedPath[2] = "empty";
    surface.clear(0xFF000000u);
    slice->draw(&context);
    for (int y = 0; y < 125; ++y)
        for (int x = 0; x < 524; ++x)
            ASSERT_EQ(rgbAt(surface, x, y), 0u);
}

TEST_F(SliceViewsFixture, DropsLoadTheFirstFileIntoTheCurrentSlot)
{
    CDragContainer none("");
    EXPECT_FALSE(view->onDrop(&none, CPoint(10, 10)));
    EXPECT_FALSE(zoom->onDrop(nullptr, CPoint(10, 10)));
    sampler.currentSlot = 5;
    const std::string text = path + "\n/other/file.wav";
    CDragContainer drop(text.c_str());
    const uint64_t before = sampler.loadCounter.load();
    EXPECT_TRUE(slice->onDrop(&drop, CPoint(10, 60)));
    EXPECT_EQ(sampler.loaded[5], 1);
    EXPECT_NE(sampler.loadCounter.load(), before);
    slice->updateView();
    EXPECT_EQ(slice->windowEndRef, &sampler.endFrame[5]);
    EXPECT_EQ(sampler.displayName, sampler.slotName[5]);
}

struct StepCase
{
    uint64_t frames;
    bool path;   // one path through the peaks
    bool middle; // each column returns to the middle
    bool mirror; // each column is a bar mirrored about the middle
};

TEST(WaveformStrip, ColumnsFollowTheStep)
{
    // A constant 0.5 over a strip 40 high puts every peak at row 40 - 30 = 10.
    const StepCase cases[] = {{1000, true, false, false}, {32000, false, true, false}, {100000, false, false, true}};
    for (const auto& c : cases)
    {
        std::vector<float> samples(c.frames, 0.5f);
        COffscreenContext* offscreen = nullptr;
        const KwWaveformStyle style{{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}};
        drawWaveformOffscreen(offscreen, style, CRect(0, 0, 500, 40), samples.data(), c.frames, nullptr, -1, -1,
                              nullptr);
        ASSERT_NE(offscreen, nullptr);
        KwPixelSurface out(500, 40);
        CDrawContext context(&out);
        offscreen->copyFrom(&context, CRect(0, 0, 500, 40));
        out.writePng(snapshotPath("waveform_step_" + std::to_string(c.frames / 500)));
        const int x = 250;
        EXPECT_EQ(rgbAt(out, x, 10) != 0, true) << c.frames;
        EXPECT_EQ(rgbAt(out, x, 15) != 0, c.middle || c.mirror) << c.frames;
        EXPECT_EQ(rgbAt(out, x, 25) != 0, c.mirror) << c.frames;
        delete offscreen;
    }
}

TEST(WaveformStrip, WindowIsFilledAndTheOffscreenFollowsTheSize)
{
    COffscreenContext* offscreen = nullptr;
    const KwWaveformStyle style{{32, 53, 64, 255}, {0, 0, 0, 255}, {135, 147, 153, 255}};
    drawWaveformOffscreen(offscreen, style, CRect(0, 0, 100, 20), nullptr, 0, nullptr, 30, 60, nullptr);
    KwPixelSurface out(100, 20);
    CDrawContext context(&out);
    offscreen->copyFrom(&context, CRect(0, 0, 100, 20));
    EXPECT_EQ(rgbAt(out, 29, 5), 0x203540u);
    EXPECT_EQ(rgbAt(out, 30, 5), 0u);
    EXPECT_EQ(rgbAt(out, 59, 5), 0u);
    EXPECT_EQ(rgbAt(out, 60, 5), 0x203540u);
    COffscreenContext* first = offscreen;
    drawWaveformOffscreen(offscreen, style, CRect(0, 0, 100, 20), nullptr, 0, nullptr, -1, -1, nullptr);
    EXPECT_EQ(offscreen, first);
    drawWaveformOffscreen(offscreen, style, CRect(0, 0, 120, 20), nullptr, 0, nullptr, -1, -1, nullptr);
    EXPECT_EQ(offscreen->getWidth(), 120);
    delete offscreen;
}

TEST_F(SliceViewsFixture, SnapshotWithALineMarkerSheet)
{
    // A sheet a person can read: a two-pixel line per marker with a tab at its top, in a colour per row (normal,
    // playing, selected); the rest transparent.
    auto surface = std::make_unique<KwPixelSurface>(17 * 21, 3 * 93);
    const uint32_t rowColours[3] = {0xFFD8DEE6u, 0xFF7BD389u, 0xFFF2C14Eu};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 17; ++column)
            for (int y = 0; y < 93; ++y)
                for (int x = 0; x < 21; ++x)
                    if (x < 2 || (y < 10 && x < 10))
                        surface->setPixel(column * 21 + x, row * 93 + y, rowColours[row]);
    surface->markDirty();
    CBitmap lines(std::move(surface), true);
    slice->markerBitmap = &lines;
    sampler.selectedSlice = 2.0f;
    sampler.voices[0].active = 1;
    sampler.voices[0].slice = 1;
    sampler.voices[0].position = 2500.0;
    KwPixelSurface out(524, 125);
    out.clear(0xFF15181Du);
    CDrawContext context(&out);
    view->draw(&context);
    out.writePng(snapshotPath("slice_sampler_fixture"));
    // Marker 2 (selected) at x = trunc(2/4 x 499) + 2 = 251, from the slice view's top.
    EXPECT_EQ(rgbAt(out, 251, 32 + 40), 0xF2C14Eu);
    EXPECT_EQ(rgbAt(out, 126, 32 + 40), 0x7BD389u);
    slice->markerBitmap = sheet.get();
}

// Asking for a sample goes through the file chooser's open dialog with the four audio types in order; a cancel
// leaves the slot as it was, a choice loads the file into the current slot.
TEST_F(SliceViewsFixture, AskingForASampleOffersTheFourAudioTypes)
{
    KwUndoManager undo;
    info.undoManager = &undo;
    setSampleFileChooser(&chooseSliceSamplerFile);
    KwScriptedFileDialog dialog;
    const uint64_t framesBefore = sampler.totalFrames[0];
    EXPECT_FALSE(sampler.loadSampleIntoSlot("", 0, 0, 1));
    EXPECT_EQ(sampler.slotPath[0], path);
    EXPECT_EQ(sampler.totalFrames[0], framesBefore);
    EXPECT_EQ(sampler.loaded[0], 1);

    const std::string other = writeWav("asked.wav", std::vector<float>(8000, 0.25f));
    dialog.answerNext(other);
    EXPECT_TRUE(sampler.loadSampleIntoSlot("", 0, 0, 1));
    EXPECT_EQ(sampler.slotPath[0], other);
    EXPECT_EQ(sampler.totalFrames[0], 8000u);

    const auto requests = dialog.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, KwFileDialogKind::openFile);
    EXPECT_EQ(requests[0].title, "Choose a file to load");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Audio file", "wav"}, {"Audio IFF file", "aiff"}, {"Audio IFF file", "aif"}, {"Audio file", "mp3"}};
    ASSERT_EQ(requests[0].types.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(requests[0].types[i].description, expected[i].first) << i;
        EXPECT_EQ(requests[0].types[i].extension, expected[i].second) << i;
    }
    info.undoManager = nullptr;
}

} // namespace KW_TEST_FILE_ID
