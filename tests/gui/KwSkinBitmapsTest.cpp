/*
 * Checks the shared skin bitmap table against the sizes, resource formats, decode timing, lifetime
 * and colours the editor's widgets rely on. KwSkinBitmaps::createBitmaps and releaseBitmaps keep a
 * use count: the first open builds one CBitmap per id from 1000 to 1188, later opens share it, and
 * the last release empties it. Some ids decode when the table opens and the rest when first loaded
 * or drawn. The fixture's TearDown releases until the count reaches zero, so each test starts with
 * a closed table and must open it itself. The pixel tests find frames by stepping height / frames
 * rows down a strip. The contact-sheet test writes every image to a PNG.
 */
#include "KwGuiTestSupport.h"

#include "framework/gui/KwSkinBitmaps.h"
#include "platform/win/gui/KwImageCodec.h"
#include "skin/KwSkin.h"
#include "skin/KwSkinCaptions.h"
#include "skin/KwSkinTable.h"

#include <cairo.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <climits>
#include <map>
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// A bitmap's whole size with its frames stacked from the top, so one frame is height / frames
// rows: id 1050 is 5120 / 128 = 40 rows per frame, which is the 127 * 40 offset used by the look
// test.
struct Layout
{
    int32_t width, height, frames;
};

// The sizes the editor's widgets expect of each id, and the frame layouts their widgets read (strips are
// frames stacked from the top).
std::map<int32_t, Layout> expectedLayouts()
{
    std::map<int32_t, Layout> m;
    // Fills an inclusive id range with one layout. A later assignment to the same id overwrites an
    // earlier one, so the order of the lines below matters.
    auto range = [&](int32_t first, int32_t last, Layout l)
    {
        for (int32_t id = first; id <= last; ++id)
            m[id] = l;
    };
    m[1000] = {770, 525, 1};
    m[1001] = m[1035] = {50, 38, 2};
    m[1002] = {402, 235, 1};
    m[1003] = m[1076] = {61, 32, 2};
    range(1004, 1017, {20, 64, 1});
    range(1018, 1031, {529, 116, 1});
    range(1032, 1034, {17, 34, 2});
    range(1036, 1046, {17, 34, 2});
    m[1047] = m[1058] = m[1081] = m[1082] = {41, 34, 2};
    m[1048] = m[1084] = {18, 30, 2};
    m[1049] = {39, 15, 1};
    m[1050] = {40, 5120, 128};
    m[1051] = {74, 9472, 128};
    m[1052] = {28, 3584, 128};
    m[1053] = {62, 912, 48};
    m[1054] = m[1173] = {57, 30, 2};
    m[1055] = m[1056] = {57, 60, 4};
    m[1057] = {17, 34, 2};
    range(1059, 1071, {17, 34, 2});
    m[1072] = {41, 15, 1};
    m[1073] = {105, 195, 13};
    m[1074] = {195, 20, 1};
    m[1075] = {2, 3535, 35};
    m[1077] = m[1078] = {77, 30, 2};
    m[1079] = {26, 15, 1};
    m[1080] = m[1083] = {61, 32, 2};
    m[1085] = {15, 14, 1};
    m[1086] = m[1087] = {17, 38, 2};
    m[1088] = {18, 330, 1};
    m[1089] = m[1090] = {17, 34, 2};
    m[1091] = {39, 180, 12};
    for (int32_t id : {1092, 1093, 1096, 1097, 1100, 1101, 1102, 1103, 1104, 1107, 1118, 1119})
        m[id] = {77, 90, 6};
    for (int32_t id : {1094, 1095, 1105, 1106, 1110, 1111, 1112, 1113, 1114, 1115})
        m[id] = {77, 75, 5};
    for (int32_t id : {1098, 1099, 1108, 1109, 1116, 1117})
        m[id] = {77, 105, 7};
    // Gives every id from 1120 to 1160 the small two-frame layout. The loop just after it then
    // overwrites 14 of those ids with the wide single-frame layout, so the loop must stay after
    // this call.
    range(1120, 1160, {15, 30, 2});
    for (int32_t id : {1120, 1123, 1126, 1129, 1132, 1135, 1138, 1141, 1144, 1147, 1150, 1153, 1156, 1158})
        m[id] = {131, 15, 1};
    m[1161] = {70, 80, 1};
    m[1162] = {38, 120, 8};
    m[1163] = {30, 34, 2};
    m[1164] = {15, 30, 2};
    m[1165] = {38, 405, 27};
    m[1166] = {38, 150, 10};
    m[1167] = {38, 240, 16};
    m[1168] = {575, 51, 1};
    m[1169] = {156, 102, 6};
    m[1170] = {16, 3528, 14};
    m[1171] = {177, 105, 7};
    m[1172] = {39, 135, 9};
    range(1174, 1188, {18, 136, 8});
    return m;
}

