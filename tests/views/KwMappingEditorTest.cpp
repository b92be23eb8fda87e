/*
 * Exercises KwMappingEditor, a view that lays sample zones over a grid with keys across and
 * velocities down, through its geometry, drawing, mouse selection and dragging, and file drops.
 * Each test builds an editor on the same 268 by 140 rect, points zoneList at a Zones store, then
 * drives draw, press, onMouseMoved or the drag-and-drop calls. It then checks zone fields, pixels
 * of a KwPixelSurface, or what a Recorder listener was told. Tests that hold modifier keys reset
 * KwInputState before and after, so that held keys don't carry into other tests.
 */
#include "framework/gui/views/KwMappingEditor.h"
#include "framework/gui/views/KwScrollXY.h"
#include "framework/gui/views/KwScrollbarX.h"
#include "framework/gui/views/KwZoomScrollbarY.h"

#include "../gui/KwGuiTestSupport.h"
#include "framework/samples/KwSampleZone.h"
#include "platform/vstgui/CDragContainer.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/gui/KwWindow.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// Editor (0, 0, 268, 140): grid (0, 0, 254, 128), so key k starts at x = 2k.
const CRect kEditorRect(0, 0, 268, 140);

// Owns the zones a test hands to the editor through zoneList and deletes each one at scope end.
// Declaring it before the editor keeps the zones alive for as long as the editor exists.
struct Zones
{
    ~Zones()
    {
        for (KwSampleZone* z : list)
            delete z;
    }
    // Appends a zone with the given key and velocity ranges and root key, and returns it so tests
    // can compare identities. withFrames gives the zone 16 frames of value 100 at 44100 Hz; zones
    // without frames are the ones the drawing test expects in red.
    KwSampleZone* add(int keyLow, int keyHigh, int velLow, int velHigh, int root, bool withFrames)
    {
        auto* z = new KwSampleZone();
        z->keyLow = keyLow;
        z->keyHigh = keyHigh;
        z->velocityLow = velLow;
        z->velocityHigh = velHigh;
        z->rootKey = root;
        if (withFrames)
        {
            const std::vector<int16_t> frames(16, 100);
            z->sample.setSampleData(frames.data(), nullptr, 16, 44100.0f);
        }
        list.push_back(z);
        return z;
    }
    std::vector<KwSampleZone*> list;
};

// Collects getValue of every control that reports to it, so tests can count the calls and see the
// values sent, such as 1 after a drag and 0 after a drop.
struct Recorder : CControlListener
{
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    std::vector<float> values;
};

} // namespace

TEST(KwMappingEditorTest, GridMapsKeysAndVelocitiesThrough127)
{
    KwMappingEditor editor(kEditorRect, nullptr, 0, nullptr, false);
    EXPECT_EQ(editor.gridRect, CRect(0, 0, 254, 128));
    // The horizontal bar takes the bottom 12 rows and the vertical bar the right 14 columns, with
    // the corner filling the square where they meet; the grid is what is left.
    EXPECT_EQ(editor.horizontalScrollbar->getViewSize(), CRect(0, 128, 268, 140));
    EXPECT_EQ(editor.verticalScrollbar->getViewSize(), CRect(254, 0, 268, 140));
    EXPECT_EQ(editor.scrollCorner->getViewSize(), CRect(254, 128, 268, 140));
    EXPECT_EQ(editor.horizontalScrollbar->maxZoom, 0.95f);
    EXPECT_EQ(editor.textSize, 16);
    // With 254 pixels for 127 key steps, each key is 2 pixels wide: keyLeft(k) is 2k and keyAt(x)
    // is x / 2, so 129 gives 64 and 253 gives 126. Velocity v spans from row velocityTop = 127 - v
    // down to velocityBottom = 128 - v.
    const KwKeyGrid g = editor.keyGrid();
    struct Case
    {
        int key;
        int left;
    };
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{64, 128}, Case{127, 254}, Case{128, 256}})
        EXPECT_EQ(g.keyLeft(c.key), c.left) << c.key;
    EXPECT_EQ(g.keyAt(0), 0);
    EXPECT_EQ(g.keyAt(129), 64);
    EXPECT_EQ(g.keyAt(253), 126);
    EXPECT_EQ(g.velocityBottom(0), 128);
    EXPECT_EQ(g.velocityTop(0), 127);
    EXPECT_EQ(g.velocityTop(127), -1) << "the top velocity lies just outside the grid";
    EXPECT_EQ(g.velocityBottom(127), 0);
    // Keys 10..11 run from x 20 to keyLeft(12) = 24. Velocities 0..63 run from velocityTop(63) =
    // 64 down to velocityBottom(0) = 128.
    EXPECT_EQ(g.zoneRect(10, 11, 0, 63), CRect(20, 64, 24, 128));

    KwKeyGrid flat{CRect(5, 5, 5, 5)};
    EXPECT_EQ(flat.keyAt(40), 0) << "a grid of width 0 divides by nothing";
}

