/*
 * Exercises KwAudioView, a waveform view with its own scroll widgets, and the KwZoomScrollbarY it
 * uses. The fakes below stand in for the slice sampler and the sample menu, and Recorder captures
 * every value a listener is sent. Drawing tests render through drawInto onto an opaque black pixel
 * surface, then read single pixels with rgbAt and compare them against the three colours below.
 * Other tests drive the view the way the host does: mouse presses, drops, menu value changes and
 * the idle tick updateView. They then check the bound sample, the loop points, the settings store
 * and the scripted file dialog.
 */
#include "framework/gui/views/KwAudioView.h"

#include "../gui/KwGuiTestSupport.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/views/KwScrollXY.h"
#include "framework/gui/views/KwScrollbarX.h"
#include "framework/gui/views/KwZoomScrollbarY.h"
#include "framework/samples/KwSampleData.h"
#include "platform/vstgui/CDragContainer.h"
#include "platform/win/KwFileDialog.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwWavFiles.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// View (0, 0, 123, 80): wave rectangle (3, 8, 103, 68), 100 columns of 60 rows, middle row 38.
const CRect kView(0, 0, 123, 80);
// Expected paint colours for the wave, the playback marker and the wave inside the loop. Pixels
// are compared as packed RGB, so a colour must match exactly.
constexpr uint32_t kWave = rgb(255, 255, 0);
constexpr uint32_t kMarker = rgb(0, 255, 0);
constexpr uint32_t kLoop = rgb(255, 255, 100);

// Slice sampler fake that serves frames from a vector and records each load path. A successful
// load sets the name to the path and the length to 77, which the drop test later sees as the
// listener value.
struct FakeSlice : KwWaveSliceSource
{
    const char* sampleName() override { return name.c_str(); }
    const float* sampleData() override
    {
        // Records the draw-busy word at the moment the view asks for data. The loader test reads 1
        // if data was fetched while the view held the word, and -1 if it was never fetched.
        drawWordSeen = busyWord != nullptr ? busyWord->load() : -1;
        // An empty vector reports no data at all rather than a dangling pointer.
        return data.empty() ? nullptr : data.data();
    }
    uint64_t dataSize() override { return data.size(); }
    uint64_t dataOffset() override { return offset; }
    uint64_t sampleLength() override { return length; }
    bool loadWithAnalysis(const char* path) override
    {
        loads.emplace_back(path);
        if (!loadSucceeds)
            return false;
        name = path;
        length = 77;
        return true;
    }
    std::string name = "slice";
    std::vector<float> data;
    uint64_t offset = 0;
    uint64_t length = 0;
    bool loadSucceeds = true;
    std::vector<std::string> loads;
    std::atomic<int32_t>* busyWord = nullptr;
    int32_t drawWordSeen = -1;
};

// Menu fake that records each folder it is rebuilt for and the last selected value. Each index
// maps directly to an entry of the vector.
struct FakeMenu : KwSampleMenuAccess
{
    void rebuild(const std::string& folder, const char*) override { rebuilt.push_back(folder); }
    int32_t entryCount() override { return static_cast<int32_t>(entries.size()); }
    std::string entryFileText(int32_t i) override { return entries[static_cast<size_t>(i)]; }
    void select(float v) override { selected = v; }
    float selectedValue() override { return selected; }
    bool selectedFilePath(std::string& path, const char*) override
    {
        path = chosenPath;
        // A file path counts as chosen only when one was scripted.
        return !chosenPath.empty();
    }
    std::vector<std::string> rebuilt;
    std::vector<std::string> entries;
    std::string chosenPath;
    float selected = -1.0f;
};

// Keeps every control value received, in order, so tests can check both how many notifications
// arrived and their values.
struct Recorder : CControlListener
{
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    std::vector<float> values;
};

// A 16-bit mono WAV file of the given frames.
std::string writeWav(const std::string& name, const std::vector<int16_t>& frames)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kwPcm16Wav(1, 44100, frames);
    return path;
}

struct Drawn
{
    // The surface is slightly larger than kView, so every pixel of the view has somewhere to land.
    KwPixelSurface surface{130, 90};
    // Declared after the surface, so the surface exists before the context takes its address.
    CDrawContext context{&surface};
};

