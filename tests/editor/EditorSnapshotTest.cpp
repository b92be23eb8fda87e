#include "framework/data/KwZone.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "framework/gui/KwContextMenu.h"
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwTableView.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "plugin/editor/KwEditorPanels.h"
#include "skin/KwSkinTable.h"
#include "tests/editor/KwEditorTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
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
    client->editorLink().publishAudio(4.0f, 0.5f, 1.0f, 0.5f);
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
        client->presetFiles().sectionPresetName[0].set(program);
        for (int s = 1; s < kPresetSectionCount; ++s)
            client->presetFiles().sectionPresetName[s].set(preset);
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

namespace
{
// The contrast ratio of two colours (WCAG's relative luminance), 1 to 21.
double contrastOf(uint32_t a, uint32_t b)
{
    const auto luminance = [](uint32_t rgb)
    {
        double l = 0.0;
        const double weights[3] = {0.0722, 0.7152, 0.2126}; // blue, green, red
        for (int c = 0; c < 3; ++c)
        {
            const double v = ((rgb >> (8 * c)) & 0xFF) / 255.0;
            l += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Pixels of a row that stand out from its ground (the row's commonest colour) at 2.5:1 or more; the skin's own
// rows go down to 2.9:1 (the Crush lane's accent on a raised row under the mouse), black on black is 1.
int inkOnGround(const KwPixelSurface& s, const CRect& row)
{
    std::map<uint32_t, int> colours;
    for (int y = row.top; y < row.bottom; ++y)
        for (int x = row.left; x < row.right; ++x)
            ++colours[rgbAt(s, x, y)];
    uint32_t ground = 0;
    int most = 0;
    for (const auto& [colour, n] : colours)
        if (n > most)
        {
            most = n;
            ground = colour;
        }
    int ink = 0;
    for (const auto& [colour, n] : colours)
        if (contrastOf(colour, ground) >= 2.5)
            ink += n;
    return ink;
}
} // namespace

// Every popup list of the editor, on every lane's page, row by row, at rest and under the mouse: each row with a
// text shows ink on its ground, also rows the widget left in black on black.
TEST_F(EditorSnapshot, EveryPopupRowHasReadableInk)
{
    ASSERT_TRUE(editor->open(window));
    std::set<KwOptionMenu*> probed;
    KwPixelSurface surface(770, 525);
    const auto probe = [&](KwOptionMenu* menu, const std::string& what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(menu->isPopupOpen());
        const int32_t pitch = menu->rowHeight();
        const int32_t first = menu->firstVisibleRow();
        const int32_t last = std::min(menu->entryCount, first + menu->visibleRows());
        ASSERT_GT(last, first);
        for (int32_t hover = -1; hover < last; ++hover)
        {
            menu->hoverRow = hover;
            CDrawContext context(&surface);
            editor->getFrame()->draw(&context);
            menu->drawList(&context);
            for (int32_t k = first; k < last; ++k)
            {
                const std::string& text = menu->entries[static_cast<std::size_t>(k)].name;
                if ((hover >= 0 && k != hover) || text.empty() || text == "-")
                    continue;
                const CCoord top = menu->popupRect.top + menu->insets[0] + (k - first) * pitch;
                const CRect row(menu->popupRect.left + 1, top, menu->popupRect.right - 1, top + pitch);
                EXPECT_GE(inkOnGround(surface, row), 8)
                    << "row " << k << " '" << text << "'" << (hover == k ? " under the mouse" : "");
            }
        }
        menu->hoverRow = -1;
        menu->looseFocus();
        probed.insert(menu);
    };

    // The learn menu, from a knob's right click; every learnable control opens the same one.
    auto* knob = dynamic_cast<KwKnob*>(editor->findWidget(kParamMasterLevel, KwWidgetKind::Knob));
    ASSERT_NE(knob, nullptr);
    CPoint at(knob->getViewSize().left + 2, knob->getViewSize().top + 2);
    knob->onMouseDown(at, kRButton);
    auto* learn = dynamic_cast<KwOptionMenu*>(editor->getLearnMenu());
    ASSERT_NE(learn, nullptr);
    ASSERT_EQ(learn->getNbEntries(), 6);
    probe(learn, "learn menu");
    {
        KwPixelSurface shown(770, 525);
        knob->onMouseDown(at, kRButton);
        CDrawContext context(&shown);
        editor->getFrame()->draw(&context);
        learn->drawList(&context);
        ASSERT_TRUE(shown.writePng(snapshotPath("editor-popup-learn")));
        learn->looseFocus();
    }

    // The menus on each lane's page (program, lane presets, assign lists, filter types) and the context menus of
    // its tables.
    for (int lane = 0; lane < 14; ++lane)
    {
        client->setParameter(kParamLaneSelect, static_cast<float>(lane) * 0.071428575f);
        editor->idle();
        for (const auto& w : editor->widgets())
        {
            KwOptionMenu* menu = nullptr;
            if (w.placement->kind == KwWidgetKind::OptionMenu && w.control->isVisible())
                menu = dynamic_cast<KwOptionMenu*>(w.control);
            if (auto* table = dynamic_cast<KwTableView*>(w.control); table && table->isVisible())
                menu = table->contextMenu;
            if (!menu || probed.count(menu))
                continue;
            CPoint face(menu->getViewSize().left + 2, menu->getViewSize().top + 2);
            if (menu == w.control)
                menu->onMouseDown(face, kLButton);
            else
                openContextMenu(menu, KwContextMenuRequest{});
            probe(menu, "menu " + std::to_string(w.placement->tag) + " on lane " + std::to_string(lane));
        }
    }
    EXPECT_GE(probed.size(), 1u + 1u + 14u) << "the learn menu, the program menu and a preset menu per lane";
}

} // namespace KW_TEST_FILE_ID
