/*
 * Tests KwEditorZoom on its own and the editor's zoom behaviour around it. A factor only takes
 * effect when zoom is enabled, a base size is set and the factor is non-zero. Applying a factor
 * sets the zoomed size, a paint mode, a label and the inverse factor, creates or drops the two
 * bitmaps, and stores the factor as a percent setting. The editor tests then check how a zoomed
 * size reaches the window: through the host, by growing the parent window, or not at all when the
 * host refuses or the screen is too small. The last tests cover the zoom keys.
 */
#include "KwZoomTestSupport.h"

#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwEditorZoom.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// Sets both base and zoomed size to 770 by 525; a default KwEditorZoom has no base size and
// ignores factors.
struct Zoom770 : KwEditorZoom
{
    Zoom770()
    {
        baseWidth = zoomedWidth = 770;
        baseHeight = zoomedHeight = 525;
    }
};
} // namespace

TEST(KwEditorZoom, FreshStateOffersTwelveFactorsWithLabels)
{
    KwEditorZoom zoom;
    ASSERT_EQ(zoom.factors.size(), 12u);
    ASSERT_EQ(zoom.zoomLabels.size(), 12u);
    EXPECT_EQ(zoom.getLabel(0), "90 %");
    EXPECT_EQ(zoom.getLabel(1), "100 %");
    EXPECT_EQ(zoom.getLabel(11), "200 %");
    // An index outside the list gives "0%", with no space, unlike every listed label.
    EXPECT_EQ(zoom.getLabel(12), "0%");
    EXPECT_EQ(zoom.getLabel(-1), "0%");
    EXPECT_EQ(zoom.currentZoomLabel, "100 %");
    EXPECT_EQ(zoom.factor, 1.0f);
    EXPECT_EQ(zoom.inverseFactor, 1.0f);
    EXPECT_EQ(zoom.paintMode, 0);
    EXPECT_FALSE(zoom.zoomEnabled);
    EXPECT_FALSE(zoom.hostSizeCheckPending);
    EXPECT_EQ(zoom.frameDib, nullptr);
    EXPECT_EQ(zoom.scaledDib, nullptr);
    EXPECT_EQ(zoom.bilinearColumns, nullptr);
    EXPECT_EQ(zoom.spanColumns, nullptr);
}

// With zoomEnabled left false, applyZoom changes nothing and stores no setting, so the value read
// back is 0.
TEST(KwEditorZoom, DisabledStateIgnoresEveryFactor)
{
    Zoom770 zoom;
    writeRegistryValue("resizefactor1", nullptr);
    zoom.applyZoom(1.5f);
    EXPECT_EQ(zoom.factor, 1.0f);
    EXPECT_EQ(zoom.zoomedWidth, 770);
    EXPECT_EQ(zoom.zoomedHeight, 525);
    EXPECT_EQ(zoom.paintMode, 0);
    EXPECT_EQ(zoom.currentZoomLabel, "100 %");
    EXPECT_EQ(readSettingInt("resizefactor1"), 0u);
}