void drawInto(KwAudioView& view, Drawn& d)
{
    // An opaque black background makes untouched pixels read as 0, so the colour checks compare
    // exact values.
    view.fillColor = CColor{0, 0, 0, 255};
    view.draw(&d.context);
}
} // namespace

TEST(KwAudioViewTest, GeometryPlacesTheWaveAndTheScrollWidgets)
{
    // The margins are 3 left, 20 right, 8 top and 12 bottom. The horizontal bar takes the bottom
    // strip, the vertical bar the right strip, and the corner widget where they meet. The wave's
    // width of 100 sets the number of peak cache entries.
    KwAudioView view(kView, nullptr, 0, nullptr, false);
    EXPECT_EQ(view.waveRect, CRect(3, 8, 103, 68));
    EXPECT_EQ(view.horizontalScrollbar->getViewSize(), CRect(3, 70, 103, 80));
    EXPECT_EQ(view.verticalScrollbar->getViewSize(), CRect(113, 8, 123, 68));
    EXPECT_EQ(view.scrollCorner->getViewSize(), CRect(113, 70, 123, 80));
    EXPECT_EQ(view.peakCache.size(), 100u);
    EXPECT_EQ(view.horizontalScrollbar->maxZoom, 0.98f);
    EXPECT_EQ(view.horizontalScrollbar->zoomValue, &view.horizontalZoom);
    EXPECT_EQ(view.scrollCorner->secondY, &view.verticalPosition);
    EXPECT_TRUE(view.peaksDirty);

    // With the last argument true, the view is bare: the wave fills the whole rectangle and no
    // scroll widgets are made.
    KwAudioView bare(kView, nullptr, 0, nullptr, true);
    EXPECT_EQ(bare.waveRect, kView);
    EXPECT_EQ(bare.horizontalScrollbar, nullptr);
    // For a 10 by 10 view, right = 10 - 20 = -10 lies left of left 3, and bottom = 10 - 12 = -2
    // lies above top 8. Swapping each pair gives (-10, -2, 3, 8).
    EXPECT_EQ(KwAudioView::waveRectFor(CRect(0, 0, 10, 10), false), CRect(-10, -2, 3, 8)) << "pairs put in order";
}

struct DensityCase
{
    uint64_t length;  // 100 columns: frames per pixel = length / 100
    uint32_t between; // (50, 30), between the wave row (23) and the middle (38)
    uint32_t below;   // (50, 45), between the middle and the mirror row (53)
    uint32_t middle;  // (50, 38)
};

TEST(KwAudioViewTest, ColumnsGainLinesToTheCentreOrTheMirrorWithDensity)
{
    // Every slice holds the constant 0.5, so each column's wave row is 68 - 45 = 23. Only the
    // length changes, and with it frames per pixel: 3300 / 100 = 33 crosses the first threshold.
    const DensityCase cases[] = {
        {3200, 0, 0, kWave},          // 32 per pixel: polyline and centre line only
        {3300, kWave, 0, 0},          // 33: a line down to the centre in every column, no centre line
        {12900, kWave, kWave, kWave}, // 129: a line to the mirror point
    };
    for (const auto& c : cases)
    {
        FakeSlice slice;
        slice.data.assign(c.length, 0.5f);
        slice.length = c.length;
        KwAudioView view(kView, nullptr, 0, nullptr, false);
        view.sliceSampler = &slice;
        Drawn d;
        drawInto(view, d);
        // Writes a PNG of each case for manual inspection; nothing is compared against the file.
        d.surface.writePng(snapshotPath("audioview-density-" + std::to_string(c.length)));
        EXPECT_EQ(rgbAt(d.surface, 50, 23), kWave) << c.length;
        EXPECT_EQ(rgbAt(d.surface, 50, 30), c.between) << c.length;
        EXPECT_EQ(rgbAt(d.surface, 50, 45), c.below) << c.length;
        EXPECT_EQ(rgbAt(d.surface, 50, 38), c.middle) << c.length;
        // After a draw, the view has taken its shown length from the slice and cleared the dirty
        // flag.
        EXPECT_EQ(view.shownLength, c.length);
        EXPECT_FALSE(view.peaksDirty);
    }
}