// The ids the table decodes as soon as it opens. TenIdsAreDecodedAtCreationTheRestOnFirstUse
// expects every other id to be undecoded until it is first used.
const std::vector<int32_t> kDecodedAtCreation = {1000, 1050, 1051, 1052, 1053, 1075, 1168, 1169, 1170, 1171};

uint32_t rgbOf(uint32_t p)
{
    // Drops the top byte, which the PNG check for 1053 reads as alpha, so colour comparisons
    // ignore transparency.
    return p & 0x00FFFFFFu;
}

// Every test leaves the table as it found it: closed.
struct SkinFixture : ::testing::Test
{
    void TearDown() override
    {
        // Several tests open the table more than once, for example twice for two editors. Each
        // open needs its own release before the table really closes, so a single call could leave
        // it open for the next test.
        while (KwSkinBitmaps::useCount() > 0)
            KwSkinBitmaps::releaseBitmaps();
    }
    static uint32_t pixelOf(int32_t id, int x, int y)
    {
        // Loading on demand lets pixel probes reach deferred bitmaps. Without it their surface
        // would be empty.
        CBitmap* b = KwSkinBitmaps::getBitmap(id);
        EXPECT_TRUE(b && b->loadIfNeeded()) << id;
        // Falls back to a fixed value instead of dereferencing a null bitmap or surface. The
        // EXPECT above has already recorded the failure with the id.
        return b && b->getSurface() ? b->getSurface()->pixel(x, y) : 0xDEADBEEFu;
    }
};
} // namespace

TEST_F(SkinFixture, EveryIdDecodesAtTheSizeAndFrameLayoutItsWidgetExpects)
{
    const auto expected = expectedLayouts();
    // 189 is 1188 - 1000 + 1. So the expected map and the skin table must each hold exactly one
    // entry per id in the range, with nothing missing or duplicated.
    ASSERT_EQ(expected.size(), 189u);
    ASSERT_EQ(kwSkinTable().size(), 189u);
    KwSkinBitmaps::createBitmaps();
    for (const auto& [id, layout] : expected)
    {
        SCOPED_TRACE(id);
        const KwSkinEntry* entry = kwSkinEntry(id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->width, layout.width);
        EXPECT_EQ(entry->height, layout.height);
        EXPECT_EQ(entry->frames, layout.frames);
        CBitmap* bitmap = KwSkinBitmaps::getBitmap(id);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->getResourceId(), id);
        // Width and height are only meaningful after decoding: an undecoded bitmap reports width
        // 0, as MissingResourceLeavesItsBitmapUndecoded shows.
        ASSERT_TRUE(bitmap->loadIfNeeded());
        EXPECT_EQ(bitmap->getWidth(), layout.width);
        EXPECT_EQ(bitmap->getHeight(), layout.height);
    }
}