TEST(KwEditorZoom, EveryListedFactorGivesItsSizeModeAndLabel)
{
    struct Case
    {
        float factor;
        int32_t width, height, mode;
        const char* label;
    };
    // The zoomed size is the base size times the factor, truncated: 525 times 1.5 is 787.5 and
    // gives 787, and 1.3f times 770 comes out just under 1001 in float and gives 1000. Mode is 0
    // at 1.0, 1 for the whole factors 2.0 and 3.0, and 2 for the rest, 2.5 included. Factors above
    // the list take the label of its last entry.
    const Case cases[] = {
        {0.9f, 693, 472, 2, "90 %"},    {1.0f, 770, 525, 0, "100 %"},   {1.1f, 847, 577, 2, "110 %"},
        {1.2f, 924, 630, 2, "120 %"},   {1.3f, 1000, 682, 2, "130 %"},  {1.4f, 1078, 735, 2, "140 %"},
        {1.5f, 1155, 787, 2, "150 %"},  {1.6f, 1232, 840, 2, "160 %"},  {1.7f, 1309, 892, 2, "170 %"},
        {1.8f, 1386, 945, 2, "180 %"},  {1.9f, 1463, 997, 2, "190 %"},  {2.0f, 1540, 1050, 1, "200 %"},
        {3.0f, 2310, 1575, 1, "200 %"}, {2.5f, 1925, 1312, 2, "200 %"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        Zoom770 zoom;
        zoom.zoomEnabled = true;
        zoom.applyZoom(c.factor);
        EXPECT_EQ(zoom.zoomedWidth, c.width);
        EXPECT_EQ(zoom.zoomedHeight, c.height);
        EXPECT_EQ(zoom.paintMode, c.mode);
        EXPECT_EQ(zoom.currentZoomLabel, c.label);
        EXPECT_EQ(zoom.inverseFactor, 1.0f / c.factor);
        // Bitmaps exist exactly in paint mode 2, at the zoomed and the base size.
        if (c.mode == 2)
        {
            // The scaled bitmap has the zoomed size and the frame bitmap the base size.
            ASSERT_NE(zoom.scaledDib, nullptr);
            ASSERT_NE(zoom.frameDib, nullptr);
            EXPECT_EQ(zoom.scaledDib->width(), c.width);
            EXPECT_EQ(zoom.scaledDib->height(), c.height);
            EXPECT_EQ(zoom.frameDib->width(), 770);
            EXPECT_EQ(zoom.frameDib->height(), 525);
            EXPECT_NE(zoom.scaledPixels, nullptr);
            EXPECT_NE(zoom.framePixels, nullptr);
        }
        else
        {
            EXPECT_EQ(zoom.scaledDib, nullptr);
            EXPECT_EQ(zoom.frameDib, nullptr);
        }
    }
}

// The factor is stored as a whole percent, so 1.5 reads back as 150 and 0.9 as 90.
TEST(KwEditorZoom, AppliedFactorIsStoredAsPercentInSettings)
{
    Zoom770 zoom;
    zoom.zoomEnabled = true;
    zoom.applyZoom(1.5f);
    EXPECT_EQ(readSettingInt("resizefactor1"), 150u);
    zoom.applyZoom(0.9f);
    EXPECT_EQ(readSettingInt("resizefactor1"), 90u);
}

TEST(KwEditorZoom, NothingHappensWithoutBaseSizeOrFactor)
{
    KwEditorZoom noBase;
    noBase.zoomEnabled = true;
    noBase.applyZoom(1.5f);
    EXPECT_EQ(noBase.factor, 1.0f);
    Zoom770 zoom;
    zoom.zoomEnabled = true;
    zoom.applyZoom(0.0f);
    EXPECT_EQ(zoom.factor, 1.0f);
    EXPECT_EQ(zoom.zoomedWidth, 770);
}

TEST(KwEditorZoom, ModeChangesRebuildOrDropTheBitmaps)
{
    Zoom770 zoom;
    zoom.zoomEnabled = true;
    zoom.applyZoom(1.5f);
    // Setting builtStepX shows below that a rebuild resets it to -1.
    zoom.builtStepX = 170.0f;
    // Mode 1 needs no bitmaps, so leaving mode 2 frees both together with their pixel pointers.
    zoom.applyZoom(2.0f);
    EXPECT_EQ(zoom.frameDib, nullptr);
    EXPECT_EQ(zoom.scaledDib, nullptr);
    EXPECT_EQ(zoom.scaledPixels, nullptr);
    EXPECT_EQ(zoom.framePixels, nullptr);
    zoom.applyZoom(1.5f);
    EXPECT_NE(zoom.frameDib, nullptr);
    EXPECT_NE(zoom.scaledDib, nullptr);
    EXPECT_EQ(zoom.builtStepX, -1.0f);
}

TEST(KwEditorZoom, FailedBitmapCreationLeavesNullBuffers)
{
    Zoom770 zoom;
    zoom.zoomEnabled = true;
    // With -1 neither bitmap is made; 0 switches the failures off again.
    failDibSectionsStandIn(-1);
    zoom.applyZoom(1.5f);
    failDibSectionsStandIn(0);
    // The paint mode is still 2 even though the buffers are null, so users of the bitmaps must
    // check the pointers.
    EXPECT_EQ(zoom.paintMode, 2);
    EXPECT_EQ(zoom.scaledDib, nullptr);
    EXPECT_EQ(zoom.scaledPixels, nullptr);
    EXPECT_EQ(zoom.frameDib, nullptr);
}

TEST(KwEditorZoom, HalfMadeBitmapPairIsReleasedOnTheNextChange)
{
    // The window-size bitmap fails and the frame-size one is made: the next factor change must not lose it
    // (the sanitized run reports the leak), and the painter must not use the pair.
    Zoom770 zoom;
    zoom.zoomEnabled = true;
    // With 1, the window-size bitmap fails while the frame-size one is made, as the checks below
    // show.
    failDibSectionsStandIn(1);
    zoom.applyZoom(1.5f);
    EXPECT_EQ(zoom.scaledDib, nullptr);
    EXPECT_NE(zoom.frameDib, nullptr);
    zoom.applyZoom(2.0f);
    EXPECT_EQ(zoom.frameDib, nullptr);
    EXPECT_EQ(zoom.framePixels, nullptr);
    // Both bitmaps are made here without resetting the failure setting.
    zoom.applyZoom(1.4f);
    EXPECT_NE(zoom.scaledDib, nullptr);
    EXPECT_NE(zoom.frameDib, nullptr);
}

TEST(KwEditorZoom, FactorSearches)
{
    Zoom770 zoom;
    zoom.zoomEnabled = true;
    zoom.applyZoom(1.5f);
    // The list runs 0.9, 1.0 up to 2.0 in steps of 0.1, so 1.5 sits at index 6; stepFactor returns
    // the neighbour in the chosen direction, or 0 past either end.
    EXPECT_EQ(zoom.nearestFactorIndex(), 6);
    EXPECT_EQ(zoom.stepFactor(true), 1.6f);
    EXPECT_EQ(zoom.stepFactor(false), 1.4f);
    zoom.applyZoom(2.0f);
    EXPECT_EQ(zoom.stepFactor(true), 0.0f);
    zoom.applyZoom(0.9f);
    EXPECT_EQ(zoom.stepFactor(false), 0.0f);
    // factorForWidth compares the width with the base width times each factor: 1156 is 1 from
    // 1155, which is 770 times 1.5, while 1200 is 45 from 1155 and 32 from 1232, both beyond 20.
    EXPECT_EQ(zoom.factorForWidth(1156, 20), 1.5f);
    EXPECT_EQ(zoom.factorForWidth(1200, 20), 0.0f);
    // Strictly within the tolerance: 770 is 20 away from 750.
    EXPECT_EQ(zoom.factorForWidth(750, 20), 0.0f);
    EXPECT_EQ(zoom.factorForWidth(751, 20), 1.0f);
    // Halfway between two factors the first wins.
    zoom.factor = 1.25f;
    // 1.25 is equally far from 1.2 at index 3 and 1.3 at index 4.
    EXPECT_EQ(zoom.nearestFactorIndex(), 3);
    // With an empty list, the search falls back to index 0 and stepping finds nothing.
    zoom.factors.clear();
    EXPECT_EQ(zoom.nearestFactorIndex(), 0);
    EXPECT_EQ(zoom.stepFactor(true), 0.0f);
}

TEST(KwEditorZoom, BitmapHeaderDescribesTopDownThirtyTwoBitRgb)
{
    BITMAPINFOHEADER h;
    h.biWidth = 7;
    h.biHeight = -3;
    h.biSizeImage = 99;
    h.biClrUsed = 5;
    // Only the format fields are set, and size image and colour count are zeroed; width and height
    // keep what the caller put in, so a negative height still asks for a top-down bitmap.
    initBitmapInfoHeader(h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 32);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biWidth, 7);
    EXPECT_EQ(h.biHeight, -3);
}