TEST(KwAudioViewTest, PeaksKeepTheLargerMagnitudeAndVerticalZoomMovesThem)
{
    // Four frames per column: column 0 mixed, column 1 all negative, column 2 all zero.
    FakeSlice slice;
    // There are 400 frames over 100 columns, so 4 frames per column. Column 0 holds {0.25, -0.5,
    // 0.1, 0}, and -0.5 wins by magnitude with its sign kept.
    slice.data = {0.25f, -0.5f, 0.1f, 0.0f, -0.1f, -0.75f, -0.2f, -0.3f, 0, 0, 0, 0};
    slice.data.resize(400, 0.0f);
    slice.length = 400;
    KwAudioView view(kView, nullptr, 0, nullptr, false);
    view.sliceSampler = &slice;
    Drawn d;
    drawInto(view, d);
    EXPECT_EQ(view.peakCache[0], -0.5f);
    EXPECT_EQ(view.peakCache[1], -0.75f);
    EXPECT_EQ(view.peakCache[2], 0.0f);
    // The expectations fit height = O + Z x 60 x (v + 1) / 2. At the default zoom, 0 maps to 30
    // and 1 to 60. At Z = 4 and O = -90, 0.25 gives 150 - 90 = 60, and -0.5 gives 60 - 90 = -30,
    // which is held to 0.
    EXPECT_EQ(view.columnHeight(0.0f), 30) << "centred at the default zoom";
    EXPECT_EQ(view.columnHeight(1.0f), 60);
    view.verticalZoom = 1.0f; // Z = 4, O = 0.5 x (60 - 240) = -90
    EXPECT_EQ(view.columnHeight(0.0f), 30);
    EXPECT_EQ(view.columnHeight(0.25f), 60) << "held to the height";
    EXPECT_EQ(view.columnHeight(-0.5f), 0);
    // Cached peaks are reused until a scroll widget marks them dirty.
    slice.data[1] = -0.9f;
    drawInto(view, d);
    EXPECT_EQ(view.peakCache[0], -0.5f);
    // A notification from a scroll widget marks the peaks dirty, so the next draw reads -0.9.
    view.valueChanged(view.horizontalScrollbar);
    drawInto(view, d);
    EXPECT_EQ(view.peakCache[0], -0.9f);
}

TEST(KwAudioViewTest, FramesOutsideTheDataReadAsSilence)
{
    FakeSlice slice;
    slice.data.assign(1000, 0.5f);
    slice.length = 1000;
    slice.offset = 900; // only 100 frames lie inside the data block
    // There are 10 frames per column. Column 35 covers shown frames 350..359, the offset of -300
    // moves them to 50..59, and the slice offset of 900 puts them at 950..959 of a 1000-frame
    // block. Column 99 lands at 1590 and beyond.
    int32_t offset = -300;
    KwAudioView view(kView, nullptr, 0, nullptr, false);
    view.sliceSampler = &slice;
    view.offsetSource = &offset;
    Drawn d;
    drawInto(view, d);
    EXPECT_EQ(view.peakCache[0], 0.0f) << "negative frames read nothing";
    EXPECT_EQ(view.peakCache[35], 0.5f) << "frames 50..59 lie at 950..959";
    EXPECT_EQ(view.peakCache[99], 0.0f) << "frames past the data block read nothing";
}

TEST(KwAudioViewTest, WideningTheViewGrowsThePeakCache)
{
    FakeSlice slice;
    slice.data.assign(400, -0.5f);
    slice.length = 400;
    KwAudioView view(kView, nullptr, 0, nullptr, false);
    view.sliceSampler = &slice;
    CRect wider(0, 0, 223, 80);
    // The margins are kept, so the wave becomes 200 wide and the peak cache is resized to match.
    view.setBounds(wider);
    EXPECT_EQ(view.waveRect, CRect(3, 8, 203, 68));
    EXPECT_EQ(view.peakCache.size(), 200u);
    KwPixelSurface surface(230, 90);
    CDrawContext context(&surface);
    view.fillColor = CColor{0, 0, 0, 255};
    view.draw(&context);
    // A value of -0.5 gives a height of 30 - 15 = 15 at the default zoom, so the wave lies on row
    // 68 - 15.
    EXPECT_EQ(rgbAt(surface, 201, 68 - 15), kWave) << "the last column is drawn";

    CRect empty(10, 10, 20, 20);
    // This view is too small to hold a wave column. Drawing must still finish and clear the dirty
    // flag without dividing by a zero width.
    KwAudioView tiny(empty, nullptr, 0, nullptr, false);
    tiny.sliceSampler = &slice;
    tiny.draw(&context);
    EXPECT_FALSE(tiny.peaksDirty) << "no columns, no division by a width of 0";
}