TEST_F(SkinFixture, ResourcesAre24BitBitmapsAndOnePng)
{
    KwSkin::install();
    const KwModuleResources& resources = KwModuleResources::instance();
    for (int32_t id = 1000; id <= 1188; ++id)
    {
        SCOPED_TRACE(id);
        // 1053 is the only image stored as a PNG resource. Bytes 1 to 3 of a PNG file hold the
        // letters of the standard PNG signature.
        if (id == 1053)
        {
            EXPECT_EQ(resources.find(id, "BITMAP"), nullptr);
            const auto* png = resources.find(id, "PNG");
            ASSERT_NE(png, nullptr);
            ASSERT_GT(png->size(), 8u);
            EXPECT_EQ((*png)[1], 'P');
            EXPECT_EQ((*png)[2], 'N');
            EXPECT_EQ((*png)[3], 'G');
            continue;
        }
        const auto* dib = resources.find(id, "BITMAP");
        ASSERT_NE(dib, nullptr);
        ASSERT_GE(dib->size(), 40u);
        // Each other id must be a BITMAPINFOHEADER with no file header: the header size 40 at byte
        // 0, 24 bits per pixel at byte 14 and no compression at byte 16. Only the low byte of each
        // field is checked.
        EXPECT_EQ((*dib)[0], 40);
        EXPECT_EQ((*dib)[14], 24);
        EXPECT_EQ((*dib)[16], 0);
        const auto entry = kwSkinEntry(id);
        // DIB rows are padded to a multiple of 4 bytes. For width 17, 17 * 3 = 51 bytes round up
        // to 52, so a 17 x 34 image must be 40 + 52 * 34 = 1808 bytes.
        const std::size_t rowBytes = (static_cast<std::size_t>(entry->width) * 3 + 3) & ~std::size_t{3};
        EXPECT_EQ(dib->size(), 40 + rowBytes * static_cast<std::size_t>(entry->height));
    }
}

TEST_F(SkinFixture, IdsOutsideTheRangeAnswerNull)
{
    KwSkinBitmaps::createBitmaps();
    // These are ids just outside the range, zero, a negative id, one far past the end and both
    // int32_t extremes. The lookup must answer null for every one of them, not only for ids next
    // to the range.
    for (int32_t id : {999, 1189, 0, -1, 1053 + 1000, INT_MIN, INT_MAX})
        EXPECT_EQ(KwSkinBitmaps::getBitmap(id), nullptr) << id;
    EXPECT_EQ(kwSkinEntry(999), nullptr);
    EXPECT_EQ(kwSkinEntry(1189), nullptr);
    EXPECT_NE(KwSkinBitmaps::getBitmap(1000), nullptr);
    EXPECT_NE(KwSkinBitmaps::getBitmap(1188), nullptr);
}

TEST_F(SkinFixture, TenIdsAreDecodedAtCreationTheRestOnFirstUse)
{
    // TearDown closed the table, so before any createBitmaps even a valid id has no bitmap.
    EXPECT_EQ(KwSkinBitmaps::getBitmap(1000), nullptr);
    KwSkinBitmaps::createBitmaps();
    for (int32_t id = 1000; id <= 1188; ++id)
    {
        const bool atOnce =
            std::find(kDecodedAtCreation.begin(), kDecodedAtCreation.end(), id) != kDecodedAtCreation.end();
        EXPECT_EQ(KwSkinBitmaps::decodedAtCreation(id), atOnce) << id;
        EXPECT_EQ(KwSkinBitmaps::getBitmap(id)->isLoaded(), atOnce) << id;
    }
    CBitmap* background = KwSkinBitmaps::getBitmap(1000);
    EXPECT_EQ(background->getWidth(), 770);
    EXPECT_EQ(background->getHeight(), 525);
    // The background keys out white: its transparent colour is white with alpha 0.
    EXPECT_EQ(background->getTransparentColor(), (CColor{255, 255, 255, 0}));

    // A deferred bitmap is decoded when it is first drawn.
    CBitmap* about = KwSkinBitmaps::getBitmap(1001);
    ASSERT_FALSE(about->isLoaded());
    KwPixelSurface target(50, 19);
    CDrawContext context(&target);
    // Drawing a deferred bitmap decodes it on the spot, with no separate load call. The probed
    // pixel then shows the raised face of frame 0.
    about->draw(&context, CRect(0, 0, 50, 19));
    EXPECT_TRUE(about->isLoaded());
    EXPECT_EQ(rgbAt(target, 1, 1), KwSkinColours::raised);
}

