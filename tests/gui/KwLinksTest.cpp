#include "framework/gui/KwLinks.h"
#include "framework/data/KwSettingsStore.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
struct LinksTest : FrameFixture
{
    void SetUp() override
    {
        FrameFixture::SetUp();
        KwShellRecorder::instance().record();
        writeRegistryValue("installpath", nullptr);
    }
    void TearDown() override
    {
        writeRegistryValue("installpath", nullptr);
        KwShellRecorder::instance().reset();
        FrameFixture::TearDown();
    }
};

// The manual's path from the installation setting; a path longer than any fixed buffer stays whole.
TEST_F(LinksTest, DefaultLocalPath)
{
    const std::string longFolder = "/opt/" + std::string(400, 'x');
    struct Row
    {
        const char* setting; // null: missing
        bool folderOnly;
        std::string path;
    };
    const Row rows[] = {
        {nullptr, false, "emptyManual.htm"},
        {nullptr, true, "empty"},
        {"/opt/stepweave", false, "/opt/stepweave/Manual/Manual.htm"},
        {"/opt/stepweave/", true, "/opt/stepweave/Manual/"},
        {"C:\\Program Files\\Stepweave\\", false, "C:\\Program Files\\Stepweave\\Manual/Manual.htm"},
        {longFolder.c_str(), false, longFolder + "/Manual/Manual.htm"},
    };
    for (const Row& row : rows)
    {
        writeRegistryValue("installpath", row.setting);
        KwLocalLink link(CRect(0, 0, 61, 16), nullptr, 503, frame.get(), nullptr, row.folderOnly);
        EXPECT_EQ(link.linkTarget, row.path);
    }
    KwLocalLink given(CRect(0, 0, 61, 16), nullptr, 503, frame.get(), "/tmp/file.pdf", false);
    EXPECT_EQ(given.linkTarget, "/tmp/file.pdf");
    KwWebLink web(CRect(0, 0, 61, 16), nullptr, 504, frame.get(), nullptr);
    EXPECT_EQ(web.linkTarget, kMakerWebAddress);
    KwWebLink address(CRect(0, 0, 61, 16), nullptr, 505, frame.get(), "https://example.org/");
    EXPECT_EQ(address.linkTarget, "https://example.org/");
}

// A local link opens on a release over it, not on the press; released outside it opens nothing.
TEST_F(LinksTest, LocalLinkOpensOnRelease)
{
    KwLocalLink link(CRect(10, 10, 71, 26), nullptr, 503, frame.get(), "/tmp/manual.htm", false);
    CPoint in(20, 20);
    EXPECT_EQ(link.onMouseDown(in, kLButton), kMouseEventHandled);
    EXPECT_EQ(link.pressed, 1);
    EXPECT_TRUE(KwShellRecorder::instance().calls.empty());
    EXPECT_EQ(link.onMouseUp(in, 0), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_EQ(KwShellRecorder::instance().calls.size(), 1u);
    const KwShellCall& call = KwShellRecorder::instance().calls[0];
    EXPECT_EQ(call.verb, "open");
    EXPECT_EQ(call.file, "/tmp/manual.htm");
    EXPECT_EQ(call.show, 1);

    link.onMouseDown(in, kLButton);
    CPoint out(100, 100);
    EXPECT_EQ(link.onMouseUp(out, 0), kMouseEventNotHandled);
    EXPECT_EQ(link.pressed, 0);
    EXPECT_EQ(KwShellRecorder::instance().calls.size(), 1u);
}

TEST_F(LinksTest, WebLinkOpensOnPress)
{
    KwWebLink link(CRect(10, 10, 71, 26), nullptr, 504, frame.get(), "https://example.org/");
    CPoint in(20, 20);
    EXPECT_EQ(link.onMouseDown(in, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_EQ(KwShellRecorder::instance().calls.size(), 1u);
    EXPECT_EQ(KwShellRecorder::instance().calls[0].file, "https://example.org/");
    link.setVisible(false);
    EXPECT_EQ(link.onMouseDown(in, kLButton), kMouseEventNotHandled);
}

// Drawing: the strip's top state at rest, the lower state while a local link is pressed, the hover bitmap while
// a web link is hovered; a web link without background shows nothing until hovered.
TEST_F(LinksTest, Drawing)
{
    BitmapPtr strip = makeStrip(61, 16, 2);
    BitmapPtr hover = makeStrip(61, 16, 2);
    hover->getSurface()->clear(0xFF00FF00u);
    KwPixelSurface surface(61, 16);
    CDrawContext context(&surface);

    KwLocalLink local(CRect(0, 0, 61, 16), nullptr, 503, frame.get(), "/x", false);
    local.setBackground(strip.get());
    local.hoverBitmap = hover.get();
    CPoint in(5, 5);
    local.onMouseEntered(in, 0); // the local link keeps the base hover handling: never shows its hover bitmap
    local.draw(&context);
    EXPECT_EQ(frameAt(surface, 30, 8), 0);
    local.onMouseDown(in, kLButton);
    local.draw(&context);
    EXPECT_EQ(frameAt(surface, 30, 8), 1);

    KwWebLink web(CRect(0, 0, 61, 16), nullptr, 504, frame.get(), nullptr);
    web.hoverBitmap = hover.get();
    surface.clear(0xFF000000u);
    web.draw(&context);
    EXPECT_EQ(rgbAt(surface, 30, 8), 0u);
    web.setDirty(false);
    web.onMouseEntered(in, 0);
    EXPECT_TRUE(web.isDirty());
    web.draw(&context);
    EXPECT_EQ(rgbAt(surface, 30, 8), rgb(0, 255, 0));
}
} // namespace

} // namespace KW_TEST_FILE_ID