// --- The editor base -------------------------------------------------------------------------------------------

TEST_F(EditorFixture, EditorBaseStartsAtBaseSizeWithEmptyServices)
{
    ERect* r = nullptr;
    // getRect hands out a pointer to the editor's own rectangle, which starts at the 770 by 525
    // base size.
    ASSERT_TRUE(editor->getRect(&r));
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->left, 0);
    EXPECT_EQ(r->bottom, 525);
    EXPECT_EQ(r->right, 770);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getBitmap(1000), nullptr);
    EXPECT_EQ(editor->getSystemInfo(), nullptr);
    EXPECT_EQ(editor->getFontTable(), nullptr);
    EXPECT_EQ(editor->zoom.baseWidth, 770);
    EXPECT_EQ(editor->zoom.zoomedHeight, 525);
    // With zoom disabled the menu offers one "Not Supported" entry between two blank ones.
    EXPECT_EQ(editor->zoomMenuLabels(), (std::vector<std::string>{"", "Not Supported", ""}));
    editor->openFlag = true;
    EXPECT_TRUE(editor->isOpen());
}

TEST_F(EditorFixture, DisabledZoomKeepsTheEditorAtBaseSize)
{
    // Zoom is not enabled here, so the size request below is ignored.
    openFrame();
    editor->applyZoomSize(1.5f);
    EXPECT_EQ(editor->rect.right, 770);
    EXPECT_EQ(editor->zoom.zoomedWidth, 770);
    RECT w;
    GetWindowRect(frame->getSystemWindow(), &w);
    EXPECT_EQ(w.right - w.left, 770);
}