TEST_F(SkinFixture, SharedByTwoEditorsAndReleasedByTheLast)
{
    KwSkinBitmaps::createBitmaps();
    CBitmap* knob = KwSkinBitmaps::getBitmap(1050);
    CBitmap* button = KwSkinBitmaps::getBitmap(1001);
    // A second open, as by a second editor, must reuse the same bitmaps rather than build new
    // ones. The pointer comparison below checks this.
    KwSkinBitmaps::createBitmaps();
    EXPECT_EQ(KwSkinBitmaps::useCount(), 2);
    EXPECT_EQ(KwSkinBitmaps::getBitmap(1050), knob);
    // Decoding 1001 here shows that a bitmap decoded while shared keeps its pixels through the
    // first editor's release.
    button->loadIfNeeded();

    KwSkinBitmaps::releaseBitmaps();
    EXPECT_EQ(KwSkinBitmaps::useCount(), 1);
    EXPECT_EQ(KwSkinBitmaps::getBitmap(1050), knob);
    EXPECT_TRUE(knob->isLoaded());
    EXPECT_EQ(knob->getHeight(), 5120);
    EXPECT_TRUE(KwSkinBitmaps::getBitmap(1001)->isLoaded());

    KwSkinBitmaps::releaseBitmaps();
    EXPECT_EQ(KwSkinBitmaps::useCount(), 0);
    // Once the count reaches zero every id answers null again.
    for (int32_t id = 1000; id <= 1188; ++id)
        EXPECT_EQ(KwSkinBitmaps::getBitmap(id), nullptr) << id;

    // Re-opening makes fresh bitmaps; the deferred ones start undecoded again.
    KwSkinBitmaps::createBitmaps();
    ASSERT_NE(KwSkinBitmaps::getBitmap(1001), nullptr);
    EXPECT_FALSE(KwSkinBitmaps::getBitmap(1001)->isLoaded());
    // Reopening rebuilds the table: ids decoded at creation are loaded at once, while deferred
    // ones such as 1001 are undecoded again.
    EXPECT_TRUE(KwSkinBitmaps::getBitmap(1050)->isLoaded());
}

TEST_F(SkinFixture, WidgetThatStillHoldsABitmapKeepsItPastTheLastClose)
{
    KwSkinBitmaps::createBitmaps();
    CBitmap* strip = KwSkinBitmaps::getBitmap(1052);
    // Holding its own reference keeps the strip's bitmap usable after the last release. The
    // matching forget drops that reference at the end.
    strip->remember();
    KwSkinBitmaps::releaseBitmaps();
    EXPECT_EQ(strip->getWidth(), 28);
    strip->forget();
}

TEST_F(SkinFixture, CloseWithoutOpenDoesNotStopTheNextOpen)
{
    // A release with the table already closed leaves the count at 0 rather than below it. So the
    // next open still counts as the first and builds the table.
    KwSkinBitmaps::releaseBitmaps();
    EXPECT_EQ(KwSkinBitmaps::useCount(), 0);
    KwSkinBitmaps::createBitmaps();
    EXPECT_EQ(KwSkinBitmaps::useCount(), 1);
    EXPECT_NE(KwSkinBitmaps::getBitmap(1000), nullptr);
}

TEST_F(SkinFixture, MissingResourceLeavesItsBitmapUndecoded)
{
    KwSkinBitmaps::createBitmaps();
    // The resource is removed after the table opens. 1085 is deferred, so its first load finds
    // nothing, fails, and leaves width 0.
    KwModuleResources::instance().remove(1085, "BITMAP");
    CBitmap* arrow = KwSkinBitmaps::getBitmap(1085);
    ASSERT_NE(arrow, nullptr);
    EXPECT_FALSE(KwControl::ensureBitmapLoaded(arrow));
    EXPECT_EQ(arrow->getWidth(), 0);
    KwSkinBitmaps::releaseBitmaps();
    // The next table enters the resource again.
    KwSkinBitmaps::createBitmaps();
    EXPECT_TRUE(KwControl::ensureBitmapLoaded(KwSkinBitmaps::getBitmap(1085)));
}