TEST(KwAudioViewTest, MarkerAndLoopColumns)
{
    // 8192 is a quarter of full scale, so the height is 30 + 7.5, drawn at row 68 - 37. With 4
    // frames per column, the loop 102..198 spans columns 26 to 49 and the marker at 300 falls near
    // column 75.
    std::vector<int16_t> frames(400, 8192);
    KwSampleData sample;
    ASSERT_TRUE(sample.setSampleData(frames.data(), nullptr, 400, 44100.0f));
    sample.loopStart = 102;
    sample.loopEnd = 198;
    KwAudioView view(kView, nullptr, 0, nullptr, false);
    view.sampleData = &sample;
    view.loopEditing = true;
    view.markerPosition = 300.0f;
    Drawn d;
    drawInto(view, d);
    d.surface.writePng(snapshotPath("audioview-loop"));
    EXPECT_EQ(rgbAt(d.surface, 3 + 76, 30), kMarker) << "columns 74 to 76 lie within 4 frames of 300; the last wins";
    EXPECT_EQ(rgbAt(d.surface, 3 + 26, 20), kLoop) << "the first loop column has a full-height line";
    EXPECT_EQ(rgbAt(d.surface, 3 + 49, 20), kLoop) << "so has the last";
    EXPECT_EQ(rgbAt(d.surface, 3 + 40, 20), 0u);
    EXPECT_EQ(rgbAt(d.surface, 3 + 40, 68 - 37), kLoop) << "wave inside the loop";
    EXPECT_EQ(rgbAt(d.surface, 3 + 60, 68 - 37), kWave) << "wave outside the loop";
}

TEST(KwAudioViewTest, DrawingHoldsOffTheProgramLoader)
{
    // While programLoadBusy is non-zero, the draw skips the wave and leaves the peaks dirty. When
    // it is clear, the view sets waveformDrawBusy to 1 while it reads data and back to 0
    // afterwards.
    std::atomic<int32_t> loadBusy{0};
    std::atomic<int32_t> drawBusy{0};
    FakeSlice slice;
    slice.data.assign(400, 0.5f);
    slice.length = 400;
    slice.busyWord = &drawBusy;
    KwAudioView view(kView, nullptr, 0, nullptr, false);
    view.sliceSampler = &slice;
    view.programLoadBusy = &loadBusy;
    view.waveformDrawBusy = &drawBusy;
    Drawn d;
    loadBusy.store(1);
    drawInto(view, d);
    EXPECT_EQ(slice.drawWordSeen, -1) << "no drawing while a program loads";
    EXPECT_TRUE(view.peaksDirty);
    loadBusy.store(0);
    drawInto(view, d);
    EXPECT_EQ(slice.drawWordSeen, 1);
    EXPECT_EQ(drawBusy.load(), 0);
}

