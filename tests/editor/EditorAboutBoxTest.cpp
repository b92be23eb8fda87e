// The about box belongs to the editor's window: whether it is showing, was dismissed or never shown, closing the
// window releases it. Run five times over, as a host opens and closes an editor; the sanitizer build's leak check
// sees any box left behind.
#include "framework/gui/KwViewContainer.h"
#include "tests/editor/KwEditorTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;

namespace
{
using EditorAboutBox = EditorFixture;

enum class Shown
{
    Never,
    AtClose,
    Dismissed
};

TEST_F(EditorAboutBox, ClosingTheWindowReleasesTheBox)
{
    const struct
    {
        Shown shown;
        const char* what;
    } cases[] = {{Shown::Never, "never shown"}, {Shown::AtClose, "showing at close"}, {Shown::Dismissed, "dismissed"}};
    for (int round = 0; round < 5; ++round)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(editor->open(window));
            KwViewContainer* box = editor->getAboutBox();
            ASSERT_NE(box, nullptr);
            if (c.shown != Shown::Never)
            {
                client->notifyEditor();
                ASSERT_EQ(frame()->getModalView(), box);
            }
            if (c.shown == Shown::Dismissed)
            {
                box->looseFocus();
                frame()->setModalView(nullptr);
                ASSERT_FALSE(frame()->isChild(box));
            }
            // The test's own reference keeps the box alive to count what the window still held.
            box->remember();
            editor->close();
            EXPECT_EQ(box->getNbReference(), 1) << "round " << round;
            box->forget();
        }
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