TEST_F(SkinFixture, LookFollowsTheThemeAndTheLaneAccents)
{
    namespace C = KwSkinColours;
    KwSkinBitmaps::createBitmaps();
    // Knob strip: the arc runs from 7 to 5 o'clock; at 12 o'clock it is track in frame 0 and accent in frame
    // 127; straight down (the gap between 5 and 7) it is never drawn.
    EXPECT_EQ(rgbOf(pixelOf(1050, 20, 4)), C::border);
    EXPECT_EQ(rgbOf(pixelOf(1050, 20, 127 * 40 + 4)), C::focus);
    EXPECT_EQ(rgbOf(pixelOf(1050, 20, 36)), C::panel);
    EXPECT_EQ(rgbOf(pixelOf(1050, 20, 127 * 40 + 36)), C::panel);
    // 1051 has 9472 / 128 = 74 rows per frame. So 64 * 74 + 37 is the centre of frame 64.
    EXPECT_EQ(rgbOf(pixelOf(1051, 37, 64 * 74 + 37)), C::raised);
    // Two-state buttons: off the raised panel, on the accent fill (the lane's for lane buttons).
    EXPECT_EQ(rgbOf(pixelOf(1046, 1, 1)), C::raised);
    // 1046 has 34 / 2 = 17 rows per frame, so row 17 + 1 lies in the second frame, the "on" state.
    // Other lane buttons get their own accent, and 1047 gets the focus colour.
    EXPECT_EQ(rgbOf(pixelOf(1046, 1, 17 + 1)), C::laneAccents[0]);
    EXPECT_EQ(rgbOf(pixelOf(1041, 1, 17 + 1)), C::laneAccents[13]);
    EXPECT_EQ(rgbOf(pixelOf(1047, 1, 17 + 1)), C::focus);
    // Panels carry their lane's accent along the top.
    EXPECT_EQ(rgbOf(pixelOf(1018, 100, 2)), C::laneAccents[11]);
    EXPECT_EQ(rgbOf(pixelOf(1024, 100, 2)), C::laneAccents[0]);
    EXPECT_EQ(rgbOf(pixelOf(1018, 100, 60)), C::panel);
    // Lane tiles: rows 4-7 are the active zone in the accent.
    EXPECT_EQ(rgbOf(pixelOf(1180, 9, 6 * 17 + 8)), C::laneAccents[0]);
    EXPECT_NE(rgbOf(pixelOf(1180, 9, 2 * 17 + 8)), C::laneAccents[0]);
    EXPECT_EQ(rgbOf(pixelOf(1178, 9, 6 * 17 + 8)), C::focus);
    // The selected-lane strip lights row k in frame k.
    EXPECT_EQ(rgbOf(pixelOf(1170, 8, 5 * 252 + 5 * 18 + 9)), C::laneAccents[5]);
    EXPECT_EQ(rgbOf(pixelOf(1170, 8, 5 * 252 + 4 * 18 + 3)), C::background);
    // Meter: frame 0 unlit, the last frame lit to the top in the warning colour.
    EXPECT_EQ(rgbOf(pixelOf(1075, 0, 100)), C::border);
    EXPECT_EQ(rgbOf(pixelOf(1075, 0, 34 * 101)), 0xE4572Eu);
    // Backgrounds: the window's, the grid panel.
    EXPECT_EQ(rgbOf(pixelOf(1000, 765, 200)), C::background);
    EXPECT_EQ(rgbOf(pixelOf(1000, 500, 200)), C::panel);
    EXPECT_EQ(rgbOf(pixelOf(1000, 183, 200)), C::border);
    // The PNG strip keeps its transparency around the track.
    EXPECT_EQ(pixelOf(1053, 0, 0) >> 24, 0u);
    EXPECT_EQ(pixelOf(1053, 31, 9) >> 24, 255u);
}