TEST(KwAudioViewTest, ControlAndAltClicksSnapTheLoopToRisingZeroCrossings)
{
    // Rising crossings at 50, 150 and 250 (negative before, positive from there on until the next fall).
    std::vector<int16_t> frames(300);
    for (int i = 0; i < 300; ++i)
        frames[static_cast<size_t>(i)] = ((i / 50) % 2) == 0 ? -100 : 100;
    struct Case
    {
        long modifier;
        int32_t frameAt;
        int32_t start;
        int32_t end;
        int32_t wantStart;
        int32_t wantEnd;
        const char* what;
    };
    // Control moves the loop start and Alt moves the loop end, each to the first rising crossing
    // after the clicked frame. The move is refused if it would carry the start past the end or the
    // end before the start.
    const Case cases[] = {
        {kControl, 10, 0, 290, 50, 290, "start snaps to the next rising crossing"},
        {kControl, 260, 0, 290, 0, 290, "beyond the last crossing: unchanged"},
        {kControl, 120, 0, 140, 0, 140, "the next crossing lies after the loop end: unchanged"},
        {kAlt, 120, 10, 290, 10, 150, "end snaps"},
        {kAlt, 10, 60, 290, 60, 290, "the end may not pass the start"},
    };
    for (const auto& c : cases)
    {
        KwSampleData sample;
        ASSERT_TRUE(sample.setSampleData(frames.data(), nullptr, 300, 44100.0f));
        sample.loopStart = c.start;
        sample.loopEnd = c.end;
        Recorder loops;
        KwAudioView view(CRect(0, 0, 300, 80), nullptr, 0, nullptr, false);
        view.sampleData = &sample;
        view.loopEditing = true;
        view.loopListener = &loops;
        view.shownLength = 300; // one frame per pixel of the view's width
        CPoint p(c.frameAt, 30);
        // Checks the pixel-to-frame mapping first, so a refused snap cannot be mistaken for a
        // mapping fault.
        EXPECT_EQ(view.frameAt(p.x), c.frameAt);
        EXPECT_EQ(view.onMouseDown(p, kLButton | c.modifier), kMouseEventHandled) << c.what;
        EXPECT_EQ(sample.loopStart, c.wantStart) << c.what;
        EXPECT_EQ(sample.loopEnd, c.wantEnd) << c.what;
        EXPECT_EQ(loops.values.size(), 1u) << "the loop listener is told either way: " << c.what;
    }
}

TEST(KwAudioViewTest, ClicksAndDropsLoadFiles)
{
    const std::string wav = writeWav("kw-audioview-click.wav", std::vector<int16_t>(123, 1000));
    KwScriptedFileDialog dialog;
    Recorder listener;
    KwSampleData sample;
    KwAudioView view(kView, &listener, 0, nullptr, false);
    view.sampleData = &sample;

    // A press on a scroll bar goes to it and its drag reaches the bound floats.
    CPoint onBar(50, 75);
    // The point (50, 75) lies inside the horizontal bar (3, 70, 103, 80), so the press is captured
    // by that child and later moves go to it.
    EXPECT_EQ(view.onMouseDown(onBar, kLButton), kMouseEventHandled);
    EXPECT_EQ(view.mouseChild, view.horizontalScrollbar);
    CPoint dragged(70, 75);
    view.peaksDirty = false;
    EXPECT_EQ(view.onMouseMoved(dragged, kLButton), kMouseEventHandled);
    EXPECT_FLOAT_EQ(view.horizontalPosition, 0.1f);
    EXPECT_TRUE(view.peaksDirty);
    // Releasing the button ends the capture. No file dialog was opened while a widget held the
    // mouse.
    view.onMouseUp(dragged, 0);
    EXPECT_EQ(view.mouseChild, nullptr);
    EXPECT_TRUE(dialog.requests().empty());

    // A plain press opens the dialog; cancelled, the value is still the frame count.
    CPoint inside(40, 30);
    // A plain press in the wave asks for a file and returns not handled. Even when the dialog is
    // cancelled, the listener gets the sample's frame count, here 0.
    EXPECT_EQ(view.onMouseDown(inside, kLButton), kMouseEventNotHandled);
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].title, "Choose a file to load");
    EXPECT_EQ(listener.values, std::vector<float>{0.0f});
    // Scripts the dialog's next answer, so the following press loads the 123-frame file.
    dialog.answerNext(wav);
    view.onMouseDown(inside, kLButton);
    EXPECT_EQ(sample.frames, 123);
    EXPECT_EQ(listener.values.back(), 123.0f);

    // A drop goes to the slice sampler when there is one, even with a 16-bit sample set.
    FakeSlice slice;
    view.sliceSampler = &slice;
    // Only the first dropped file is loaded, and the listener receives the fake's length of 77.
    CDragContainer files(std::vector<std::string>{"/tmp/a.wav", "/tmp/b.wav"});
    EXPECT_TRUE(view.onDrop(&files, CPoint(40, 30)));
    EXPECT_EQ(slice.loads, std::vector<std::string>{"/tmp/a.wav"});
    EXPECT_EQ(listener.values.back(), 77.0f);
    CDragContainer text("not a file");
    // A drop that carries text instead of files is refused.
    EXPECT_FALSE(view.onDrop(&text, CPoint(40, 30)));
    std::remove(wav.c_str());
}