TEST(KwMappingEditorTest, DrawsStripesZonesRootsAndTheSelection)
{
    Zones zones;
    zones.add(10, 20, 0, 63, 12, true);    // green, root column 12
    zones.add(30, 33, 64, 126, 31, false); // no frames: red
    KwSampleZone* chosen = zones.add(50, 60, 20, 100, 55, true);
    chosen->sample.name = "";
    zones.add(90, 140, 0, 10, 90, true);   // partly off the grid: drawn
    zones.add(130, 140, 0, 10, 130, true); // wholly off: skipped
    KwMappingEditor editor(kEditorRect, nullptr, 0, nullptr, false);
    editor.zoneList = &zones.list;
    editor.selectedZone = chosen;
    editor.verticalZoom = 0.5f;
    // The surface is 2 pixels wider and taller than the editor, so drawing at the editor's right
    // and bottom edges stays inside it.
    KwPixelSurface surface(270, 142);
    CDrawContext context(&surface);
    editor.draw(&context);
    surface.writePng(snapshotPath("mapping-editor"));
    // These checks sample row 30. x 1, 3 and 5 fall inside keys 0, 1 and 2, x 2 lands on the line
    // at key 1's left edge, and x 0 lands on the frame.
    EXPECT_EQ(rgbAt(surface, 1, 30), rgb(220, 220, 220)) << "C column";
    EXPECT_EQ(rgbAt(surface, 3, 30), rgb(100, 100, 100)) << "C sharp column";
    EXPECT_EQ(rgbAt(surface, 5, 30), rgb(150, 150, 150)) << "D column";
    EXPECT_EQ(rgbAt(surface, 2, 30), rgb(0, 0, 0)) << "line at a key's left edge";
    EXPECT_EQ(rgbAt(surface, 1, 20), rgb(0, 0, 0)) << "velocity 108's line: 128 - 108";
    EXPECT_EQ(rgbAt(surface, 0, 30), rgb(40, 40, 40)) << "grid frame";
    // x 33 is key 16, inside the first zone's keys 10..20, and y 100 is inside its rows 64..128. x
    // 25 lies in root key 12's columns 24..26.
    EXPECT_EQ(rgbAt(surface, 33, 100), rgb(0, 255, 0)) << "zone with frames";
    EXPECT_EQ(rgbAt(surface, 25, 100), rgb(255, 200, 50)) << "its root column";
    EXPECT_EQ(rgbAt(surface, 63, 30), rgb(255, 0, 0)) << "zone without frames";
    // The selected zone covers x 100..122 and rows 27..108, and its root key 55 owns columns
    // 110..112.
    EXPECT_EQ(rgbAt(surface, 105, 60), rgb(255, 255, 255)) << "selected zone";
    EXPECT_EQ(rgbAt(surface, 111, 60), rgb(255, 255, 0)) << "its root column";
    // Keys 90..140 are cut to the grid, so x 200 (key 100) at y 125 (velocities 0..10, rows
    // 117..128) is still filled.
    EXPECT_EQ(rgbAt(surface, 200, 125), rgb(0, 255, 0)) << "a zone reaching past key 127";
    EXPECT_EQ(rgbAt(surface, 260, 5), rgb(255, 255, 255)) << "the vertical bar's track";
    EXPECT_EQ(rgbAt(surface, 260, 60), rgb(0, 0, 0)) << "its thumb, half the track from 34";
    // Drawing alone must not mark the view dirty.
    EXPECT_FALSE(editor.isDirty());
}

TEST(KwMappingEditorTest, ManyZonesAreOnlyOutlined)
{
    Zones zones;
    for (int i = 0; i < 301; ++i)
        zones.add(10, 20, 0, 63, 12, true);
    KwMappingEditor editor(kEditorRect, nullptr, 0, nullptr, false);
    editor.zoneList = &zones.list;
    KwPixelSurface surface(270, 142);
    CDrawContext context(&surface);
    editor.draw(&context);
    // x 33 is key 16, inside every one of the 301 zones, yet the pixel keeps the plain stripe
    // shade of 150.
    EXPECT_EQ(rgbAt(surface, 33, 100), rgb(150, 150, 150)) << "no fill past 300 zones";
}