TEST_F(SkinFixture, ContactSheetShowsEveryImage)
{
    // Every image on one sheet, labelled with its id; tall strips show their first, middle and last frame.
    KwSkinBitmaps::createBitmaps();
    constexpr int kSheetWidth = 1800;
    constexpr int kGap = 6;
    constexpr int kLabel = 12;
    struct Placed
    {
        int32_t id;
        int x, y;
    };
    std::vector<Placed> placed;
    // Strips taller than 240 rows with at least three frames show only their first, middle and
    // last frame. For 1050 these are frames 0, 64 and 127, at 3 * 40 + 4 = 124 pixels wide and one
    // 40-row frame tall.
    auto shownFrames = [](const KwSkinEntry& e) { return e.height > 240 && e.frames >= 3 ? 3 : 1; };
    // The extra 4 pixels are the two 2-pixel gaps between the three frames, matching dx = k *
    // (width + 2) below.
    auto shownWidth = [&](const KwSkinEntry& e) { return shownFrames(e) == 3 ? 3 * e.width + 4 : e.width; };
    auto shownHeight = [&](const KwSkinEntry& e) { return shownFrames(e) == 3 ? e.frameHeight() : e.height; };
    int x = kGap, y = kGap, shelf = 0;
    for (const KwSkinEntry& e : kwSkinTable())
    {
        // The minimum width of 30 keeps narrow images, such as the 2-pixel meter, from crowding
        // their neighbours' id labels.
        const int w = std::max(shownWidth(e), 30);
        // Shelf packing: when an image will not fit in the sheet width, it starts a new row below
        // the tallest image of the current row and its label.
        if (x + w + kGap > kSheetWidth)
        {
            x = kGap;
            y += shelf + kLabel + kGap;
            shelf = 0;
        }
        placed.push_back({e.id, x, y});
        x += w + kGap;
        shelf = std::max(shelf, shownHeight(e));
    }
    const int height = y + shelf + kLabel + kGap;
    KwPixelSurface sheet(kSheetWidth, height);
    sheet.clear(0xFF404850u);
    cairo_t* cr = cairo_create(sheet.cairoSurface());
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    for (const Placed& p : placed)
    {
        const KwSkinEntry& e = *kwSkinEntry(p.id);
        CBitmap* b = KwSkinBitmaps::getBitmap(p.id);
        ASSERT_TRUE(b->loadIfNeeded());
        const int frames = shownFrames(e);
        for (int k = 0; k < frames; ++k)
        {
            const int frame = frames == 1 ? 0 : k == 0 ? 0 : k == 1 ? e.frames / 2 : e.frames - 1;
            const int dx = p.x + k * (e.width + 2);
            cairo_save(cr);
            // The clip limits drawing to one frame's rectangle. The source is shifted up by frame
            // * frameHeight so that exactly that frame lands in the rectangle.
            cairo_rectangle(cr, dx, p.y + kLabel, e.width, shownHeight(e));
            cairo_clip(cr);
            cairo_set_source_surface(cr, b->getSurface()->cairoSurface(), dx, p.y + kLabel - frame * e.frameHeight());
            cairo_paint(cr);
            cairo_restore(cr);
        }
        cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
        cairo_move_to(cr, p.x, p.y + 9);
        cairo_show_text(cr, std::to_string(p.id).c_str());
    }
    cairo_destroy(cr);
    // Cairo drew straight onto the surface, so the surface is marked dirty before it is written
    // out.
    sheet.markDirty();
    ASSERT_TRUE(sheet.writePng(snapshotPath("skin-contact-sheet")));

    // The sheet holds the images where they were placed: the window background's grid panel, a lane button.
    const Placed& background = placed[0];
    EXPECT_EQ(rgbAt(sheet, background.x + 500, background.y + kLabel + 200), KwSkinColours::panel);
    // Indexing by id - 1000 finds id 1046 only while kwSkinTable lists the ids from 1000 upward in
    // order.
    const Placed& xloopOn = placed[1046 - 1000];
    EXPECT_EQ(rgbAt(sheet, xloopOn.x + 1, xloopOn.y + kLabel + 18), KwSkinColours::laneAccents[0]);
}

namespace
{
// How far a pixel lies from the ground towards the ink: 0 on the ground, 1 on the ink.
double towardsInk(uint32_t pixel, uint32_t ground, uint32_t ink)
{
    // Projects the pixel's offset from the ground onto the ground-to-ink vector across the three
    // colour channels. With ground 0x000000, ink 0xFFFFFF and pixel 0x808080, each channel gives d
    // = 128 and full = 255, so the result is 128 / 255, about 0.5.
    double dot = 0.0, length = 0.0;
    for (int shift : {16, 8, 0})
    {
        const double g = (ground >> shift) & 0xFF;
        const double d = static_cast<double>((pixel >> shift) & 0xFF) - g;
        const double full = static_cast<double>((ink >> shift) & 0xFF) - g;
        dot += d * full;
        length += full * full;
    }
    // When ink equals ground there is no direction to project on, so the result is 0 and such
    // pixels never count as inked.
    return length > 0.0 ? dot / length : 0.0;
}
} // namespace