TEST(KwAudioViewTest, TheMenuAsksForAFolderAndReselectsTheSample)
{
    KwScriptedFileDialog dialog;
    // The stored sample path becomes the folder dialog's starting point. Cancelling leaves it
    // unchanged, but the menu is still rebuilt for the sample's own folder.
    writeRegistryValue("Samplepath", "/kept/folder");
    KwSampleData sample;
    sample.path = "/samples/drums/kick.wav";
    FakeMenu menu;
    menu.entries = {"choose folder", "/samples/drums/clap", "/samples/drums/kick"};
    KwAudioView view(kView, nullptr, 0, nullptr, false);
    view.sampleData = &sample;
    view.sampleMenu = &menu;
    // The control tag routes the change to the menu handling. A value of 0 selects the first
    // entry, "choose folder".
    CControl menuControl(CRect(0, 0, 1, 1), nullptr, KwAudioView::kTagMenu);
    menuControl.setValue(0.0f);

    view.valueChanged(&menuControl); // cancelled
    char stored[kSettingStringSize] = {};
    ASSERT_TRUE(readRegistryString("Samplepath", stored));
    EXPECT_STREQ(stored, "/kept/folder");
    EXPECT_EQ(menu.rebuilt, std::vector<std::string>{"/samples/drums/"});
    // Entry 2 matches the sample path without its extension, so it is selected.
    EXPECT_EQ(menu.selected, 2.0f);
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].title, "Choose Sample Directory");
    EXPECT_EQ(dialog.requests()[0].initialPath, "/kept/folder");

    // The toolkit's folder chooser: a folder dialog without file types, whose choice is stored and listed as a
    // folder, ending with a separator.
    dialog.answerNext(std::string("/new/folder"));
    view.valueChanged(&menuControl);
    ASSERT_EQ(dialog.requests().size(), 2u);
    EXPECT_EQ(dialog.requests()[1].kind, KwFileDialogKind::chooseFolder);
    EXPECT_EQ(dialog.requests()[1].title, "Choose Sample Directory");
    EXPECT_TRUE(dialog.requests()[1].types.empty());
    ASSERT_TRUE(readRegistryString("Samplepath", stored));
    // The chosen folder is stored with a trailing separator, and the menu is rebuilt for that same
    // string.
    EXPECT_STREQ(stored, "/new/folder/");
    EXPECT_EQ(menu.rebuilt.back(), "/new/folder/");
    // Clears the shared setting so later tests do not start from this folder.
    writeRegistryValue("Samplepath", "");

    // A path without a separator has an empty folder.
    view.selectSampleInMenu(&menu, "loose.wav", "wav");
    EXPECT_EQ(menu.rebuilt.back(), "");
    // Nothing matches here, so the selection falls back to 0.
    EXPECT_EQ(menu.selected, 0.0f);
}

