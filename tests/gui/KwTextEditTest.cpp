/*
 * Tests a text field that wraps an inner entry, and the tempo field built on it, each on a fresh
 * frame from the fixture. They check the defaults, how the text offset and mouse margins move the
 * entry and grow the area that takes presses, and the press and focus cycle that stores typed
 * text. They also cover the dirty and old-value bookkeeping, the reference counts when fields
 * leave the frame, and how the tempo field clamps typed tempos and rounds what it shows.
 */
#include "framework/gui/KwTextEdit.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/gui/KwControlBinding.h"
#include "tests/gui/KwWidgetTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
using TextEditTest = FrameFixture;

TEST_F(TextEditTest, ConstructionAndBounds)
{
    KwTextEdit field(CRect(10, 10, 110, 30), nullptr, 3, frame.get());
    EXPECT_EQ(field.typeCode, KwControl::kTypeTextEdit);
    EXPECT_EQ(field.entry().text(), "textedit");
    EXPECT_TRUE(field.entry().getWantsFocus());
    EXPECT_TRUE(field.useFontStyle);
    EXPECT_EQ(field.entry().getViewSize(), CRect(10, 10, 110, 30));

    // After setBounds a text offset of 4 moves only the entry's top from 10 to 14; the field's own
    // rectangle stays put.
    field.textOffsetY = 4;
    // kSameMargin repeats the first two margins for right and bottom, so the area is the entry
    // grown by 2 across and 3 down: left 10-2=8, top 14-3=11, right 110+2=112, bottom 30+3=33.
    setMouseMargins(&field, 2, 3, kSameMargin, kSameMargin);
    CRect r(10, 10, 110, 30);
    field.setBounds(r);
    EXPECT_EQ(field.getViewSize(), CRect(10, 10, 110, 30));
    EXPECT_EQ(field.entry().getViewSize(), CRect(10, 14, 110, 30));
    CRect area;
    EXPECT_EQ(field.getMouseableArea(area), CRect(8, 11, 112, 33));

    // A press outside the entry's moved and grown area is not taken.
    struct Row
    {
        CPoint at;
        CMouseEventResult result;
    };
    // Each row probes one edge of that area: the top-left corner (8,11) is inside; (7,20) is one
    // pixel left of it; (50,10) lies inside the field but above the area's top of 11; the far
    // corner (112,33) still counts; (50,34) lies one row below.
    const Row rows[] = {{CPoint(8, 11), kMouseEventHandled},
                        {CPoint(7, 20), kMouseEventNotHandled},
                        {CPoint(50, 10), kMouseEventNotHandled},
                        {CPoint(112, 33), kMouseEventHandled},
                        {CPoint(50, 34), kMouseEventNotHandled}};
    for (const Row& row : rows)
    {
        CPoint p = row.at;
        EXPECT_EQ(field.onMouseDown(p, kLButton), row.result) << row.at.x << "," << row.at.y;
        // Losing focus after each press closes any entry a handled press opened, so every row
        // starts from the same state.
        field.looseFocus();
    }
}

// A press opens the entry (showing "invalid" until it ends); the typed text is stored when the focus goes.
TEST_F(TextEditTest, EntryStoresTypedText)
{
    RecordingListener listener;
    KwTextEdit field(CRect(10, 10, 110, 30), &listener, 3, frame.get());
    CPoint p(20, 20);
    ASSERT_EQ(field.onMouseDown(p, kLButton), kMouseEventHandled);
    EXPECT_TRUE(frame->textEntryActive);
    EXPECT_EQ(field.entry().text(), "invalid");
    EXPECT_EQ(field.entry().getFrame(), frame.get());
    field.entry().typeText("My preset");
    field.looseFocus();
    EXPECT_FALSE(frame->textEntryActive);
    // The typed text outlives the loss of focus, and the listener hears of it exactly once.
    EXPECT_EQ(field.entry().text(), "My preset");
    EXPECT_EQ(listener.values.size(), 1u);

    field.setVisible(false);
    // A hidden field refuses the press that opened it before.
    EXPECT_EQ(field.onMouseDown(p, kLButton), kMouseEventNotHandled);
}