// Each caption is letters of its style's ink on one ground, all inside its rectangle: the rectangle's edge is the
// ground all round, inside it at least one strongly inked pixel per letter; captions of a bitmap never overlap
// and the step numbers, lane names and the about box's lines are all there.
TEST_F(SkinFixture, EveryCaptionIsInkOnItsGroundInsideItsRectangle)
{
    KwSkinBitmaps::createBitmaps();
    const auto captions = kwSkinCaptions();
    for (std::size_t i = 0; i < captions.size(); ++i)
    {
        const KwSkinCaption& c = captions[i];
        SCOPED_TRACE(std::to_string(c.bitmap) + " \"" + c.text + "\"");
        const KwSkinEntry* entry = kwSkinEntry(c.bitmap);
        ASSERT_NE(entry, nullptr);
        // A caption must lie inside the bitmap's first frame, not just inside the whole strip.
        ASSERT_TRUE(c.left >= 0 && c.top >= 0 && c.left < c.right && c.top < c.bottom && c.right <= entry->width &&
                    c.bottom <= entry->frameHeight());
        // The ground is taken from the caption's top-left corner. The edge check below then
        // requires the whole border to match that corner.
        const uint32_t ground = rgbOf(pixelOf(c.bitmap, c.left, c.top));
        const uint32_t ink = kwCaptionInk(c.style);
        int offGround = 0, inked = 0;
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x)
            {
                const uint32_t p = rgbOf(pixelOf(c.bitmap, x, y));
                const bool edge = x == c.left || x == c.right - 1 || y == c.top || y == c.bottom - 1;
                if (edge && p != ground)
                    ++offGround;
                // Only interior pixels at least 60 percent of the way to the ink count as inked,
                // so faint anti-aliased fringes do not.
                if (!edge && towardsInk(p, ground, ink) > 0.6)
                    ++inked;
            }
        EXPECT_EQ(offGround, 0);
        int letters = 0;
        // Spaces carry no ink, so only the other characters are counted. The interior must hold at
        // least that many strongly inked pixels.
        for (const char* t = c.text; *t; ++t)
            letters += *t != ' ';
        EXPECT_GE(inked, letters);
        for (std::size_t j = i + 1; j < captions.size(); ++j)
        {
            const KwSkinCaption& o = captions[j];
            // The rectangles are half-open, so two captions that merely share an edge coordinate
            // do not count as overlapping.
            const bool overlap = o.left < c.right && c.left < o.right && o.top < c.bottom && c.top < o.bottom;
            EXPECT_FALSE(o.bitmap == c.bitmap && overlap) << o.text;
        }
    }
    auto count = [&](int16_t bitmap) {
        return std::count_if(captions.begin(), captions.end(),
                             [&](const KwSkinCaption& c) { return c.bitmap == bitmap; });
    };
    EXPECT_GE(count(1000), 32 + 14);
    for (const char* text : {"Stepweave", "Version 1.0.0", "by Kestrelvane", "MIX CURVE", "RETRIGGER"})
        EXPECT_EQ(std::count_if(captions.begin(), captions.end(),
                                [&](const KwSkinCaption& c)
                                { return c.bitmap == 1002 && std::string(c.text) == text; }),
                  1)
            << text;
}

// The global bypass reads as what it does: its state 1 lets the lanes play and shows the lit face, state 0 (the
// lanes bypassed) the dark one.
TEST_F(SkinFixture, BypassIsLitWhileTheLanesPlay)
{
    KwSkinBitmaps::createBitmaps();
    // 1035 has 38 / 2 = 19 rows per frame. Row 2 shows frame 0 (lanes bypassed, raised face) and
    // row 19 + 2 shows frame 1 (lit with the focus colour).
    EXPECT_EQ(rgbOf(pixelOf(1035, 2, 2)), KwSkinColours::raised);
    EXPECT_EQ(rgbOf(pixelOf(1035, 2, 19 + 2)), KwSkinColours::focus);
}

} // namespace KW_TEST_FILE_ID