TEST_F(EditorFixture, HostResizesTheWindowToTheZoomedSize)
{
    enableZoom();
    openFrame();
    editor->applyZoomSize(1.5f);
    EXPECT_EQ(editor->rect.right, 1155);
    EXPECT_EQ(editor->rect.bottom, 787);
    // Exactly one size request is sent to the host, and it carries the zoomed size.
    ASSERT_EQ(ScriptedHost::instance().sizeRequests.size(), 1u);
    EXPECT_EQ(ScriptedHost::instance().sizeRequests[0], (std::pair<int, int>{1155, 787}));
    RECT w;
    GetWindowRect(frame->getSystemWindow(), &w);
    EXPECT_EQ(w.right - w.left, 1155);
    EXPECT_EQ(w.bottom - w.top, 787);
    // The whole window is to be repainted.
    RECT update;
    // After the resize, the whole new window area is left to be repainted.
    ASSERT_TRUE(TakeUpdateRect(frame->getSystemWindow(), &update));
    EXPECT_EQ(update.right, 1155);
    EXPECT_EQ(update.bottom, 787);
}

TEST_F(EditorFixture, HostThatRefusesTheSizeBringsTheZoomBackToOne)
{
    enableZoom();
    openFrame();
    // When the host refuses the size, the zoom is undone to factor 1 and mode 0, not merely left
    // unapplied.
    ScriptedHost::instance().acceptsSize = false;
    editor->applyZoomSize(1.5f);
    EXPECT_EQ(editor->zoom.factor, 1.0f);
    EXPECT_EQ(editor->zoom.paintMode, 0);
    EXPECT_EQ(editor->rect.right, 770);
    EXPECT_EQ(editor->rect.bottom, 525);
    RECT w;
    GetWindowRect(frame->getSystemWindow(), &w);
    EXPECT_EQ(w.right - w.left, 770);
}

TEST_F(EditorFixture, WithoutHostSupportTheEditorGrowsItsParentWindow)
{
    enableZoom();
    openFrame();
    // Without host support no request is sent; the host window is grown to 770 times 1.2 by 525
    // times 1.2, which is 924 by 630, and its left edge stays at 100.
    ScriptedHost::instance().canSizeWindow = false;
    editor->applyZoomSize(1.2f);
    EXPECT_TRUE(ScriptedHost::instance().sizeRequests.empty());
    RECT parent;
    GetWindowRect(host, &parent);
    EXPECT_EQ(parent.left, 100);
    EXPECT_EQ(parent.right - parent.left, 924);
    EXPECT_EQ(parent.bottom - parent.top, 630);
    EXPECT_EQ(editor->rect.right, 924);
}

