/*
 * Checks the editor's lane panels against fixed design tables: the placement records from
 * editorLayout() and the live widgets that findWidget returns after the editor opens are compared
 * field by field with the knob, display and lane tables below. Behaviour tests drive the plug-in
 * client through setParameter or by publishing audio on the editor link, then call idle so the
 * editor follows before they read display text, strip frames or visibility. Most of these tests
 * select a lane through kParamLaneSelect as lane times kLaneStep first, so the panel under test is
 * the one that shows. The last test builds no editor and checks only the order of the layout list.
 */
#include "framework/gui/KwButton.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwImage.h"
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwTableView.h"
#include "framework/gui/KwValueFormatters.h"
#include "platform/win/gui/KwWindow.h"
#include "plugin/editor/KwEditorLayout.h"
#include "plugin/editor/KwEditorPanels.h"
#include "tests/editor/KwEditorTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <string>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;

namespace
{
// Linear search of the layout for the first record matching both tag and widget kind. The kind is
// part of the key because the tests look widgets up as Knob, Display, Strip, Image, Button,
// OptionMenu or TableView. The result is null when nothing matches, so callers assert non-null
// before reading fields.
const KwWidgetPlacement* placementOf(int tag, KwWidgetKind kind)
{
    for (const KwWidgetPlacement& s : editorLayout())
        if (s.tag == tag && s.kind == kind)
            return &s;
    return nullptr;
}

// Marks a knob row whose design gives no default. Since NaN never equals itself, sameDefault needs
// an isnan check to match it, and the knob itself is then expected to default to 0.5.
const float kNone = std::nanf("");
// The selected-lane list's value of row k is k times this (its entry factor); rows are in chain order.
constexpr float kLaneStep = 0.071428575f;

// The knob rows of every panel as the window's design lists them: tag, page, left edge, default.
struct KnobRow
{
    // The tag is also the parameter the knob turns. The left edge x also decides the knob's size:
    // 403 and 497 are the small 28-pixel columns, and any other x is a 40-pixel knob.
    int tag, page, x;
    // Compared with the placement's initial value; kNone where the design lists none.
    float defaultValue;
};

// clang-format off
const KnobRow kKnobRows[] = {
    // X-Loop (14)
    {2, 14, 25, 0.0f}, {3, 14, 85, 0.0f}, {4, 14, 205, kNone}, {5, 14, 325, kNone},
    {144, 14, 403, 0.1f}, {6, 14, 445, 1.0f}, {143, 14, 497, 0.1f},
    // Loop (1)
    {7, 1, 25, kNone}, {8, 1, 85, kNone}, {9, 1, 205, 1.0f}, {10, 1, 325, 1.0f},
    {132, 1, 403, 0.1f}, {11, 1, 445, 1.0f}, {131, 1, 497, 0.1f},
    // ScratchLoop (3)
    {12, 3, 25, kNone}, {13, 3, 85, kNone}, {14, 3, 145, kNone}, {15, 3, 205, kNone}, {16, 3, 265, kNone},
    {140, 3, 403, 0.0f}, {17, 3, 445, 1.0f}, {139, 3, 497, 0.0f},
    // Reverse (4)
    {18, 4, 25, 0.7f}, {19, 4, 145, kNone}, {20, 4, 265, 1.0f},
    {134, 4, 403, 0.0f}, {21, 4, 445, 1.0f}, {133, 4, 497, 0.0f},
    // Stretch (2)
    {22, 2, 25, kNone}, {23, 2, 145, kNone}, {24, 2, 265, kNone},
    {136, 2, 403, 0.0f}, {25, 2, 445, 1.0f}, {135, 2, 497, 0.0f},
    // Vinyl (5); the size knob is on the size group's page
    {26, 5, 25, 0.555f}, {27, 46, 145, kNone}, {28, 5, 265, kNone},
    {138, 5, 403, 0.0f}, {29, 5, 445, 1.0f}, {137, 5, 497, 0.0f},
    // Tonal-Delay (6)
    {30, 6, 25, 0.544f}, {31, 6, 85, 0.9f}, {32, 6, 145, kNone}, {33, 6, 205, 0.0f}, {34, 6, 325, 1.0f},
    {128, 6, 403, 0.0f}, {35, 6, 445, kNone}, {127, 6, 497, 0.0f},
    // Stutter (7)
    {36, 7, 25, 5.0f}, {37, 7, 85, 0.0f}, {38, 7, 145, kNone},
    {130, 7, 403, 0.0f}, {39, 7, 445, 1.0f}, {129, 7, 497, 0.0f},
    // Crush (8)
    {40, 8, 25, 0.0f}, {41, 8, 145, 1.0f}, {42, 8, 265, 0.0f},
    {126, 8, 403, 0.0f}, {43, 8, 445, 1.0f}, {125, 8, 497, 0.0f},
    // Filter (9)
    {44, 9, 25, kNone}, {45, 9, 85, kNone}, {46, 9, 145, kNone}, {47, 9, 205, 0.0f}, {48, 9, 265, kNone},
    {142, 9, 403, 0.0f}, {49, 9, 445, 1.0f}, {141, 9, 497, 0.0f},
    // Phaser (10)
    {50, 10, 25, 0.385f}, {51, 10, 85, 1.0f}, {52, 10, 145, kNone}, {53, 10, 205, kNone}, {54, 10, 265, kNone},
    {120, 10, 403, 0.0f}, {55, 10, 445, 1.0f}, {119, 10, 497, 0.0f},
    // Chorus (11)
    {56, 11, 25, 0.593f}, {57, 11, 85, kNone}, {58, 11, 145, 0.2f}, {59, 11, 205, kNone},
    {122, 11, 403, 0.0f}, {60, 11, 445, kNone}, {121, 11, 497, 0.0f},
    // Delay (12)
    {61, 12, 25, 0.593f}, {62, 12, 85, kNone}, {63, 12, 145, kNone}, {64, 12, 205, kNone}, {65, 12, 325, 1.0f},
    {124, 12, 403, 0.0f}, {66, 12, 445, kNone}, {123, 12, 497, 1.0f},
    // Reverb (13)
    {67, 13, 25, kNone}, {68, 13, 85, kNone}, {69, 13, 145, kNone}, {70, 13, 205, 0.2f}, {71, 13, 325, 0.3f},
    {118, 13, 403, 0.0f}, {72, 13, 445, 0.3f}, {117, 13, 497, kNone},
};
// clang-format on

// What a display row shows and how.
enum class Shows
{
    // Selects the float a display is expected to be bound to: Value means the parameter's storage,
    // DisplayValue the client's derived display value, and the two cutoff cases the editor's own
    // cutoffDisplayHz and filterCutoffValue fields.
    Value,
    DisplayValue,
    CutoffHz,
    CutoffValue,
};
// Rounded and Integer rows are strip displays drawn from a bitmap, so no formatter is checked for
// them. Each of the other looks names the formatter the display must hold, except Number, which
// expects no formatter at all (null).
enum class Look
{
    Percentage,
    PercentSigned,
    Time,
    Frequency,
    Decibel,
    NoteName,
    Number,
    Rounded,
    Integer,
};

struct DisplayRow
{
    // tag is the display's own tag and param the parameter whose value it shows; left and right
    // are its horizontal edges, because the top and bottom are the same 495 and 510 for all rows.
    int tag, param, page, left, right;
    Shows shows;
    Look look;
    // Bitmap id and frame count of the strip; they are non-zero only on Rounded and Integer rows
    // and are ignored for the text displays.
    int strip, frames; // strips
};

using S = Shows;
using L = Look;
// clang-format off
const DisplayRow kDisplayRows[] = {
    // X-Loop
    {325, 2, 14, 25, 64, S::DisplayValue, L::Integer, 1167, 10}, {319, 3, 14, 84, 123, S::Value, L::Percentage, 0, 0},
    {320, 4, 14, 204, 243, S::Value, L::PercentSigned, 0, 0}, {324, 5, 14, 324, 363, S::Value, L::PercentSigned, 0, 0},
    {323, 144, 14, 398, 437, S::DisplayValue, L::Time, 0, 0}, {321, 6, 14, 444, 483, S::Value, L::Percentage, 0, 0},
    {322, 143, 14, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Loop
    {233, 7, 1, 25, 64, S::DisplayValue, L::Integer, 1167, 10}, {235, 8, 1, 84, 123, S::Value, L::Percentage, 0, 0},
    {234, 9, 1, 204, 243, S::Value, L::Percentage, 0, 0}, {237, 10, 1, 324, 363, S::DisplayValue, L::Number, 0, 0},
    {239, 132, 1, 398, 437, S::DisplayValue, L::Time, 0, 0}, {236, 11, 1, 444, 483, S::Value, L::Percentage, 0, 0},
    {238, 131, 1, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // ScratchLoop
    {281, 12, 3, 25, 64, S::DisplayValue, L::Integer, 1167, 10}, {279, 13, 3, 84, 123, S::Value, L::PercentSigned, 0, 0},
    {284, 14, 3, 144, 183, S::Value, L::Percentage, 0, 0}, {282, 15, 3, 204, 243, S::Value, L::PercentSigned, 0, 0},
    {283, 16, 3, 264, 303, S::Value, L::PercentSigned, 0, 0}, {286, 140, 3, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {280, 17, 3, 444, 483, S::Value, L::Percentage, 0, 0}, {285, 139, 3, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Reverse
    {245, 18, 4, 25, 64, S::DisplayValue, L::Integer, 1167, 10}, {246, 19, 4, 144, 183, S::Value, L::Percentage, 0, 0},
    {250, 20, 4, 264, 303, S::DisplayValue, L::Number, 0, 0}, {249, 134, 4, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {247, 21, 4, 444, 483, S::Value, L::Percentage, 0, 0}, {248, 133, 4, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Stretch
    {256, 22, 2, 24, 63, S::DisplayValue, L::Percentage, 0, 0}, {257, 23, 2, 144, 183, S::Value, L::Percentage, 0, 0},
    {258, 24, 2, 264, 303, S::Value, L::Percentage, 0, 0}, {261, 136, 2, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {259, 25, 2, 444, 483, S::Value, L::Percentage, 0, 0}, {260, 135, 2, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Vinyl
    {268, 26, 5, 24, 63, S::DisplayValue, L::Rounded, 1166, 10}, {269, 27, 46, 144, 183, S::Value, L::Percentage, 0, 0},
    {274, 28, 5, 264, 303, S::Value, L::Percentage, 0, 0}, {272, 138, 5, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {270, 29, 5, 444, 483, S::Value, L::Percentage, 0, 0}, {271, 137, 5, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Tonal-Delay
    {209, 30, 6, 24, 63, S::DisplayValue, L::NoteName, 0, 0}, {208, 31, 6, 84, 123, S::DisplayValue, L::Percentage, 0, 0},
    {210, 32, 6, 144, 183, S::Value, L::Percentage, 0, 0}, {211, 33, 6, 204, 243, S::Value, L::Percentage, 0, 0},
    {216, 34, 6, 324, 363, S::DisplayValue, L::Decibel, 0, 0}, {214, 128, 6, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {212, 35, 6, 444, 483, S::Value, L::Percentage, 0, 0}, {213, 127, 6, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Stutter
    {221, 36, 7, 24, 63, S::DisplayValue, L::Integer, 1162, 8}, {226, 37, 7, 84, 123, S::DisplayValue, L::Percentage, 0, 0},
    {222, 38, 7, 144, 183, S::DisplayValue, L::Percentage, 0, 0}, {225, 130, 7, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {223, 39, 7, 444, 483, S::Value, L::Percentage, 0, 0}, {224, 129, 7, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Crush
    {197, 40, 8, 24, 63, S::Value, L::Percentage, 0, 0}, {198, 41, 8, 144, 183, S::DisplayValue, L::Frequency, 0, 0},
    {199, 42, 8, 264, 303, S::DisplayValue, L::Percentage, 0, 0}, {202, 126, 8, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {200, 43, 8, 444, 483, S::Value, L::Percentage, 0, 0}, {201, 125, 8, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Filter: two displays under the cutoff knob, one per page
    {292, 44, 48, 24, 63, S::CutoffValue, L::Rounded, 1172, 9}, {305, 44, 47, 24, 63, S::CutoffHz, L::Frequency, 0, 0},
    {293, 45, 9, 84, 123, S::Value, L::Percentage, 0, 0}, {294, 46, 9, 144, 183, S::DisplayValue, L::PercentSigned, 0, 0},
    {295, 47, 9, 204, 243, S::DisplayValue, L::Time, 0, 0}, {297, 48, 9, 264, 303, S::DisplayValue, L::Time, 0, 0},
    {299, 142, 9, 398, 437, S::DisplayValue, L::Time, 0, 0}, {296, 49, 9, 444, 483, S::Value, L::Percentage, 0, 0},
    {298, 141, 9, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Phaser
    {159, 50, 10, 24, 63, S::Value, L::Rounded, 1165, 27}, {162, 51, 10, 84, 123, S::DisplayValue, L::Number, 0, 0},
    {161, 52, 10, 144, 183, S::Value, L::Percentage, 0, 0}, {160, 53, 10, 204, 243, S::Value, L::Percentage, 0, 0},
    {164, 54, 10, 264, 303, S::Value, L::Percentage, 0, 0}, {166, 120, 10, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {163, 55, 10, 444, 483, S::Value, L::Percentage, 0, 0}, {165, 119, 10, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Chorus
    {176, 56, 11, 25, 63, S::DisplayValue, L::Rounded, 1165, 27}, {174, 57, 11, 84, 123, S::Value, L::Percentage, 0, 0},
    {172, 58, 11, 144, 183, S::Value, L::Percentage, 0, 0}, {173, 59, 11, 204, 243, S::Value, L::Percentage, 0, 0},
    {178, 122, 11, 398, 437, S::DisplayValue, L::Time, 0, 0}, {175, 60, 11, 444, 483, S::Value, L::Percentage, 0, 0},
    {177, 121, 11, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Delay
    {184, 61, 12, 25, 64, S::DisplayValue, L::Integer, 1167, 27}, {185, 62, 12, 84, 123, S::Value, L::Percentage, 0, 0},
    {186, 63, 12, 144, 183, S::Value, L::Percentage, 0, 0}, {187, 64, 12, 204, 243, S::Value, L::Percentage, 0, 0},
    {192, 65, 12, 324, 363, S::Value, L::Percentage, 0, 0}, {190, 124, 12, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {188, 66, 12, 444, 483, S::Value, L::Percentage, 0, 0}, {189, 123, 12, 490, 529, S::DisplayValue, L::Time, 0, 0},
    // Reverb
    {146, 67, 13, 24, 63, S::Value, L::Percentage, 0, 0}, {147, 68, 13, 84, 123, S::Value, L::Percentage, 0, 0},
    {148, 69, 13, 144, 183, S::Value, L::Percentage, 0, 0}, {149, 70, 13, 204, 243, S::Value, L::Percentage, 0, 0},
    {156, 71, 13, 324, 363, S::Value, L::Percentage, 0, 0}, {152, 118, 13, 398, 437, S::DisplayValue, L::Time, 0, 0},
    {150, 72, 13, 444, 483, S::Value, L::Percentage, 0, 0}, {151, 117, 13, 490, 529, S::DisplayValue, L::Time, 0, 0},
};
// clang-format on

// Per lane: page, background (tag, bitmap, bottom), preset menu (tag, bitmap), previous and next (tag, bitmap),
// the menu's preset section and file extension.
struct LaneRow
{
    // Lower-case lane name, used only to label failures through SCOPED_TRACE.
    const char* name;
    // page doubles as the section id: it indexes sectionPresetName and presetMenus. bottom is the
    // background's lower edge, which is 514 for most lanes but 511 for Loop and 518 for Stutter.
    int page, background, backgroundBitmap, bottom, menu, menuBitmap, previous, previousBitmap, next, nextBitmap;
    // File extension the preset menu must list; X-Loop and Loop share "kxl".
    const char* extension;
};
// clang-format off
const LaneRow kLaneRows[] = {
    {"x-loop", 14, 499, 1024, 514, 565, 1158, 428, 1160, 429, 1159, "kxl"},
    {"loop", 1, 490, 1022, 511, 559, 1129, 383, 1131, 384, 1130, "kxl"},
    {"scratchloop", 3, 495, 1027, 514, 563, 1144, 408, 1146, 409, 1145, "ksl"},
    {"reverse", 4, 491, 1026, 514, 560, 1141, 389, 1143, 390, 1142, "krv"},
    {"stretch", 2, 492, 1030, 514, 561, 1147, 396, 1149, 397, 1148, "kst"},
    {"vinyl", 5, 493, 1028, 514, 562, 1156, 402, 1157, 403, 1164, "ksv"},
    {"tonal-delay", 6, 487, 1031, 514, 557, 1153, 370, 1155, 371, 1154, "ktd"},
    {"stutter", 7, 488, 1029, 518, 558, 1150, 377, 1152, 378, 1151, "ktr"},
    {"crush", 8, 486, 1019, 514, 556, 1135, 364, 1137, 365, 1136, "kcs"},
    {"filter", 9, 496, 1021, 514, 564, 1126, 415, 1128, 416, 1127, "kfl"},
    {"phaser", 10, 483, 1023, 514, 553, 1132, 346, 1134, 347, 1133, "kph"},
    {"chorus", 11, 484, 1018, 514, 554, 1120, 352, 1122, 353, 1121, "kch"},
    {"delay", 12, 485, 1020, 514, 555, 1123, 358, 1125, 359, 1124, "kdl"},
    {"reverb", 13, 482, 1025, 514, 552, 1138, 340, 1140, 341, 1139, "krb"},
};
// clang-format on

bool sameDefault(float a, float b)
{
    // Two NaN markers count as the same default, which a plain == would reject.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Expected value of each of a knob's mouseMargins. Only the Filter lane's tags 44 to 49 have
// non-zero margins (15 for 44 and 46, 7 for 49, 5 for 45, 3 for 47 and 48). Any other knob, the
// Filter's 141 and 142 included, expects 0.
int marginOf(int tag)
{
    switch (tag)
    {
    case 44:
    case 46:
        return 15;
    case 49:
        return 7;
    case 45:
        return 5;
    case 47:
    case 48:
        return 3;
    default:
        return 0;
    }
}

using EditorPanels = EditorFixture;
} // namespace

// Every panel knob as its row gives it: rectangle by column, strip, page, default, margins, learn menu, edit flag.
TEST_F(EditorPanels, KnobRowsMatchTheDesign)
{
    // The placement half of each check needs only editorLayout(), but the widget half looks up
    // live controls, so the editor must open first.
    ASSERT_TRUE(editor->open(window));
    for (const KnobRow& row : kKnobRows)
    {
        SCOPED_TRACE(row.tag);
        // Example: row {144, 14, 403, ...} is small, so its expected rectangle is 403..431 by
        // 458..486. Row {2, 14, 25, ...} is large and spans 25..65 by 453..493.
        const bool small = row.x == 403 || row.x == 497;
        const int top = small ? 458 : 453;
        const int size = small ? 28 : 40;
        const KwWidgetPlacement* s = placementOf(row.tag, KwWidgetKind::Knob);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->left, row.x);
        EXPECT_EQ(s->top, top);
        EXPECT_EQ(s->right, row.x + size);
        EXPECT_EQ(s->bottom, top + size);
        EXPECT_EQ(s->page, row.page);
        // NaN rows pass only when the placement's initial is NaN too.
        EXPECT_TRUE(sameDefault(s->initial, row.defaultValue));

        auto* knob = dynamic_cast<KwKnob*>(editor->findWidget(row.tag, KwWidgetKind::Knob));
        ASSERT_NE(knob, nullptr);
        // The strip bitmap depends only on the knob's size, and the frame height equals that size.
        // All panel knobs expect 128 frames.
        EXPECT_EQ(knob->stripBitmap, editor->getBitmap(small ? 1052 : 1050));
        EXPECT_EQ(knob->frameHeight, size);
        EXPECT_EQ(knob->frameCount, 128);
        EXPECT_EQ(knob->dragSensitivity, 0.5f);
        // A NaN row expects 0.5. Any other row expects its own value, even when that value is out
        // of range, e.g. 5.0 for tag 36, which StutterTempoResetSendsItsDefault relies on.
        EXPECT_EQ(knob->getDefaultValue(), std::isnan(row.defaultValue) ? 0.5f : row.defaultValue);
        EXPECT_EQ(knob->pageIndex, row.page);
        EXPECT_EQ(knob->contextMenu, editor->getLearnMenu());
        // All four margins of a knob share one expected value.
        for (const int32_t margin : knob->mouseMargins)
            EXPECT_EQ(margin, marginOf(row.tag));
        // Large knobs hold the plug-in's edit flag while turned; the dry level and the envelope knobs have none.
        KwShared<float>* flag = small || row.tag == kParamReverbDryLevel ? nullptr : client->editFlagFor(row.tag);
        EXPECT_EQ(knob->editFlag, flag);
        if (!small && row.tag != kParamReverbDryLevel)
        {
            EXPECT_NE(flag, nullptr);
        }
    }
    // Any knob that panelRows lists but the table lacks changes this count and fails the test,
    // since the loop above only covers table rows.
    int panelKnobs = 0;
    for (const KwPanelRow& r : panelRows())
        panelKnobs += r.knobTag != 0 ? 1 : 0;
    EXPECT_EQ(panelKnobs, static_cast<int>(std::size(kKnobRows)));
}

// Every panel display: rectangle, page, the float it shows and its formatter or strip.
TEST_F(EditorPanels, DisplayRowsMatchTheDesign)
{
    ASSERT_TRUE(editor->open(window));
    for (const DisplayRow& row : kDisplayRows)
    {
        SCOPED_TRACE(row.tag);
        // The lookup kind follows the look: strip looks are registered as Strip, the rest as
        // Display, and both placementOf and findWidget need the right kind to find the widget.
        const bool strip = row.look == Look::Rounded || row.look == Look::Integer;
        const KwWidgetKind kind = strip ? KwWidgetKind::Strip : KwWidgetKind::Display;
        const KwWidgetPlacement* s = placementOf(row.tag, kind);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->left, row.left);
        EXPECT_EQ(s->top, 495);
        EXPECT_EQ(s->right, row.right);
        EXPECT_EQ(s->bottom, 510);
        EXPECT_EQ(s->page, row.page);

        auto* display = dynamic_cast<KwDisplay*>(editor->findWidget(row.tag, kind));
        ASSERT_NE(display, nullptr);
        // Chooses the storage the display must point at. The ASSERT below keeps a missing client
        // storage from matching a null boundValue.
        const KwShared<float>* expected = nullptr;
        switch (row.shows)
        {
        case Shows::Value:
            expected = client->storageFor(row.param);
            break;
        case Shows::DisplayValue:
            expected = client->displayValueFor(row.param);
            break;
        case Shows::CutoffHz:
            expected = &editor->cutoffDisplayHz;
            break;
        case Shows::CutoffValue:
            expected = &editor->filterCutoffValue;
            break;
        }
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(display->boundValue, expected);
        // Displays are read-only views over a 0..1 value with mouse input disabled.
        EXPECT_EQ(display->valueMin, 0.0f);
        EXPECT_EQ(display->valueMax, 1.0f);
        EXPECT_FALSE(display->getMouseEnabled());
        EXPECT_EQ(display->fontSize, 9);
        EXPECT_EQ(display->pageIndex, row.page);
        // Strip displays pick a 15-pixel frame from their bitmap: Integer rows use the raw value
        // and Rounded rows round to a frame. They show no text, so the text checks below are
        // skipped with continue.
        if (strip)
        {
            EXPECT_EQ(display->stripBitmap, editor->getBitmap(row.strip));
            EXPECT_EQ(display->frameHeight, 15);
            EXPECT_EQ(display->frameCount, row.frames);
            EXPECT_EQ(display->rawValue, row.look == Look::Integer);
            EXPECT_EQ(display->roundFrame, row.look == Look::Rounded);
            EXPECT_FALSE(display->showValue);
            continue;
        }
        // Text displays share bitmap 1049 as their background and use white text.
        EXPECT_EQ(display->getBackground(), editor->getBitmap(1049));
        const CColor white{255, 255, 255, 255};
        EXPECT_TRUE(display->fontColor == white);
        // Number falls through to default, so it expects a null formatter; strip looks never reach
        // this switch.
        void (*formatter)(float, char*) = nullptr;
        switch (row.look)
        {
        case Look::Percentage:
            formatter = formatPercentage;
            break;
        case Look::PercentSigned:
            formatter = formatPercentSigned;
            break;
        case Look::Time:
            formatter = formatTime;
            break;
        case Look::Frequency:
            formatter = formatFrequency;
            break;
        case Look::Decibel:
            formatter = formatDecibel;
            break;
        case Look::NoteName:
            formatter = formatNoteName;
            break;
        default:
            break;
        }
        EXPECT_EQ(display->formatter, formatter);
    }
    // Each panel row has one display, so the row count must equal the display table's size. The
    // knob count, by contrast, only counts rows with a non-zero knobTag.
    int panelDisplays = static_cast<int>(panelRows().size());
    EXPECT_EQ(panelDisplays, static_cast<int>(std::size(kDisplayRows)));
}

// The own number formats: the decay times print "oo" below 0.01 ms and whole milliseconds with "ms" otherwise,
// the Phaser its stage count.
TEST_F(EditorPanels, NumberDisplaysPrintTheirUnits)
{
    ASSERT_TRUE(editor->open(window));
    // Lane indexes kLaneRows (1 is Loop, 3 Reverse, 10 Phaser); param is the value that is set and
    // display the tag whose text is read.
    const struct
    {
        int lane, param, display;
        float value;
        const char* text;
    } kCases[] = {
        {1, 10, 237, 1.0f, "oo"},     // above 0.99 the decay is 0 ms
        {1, 10, 237, 0.5f, " 795ms"}, // (0.03 + 0.5) x 1500, width 4
        {3, 20, 250, 0.5f, "795ms"},  // width 3
        {3, 20, 250, 0.995f, "oo"},   {3, 20, 250, 0.0f, " 45ms"},
        {10, 51, 162, 1.0f, "  8 "}, // eight stages, width 3 and a blank
        {10, 51, 162, 0.25f, "  2 "},
    };
    for (const auto& c : kCases)
    {
        // A display follows its value only while its panel shows.
        client->setParameter(kParamLaneSelect, static_cast<float>(c.lane) * kLaneStep);
        // The lane goes first, so the value then reaches a display whose panel is showing.
        client->setParameter(c.param, c.value);
        // idle hands the new values to the editor, and updateView refreshes the display's text
        // before valueText is read.
        editor->idle();
        auto* display = dynamic_cast<KwDisplay*>(editor->findWidget(c.display, KwWidgetKind::Display));
        ASSERT_NE(display, nullptr);
        display->updateView();
        EXPECT_EQ(display->valueText(), c.text) << c.param << " at " << c.value;
    }
}

// The display values reach their displays through the plug-in's derived fields, each in its unit.
TEST_F(EditorPanels, DisplayValuesShowInTheirUnits)
{
    ASSERT_TRUE(editor->open(window));
    // Each case sets one parameter on the given lane and compares the text of one display, looked
    // up as Display kind, with the expected unit string.
    const struct
    {
        int lane, param, display;
        float value;
        const char* text;
    } kCases[] = {
        {9, 47, 295, 0.5f, "125 ms"},   // 500 x v x v
        {9, 48, 297, 0.5f, "250 ms"},   // 1000 x v x v
        {9, 46, 294, 0.75f, "50.0 %"},  // depth 1 shown as 0.75 of -100..100
        {6, 34, 216, 1.0f, "0.00 db"},  // 20 log10(1)
        {6, 30, 209, 0.0f, "C0"},       // tune 0.194 of 126 notes: note 24
        {6, 31, 208, 1.0f, "100 %"},    // the feed sent to the effect
        {8, 41, 198, 0.5f, "22.0 kHz"}, // half of 44100 Hz: 22.05 lies just below in floats
        {7, 37, 226, 0.5f, "50.0 %"},   // the repeat attack's share of 480 ms
        {4, 22, 256, 0.5f, "50.0 %"},   // the speed as sent
    };
    for (const auto& c : kCases)
    {
        // Lane indexes follow kLaneRows order: 9 Filter, 6 Tonal-Delay, 8 Crush, 7 Stutter, 4
        // Stretch.
        client->setParameter(kParamLaneSelect, static_cast<float>(c.lane) * kLaneStep);
        client->setParameter(c.param, c.value);
        editor->idle();
        auto* display = dynamic_cast<KwDisplay*>(editor->findWidget(c.display, KwWidgetKind::Display));
        ASSERT_NE(display, nullptr) << c.display;
        display->updateView();
        EXPECT_EQ(display->valueText(), c.text) << c.param << " at " << c.value;
    }
    // The tempo strip shows the division number: 1 + trunc(6 x v).
    const struct
    {
        float value;
        int frame;
    } kTempo[] = {{0.0f, 1}, {0.5f, 4}, {0.99f, 6}, {1.0f, 7}};
    // Tag 221 is the Stutter tempo display, a strip (Integer look, 8 frames), so it is looked up
    // as Strip.
    auto* tempo = dynamic_cast<KwDisplay*>(editor->findWidget(221, KwWidgetKind::Strip));
    ASSERT_NE(tempo, nullptr);
    // Stutter is selected once, because the loop only changes the tempo value.
    client->setParameter(kParamLaneSelect, 7.0f * kLaneStep);
    for (const auto& t : kTempo)
    {
        client->setParameter(kParamStutterTempo, t.value);
        editor->idle();
        tempo->updateView();
        EXPECT_EQ(tempo->stripFrame(), t.frame) << t.value;
    }
}

// Backgrounds, section preset menus and their previous/next buttons, lane by lane.
TEST_F(EditorPanels, LaneRowsMatchTheDesign)
{
    ASSERT_TRUE(editor->open(window));
    for (const LaneRow& row : kLaneRows)
    {
        SCOPED_TRACE(row.name);
        // All lane backgrounds share the rectangle 4,405..533 and differ only in bottom and page.
        // The design's background bitmap is checked as the image's hoverBitmap.
        const KwWidgetPlacement* bg = placementOf(row.background, KwWidgetKind::Image);
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->left, 4);
        EXPECT_EQ(bg->top, 405);
        EXPECT_EQ(bg->right, 533);
        EXPECT_EQ(bg->bottom, row.bottom);
        EXPECT_EQ(bg->page, row.page);
        auto* image = dynamic_cast<KwImage*>(editor->findWidget(row.background, KwWidgetKind::Image));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->hoverBitmap, editor->getBitmap(row.backgroundBitmap));

        // The menu spans 397..528, which covers both 15-pixel buttons at 397 and 513; the buttons
        // therefore carry the late-layer flag so they draw, and take clicks, above it.
        const KwWidgetPlacement* m = placementOf(row.menu, KwWidgetKind::OptionMenu);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->left, 397);
        EXPECT_EQ(m->top, 412);
        EXPECT_EQ(m->right, 528);
        EXPECT_EQ(m->bottom, 427);
        EXPECT_EQ(m->page, row.page);
        auto* menu = dynamic_cast<KwOptionMenu*>(editor->findWidget(row.menu, KwWidgetKind::OptionMenu));
        ASSERT_NE(menu, nullptr);
        // The style and the colours below are compared as raw values from the design.
        EXPECT_EQ(menu->style, 0x1c8u);
        EXPECT_EQ(menu->getBackground(), editor->getBitmap(row.menuBitmap));
        // Beyond pointer identity with getBitmap, the menu's bitmap must actually have loaded.
        EXPECT_TRUE(menu->getBackground()->isLoaded());
        EXPECT_EQ(menu->extension, row.extension);
        EXPECT_EQ(menu->headerText, "--Preset--");
        EXPECT_STREQ(menu->title, "default");
        // Bound to the preset-name slot of this lane's section, which is indexed by the page.
        EXPECT_EQ(menu->boundName, &client->presetFiles().sectionPresetName[row.page]);
        EXPECT_EQ(menu->fontSize, 15);
        for (const int32_t inset : menu->insets)
            EXPECT_EQ(inset, 4);
        // The popup opens 130 pixels right and 80 up from the menu's face;
        // SectionButtonsLieAboveThePresetMenu measures this on a real popup.
        EXPECT_EQ(menu->popupOffset[0], 130);
        EXPECT_EQ(menu->popupOffset[1], -80);
        EXPECT_EQ(menu->scrollBarWidth, 11);
        EXPECT_EQ(menu->scrollBarGap, 2);
        EXPECT_EQ(menu->rowGap, 0);
        EXPECT_TRUE(menu->drawPopupOutline);
        EXPECT_TRUE((menu->popupBackgroundColor == CColor{19, 19, 19, 255}));
        EXPECT_TRUE((menu->highlightColor == CColor{73, 73, 73, 255}));
        EXPECT_TRUE((menu->highlightTextColor == CColor{202, 202, 202, 255}));
        EXPECT_TRUE((menu->popupOutlineColor == CColor{92, 92, 92, 255}));
        EXPECT_TRUE((menu->spareColor == CColor{0, 0, 0, 255}));
        EXPECT_TRUE((menu->scrollTrackColor == CColor{128, 128, 128, 255}));
        EXPECT_TRUE((menu->scrollThumbColor == CColor{192, 192, 192, 255}));
        EXPECT_TRUE((menu->fontColor == CColor{202, 202, 202, 255}));
        // Filed under its section for the refresh after a save; the section id is the panel's page.
        ASSERT_EQ(editor->presetMenus(row.page).size(), 1u);
        EXPECT_EQ(editor->presetMenus(row.page)[0], menu);

        // Previous sits at 397 and next at 513, each 15 pixels wide, so next ends at 528, the
        // menu's right edge.
        const struct
        {
            int tag, bitmap, left;
        } kButtons[] = {{row.previous, row.previousBitmap, 397}, {row.next, row.nextBitmap, 513}};
        for (const auto& b : kButtons)
        {
            const KwWidgetPlacement* s = placementOf(b.tag, KwWidgetKind::Button);
            ASSERT_NE(s, nullptr) << b.tag;
            EXPECT_EQ(s->left, b.left);
            EXPECT_EQ(s->top, 412);
            EXPECT_EQ(s->right, b.left + 15);
            EXPECT_EQ(s->bottom, 427);
            EXPECT_EQ(s->page, row.page);
            EXPECT_NE(s->flags & kWidgetLateLayer, 0);
            auto* button = dynamic_cast<KwButton*>(editor->findWidget(b.tag, KwWidgetKind::Button));
            ASSERT_NE(button, nullptr);
            // The section buttons are plain momentary controls: mode 0, resting at 0, with no
            // bound value and no learn menu.
            EXPECT_EQ(button->mode, 0);
            EXPECT_EQ(button->getValue(), 0.0f);
            EXPECT_EQ(button->boundValue, nullptr);
            EXPECT_EQ(button->contextMenu, nullptr);
            EXPECT_EQ(button->getBackground(), editor->getBitmap(b.bitmap));
        }
    }
}

// The panels' own switches, menu, event tables and decoration.
TEST_F(EditorPanels, ExtraWidgetsMatchTheDesign)
{
    ASSERT_TRUE(editor->open(window));
    // bitmap is checked only for buttons and images; initial and mode are given for all cases, but
    // only buttons have their mode checked.
    const struct
    {
        KwWidgetKind kind;
        int tag, left, top, right, bottom, page, bitmap;
        float initial;
        int mode;
        bool learnable;
    } kCases[] = {
        {KwWidgetKind::Button, 395, 80, 461, 121, 478, 2, 1082, 1.0f, 1, false},
        {KwWidgetKind::Button, 474, 333, 468, 374, 485, 5, 1082, 0.0f, 1, true},
        {KwWidgetKind::Image, 494, 128, 432, 198, 512, 46, 1161, 0.0f, 0, false},
        {KwWidgetKind::Button, 373, 201, 494, 231, 511, 7, 1163, 0.0f, 0, false},
        {KwWidgetKind::TableView, 533, 237, 437, 381, 469, 7, 0, 0.0f, 0, false},
        {KwWidgetKind::TableView, 534, 237, 481, 381, 513, 7, 0, 0.0f, 0, false},
        {KwWidgetKind::Button, 411, 322, 495, 379, 510, 9, 1054, 0.0f, 1, false},
        {KwWidgetKind::OptionMenu, 477, 322, 446, 379, 461, 9, 1055, 0.0f, 2, false},
        {KwWidgetKind::Button, 479, 322, 465, 379, 480, 9, 1173, 0.0f, 1, true},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.tag);
        const KwWidgetPlacement* s = placementOf(c.tag, c.kind);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->left, c.left);
        EXPECT_EQ(s->top, c.top);
        EXPECT_EQ(s->right, c.right);
        EXPECT_EQ(s->bottom, c.bottom);
        EXPECT_EQ(s->page, c.page);
        KwControl* control = editor->findWidget(c.tag, c.kind);
        ASSERT_NE(control, nullptr);
        // Learnability is found by identity in the editor's learnable list, so the control must be
        // in that list exactly when the case says so.
        bool learnable = false;
        for (KwControl* l : editor->learnableControls())
            learnable |= l == control;
        EXPECT_EQ(learnable, c.learnable);
        // Every button case must bind to the client's switch state for its tag, and that state
        // must be non-null.
        if (auto* button = dynamic_cast<KwButton*>(control))
        {
            EXPECT_EQ(button->getBackground(), editor->getBitmap(c.bitmap));
            EXPECT_EQ(button->mode, c.mode);
            EXPECT_EQ(button->boundValue, client->switchStateFor(c.tag));
            EXPECT_NE(button->boundValue, nullptr);
        }
        if (auto* image = dynamic_cast<KwImage*>(control))
        {
            EXPECT_EQ(image->hoverBitmap, editor->getBitmap(c.bitmap));
        }
    }
    // The filter-type menu is checked apart from the cases: style 2, four entries, its own
    // highlight bitmap and a selection bound to the same switch state.
    auto* types = dynamic_cast<KwOptionMenu*>(editor->findWidget(kParamFilterType, KwWidgetKind::OptionMenu));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->style, 2u);
    EXPECT_EQ(types->entryCount, 4);
    EXPECT_EQ(types->getBackground(), editor->getBitmap(1055));
    EXPECT_EQ(types->highlightRowBitmap, editor->getBitmap(1056));
    EXPECT_EQ(types->boundSelection, client->switchStateFor(kParamFilterType));
    EXPECT_EQ(types->fontSize, 16);
    EXPECT_EQ(types->popupOffset[1], 16);
    EXPECT_TRUE((types->popupOutlineColor == CColor{174, 174, 174, 255}));
    // The first entry reads "0" and the other three "entry"; each entry's user value is its index,
    // 0 to 3.
    const char* const kTexts[] = {"0", "entry", "entry", "entry"};
    for (int k = 0; k < 4; ++k)
    {
        // getEntryText writes into a caller buffer; it is zeroed so an entry that writes nothing
        // compares as empty.
        char text[1024] = {};
        types->getEntryText(k, text);
        EXPECT_STREQ(text, kTexts[k]);
        auto* value = dynamic_cast<KwOptionMenuUserEntryLong*>(types->getEntry(k)->userEntry);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->value, k);
    }
    // The event tables show the Stutter lane's tables: 533 the first, 534 the second.
    auto* events1 = dynamic_cast<KwTableView*>(editor->findWidget(kParamEventTableXY, KwWidgetKind::TableView));
    auto* events2 = dynamic_cast<KwTableView*>(editor->findWidget(kParamEventTableXYC, KwWidgetKind::TableView));
    ASSERT_NE(events1, nullptr);
    ASSERT_NE(events2, nullptr);
    // Each view holds Stutter's table object itself, compared by address: the XY view uses
    // eventTables[1] and the XYC view eventTables[0].
    EXPECT_EQ(events1->table, &*client->lanes()[7].eventTables[1]);
    EXPECT_EQ(events2->table, &*client->lanes()[7].eventTables[0]);
    EXPECT_EQ(events1->backgroundBitmap, nullptr);
    EXPECT_EQ(events1->barBitmap, nullptr);
    EXPECT_TRUE((events1->currentColor == CColor{36, 173, 29, 255}));
    EXPECT_TRUE((events2->backgroundColor == CColor{26, 25, 5, 255}));
}

namespace
{
// A left press (with modifiers) and release at a frame point, as the window procedure delivers them.
void clickAt(KwFrame* frame, int x, int y, long modifiers = 0)
{
    // The shared input state is reset before and after, so no held key or cursor carries over into
    // the frame's handlers or later tests.
    KwInputState& input = KwInputState::instance();
    input.reset();
    CPoint where(x, y);
    // The cursor is set 100 pixels further along both axes than the frame point.
    input.cursor = POINT{100 + x, 100 + y};
    // The left button reads as held only between the press and the release, as it would between
    // the real messages.
    input.keyDown[VK_LBUTTON] = true;
    frame->onMouseDown(where, kLButton | modifiers);
    input.keyDown[VK_LBUTTON] = false;
    frame->onMouseUp(where, 0);
    input.reset();
}

// Counts the visible lane backgrounds and writes the page of the last visible one to page, which
// keeps its old value when none is visible.
int visiblePanelBackgrounds(KwUniClientEditor* editor, int& page)
{
    int n = 0;
    for (const LaneRow& row : kLaneRows)
    {
        if (editor->findWidget(row.background, KwWidgetKind::Image)->isVisible())
        {
            ++n;
            page = row.page;
        }
    }
    return n;
}
} // namespace

// Selecting a lane shows its whole panel (late-layer buttons included) and hides every other one.
TEST_F(EditorPanels, OnePanelShowsAtATime)
{
    ASSERT_TRUE(editor->open(window));
    // One pass per kLaneRows entry; lane k is sent as k × kLaneStep, e.g. 7 × 0.071428575 ≈ 0.5
    // for Stutter.
    for (int lane = 0; lane < 14; ++lane)
    {
        SCOPED_TRACE(kLaneRows[lane].name);
        client->setParameter(kParamLaneSelect, static_cast<float>(lane) * kLaneStep);
        editor->idle();
        int page = -1;
        // Exactly one background may show, and its page must be the selected lane's page.
        EXPECT_EQ(visiblePanelBackgrounds(editor, page), 1);
        EXPECT_EQ(page, kLaneRows[lane].page);
        // Every lane's buttons and menu are visible only on their own lane, so a stray late-layer
        // button would fail here.
        for (const LaneRow& row : kLaneRows)
        {
            const bool shown = row.page == kLaneRows[lane].page;
            for (const int tag : {row.previous, row.next})
                EXPECT_EQ(editor->findWidget(tag, KwWidgetKind::Button)->isVisible(), shown) << tag;
            EXPECT_EQ(editor->findWidget(row.menu, KwWidgetKind::OptionMenu)->isVisible(), shown) << row.menu;
        }
        for (const KnobRow& knob : kKnobRows)
        {
            if (knob.page > 14)
                continue; // the size group follows the Vinyl mode as well
            EXPECT_EQ(editor->findWidget(knob.tag, KwWidgetKind::Knob)->isVisible(), knob.page == page) << knob.tag;
        }
    }
}

// The Vinyl lane's second mode hides the size knob, its display and the size decoration, nothing else.
TEST_F(EditorPanels, VinylModeHidesTheSizeGroup)
{
    ASSERT_TRUE(editor->open(window));
    client->setParameter(kParamLaneSelect, 5.0f * kLaneStep);
    const struct
    {
        float mode;
        bool sizeShown;
    } kCases[] = {{0.0f, true}, {1.0f, false}, {0.0f, true}};
    for (const auto& c : kCases)
    {
        client->setParameter(kParamVinylMode, c.mode);
        editor->idle();
        EXPECT_EQ(editor->findWidget(kParamVinylSize, KwWidgetKind::Knob)->isVisible(), c.sizeShown) << c.mode;
        EXPECT_EQ(editor->findWidget(269, KwWidgetKind::Display)->isVisible(), c.sizeShown) << c.mode;
        EXPECT_EQ(editor->findWidget(494, KwWidgetKind::Image)->isVisible(), c.sizeShown) << c.mode;
        // The Vinyl lane's other knobs and its mode button stay visible in both modes.
        for (const int knob : {26, 28, 29, 137, 138})
            EXPECT_TRUE(editor->findWidget(knob, KwWidgetKind::Knob)->isVisible()) << knob;
        EXPECT_TRUE(editor->findWidget(kParamVinylMode, KwWidgetKind::Button)->isVisible());
    }
}

// Vowel mode shows the vowel strip under the cutoff knob, otherwise the cutoff in hertz (45 Hz at cutoff 0).
TEST_F(EditorPanels, VowelModeSwitchesTheCutoffDisplay)
{
    ASSERT_TRUE(editor->open(window));
    client->setParameter(kParamLaneSelect, 9.0f * kLaneStep);
    auto* hertz = dynamic_cast<KwDisplay*>(editor->findWidget(305, KwWidgetKind::Display));
    auto* vowel = dynamic_cast<KwDisplay*>(editor->findWidget(292, KwWidgetKind::Strip));
    ASSERT_NE(hertz, nullptr);
    ASSERT_NE(vowel, nullptr);

    // The editor's cutoff fields follow the second value published on the editor link, so each
    // mode change is paired with a published cutoff.
    client->setParameter(kParamFilterVm, 0.0f);
    client->editorLink().publishAudio(0.0f, 0.0f, 0.0f, 0.0f);
    editor->idle();
    EXPECT_TRUE(hertz->isVisible());
    EXPECT_FALSE(vowel->isVisible());
    hertz->updateView();
    // Cutoff 0 in hertz mode reads " 45 Hz"; vowel mode hides this display and shows the strip
    // instead.
    EXPECT_EQ(hertz->valueText(), " 45 Hz");

    client->setParameter(kParamFilterVm, 1.0f);
    client->editorLink().publishAudio(0.0f, 1.0f, 0.0f, 0.0f);
    editor->idle();
    EXPECT_FALSE(hertz->isVisible());
    EXPECT_TRUE(vowel->isVisible());
    vowel->updateView();
    // The vowel strip has 9 frames, 0 to 8: cutoff 1 gives trunc(1 × 8 + 0.5) = 8 and 0.5 gives
    // trunc(4.5) = 4.
    EXPECT_EQ(vowel->stripFrame(), 8); // the last vowel at the top of the cutoff
    client->editorLink().publishAudio(0.0f, 0.5f, 0.0f, 0.0f);
    editor->idle();
    vowel->updateView();
    EXPECT_EQ(vowel->stripFrame(), 4); // trunc(0.5 x 8 + 0.5)
}

// Resetting the tempo knob sends its default, 5, outside the knob's range, to the plug-in.
TEST_F(EditorPanels, StutterTempoResetSendsItsDefault)
{
    ASSERT_TRUE(editor->open(window));
    client->setParameter(kParamLaneSelect, 7.0f * kLaneStep);
    // The tempo starts at 0.25, so the reset that follows visibly changes the stored value.
    client->setParameter(kParamStutterTempo, 0.25f);
    editor->idle();
    // (45, 473) is the centre of the 40-pixel tempo knob at 25,453; the click is made with the
    // control modifier.
    clickAt(frame(), 45, 473, kControl);
    EXPECT_EQ(client->storageFor(kParamStutterTempo)->load(), 5.0f);
    // Past its range the knob keeps to its strip's last frame.
    auto* knob = dynamic_cast<KwKnob*>(editor->findWidget(kParamStutterTempo, KwWidgetKind::Knob));
    ASSERT_NE(knob, nullptr);
    // A value of 5 would lie past 128 frames of 0..1, so the frame index stays at 127.
    EXPECT_EQ(knob->frameIndexFor(knob->getValue()), 127);
    // The knob held the plug-in's edit flag only for the moment of the change.
    EXPECT_EQ(client->editFlagFor(kParamStutterTempo)->load(), 0.0f);
}

// The previous and next buttons take their clicks although the preset menu covers them; between them the menu
// opens its list 130 pixels to the right and 80 pixels up.
TEST_F(EditorPanels, SectionButtonsLieAboveThePresetMenu)
{
    ASSERT_TRUE(editor->open(window));
    client->setParameter(kParamLaneSelect, 1.0f * kLaneStep); // Loop
    editor->idle();
    auto* menu = dynamic_cast<KwOptionMenu*>(editor->findWidget(559, KwWidgetKind::OptionMenu));
    ASSERT_NE(menu, nullptr);
    // The menu gets entries so that a click on it has a list to open.
    for (const char* name : {"Save Preset", "a", "b"})
        menu->addEntry(name);

    const struct
    {
        int tag, x;
    } kButtons[] = {{383, 404}, {384, 520}};
    for (const auto& b : kButtons)
    {
        auto* button = dynamic_cast<KwButton*>(editor->findWidget(b.tag, KwWidgetKind::Button));
        ASSERT_NE(button, nullptr);
        KwInputState& input = KwInputState::instance();
        input.reset();
        CPoint where(b.x, 419);
        input.cursor = POINT{100 + b.x, 100 + 419};
        input.keyDown[VK_LBUTTON] = true;
        // The button reads 1 while pressed and 0 after release, and the menu stays closed, which
        // shows the button took the click and not the menu under it.
        frame()->onMouseDown(where, kLButton);
        EXPECT_EQ(button->getValue(), 1.0f) << b.tag;
        input.keyDown[VK_LBUTTON] = false;
        frame()->onMouseUp(where, 0);
        input.reset();
        EXPECT_EQ(button->getValue(), 0.0f) << b.tag;
        EXPECT_FALSE(menu->isPopupOpen()) << b.tag;
    }

    // x 460 lies between the two buttons, so this click reaches the menu itself.
    clickAt(frame(), 460, 419);
    ASSERT_TRUE(menu->isPopupOpen());
    // The list opens from the menu's face at (397, 412).
    EXPECT_EQ(menu->popupRect.left, 397 + 130);
    EXPECT_EQ(menu->popupRect.top, 412 - 80);
    menu->closePopup();
}

// The build order the stacking relies on: images in tag order with the panel backgrounds among them, the section
// preset menus last in the order of their tags, and the late layer holding the step cursor first and then the
// previous and next buttons lane by lane.
TEST(EditorPanelOrder, ImagesMenusAndLateLayerInTheirOrder)
{
    // Reads only editorLayout(), so no editor is built for this test.
    std::vector<int> images;
    std::vector<int> late;
    for (const KwWidgetPlacement& s : editorLayout())
    {
        if (s.kind == KwWidgetKind::Image)
            images.push_back(s.tag);
        if (s.flags & kWidgetLateLayer)
            late.push_back(s.tag);
    }
    // The 18 images must have consecutive tags 482 to 499, in layout order.
    ASSERT_EQ(images.size(), 18u);
    for (size_t i = 0; i < images.size(); ++i)
        EXPECT_EQ(images[i], 482 + static_cast<int>(i));

    const std::vector<KwWidgetPlacement>& layout = editorLayout();
    // The last fifteen layout records must be option menus tagged 551 to 565, in order.
    ASSERT_GE(layout.size(), 15u);
    for (int k = 0; k < 15; ++k)
    {
        const KwWidgetPlacement& s = layout[layout.size() - 15 + static_cast<size_t>(k)];
        EXPECT_EQ(s.kind, KwWidgetKind::OptionMenu);
        EXPECT_EQ(s.tag, 551 + k);
    }

    // Reverb, Phaser, Chorus, Delay, Crush, Tonal-Delay, Stutter, Loop, Reverse, Stretch, Vinyl, ScratchLoop,
    // Filter, then X-Loop.
    const std::vector<int> kLate = {498, 340, 341, 346, 347, 352, 353, 358, 359, 364, 365, 370, 371, 377, 378,
                                    383, 384, 389, 390, 396, 397, 402, 403, 408, 409, 415, 416, 428, 429};
    // The late-layer tags, in layout order, must equal this list exactly: 498 first, then each
    // lane's previous and next pair.
    EXPECT_EQ(late, kLate);
}

} // namespace KW_TEST_FILE_ID