TEST(KwMappingEditorTest, PressesSelectTheLastZoneHitAndDoubleClicksAddZones)
{
    Zones zones;
    KwSampleZone* a = zones.add(10, 20, 0, 63, 12, true);
    KwSampleZone* b = zones.add(15, 25, 0, 63, 15, true);
    Recorder listener;
    KwMappingEditor editor(kEditorRect, &listener, 0, nullptr, false);
    EXPECT_EQ(press(editor, 32, 100), kMouseEventNotHandled) << "no zone list";
    editor.zoneList = &zones.list;

    // Key 16 lies in both a (10..20) and b (15..25). The later zone in the list is selected, and
    // the listener hears once for each hit. grabOffset is the press point less b's top-left corner
    // (30, 64), which gives (2, 36).
    EXPECT_EQ(press(editor, 32, 100), kMouseEventHandled);
    EXPECT_EQ(editor.selectedZone, b);
    EXPECT_EQ(listener.values.size(), 2u) << "told once per zone hit";
    EXPECT_EQ(editor.grabOffset, CPoint(2, 36));
    // x 22 is key 11, outside b, and y 64 is the top row of velocities 0..63, so a boundary row
    // still hits a.
    EXPECT_EQ(press(editor, 22, 64), kMouseEventHandled) << "edges count";
    EXPECT_EQ(editor.selectedZone, a);

    listener.values.clear();
    // Key 100 near the top velocity holds no zone, so the selection clears and the listener hears
    // exactly once.
    press(editor, 200, 10);
    EXPECT_EQ(editor.selectedZone, nullptr);
    EXPECT_EQ(listener.values.size(), 1u);

    // A double-click on empty grid adds a one-key zone at key 100 that spans all velocities and is
    // rooted on that key. It leaves the selection empty, and the editor asks for no further move
    // or up events.
    EXPECT_EQ(press(editor, 201, 10, kLButton | kDoubleClick), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_EQ(zones.list.size(), 3u);
    const KwSampleZone& added = *zones.list.back();
    EXPECT_EQ(added.keyLow, 100);
    EXPECT_EQ(added.keyHigh, 100);
    EXPECT_EQ(added.rootKey, 100);
    EXPECT_EQ(added.velocityLow, 0);
    EXPECT_EQ(added.velocityHigh, 127);
    EXPECT_EQ(editor.selectedZone, nullptr);
}

TEST(KwMappingEditorTest, DraggingMovesTheZoneWithoutClamping)
{
    Zones zones;
    KwSampleZone* z = zones.add(10, 20, 10, 40, 14, true);
    Recorder listener;
    KwMappingEditor editor(kEditorRect, &listener, 0, nullptr, false);
    editor.zoneList = &zones.list;
    press(editor, 24, 100); // rect (20, 87, 42, 118): grabbed at (4, 13)
    ASSERT_EQ(editor.selectedZone, z);
    listener.values.clear();
    // Moving so the grab point lands at (64, 50) puts the zone's left edge at x 60, which is key
    // 30. The key span of 10 and the root offset of 4 move with it, and the velocities keep their
    // span of 30.
    CPoint to(64, 50);
    EXPECT_EQ(editor.onMouseMoved(to, kLButton), kMouseEventHandled);
    EXPECT_EQ(z->keyLow, 30);
    EXPECT_EQ(z->keyHigh, 40);
    EXPECT_EQ(z->rootKey, 34);
    EXPECT_EQ(z->velocityHigh, 90); // (128 + 13 - 50) / 128 x 127
    EXPECT_EQ(z->velocityLow, 60);
    EXPECT_EQ(listener.values, std::vector<float>{1.0f});
    // Nothing clamps the move: x -100 pushes every key below zero, and zoneShown then reports the
    // zone as hidden.
    CPoint off(-100, 50);
    editor.onMouseMoved(off, kLButton);
    EXPECT_LT(z->keyHigh, 0);
    EXPECT_FALSE(KwMappingEditor::zoneShown(*z));
    CPoint noButton(64, 50);
    editor.onMouseMoved(noButton, 0);
    EXPECT_LT(z->keyHigh, 0) << "moves without the left button change nothing";
}

TEST(KwMappingEditorTest, DropsSpreadFilesOverKeysOrVelocityLayers)
{
    struct Case
    {
        int dragY; // stored drag point: -10 above the view (f = 0), 200 below it (f = 1)
        bool layers;
        int keys[3][2];
        int velocities[3][2];
    };
    // First key 40 comes from x 80 or 81 at 2 pixels per key. Without layers, each file gets 1 +
    // 24 keys at f = 0 and 1 key at f = 1, with the next file starting right after the previous
    // one. With layers, every file shares key 40 and the files step up through the velocities.
    const Case cases[] = {
        {-10, false, {{40, 64}, {65, 89}, {90, 114}}, {{0, 127}, {0, 127}, {0, 127}}},
        {200, false, {{40, 40}, {41, 41}, {42, 42}}, {{0, 127}, {0, 127}, {0, 127}}},
        {70, true, {{40, 40}, {40, 40}, {40, 40}}, {{1, 2}, {2, 3}, {3, 4}}},
    };
    for (const auto& c : cases)
    {
        Zones zones;
        Recorder listener;
        KwMappingEditor editor(kEditorRect, &listener, 0, nullptr, false);
        editor.zoneList = &zones.list;
        editor.velocityLayerDrop = c.layers;
        editor.dragPoint = CPoint(80, c.dragY);
        CDragContainer files(std::vector<std::string>{"/none/a.wav", "/none/b.wav", "/none/c.wav"});
        // onDragEnter strips the extension from each path to name the preview, and turns the
        // preview on.
        editor.onDragEnter(&files, CPoint(81, c.dragY));
        EXPECT_TRUE(editor.showDropPreview);
        EXPECT_EQ(editor.dragNames, (std::vector<std::string>{"/none/a", "/none/b", "/none/c"}));
        // The /none paths cannot load, yet each still becomes a zone. The first zone is selected,
        // the preview is cleared and the listener hears once with 0.
        EXPECT_TRUE(editor.onDrop(&files, CPoint(81, c.dragY)));
        ASSERT_EQ(zones.list.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            const KwSampleZone& z = *zones.list[static_cast<size_t>(i)];
            EXPECT_EQ(z.keyLow, c.keys[i][0]) << c.dragY << " file " << i;
            EXPECT_EQ(z.keyHigh, c.keys[i][1]) << c.dragY << " file " << i;
            EXPECT_EQ(z.rootKey, c.keys[i][0]);
            EXPECT_EQ(z.velocityLow, c.velocities[i][0]) << c.dragY << " file " << i;
            EXPECT_EQ(z.velocityHigh, c.velocities[i][1]) << c.dragY << " file " << i;
            EXPECT_EQ(z.sample.left, nullptr) << "a file that fails to load still becomes a zone";
        }
        EXPECT_EQ(editor.selectedZone, zones.list[0]);
        EXPECT_FALSE(editor.showDropPreview);
        EXPECT_EQ(listener.values, std::vector<float>{0.0f});
    }
}

TEST(KwMappingEditorTest, AltDragsMoveTheVelocityWindow)
{
    struct Case
    {
        int low;
        int high;
        int dy;
        bool control;
        int wantLow;
        int wantHigh;
    };
    // Moving up by one (dy -1) raises both ends and moving down lowers both. With Control held,
    // only the high end moves up and only the low end moves down. At the edges, 120..127 goes to
    // 121..127, 0..20 goes to 0..19, 0..1 stays put, and 126..127 goes to 127..128.
    const Case cases[] = {
        {60, 70, -1, false, 61, 71},     {60, 70, -1, true, 60, 71}, {120, 127, -1, false, 121, 127},
        {126, 127, -1, false, 127, 128}, {60, 70, 1, false, 59, 69}, {60, 70, 1, true, 59, 70},
        {0, 1, 1, false, 0, 1},          {0, 20, 1, false, 0, 19},   {60, 70, 0, false, 60, 70},
    };
    for (const auto& c : cases)
    {
        // Alt is held for every case. The singleton is reset first so that one case's Control
        // state never leaks into the next case.
        KwInputState::instance().reset();
        KwInputState::instance().keyDown[VK_MENU] = true;
        KwInputState::instance().keyDown[VK_CONTROL] = c.control;
        KwMappingEditor editor(kEditorRect, nullptr, 0, nullptr, false);
        editor.dropLowVelocity = c.low;
        editor.dropHighVelocity = c.high;
        editor.dragPoint = CPoint(50, 50);
        CDragContainer files(std::vector<std::string>{"/none/a.wav"});
        editor.onDragMove(&files, CPoint(60, 50 + c.dy));
        EXPECT_EQ(editor.dropLowVelocity, c.wantLow) << c.low << ".." << c.high << " " << c.dy;
        EXPECT_EQ(editor.dropHighVelocity, c.wantHigh) << c.low << ".." << c.high << " " << c.dy;
        // The move point's x of 60 gives first key 30, whatever the modifiers are.
        EXPECT_EQ(editor.dropFirstKey, 30);
    }
    // With Alt released, the move sets the key span instead of shifting the velocity window.
    KwInputState::instance().reset();
    KwMappingEditor editor(kEditorRect, nullptr, 0, nullptr, false);
    CDragContainer files(std::vector<std::string>{"/none/a.wav"});
    editor.onDragMove(&files, CPoint(60, 70)); // half way down: 12 extra keys
    EXPECT_EQ(editor.dropKeySpan, 12);
}

TEST(KwMappingEditorTest, PreviewAndAddedZones)
{
    Zones zones;
    KwMappingEditor editor(kEditorRect, nullptr, 0, nullptr, false);
    editor.zoneList = &zones.list;
    editor.dragPoint = CPoint(80, 70);
    CDragContainer files(std::vector<std::string>{"/none/a.wav", "/none/b.wav"});
    // The preview starts at the enter point's x of 20, which is key 10, and each file takes 13
    // keys: 10..22 and 23..35. That puts x 80 (key 40) outside the preview.
    editor.onDragEnter(&files, CPoint(20, 70));
    EXPECT_EQ(editor.dropKeySpan, 12) << "half way down";
    KwPixelSurface surface(270, 142);
    CDrawContext context(&surface);
    editor.draw(&context);
    surface.writePng(snapshotPath("mapping-editor-preview"));
    EXPECT_EQ(rgbAt(surface, 30, 120), rgb(150, 150, 250)) << "the first file's keys 10 to 22";
    EXPECT_EQ(rgbAt(surface, 60, 120), rgb(150, 150, 250)) << "the second file's keys 23 to 35";
    EXPECT_NE(rgbAt(surface, 80, 120), rgb(150, 150, 250));
    // Leaving hides the preview and adds no zone, so the list is still empty for the calls below.
    editor.onDragLeave(&files, CPoint(20, 140));
    EXPECT_FALSE(editor.showDropPreview);

    editor.newZoneKeySpan = 2;
    editor.newZoneRootOffset = 1;
    const char* paths[] = {"/none/x.wav", "/none/y.wav"};
    std::vector<KwSampleZone*> added;
    // Direct adds use newZoneKeySpan rather than the drop span of 12. Starting from key 10, the
    // first file covers 10..12 with its root one key above the low end, and the second starts at
    // 13. The new zones go both into added and into zoneList.
    EXPECT_EQ(editor.addSampleZones(paths, 2, 0, CPoint(20, 0), &added), 1);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]->keyLow, 10);
    EXPECT_EQ(added[0]->keyHigh, 12);
    EXPECT_EQ(added[0]->rootKey, 11);
    EXPECT_EQ(added[1]->keyLow, 13);
    EXPECT_EQ(zones.list.size(), 2u);
}

TEST(KwMappingEditorTest, UnknownTagsReportUnlessABoxIsOpen)
{
    KwRecordingMessageSink sink;
    // Passing true as the last argument gives the grid the whole rect, leaving no room for
    // scrollbars.
    KwMappingEditor editor(kEditorRect, nullptr, 0, nullptr, true);
    EXPECT_EQ(editor.gridRect, kEditorRect);
    CControl bar(CRect(0, 0, 1, 1), nullptr, 1);
    editor.setDirty(false);
    // A control with tag 1 marks the editor dirty.
    editor.valueChanged(&bar);
    EXPECT_TRUE(editor.isDirty());
    CControl other(CRect(0, 0, 1, 1), nullptr, 7);
    // Tag 7 is unknown and reports once through the sink. The report made while messageBoxOpen is
    // set is dropped, so exactly one text is recorded.
    editor.valueChanged(&other);
    messageBoxOpen.store(true);
    editor.valueChanged(&other);
    messageBoxOpen.store(false);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"unknown value in patternvaluechanged : val:"});
}

} // namespace KW_TEST_FILE_ID