TEST(KwAudioViewTest, IdleTickFollowsTheSampleTheMarkerAndTheNameDisplay)
{
    FakeSlice slice;
    slice.data.assign(400, 0.5f);
    slice.length = 400;
    Recorder listener;
    KwAudioView view(kView, &listener, 0, nullptr, false);
    view.sliceSampler = &slice;
    view.setDirty(false);
    view.peaksDirty = false;
    // The shown length was still 0, so the first tick reports the slice's 400 frames, dirties the
    // peaks and requests a redraw.
    view.updateView(nullptr);
    EXPECT_EQ(listener.values, std::vector<float>{400.0f});
    EXPECT_TRUE(view.peaksDirty);
    EXPECT_TRUE(view.isDirty());
    view.setDirty(false);
    view.updateView(nullptr);
    EXPECT_EQ(listener.values.size(), 1u) << "nothing changed";

    // The marker follows the bound position.
    float position = 0.0f;
    std::vector<float> floats(400, 0.0f);
    view.floatSamples = floats.data();
    view.positionSource = &position;
    // The marker follows the position only once float samples are bound.
    position = 120.0f;
    view.updateView(nullptr);
    EXPECT_EQ(view.markerPosition, 120.0f);
    EXPECT_TRUE(view.isDirty());

    // The changed byte of the 16-bit sample refreshes the menu once.
    KwSampleData sample;
    sample.path = "/s/x.wav";
    FakeMenu menu;
    uint8_t changed = 1;
    view.sliceSampler = nullptr;
    view.sampleData = &sample;
    view.sampleMenu = &menu;
    // Each tick reads and clears this byte, so a single change rebuilds the menu only once.
    view.sampleChangedFlag = &changed;
    view.updateView(nullptr);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(menu.rebuilt, std::vector<std::string>{"/s/"});

    // Countdowns: hide at 0, then show with the sample's name.
    KwDisplay display(CRect(0, 0, 50, 12), nullptr, 0, nullptr);
    view.attachShowOnPress(&display);
    EXPECT_EQ(view.nameDisplay, &display);
    sample.name = "x";
    // The hide count is already 0, so this tick hides the display. The show count of 1 runs out on
    // the next tick, which shows the sample's name.
    view.hideCountdown = 0;
    view.showCountdown = 1;
    view.updateView(nullptr);
    EXPECT_FALSE(display.isVisible());
    view.updateView(nullptr);
    EXPECT_TRUE(display.isVisible());
    EXPECT_EQ(display.text, "x");
}

TEST(KwAudioViewTest, UnknownTagsReportOnce)
{
    KwRecordingMessageSink sink;
    KwAudioView view(kView, nullptr, 0, nullptr, false);
    // Tag 9 matches no control of the view, so the change is reported to the message sink and
    // nothing else happens.
    CControl other(CRect(0, 0, 1, 1), nullptr, 9);
    view.valueChanged(&other);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"unknown value in KwAudioView valuechanged : val:"});
}

TEST(KwScrollbarYTest, DragsMoveZoomAndPositionWithinRange)
{
    struct Case
    {
        int dx;
        int dy;
        float zoom;
        float position;
        float wantZoom;
        float wantPosition;
        size_t told;
    };
    // In these cases, 20 pixels across changes the zoom by 0.1 and 20 pixels down changes the
    // position by 0.1. Both are held to 0..1, so -0.05 and -0.5 stop at 0.
    const Case cases[] = {
        {20, 0, 0.0f, 0.5f, 0.1f, 0.5f, 1},
        {0, 20, 0.0f, 0.5f, 0.0f, 0.6f, 1},
        {-20, -200, 0.05f, 0.5f, 0.0f, 0.0f, 1},
        {0, 40, 0.0f, 1.0f, 0.0f, 1.0f, 0}, // already at the end: nothing changes, nobody is told
    };
    for (const auto& c : cases)
    {
        float zoom = c.zoom;
        float position = c.position;
        Recorder listener;
        KwZoomScrollbarY bar(CRect(0, 0, 10, 60), &listener, 1, nullptr, &zoom, &position);
        CPoint start(5, 30);
        CPoint moved(5 + c.dx, 30 + c.dy);
        // A move before any press is not a drag and is ignored.
        EXPECT_EQ(bar.onMouseMoved(moved, kLButton), kMouseEventNotHandled) << "no drag yet";
        EXPECT_EQ(bar.onMouseDown(start, kLButton), kMouseEventHandled);
        EXPECT_EQ(bar.onMouseMoved(moved, kLButton), kMouseEventHandled);
        EXPECT_NEAR(zoom, c.wantZoom, 1e-6f);
        EXPECT_NEAR(position, c.wantPosition, 1e-6f);
        EXPECT_EQ(listener.values.size(), c.told);
        bar.onMouseUp(moved, 0);
        // Releasing the button ends the drag, so later moves are ignored again.
        EXPECT_FALSE(bar.dragging);
    }
}

} // namespace KW_TEST_FILE_ID