TEST_F(EditorFixture, FactorThatDoesNotFitOnTheScreenIsRefused)
{
    enableZoom();
    openFrame();
    // Factor 2.0 needs 1540 by 1050; one pixel short in either dimension refuses it and sends no
    // host request, and a screen of exactly that size accepts it.
    setScreenSizeStandIn(1539, 1080);
    editor->applyZoomSize(2.0f);
    EXPECT_EQ(editor->zoom.factor, 1.0f);
    EXPECT_EQ(editor->rect.right, 770);
    setScreenSizeStandIn(1920, 1049);
    editor->applyZoomSize(2.0f);
    EXPECT_EQ(editor->zoom.factor, 1.0f);
    EXPECT_TRUE(ScriptedHost::instance().sizeRequests.empty());
    setScreenSizeStandIn(1540, 1050);
    editor->applyZoomSize(2.0f);
    EXPECT_EQ(editor->zoom.factor, 2.0f);
}

TEST_F(EditorFixture, EditorWithoutPluginIgnoresZoomRequests)
{
    // An editor made with a null plugin keeps factor 1 even with zoom enabled.
    TestEditor lone(nullptr);
    lone.zoom.zoomEnabled = true;
    lone.applyZoomSize(1.5f);
    EXPECT_EQ(lone.zoom.factor, 1.0f);
}

TEST_F(EditorFixture, ZoomKeysStepThroughTheListWhileEnabled)
{
    openFrame();
    VstKeyCode plus;
    plus.virt = VKEY_ADD;
    plus.modifier = MODIFIER_CONTROL;
    // Disabled: consumed by nobody, nothing changes.
    EXPECT_NE(frame->onKeyDown(plus), 1);
    EXPECT_EQ(editor->zoom.factor, 1.0f);

    enableZoom();
    // Once enabled, Control plus the keypad add key steps to the next listed factor, and 1.1 gives
    // width 847 in mode 2.
    EXPECT_EQ(frame->onKeyDown(plus), 1);
    EXPECT_EQ(editor->zoom.factor, 1.1f);
    EXPECT_EQ(editor->zoom.zoomedWidth, 847);
    EXPECT_EQ(editor->zoom.paintMode, 2);

    VstKeyCode minus;
    minus.virt = VKEY_SUBTRACT;
    // Command works as Control does for the zoom keys.
    minus.modifier = MODIFIER_COMMAND;
    EXPECT_EQ(frame->onKeyDown(minus), 1);
    EXPECT_EQ(editor->zoom.factor, 1.0f);
    EXPECT_EQ(frame->onKeyDown(minus), 1);
    EXPECT_EQ(editor->zoom.factor, 0.9f);
    // At the lower end the key is consumed without a change.
    EXPECT_EQ(frame->onKeyDown(minus), 1);
    EXPECT_EQ(editor->zoom.factor, 0.9f);
    // Control with another modifier is no zoom key.
    VstKeyCode shifted = plus;
    shifted.modifier = MODIFIER_CONTROL | MODIFIER_SHIFT;
    EXPECT_NE(frame->onKeyDown(shifted), 1);
    EXPECT_EQ(editor->zoom.factor, 0.9f);

    editor->applyZoomSize(2.0f);
    // 2.0 is the last listed factor, so the key is consumed and the factor stays.
    EXPECT_EQ(frame->onKeyDown(plus), 1);
    EXPECT_EQ(editor->zoom.factor, 2.0f);
}

TEST_F(EditorFixture, ZeroKeyResizesToBaseSizeEvenWhileDisabled)
{
    openFrame();
    HWND w = frame->getSystemWindow();
    // The window is shrunk and its update region emptied first, so the checks below show that the
    // zero key both restores the base size and requests a repaint of all of it.
    SetWindowPos(w, nullptr, 0, 0, 600, 400, SWP_NOMOVE);
    TakeUpdateRect(w, nullptr);
    VstKeyCode zero;
    zero.character = '0';
    zero.modifier = MODIFIER_CONTROL;
    EXPECT_EQ(frame->onKeyDown(zero), 1);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 770);
    EXPECT_EQ(r.bottom - r.top, 525);
    RECT update;
    ASSERT_TRUE(TakeUpdateRect(w, &update));
    EXPECT_EQ(update.right, 770);
    EXPECT_EQ(update.bottom, 525);

    VstKeyCode pad0;
    // The keypad 0 key is taken as the zero key too.
    pad0.virt = VKEY_NUMPAD0;
    pad0.modifier = MODIFIER_CONTROL;
    EXPECT_EQ(frame->onKeyDown(pad0), 1);
}

} // namespace KW_TEST_FILE_ID
