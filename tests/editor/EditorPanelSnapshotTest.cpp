#include "framework/gui/KwKnob.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "plugin/editor/KwEditorPanels.h"
#include "tests/editor/KwEditorTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <filesystem>
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;

namespace
{
std::string snapshotPath(const std::string& name)
{
#ifdef KW_SNAPSHOT_DIR
    const std::filesystem::path dir = KW_SNAPSHOT_DIR;
#else
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "stepweave-snapshots";
#endif
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

uint32_t rgbAt(const KwPixelSurface& s, int x, int y)
{
    return s.pixel(x, y) & 0x00FFFFFFu;
}

// The bitmap's frame `frame` (frames of h pixels stacked from the top), drawn alone.
void drawFrame(KwPixelSurface& target, CBitmap* bitmap, int w, int h, int frame)
{
    CDrawContext context(&target);
    bitmap->draw(&context, CRect(0, 0, w, h), CPoint(0, frame * h));
}

// True when the surface at (x, y) shows the w x h picture of frame `frame` of the bitmap.
::testing::AssertionResult showsFrame(const KwPixelSurface& s, int x, int y, CBitmap* bitmap, int w, int h, int frame)
{
    KwPixelSurface reference(w, h);
    drawFrame(reference, bitmap, w, h, frame);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (rgbAt(s, x + i, y + j) != rgbAt(reference, i, j))
                return ::testing::AssertionFailure() << "differs at " << i << "," << j << " of frame " << frame;
    return ::testing::AssertionSuccess();
}

// The rows of the panel's knobs of one lane.
std::vector<const KwPanelRow*> knobsOf(int lane)
{
    std::vector<const KwPanelRow*> rows;
    for (const KwPanelRow& r : panelRows())
        if (r.lane == lane && r.knobTag != 0)
            rows.push_back(&r);
    return rows;
}

using EditorPanelSnapshot = EditorFixture;
constexpr float kLaneStep = 0.071428575f;
constexpr int kPanelWidth = 529;
constexpr int kPanelHeight = 113;
} // namespace

// Each lane's panel drawn from the skin: the panel alone is written as a picture per lane. Its knobs turned to 0
// show the first frame of their strips, the previous and next buttons lie drawn over the preset menu, and the
// panel bitmap shows where no widget lies.
TEST_F(EditorPanelSnapshot, EveryLanePanel)
{
    ASSERT_TRUE(editor->open(window));
    for (const KwPanelLane& panel : panelLanes())
    {
        SCOPED_TRACE(panel.name);
        client->setParameter(kParamLaneSelect, static_cast<float>(panel.lane) * kLaneStep);
        for (const KwPanelRow* row : knobsOf(panel.lane))
            client->setParameter(row->knobTag, 0.0f);
        editor->idle();

        KwPixelSurface surface(770, 525);
        CDrawContext context(&surface);
        editor->getFrame()->draw(&context);
        KwPixelSurface crop(kPanelWidth, kPanelHeight);
        for (int y = 0; y < kPanelHeight; ++y)
            for (int x = 0; x < kPanelWidth; ++x)
                crop.setPixel(x, y, surface.pixel(kPanelLeft + x, kPanelTop + y));
        crop.markDirty();
        std::string name = panel.name;
        for (char& c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        ASSERT_TRUE(crop.writePng(snapshotPath("editor-panel-" + name)));

        // The panel bitmap in the free band above the knobs, left of the preset menu.
        KwPixelSurface background(kPanelWidth, 116);
        drawFrame(background, editor->getBitmap(panel.backgroundBitmap), kPanelWidth, 116, 0);
        for (const auto& p : {CPoint(10, 410), CPoint(200, 420), CPoint(392, 440)})
            EXPECT_EQ(rgbAt(surface, p.x, p.y), rgbAt(background, p.x - kPanelLeft, p.y - kPanelTop))
                << p.x << "," << p.y;

        // Knobs at 0: the first frame of their strip (the Vinyl size knob hides with its mode, shown here).
        for (const KwPanelRow* row : knobsOf(panel.lane))
        {
            const bool small = row->column == kPanelColumnAttack || row->column == kPanelColumnRelease;
            const int size = small ? 28 : 40;
            KwControl* knob = editor->findWidget(row->knobTag, KwWidgetKind::Knob);
            ASSERT_NE(knob, nullptr);
            if (!knob->isVisible())
                continue;
            EXPECT_TRUE(showsFrame(surface, panelColumnX(row->column), small ? 458 : 453,
                                   editor->getBitmap(small ? 1052 : 1050), size, size, 0))
                << engineIndexRecord(row->knobTag);
        }

        // Previous and next in their rest frame, drawn after the menu that covers their pixels.
        EXPECT_TRUE(showsFrame(surface, 397, 412, editor->getBitmap(panel.previousBitmap), 15, 15, 0));
        EXPECT_TRUE(showsFrame(surface, 513, 412, editor->getBitmap(panel.nextBitmap), 15, 15, 0));
        // Between them the preset menu's own face differs from the panel bitmap beneath it.
        EXPECT_NE(rgbAt(surface, 420, 413), rgbAt(background, 420 - kPanelLeft, 413 - kPanelTop));
    }
}

} // namespace KW_TEST_FILE_ID