TEST_F(TextEditTest, DirtyAlwaysCountsAsChanged)
{
    KwTextEdit field(CRect(0, 0, 50, 20), nullptr, 0, frame.get());
    // Each setValue followed by setDirty(true) leaves the value before it as the old value: 0,
    // then -1. Clearing the mark makes the old value equal the current 0.5.
    field.setValue(-1.0f);
    field.setDirty(true);
    EXPECT_EQ(field.getOldValue(), 0.0f);
    EXPECT_TRUE(field.isDirty());
    field.setValue(0.5f);
    field.setDirty(true);
    EXPECT_EQ(field.getOldValue(), -1.0f);
    field.setDirty(false);
    EXPECT_EQ(field.getOldValue(), 0.5f);
    EXPECT_FALSE(field.isDirty());
}

// A field forgotten by its container is destroyed with its entry (the sanitizer run checks nothing is left).
TEST_F(TextEditTest, ForgottenFieldsGoWithTheirEntries)
{
    auto* field = new KwTextEdit(CRect(0, 0, 50, 20), nullptr, 0, frame.get());
    auto* tempo = new KwBPMControl(CRect(0, 30, 50, 50), nullptr, 0, frame.get(), nullptr);
    frame->addView(field);
    frame->addView(tempo);
    field->remember();
    // The frame holds one reference and remember adds the second, while the entry is held once, by
    // its field.
    EXPECT_EQ(field->getNbReference(), 2);
    EXPECT_EQ(field->entry().getNbReference(), 1);
    // Giving back the extra reference lets the removal with true take the frame's last one, so
    // field and entry go together.
    field->forget();
    frame->removeView(field, true);
    frame->removeView(tempo, true);
}

// Tempo entry: at least 45, 500 or more changes nothing, text that is no number reads as 0.
TEST_F(TextEditTest, TempoEntry)
{
    struct Row
    {
        const char* typed;
        double tempo;
    };
    // Tempos under 45 become 45, and so does text that reads as 0 ("abc", ""). Tempos of 500 or
    // more, or "nan", leave 120 unchanged, while 499.5 is kept.
    const Row rows[] = {{"30", 45.0}, {"abc", 45.0},  {"500", 120.0}, {"499.5", 499.5},
                        {"90", 90.0}, {"1e9", 120.0}, {"nan", 120.0}, {"", 45.0}};
    for (const Row& row : rows)
    {
        // A new source per row lets every row start from 120.
        KwSystemInfo info;
        info.setTempo(120.0);
        KwBPMControl field(CRect(0, 0, 60, 20), nullptr, 0, frame.get(), &info);
        field.entry().takeFocus();
        field.entry().typeText(row.typed);
        field.entry().looseFocus();
        EXPECT_NEAR(info.tempo, row.tempo, 1e-4) << row.typed;
    }
}

TEST_F(TextEditTest, TempoFieldFollowsTheSource)
{
    KwSystemInfo info;
    info.setTempo(120.0);
    KwBPMControl field(CRect(0, 0, 60, 20), nullptr, 0, frame.get(), &info);
    CPoint p(5, 5);
    // The tempo field does not take a press on itself.
    EXPECT_EQ(field.onMouseDown(p, kLButton), kMouseEventNotHandled);
    KwPixelSurface surface(60, 20);
    CDrawContext context(&surface);
    field.draw(&context);
    EXPECT_EQ(field.entry().text(), "120.00");
    // Drawing shows the source's tempo with two decimals, and an update with an unchanged source
    // leaves the field clean.
    EXPECT_FALSE(field.isDirty());
    field.updateView();
    EXPECT_FALSE(field.isDirty());
    field.entry().takeFocus();
    field.entry().typeText("128.456");
    field.entry().looseFocus();
    field.setDirty(false);
    field.updateView();
    // Once typing has changed the source's tempo, the update marks the field dirty even though the
    // mark was cleared just before, and the next draw rounds 128.456 to "128.46".
    EXPECT_TRUE(field.isDirty());
    field.draw(&context);
    EXPECT_EQ(field.entry().text(), "128.46");
}
} // namespace

} // namespace KW_TEST_FILE_ID
