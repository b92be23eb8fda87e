#include "framework/data/KwZone.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "plugin/editor/KwEditorPanels.h"
#include "skin/KwSkinTable.h"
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

// True when the surface at (x, y) shows frame `frame` of the bitmap over w x h (frames stacked from the top).
::testing::AssertionResult showsFrame(const KwPixelSurface& s, int x, int y, CBitmap* bitmap, int w, int h, int frame)
{
    KwPixelSurface reference(w, h);
    CDrawContext context(&reference);
    bitmap->draw(&context, CRect(0, 0, w, h), CPoint(0, frame * h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (rgbAt(s, x + i, y + j) != rgbAt(reference, i, j))
                return ::testing::AssertionFailure() << "differs at " << i << "," << j << " of frame " << frame;
    return ::testing::AssertionSuccess();
}

using EditorSnapshot = EditorFixture;
} // namespace

// The whole window drawn from the skin, with a zone on the Vinyl lane and the cursor at step 4.
TEST_F(EditorSnapshot, WholeWindow)
{
    ASSERT_TRUE(editor->open(window));
    KwZoneHandlerContainer* vinyl = client->laneSteps(5);
    ASSERT_NE(vinyl, nullptr);
    KwZone* zone = vinyl->createZone(0);
    ASSERT_NE(zone, nullptr);
    zone->setRange(2, 5);
    ASSERT_TRUE(vinyl->addZone(zone));
    client->setParameter(kParamLaneSelect, 4.0f * 0.071428575f);
    client->editorLink.publishAudio(4.0f, 0.5f, 1.0f, 0.5f);
    editor->idle();

    KwPixelSurface surface(770, 525);
    CDrawContext context(&surface);
    editor->getFrame()->draw(&context);
    ASSERT_TRUE(surface.writePng(snapshotPath("editor-window")));

    // The background where no widget lies: the skin's own pixels.
    KwPixelSurface background(770, 525);
    CDrawContext backgroundContext(&background);
    editor->getBitmap(1000)->draw(&backgroundContext, CRect(0, 0, 770, 525), CPoint(0, 0));
    for (const auto& p : {CPoint(400, 5), CPoint(100, 60), CPoint(300, 450), CPoint(540, 410)})
        EXPECT_EQ(rgbAt(surface, p.x, p.y), rgbAt(background, p.x, p.y)) << p.x << "," << p.y;

    // Lane on/off buttons in their on frame (the plug-in's lanes start on), clear buttons in their rest frame.
    const struct
    {
        int bitmap, x, y, w, h, frame;
    } kFrames[] = {
        {1046, 165, 92, 17, 17, 1},  // X-Loop on
        {1041, 165, 326, 17, 17, 1}, // Reverb on
        {1071, 147, 92, 17, 17, 0},  // X-Loop clear
        {1035, 250, 19, 50, 19, 1},  // bypass on
        {1001, 194, 19, 50, 19, 0},  // about
    };
    for (const auto& f : kFrames)
        EXPECT_TRUE(showsFrame(surface, f.x, f.y, editor->getBitmap(f.bitmap), f.w, f.h, f.frame)) << f.bitmap;

    // The selected lane's strip frame: the Stretch row (4) highlighted.
    EXPECT_TRUE(showsFrame(surface, 9, 92, editor->getBitmap(1170), 16, 252, 4));
    // The zone's steps on the Vinyl row differ from the empty steps beside it.
    EXPECT_NE(rgbAt(surface, 184 + 18 * 3 + 9, 190), rgbAt(background, 184 + 18 * 3 + 9, 190));
    // The step cursor drawn translucent over step 5 (offset 4 steps = 72 pixels) and not over step 1.
    EXPECT_NE(rgbAt(surface, 185 + 72 + 8, 300), rgbAt(background, 185 + 72 + 8, 300));
    EXPECT_EQ(rgbAt(surface, 185 + 8, 300), rgbAt(background, 185 + 8, 300));
}

// Names of any bytes and length, in the program field and the lane's preset field, draw there and leave every
// other pixel of the window as plain names do; each draw is followed by the rest of the window's drawing.
TEST_F(EditorSnapshot, AnyNameDrawsInItsFieldAndNothingElseChanges)
{
    ASSERT_TRUE(editor->open(window));
    const auto drawNamed = [&](const std::string& program, const std::string& preset)
    {
        client->presetFiles.sectionPresetName[0].set(program);
        for (int s = 1; s < kPresetSectionCount; ++s)
            client->presetFiles.sectionPresetName[s].set(preset);
        editor->idle();
        auto surface = std::make_unique<KwPixelSurface>(770, 525);
        CDrawContext context(surface.get());
        editor->getFrame()->draw(&context);
        return surface;
    };
    const CRect programField(31, 20, 171, 38);
    const CRect presetField(kPanelMenuLeft + kPanelButtonSize, kPanelMenuTop, kPanelMenuRight - kPanelButtonSize,
                            kPanelMenuBottom);
    const auto plain = drawNamed("Plain", "Plain");
    const auto blank = drawNamed("", "");
    std::string mixed;
    while (mixed.size() < 1200)
        mixed += "M\xC3\xBCller \xFF\xFE\xE6\x97\xA5 \xFC\xC3";
    const struct
    {
        const char* picture;
        std::string name;
    } kNames[] = {
        {"umlaut", "M\xC3\xBCller"}, {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},    {"invalid", "\xFF\xFE"},
        {"latin1", "M\xFCller"},     {"long", std::string(150, 'W') + std::string(150, 'i')}, {"mixed", mixed},
    };
    for (const auto& n : kNames)
    {
        SCOPED_TRACE(n.picture);
        const auto named = drawNamed(n.name, n.name);
        ASSERT_TRUE(named->writePng(snapshotPath(std::string("editor-name-") + n.picture)));
        int differing = 0;
        for (int y = 0; y < 525; ++y)
            for (int x = 0; x < 770; ++x)
            {
                const CPoint p(x, y);
                if (!programField.pointInside(p) && !presetField.pointInside(p))
                    differing += rgbAt(*named, x, y) != rgbAt(*plain, x, y);
            }
        EXPECT_EQ(differing, 0) << "pixels outside the name fields";
        for (const CRect& field : {programField, presetField})
        {
            int ink = 0;
            for (int y = field.top; y < field.bottom; ++y)
                for (int x = field.left; x < field.right; ++x)
                    ink += rgbAt(*named, x, y) != rgbAt(*blank, x, y);
            EXPECT_GT(ink, 20) << "the name in the field at " << field.left << "," << field.top;
        }
    }
}

} // namespace KW_TEST_FILE_ID
