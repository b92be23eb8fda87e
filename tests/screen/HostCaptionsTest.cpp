#include "framework/gui/KwSkinBitmaps.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "plugin/editor/KwEditorLayout.h"
#include "plugin/editor/KwEditorPanels.h"
#include "skin/KwSkinCaptions.h"
#include "skin/KwSkinTable.h"
#include "tests/common/KwHostRunner.h"
#include "tests/common/KwPngPicture.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace KW_TEST_FILE_ID
{

// The captions as a person sees them in the pictures `stepweave-host snapshot` writes: every control of each
// lane's panel, of the modulator tracks, the master section, the top bar and the transport row is named by a
// caption beside it (or by its own face), and every caption shows whole, not covered by a widget. The pictures
// stay in build/snapshots for a person to look at.
namespace
{
namespace fs = std::filesystem;

// The window's picture, whole at the window's size.
struct Picture : KwPicture
{
    using KwPicture::KwPicture;
    bool ok() const { return KwPicture::ok() && width() == 770 && height() == 525; }
};

// Writes the window as the host shows it with these options; the picture's path.
fs::path snapshot(const std::string& name, const std::string& options)
{
    const fs::path png = kwBuildDir() / "snapshots" / (name + ".png");
    fs::create_directories(png.parent_path());
    fs::remove(png);
    EXPECT_EQ(kwShell(kwQuoted(kwHostProgram()) + " snapshot --seconds 0 " + options + " --out " + kwQuoted(png) +
                      " >/dev/null 2>&1 </dev/null"),
              0)
        << options;
    return png;
}

struct Rect
{
    int left, top, right, bottom;
};

// A caption where the window shows it: its bitmap's place in the window added.
struct Placed
{
    const KwSkinCaption* caption;
    Rect rect;
    int bitmapX, bitmapY;
};

// The captions of a bitmap drawn at (x, y).
void place(std::vector<Placed>& out, int16_t bitmap, int x, int y)
{
    for (const KwSkinCaption& c : kwSkinCaptions())
        if (c.bitmap == bitmap)
            out.push_back({&c, {c.left + x, c.top + y, c.right + x, c.bottom + y}, x, y});
}

// Beside, above or below the widget: no shared pixel, at most 8 pixels apart, and facing it over at least half
// of the shorter side.
bool adjacent(const Rect& c, const KwWidgetPlacement& w)
{
    const int overlapX = std::min(c.right, int{w.right}) - std::max(c.left, int{w.left});
    const int overlapY = std::min(c.bottom, int{w.bottom}) - std::max(c.top, int{w.top});
    if (overlapX > 0 && overlapY > 0)
        return false;
    const int gapX = std::max(c.left - w.right, w.left - c.right);
    const int gapY = std::max(c.top - w.bottom, w.top - c.bottom);
    const int minWidth = std::min(c.right - c.left, w.right - w.left);
    const int minHeight = std::min(c.bottom - c.top, w.bottom - w.top);
    return (overlapX * 2 >= minWidth && gapY >= 0 && gapY <= 8) ||
           (overlapY * 2 >= minHeight && gapX >= 0 && gapX <= 8);
}

// The faces that name only a state, not what the control does.
bool namesItself(const KwWidgetPlacement& w)
{
    if (w.kind != KwWidgetKind::Button && w.kind != KwWidgetKind::LocalLink && w.kind != KwWidgetKind::WebLink)
        return false;
    const KwSkinEntry* face = kwSkinEntry(w.bitmap);
    if (!face || !*face->captions)
        return false;
    for (const char* states : {"OFF|ON", "A|B", "LINEAR|EPL"})
        if (std::strcmp(face->captions, states) == 0)
            return false;
    return true;
}

// Controls a person reaches for; icons that say what they are (arrows, the lane rows' clear and on/off) and
// widgets that draw nothing are left out.
bool wantsCaption(const KwWidgetPlacement& w)
{
    switch (w.kind)
    {
    case KwWidgetKind::Knob:
    case KwWidgetKind::Button:
    case KwWidgetKind::OptionMenu:
    case KwWidgetKind::Meter:
    case KwWidgetKind::LocalLink:
    case KwWidgetKind::WebLink:
        break;
    default:
        return false;
    }
    if ((w.flags & kWidgetHidden) || w.right <= w.left)
        return false;
    if (w.kind == KwWidgetKind::WebLink && w.bitmap == 0)
        return false;
    if (const KwSkinEntry* face = kwSkinEntry(w.bitmap))
        switch (face->kind)
        {
        case KwSkinKind::arrowButtonLeft:
        case KwSkinKind::arrowButtonRight:
        case KwSkinKind::laneClear:
        case KwSkinKind::laneSwitch:
            return false;
        default:
            break;
        }
    return !namesItself(w);
}

uint32_t bitmapPixel(int16_t id, int x, int y)
{
    CBitmap* b = KwSkinBitmaps::getBitmap(id);
    return b && b->loadIfNeeded() && b->getSurface() ? b->getSurface()->pixel(x, y) & 0xFFFFFFu : 0xDEADBEEFu;
}

// Shows the caption whole: the window holds its bitmap's pixels all over the rectangle (no widget covers it), the
// edge is the ground all round and the letters stand out in the caption's ink.
::testing::AssertionResult shownWhole(const Picture& picture, const Placed& p)
{
    const KwSkinCaption& c = *p.caption;
    const uint32_t ground = picture.rgb(p.rect.left, p.rect.top);
    const uint32_t ink = kwCaptionInk(c.style);
    int covered = 0, offGround = 0, inked = 0;
    for (int y = p.rect.top; y < p.rect.bottom; ++y)
        for (int x = p.rect.left; x < p.rect.right; ++x)
        {
            const uint32_t shown = picture.rgb(x, y);
            if (shown != bitmapPixel(c.bitmap, x - p.bitmapX, y - p.bitmapY))
                ++covered;
            const bool edge = x == p.rect.left || x == p.rect.right - 1 || y == p.rect.top || y == p.rect.bottom - 1;
            if (edge && shown != ground)
                ++offGround;
            int near = 0;
            for (int shift : {16, 8, 0})
                near +=
                    std::abs(static_cast<int>((shown >> shift) & 0xFF) - static_cast<int>((ink >> shift) & 0xFF)) <= 48;
            if (!edge && near == 3)
                ++inked;
        }
    if (covered || offGround || inked < 2)
        return ::testing::AssertionFailure()
               << "\"" << c.text << "\" at " << p.rect.left << "," << p.rect.top << ": " << covered
               << " pixels not the skin's, " << offGround << " edge pixels off the ground, " << inked << " inked";
    return ::testing::AssertionSuccess();
}

struct SkinTable : ::testing::Test
{
    void SetUp() override { KwSkinBitmaps::createBitmaps(); }
    void TearDown() override
    {
        while (KwSkinBitmaps::useCount() > 0)
            KwSkinBitmaps::releaseBitmaps();
    }
};

using HostCaptions = SkinTable;

const KwWidgetPlacement* imageWithBitmap(int16_t bitmap)
{
    for (const KwWidgetPlacement& w : editorLayout())
        if (w.kind == KwWidgetKind::Image && (w.bitmap == bitmap || w.bitmap2 == bitmap))
            return &w;
    return nullptr;
}

std::string fileName(const char* lane)
{
    std::string s;
    for (const char* c = lane; *c; ++c)
        s += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    return s;
}
} // namespace

// Each lane selected as a person does (`snapshot --lane N`): the controls of its panel, its modulator tracks, the
// master section, the top bar and the transport row each have a caption beside them, and every caption of the
// window and the panel is shown whole. The step numbers lie under the loop-range lane's translucent steps and
// are looked at in the skin alone.
TEST_F(HostCaptions, EveryLanePanelNamesItsControls)
{
    constexpr int kVinylSizePage = 46;
    for (const KwPanelLane& panel : panelLanes())
    {
        SCOPED_TRACE(panel.name);
        char name[64];
        std::snprintf(name, sizeof name, "editor-lane-%02d-%s", panel.lane + 1, fileName(panel.name).c_str());
        const Picture picture(snapshot(name, "--lane " + std::to_string(panel.lane + 1)));
        ASSERT_TRUE(picture.ok());

        std::vector<Placed> captions;
        place(captions, 1000, 0, 0);
        const KwWidgetPlacement* background = imageWithBitmap(panel.backgroundBitmap);
        ASSERT_NE(background, nullptr);
        place(captions, panel.backgroundBitmap, background->left, background->top);
        const KwWidgetPlacement* sizeDecoration = imageWithBitmap(1161);
        ASSERT_NE(sizeDecoration, nullptr);
        if (sizeDecoration->page == kVinylSizePage && panel.page == 5)
            place(captions, 1161, sizeDecoration->left, sizeDecoration->top);

        for (const Placed& p : captions)
        {
            const bool underLoopRange =
                p.caption->bitmap == 1000 && p.rect.top >= 73 && p.rect.bottom <= 90 && p.rect.left >= 184;
            EXPECT_TRUE(underLoopRange || shownWhole(picture, p));
        }

        // The lane's track pages: 16 + 2k and 17 + 2k, X-Loop (section 14) k = 0.
        const int k = panel.page == 14 ? 0 : panel.page;
        auto visible = [&](const KwWidgetPlacement& w)
        {
            return w.page == 0 || w.page == panel.page || w.page == 16 + 2 * k || w.page == 17 + 2 * k ||
                   w.page == 45 || (w.page == kVinylSizePage && panel.page == 5);
        };
        int named = 0;
        for (const KwWidgetPlacement& w : editorLayout())
        {
            if (!visible(w) || !wantsCaption(w) || (w.flags & kWidgetOverlay))
                continue;
            bool found = false;
            for (const Placed& p : captions)
                found = found || adjacent(p.rect, w);
            EXPECT_TRUE(found) << "no caption beside widget " << w.tag << " at " << w.left << "," << w.top;
            ++named;
        }
        EXPECT_GT(named, 20);
    }
}

// The about box opened with a click on its button (`snapshot --about`): drawn from its bitmap with the product's
// name, version and maker, and a caption beside each of its switches.
TEST_F(HostCaptions, AboutBoxShowsItsTexts)
{
    const Picture picture(snapshot("editor-about", "--about"));
    ASSERT_TRUE(picture.ok());
    std::vector<Placed> captions;
    place(captions, kAboutBoxBitmap, kAboutBoxLeft, kAboutBoxTop);
    ASSERT_FALSE(captions.empty());
    for (const Placed& p : captions)
        EXPECT_TRUE(shownWhole(picture, p));
    int named = 0;
    for (const KwWidgetPlacement& w : editorLayout())
    {
        if (!(w.flags & kWidgetOverlay) || !wantsCaption(w))
            continue;
        bool found = false;
        for (const KwSkinCaption& c : kwSkinCaptions())
            found = found || (c.bitmap == kAboutBoxBitmap && adjacent({c.left, c.top, c.right, c.bottom}, w));
        EXPECT_TRUE(found) << "no caption beside widget " << w.tag;
        ++named;
    }
    EXPECT_EQ(named, 2);
    // The drop shadow darkens the window right of and below the box.
    const Picture closed(snapshot("editor-about-closed", ""));
    ASSERT_TRUE(closed.ok());
    const int below = kAboutBoxBottom + 1;
    const int middle = (kAboutBoxLeft + kAboutBoxRight) / 2;
    EXPECT_NE(picture.rgb(middle, below), closed.rgb(middle, below));
}

} // namespace KW_TEST_FILE_ID
