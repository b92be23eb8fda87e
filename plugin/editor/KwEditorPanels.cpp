/*
 * Turns the effect panels' three tables into widget placement records for the editor layout. The
 * row table gives each lane's knobs and value displays, the lane table gives each panel's page,
 * background and preset-menu controls, and the extra table holds the panels' remaining buttons,
 * menus, event tables and an image. Each table is built on first use and then kept. Callers append
 * one pass for one lane at a time through appendPanelWidgets, and background images by tag through
 * appendPanelImage. Each record starts from blankWidgetPlacement and takes its page from pageOf,
 * unless a row or extra names a page of its own.
 */
#include "plugin/editor/KwEditorPanels.h"

#include "plugin/KwEngineIndex.h"
#include "plugin/editor/KwEditorPresetMenus.h"

#include <cmath>

namespace
{
// A quiet NaN. As a knob default it keeps the kit's own default, so rows with kNo leave that
// knob's reset value alone.
const float kNo = std::nanf("");
// Short aliases keep each table row on one line. M, A and R are the mix, attack and release column
// constants, which panelColumnX and appendKnob place and size differently from the numbered
// columns 1 to 6.
constexpr int8_t M = kPanelColumnMix;
constexpr int8_t A = kPanelColumnAttack;
constexpr int8_t R = kPanelColumnRelease;
// V gives a display the ValueOfParam binding and D the DisplayValue binding, through
// displayBinding.
constexpr KwPanelShows V = KwPanelShows::Value;
constexpr KwPanelShows D = KwPanelShows::DisplayValue;
// Round and Whole turn a row's display into a frame strip in appendDisplay. Num falls through
// displayFormat to Own, with the row's width, suffix and threshold. The rest map one to one onto
// KwDisplayFormat.
constexpr KwPanelFormat Pct = KwPanelFormat::Percentage;
constexpr KwPanelFormat Sgn = KwPanelFormat::PercentSigned;
constexpr KwPanelFormat Time = KwPanelFormat::Time;
constexpr KwPanelFormat Hz = KwPanelFormat::Frequency;
constexpr KwPanelFormat Db = KwPanelFormat::Decibel;
constexpr KwPanelFormat Note = KwPanelFormat::NoteName;
constexpr KwPanelFormat Num = KwPanelFormat::Number;
constexpr KwPanelFormat Round = KwPanelFormat::StripRounded;
constexpr KwPanelFormat Whole = KwPanelFormat::StripInteger;
// Nonzero pages set on single rows or extras win over the lane's page in pageOf. The Vinyl size
// row and the Vinyl decoration image share page 46. The Filter cutoff's two displays use pages 47
// and 48.
constexpr int16_t kVinylSizePage = 46;
constexpr int16_t kCutoffHzPage = 47;
constexpr int16_t kCutoffVowelPage = 48;

std::vector<KwPanelRow> makeRows()
{
    // clang-format off
    return {
        // lane, column, knob, default, display, left, right, shows, format, strip, frames, width, suffix,
        // threshold, below text, page
        // X-Loop
        {0, 1, kParamXloopSize, 0.0f, 325, 25, 64, D, Whole, 1167, 10, 0, nullptr, 0, nullptr, 0},
        {0, 2, kParamXloopEnvelope, 0.0f, 319, 84, 123, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {0, 4, kParamXloopSizechng, kNo, 320, 204, 243, V, Sgn, 0, 0, 0, nullptr, 0, nullptr, 0},
        {0, 6, kParamXloopPitchChng, kNo, 324, 324, 363, V, Sgn, 0, 0, 0, nullptr, 0, nullptr, 0},
        {0, A, kParamXloopAttack, 0.1f, 323, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {0, M, kParamXloopMix, 1.0f, 321, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {0, R, kParamXloopRelease, 0.1f, 322, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Loop
        {1, 1, kParamLoopSize, kNo, 233, 25, 64, D, Whole, 1167, 10, 0, nullptr, 0, nullptr, 0},
        {1, 2, kParamLoopxFade, kNo, 235, 84, 123, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {1, 4, kParamLoopDir, 1.0f, 234, 204, 243, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {1, 6, kParamLoopDecay, 1.0f, 237, 324, 363, D, Num, 0, 0, 4, "ms", 0.01f, "oo", 0},
        {1, A, kParamLoopAttack, 0.1f, 239, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {1, M, kParamLoopMix, 1.0f, 236, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {1, R, kParamLoopRelease, 0.1f, 238, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // ScratchLoop
        {2, 1, kParamScratchSize, kNo, 281, 25, 64, D, Whole, 1167, 10, 0, nullptr, 0, nullptr, 0},
        {2, 2, kParamScratchFWD, kNo, 279, 84, 123, V, Sgn, 0, 0, 0, nullptr, 0, nullptr, 0},
        {2, 3, kParamScratchFwdSlope, kNo, 284, 144, 183, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {2, 4, kParamScratchBWD, kNo, 282, 204, 243, V, Sgn, 0, 0, 0, nullptr, 0, nullptr, 0},
        {2, 5, kParamScratchBwdSlope, kNo, 283, 264, 303, V, Sgn, 0, 0, 0, nullptr, 0, nullptr, 0},
        {2, A, kParamScratchAttack, 0.0f, 286, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {2, M, kParamScratchMix, 1.0f, 280, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {2, R, kParamScratchRelease, 0.0f, 285, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Reverse
        {3, 1, kParamReversSize, 0.7f, 245, 25, 64, D, Whole, 1167, 10, 0, nullptr, 0, nullptr, 0},
        {3, 3, kParamReversXfade, kNo, 246, 144, 183, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {3, 5, kParamReverseDecay, 1.0f, 250, 264, 303, D, Num, 0, 0, 3, "ms", 0.01f, "oo", 0},
        {3, A, kParamReverseAttack, 0.0f, 249, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {3, M, kParamReversMix, 1.0f, 247, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {3, R, kParamReverseRelease, 0.0f, 248, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Stretch
        {4, 1, kParamStretchSpeed, kNo, 256, 24, 63, D, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {4, 3, kParamStretchGrains, kNo, 257, 144, 183, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {4, 5, kParamStretchFade, kNo, 258, 264, 303, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {4, A, kParamStretchAttack, 0.0f, 261, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {4, M, kParamStretchMix, 1.0f, 259, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {4, R, kParamStretchRelease, 0.0f, 260, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Vinyl
        {5, 1, kParamVinylSpeed, 0.555f, 268, 24, 63, D, Round, 1166, 10, 0, nullptr, 0, nullptr, 0},
        {5, 3, kParamVinylSize, kNo, 269, 144, 183, V, Pct, 0, 0, 0, nullptr, 0, nullptr, kVinylSizePage},
        {5, 5, kParamVinylSlope, kNo, 274, 264, 303, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {5, A, kParamStopAttack, 0.0f, 272, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {5, M, kParamStopMix, 1.0f, 270, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {5, R, kParamStopRelease, 0.0f, 271, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Tonal-Delay
        {6, 1, kParamTonalTune, 0.544f, 209, 24, 63, D, Note, 0, 0, 0, nullptr, 0, nullptr, 0},
        {6, 2, kParamTonalFeed, 0.9f, 208, 84, 123, D, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {6, 3, kParamTonalWidth, kNo, 210, 144, 183, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {6, 4, kParamTonalHP, 0.0f, 211, 204, 243, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {6, 6, kParamTonalLevel, 1.0f, 216, 324, 363, D, Db, 0, 0, 0, nullptr, 0, nullptr, 0},
        {6, A, kParamTonalAttack, 0.0f, 214, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {6, M, kParamTonalMix, kNo, 212, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {6, R, kParamTonalRelease, 0.0f, 213, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Stutter: the tempo knob's default lies outside its range on purpose (a reset sends 5).
        {7, 1, kParamStutterTempo, 5.0f, 221, 24, 63, D, Whole, 1162, 8, 0, nullptr, 0, nullptr, 0},
        {7, 2, kParamStutterAttackKnob, 0.0f, 226, 84, 123, D, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {7, 3, kParamStutterDecay, kNo, 222, 144, 183, D, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {7, A, kParamStutterAttack, 0.0f, 225, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {7, M, kParamStutterMix, 1.0f, 223, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {7, R, kParamStutterRelease, 0.0f, 224, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Crush
        {8, 1, kParamCrushBit, 0.0f, 197, 24, 63, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {8, 3, kParamCrushReduce, 1.0f, 198, 144, 183, D, Hz, 0, 0, 0, nullptr, 0, nullptr, 0},
        {8, 5, kParamCrushDistort, 0.0f, 199, 264, 303, D, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {8, A, kParamCrushAttack, 0.0f, 202, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {8, M, kParamCrushMix, 1.0f, 200, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {8, R, kParamCrushRelease, 0.0f, 201, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Filter: the cutoff shows as a vowel (page 48) or in hertz (page 47), as the vowel-mode switch says.
        {9, 1, kParamFilterCutoff, kNo, 292, 24, 63, KwPanelShows::CutoffValue, Round, 1172, 9, 0, nullptr, 0, nullptr, 0,
         kCutoffVowelPage},
        {9, 1, kNoKnob, kNo, 305, 24, 63, KwPanelShows::CutoffHz, Hz, 0, 0, 0, nullptr, 0, nullptr, 0,
         kCutoffHzPage},
        {9, 2, kParamFilterReso, kNo, 293, 84, 123, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {9, 3, kParamFilterPeak, kNo, 294, 144, 183, D, Sgn, 0, 0, 0, nullptr, 0, nullptr, 0},
        {9, 4, kParamFilterAttackKnob, 0.0f, 295, 204, 243, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {9, 5, kParamFilterDecay, kNo, 297, 264, 303, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {9, A, kParamFilterAttack, 0.0f, 299, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {9, M, kParamFilterMix, 1.0f, 296, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {9, R, kParamFilterRelease, 0.0f, 298, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Phaser
        {10, 1, kParamPhaserRate, 0.385f, 159, 24, 63, V, Round, 1165, 27, 0, nullptr, 0, nullptr, 0},
        {10, 2, kParamPhaserStages, 1.0f, 162, 84, 123, D, Num, 0, 0, 3, " ", 0, nullptr, 0},
        {10, 3, kParamPhaserDepth, kNo, 161, 144, 183, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {10, 4, kParamPhaserFeed, kNo, 160, 204, 243, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {10, 5, kParamPhaserWidth, kNo, 164, 264, 303, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {10, A, kParamPhaserAttack, 0.0f, 166, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {10, M, kParamPhaserMix, 1.0f, 163, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {10, R, kParamPhaserRelease, 0.0f, 165, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Chorus
        {11, 1, kParamChorusRate, 0.593f, 176, 25, 63, D, Round, 1165, 27, 0, nullptr, 0, nullptr, 0},
        {11, 2, kParamChorusDepth, kNo, 174, 84, 123, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {11, 3, kParamChorusFeed, 0.2f, 172, 144, 183, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {11, 4, kParamChorusWidth, kNo, 173, 204, 243, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {11, A, kParamChorusAttack, 0.0f, 178, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {11, M, kParamChorusMix, kNo, 175, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {11, R, kParamChorusRelease, 0.0f, 177, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Delay
        {12, 1, kParamDelayLeft, 0.593f, 184, 25, 64, D, Whole, 1167, 27, 0, nullptr, 0, nullptr, 0},
        {12, 2, kParamDelayFeed, kNo, 185, 84, 123, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {12, 3, kParamDelayDiff, kNo, 186, 144, 183, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {12, 4, kParamDelayWidth, kNo, 187, 204, 243, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {12, 6, kParamDelayDryLev, 1.0f, 192, 324, 363, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {12, A, kParamDelayAttack, 0.0f, 190, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {12, M, kParamDelayMix, kNo, 188, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {12, R, kParamDelayRelease, 1.0f, 189, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        // Reverb
        {13, 1, kParamReverbRoom, kNo, 146, 24, 63, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {13, 2, kParamReverbDamp, kNo, 147, 84, 123, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {13, 3, kParamReverbWidth, kNo, 148, 144, 183, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {13, 4, kParamReverbHP, 0.2f, 149, 204, 243, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {13, 6, kParamReverbDryLevel, 0.3f, 156, 324, 363, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {13, A, kParamReverbAttack, 0.0f, 152, 398, 437, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
        {13, M, kParamReverbMix, 0.3f, 150, 444, 483, V, Pct, 0, 0, 0, nullptr, 0, nullptr, 0},
        {13, R, kParamReverbRelease, kNo, 151, 490, 529, D, Time, 0, 0, 0, nullptr, 0, nullptr, 0},
    };
    // clang-format on
}

// Each lane id from 0 to 13 appears exactly once, so panelOfLane finds a panel for each of them.
// The values are lane, page, name, background tag, bitmap and bottom, menu tag and bitmap,
// previous tag and bitmap, and next tag and bitmap. X-Loop uses page 14 and background tag 499,
// the last image tag. Stutter's background ends at 518 where the others end at 514.
std::vector<KwPanelLane> makeLanes()
{
    // clang-format off
    return {
        // lane, page, name, background (tag, bitmap, bottom), menu, previous, next
        {0, 14, "X-Loop", 499, 1024, 514, 565, 1158, kParamXLoopPreviousPreset, 1160, kParamXLoopNextPreset, 1159},
        {1, 1, "Loop", 490, 1022, 511, 559, 1129, kParamLoopPreviousPreset, 1131, kParamLoopNextPreset, 1130},
        {2, 3, "ScratchLoop", 495, 1027, 514, 563, 1144, kParamScratchLoopPreviousPreset, 1146, kParamScratchLoopNextPreset, 1145},
        {3, 4, "Reverse", 491, 1026, 514, 560, 1141, kParamReversePreviousPreset, 1143, kParamReverseNextPreset, 1142},
        {4, 2, "Stretch", 492, 1030, 514, 561, 1147, kParamStretchPreviousPreset, 1149, kParamStretchNextPreset, 1148},
        {5, 5, "Vinyl", 493, 1028, 514, 562, 1156, kParamVinylPreviousPreset, 1157, kParamVinylNextPreset, 1164},
        {6, 6, "Tonal-Delay", 487, 1031, 514, 557, 1153, kParamTonalDelayPreviousPreset, 1155, kParamTonalDelayNextPreset, 1154},
        {7, 7, "Stutter", 488, 1029, 518, 558, 1150, kParamStutterPreviousPreset, 1152, kParamStutterNextPreset, 1151},
        {8, 8, "Crush", 486, 1019, 514, 556, 1135, kParamCrushPreviousPreset, 1137, kParamCrushNextPreset, 1136},
        {9, 9, "Filter", 496, 1021, 514, 564, 1126, kParamFilterPreviousPreset, 1128, kParamFilterNextPreset, 1127},
        {10, 10, "Phaser", 483, 1023, 514, 553, 1132, kParamPhaserPreviousPreset, 1134, kParamPhaserNextPreset, 1133},
        {11, 11, "Chorus", 484, 1018, 514, 554, 1120, kParamChorusPreviousPreset, 1122, kParamChorusNextPreset, 1121},
        {12, 12, "Delay", 485, 1020, 514, 555, 1123, kParamDelayPreviousPreset, 1125, kParamDelayNextPreset, 1124},
        {13, 13, "Reverb", 482, 1025, 514, 552, 1138, kParamReverbPreviousPreset, 1140, kParamReverbNextPreset, 1139},
    };
    // clang-format on
}

// The pass that takes an extra depends on its kind. Buttons with tags below kParamReverbAbSwitch
// go to the Buttons pass. Higher-tagged buttons and every option menu go to the Switches pass,
// table views to the Tables pass, and the image only through appendPanelImage. Like a panel
// background, the image has no plain bitmap and only a second bitmap. The option menu's mode value
// is its menu style.
std::vector<KwPanelExtra> makeExtras()
{
    using K = KwWidgetKind;
    // clang-format off
    return {
        // lane, kind, tag, name, rectangle, bitmaps, initial, mode (menus: style), learnable, page
        {4, K::Button, kParamStretchSnap, "StretchSnap", 80, 461, 121, 478, 1082, 0, 1.0f, 1, false, 0},
        {5, K::Button, kParamVinylMode, "Switch", 333, 468, 374, 485, 1082, 0, 0.0f, 1, true, 0},
        {5, K::Image, 494, "VinylSizeDecoration", 128, 432, 198, 512, 0, 1161, 0.0f, 0, false, kVinylSizePage},
        {7, K::Button, kParamInitStutter, "initstutter", 201, 494, 231, 511, 1163, 0, 0.0f, 0, false, 0},
        {7, K::TableView, kParamEventTableXY, "EventTableXY", 237, 437, 381, 469, 0, 0, 0.0f, 0, false, 0},
        {7, K::TableView, kParamEventTableXYC, "EventTableXY_c", 237, 481, 381, 513, 0, 0, 0.0f, 0, false, 0},
        {9, K::Button, kParamEnvMode, "env_mode", 322, 495, 379, 510, 1054, 0, 0.0f, 1, false, 0},
        {9, K::OptionMenu, kParamFilterType, "classicfiltertyp_", 322, 446, 379, 461, 1055, 1056, 0.0f, 2, false, 0},
        {9, K::Button, kParamFilterVm, "vms", 322, 465, 379, 480, 1173, 0, 0.0f, 1, true, 0},
    };
    // clang-format on
}

// A nonzero row page wins. Otherwise the page is the lane's panel page, or kNoPage for an unknown
// lane. For example, a Vinyl row with page 0 gets page 5, and the Vinyl size row gets 46.
int16_t pageOf(int lane, int16_t rowPage)
{
    if (rowPage != 0)
        return rowPage;
    const KwPanelLane* panel = panelOfLane(lane);
    return panel ? panel->page : kNoPage;
}

// Builds a square knob: a 128-frame strip whose frame height equals the knob size, bound to the
// parameter value and MIDI-learnable. For example, a knob in column 2 starts at x = 85 and uses
// the large size and strip.
void appendKnob(std::vector<KwWidgetPlacement>& out, const KwPanelRow& row)
{
    // The attack and release columns are the only ones with small knobs. The mix and numbered
    // columns use the large geometry.
    const bool small = row.column == kPanelColumnAttack || row.column == kPanelColumnRelease;
    const int x = panelColumnX(row.column);
    const int top = small ? kPanelSmallKnobTop : kPanelKnobTop;
    const int size = small ? kPanelSmallKnobSize : kPanelKnobSize;
    KwWidgetPlacement s =
        blankWidgetPlacement(KwWidgetKind::Knob, row.knobTag, x, top, x + size, top + size, pageOf(row.lane, row.page));
    s.bitmap = small ? kPanelSmallStrip : kPanelLargeStrip;
    s.frameHeight = static_cast<int16_t>(size);
    s.frameCount = 128;
    s.initial = row.defaultValue;
    s.lane = row.lane;
    // Only some Filter knobs get a nonzero mouse margin. Every other knob gets 0.
    s.margin = panelKnobMargin(row.knobTag);
    s.binding = KwBinding::ParamValue;
    // Assigned rather than OR-ed, since the blank record starts with no flags.
    s.flags = kWidgetLearnable;
    // The engine reads a large knob's edit flag while recording; the dry level records nothing.
    if (!small && row.knobTag != kParamReverbDryLevel)
        s.flags |= kWidgetEditFlag;
    out.push_back(s);
}

// Number and both strip formats fall to Own. Strips never read this field, because appendDisplay
// sets it only for plain displays.
KwDisplayFormat displayFormat(KwPanelFormat f)
{
    switch (f)
    {
    case KwPanelFormat::Percentage:
        return KwDisplayFormat::Percentage;
    case KwPanelFormat::PercentSigned:
        return KwDisplayFormat::PercentSigned;
    case KwPanelFormat::Time:
        return KwDisplayFormat::Time;
    case KwPanelFormat::Frequency:
        return KwDisplayFormat::Frequency;
    case KwPanelFormat::Decibel:
        return KwDisplayFormat::Decibel;
    case KwPanelFormat::NoteName:
        return KwDisplayFormat::NoteName;
    default:
        return KwDisplayFormat::Own;
    }
}

// Each KwPanelShows enumerator returns inside the switch. The last return only covers a value
// outside them.
KwBinding displayBinding(KwPanelShows shows)
{
    switch (shows)
    {
    case KwPanelShows::Value:
        return KwBinding::ValueOfParam;
    case KwPanelShows::DisplayValue:
        return KwBinding::DisplayValue;
    case KwPanelShows::CutoffHz:
        return KwBinding::CutoffHz;
    case KwPanelShows::CutoffValue:
        return KwBinding::CutoffValue;
    }
    return KwBinding::None;
}

// Strip rows become 15-pixel-high frame strips using the row's bitmap and frame count. All other
// rows become displays that use the shared display bitmap and the row's formatting fields. Every
// display sits in the same vertical band and spans the row's left and right. The page is the row's
// display page if nonzero, otherwise the row's page, and either way goes through pageOf.
void appendDisplay(std::vector<KwWidgetPlacement>& out, const KwPanelRow& row)
{
    const bool strip = row.format == KwPanelFormat::StripRounded || row.format == KwPanelFormat::StripInteger;
    KwWidgetPlacement s = blankWidgetPlacement(strip ? KwWidgetKind::Strip : KwWidgetKind::Display, row.displayTag,
                                               row.displayLeft, kPanelDisplayTop, row.displayRight, kPanelDisplayBottom,
                                               pageOf(row.lane, row.displayPage ? row.displayPage : row.page));
    s.lane = row.lane;
    // The display reads the engine index of the row's knob, so a display stays tied to its knob
    // even though the two are built in separate passes.
    s.param = row.knobTag;
    s.binding = displayBinding(row.shows);
    if (strip)
    {
        s.bitmap = row.stripBitmap;
        s.frameHeight = 15;
        s.frameCount = row.stripFrames;
        // The cast gives both arms of the conditional the same uint16_t type. Integer strips take
        // the raw frame flag, rounded strips the rounded frame flag, and both take the panel text
        // settings.
        s.flags = kWidgetPanelText | (row.format == KwPanelFormat::StripInteger ? static_cast<uint16_t>(kWidgetRawFrame)
                                                                                : kWidgetRoundFrame);
    }
    else
    {
        // numberWidth 0 keeps the common field width. A null belowText leaves the threshold
        // unused.
        s.bitmap = kPanelDisplayBitmap;
        s.format = displayFormat(row.format);
        s.numberWidth = row.numberWidth;
        s.unitSuffix = row.unitSuffix;
        s.belowThreshold = row.belowThreshold;
        s.belowText = row.belowText;
    }
    out.push_back(s);
}

// Copies the extra's rectangle, bitmaps, initial value and mode, and ORs in the learn flag when
// the extra asks for it. The remaining setup depends on the kind, and images get no binding.
void appendExtra(std::vector<KwWidgetPlacement>& out, const KwPanelExtra& e)
{
    KwWidgetPlacement s = blankWidgetPlacement(e.kind, e.tag, e.left, e.top, e.right, e.bottom, pageOf(e.lane, e.page));
    s.bitmap = e.bitmap;
    s.bitmap2 = e.bitmap2;
    s.initial = e.initial;
    s.mode = e.mode;
    s.lane = e.lane;
    if (e.learnable)
        s.flags |= kWidgetLearnable;
    switch (e.kind)
    {
    case KwWidgetKind::Button:
        s.binding = KwBinding::SwitchState;
        break;
    case KwWidgetKind::OptionMenu:
        // Every option menu extra gets four entries, whatever its row says. The only one in the
        // table is the Filter type menu.
        s.entries = 4;
        s.binding = KwBinding::SwitchState;
        break;
    case KwWidgetKind::TableView:
        // Marks the view as one of the Stutter lane's event tables. Its binding stays None.
        s.flags |= kWidgetEventTable;
        break;
    default:
        break;
    }
    out.push_back(s);
}

// The extra buttons whose tags are lane buttons go with the lane's buttons; the page switches (463..481) and the
// filter-type menu with the switches.
bool isSwitchPassExtra(const KwPanelExtra& e)
{
    // The split is a tag threshold. It relies on every switch-pass button tag sorting at or above
    // kParamReverbAbSwitch, so a new button tagged below it lands in the Buttons pass.
    return (e.kind == KwWidgetKind::Button && e.tag >= kParamReverbAbSwitch) || e.kind == KwWidgetKind::OptionMenu;
}
} // namespace

// Function-local statics are built once, on the first call, and live until exit. Pointers into
// them, such as those panelOfLane returns, stay valid.
const std::vector<KwPanelLane>& panelLanes()
{
    static const std::vector<KwPanelLane> lanes = makeLanes();
    return lanes;
}

// Built once on first use. Row order sets the order in which a lane's knobs and displays are
// appended.
const std::vector<KwPanelRow>& panelRows()
{
    static const std::vector<KwPanelRow> rows = makeRows();
    return rows;
}

// Built once on first use. The table's order sets the append order within each pass.
const std::vector<KwPanelExtra>& panelExtras()
{
    static const std::vector<KwPanelExtra> extras = makeExtras();
    return extras;
}

// A linear search over the lanes. It returns the first panel with a matching lane, or nullptr when
// no panel has that lane.
const KwPanelLane* panelOfLane(int lane)
{
    for (const KwPanelLane& p : panelLanes())
        if (p.lane == lane)
            return &p;
    return nullptr;
}

// The mix, attack and release columns have fixed x positions. The numbered columns sit 60 pixels
// apart from x = 25, so column 1 is at 25 and column 6 at 325.
int16_t panelColumnX(int column)
{
    switch (column)
    {
    case kPanelColumnMix:
        return 445;
    case kPanelColumnAttack:
        return 403;
    case kPanelColumnRelease:
        return 497;
    default:
        return static_cast<int16_t>(25 + 60 * (column - 1));
    }
}

// Only Filter knobs get a margin. The cutoff and peak knobs get the widest, at 15.
int16_t panelKnobMargin(int tag)
{
    switch (tag)
    {
    case kParamFilterCutoff:
    case kParamFilterPeak:
        return 15;
    case kParamFilterMix:
        return 7;
    case kParamFilterReso:
        return 5;
    case kParamFilterAttackKnob: // the panel's knob, not the lane's attack
    case kParamFilterDecay:
        return 3;
    default:
        return 0;
    }
}

// Returns -1 for a tag with no preset-menu row.
int presetMenuSection(int tag)
{
    const KwPresetMenuRow* row = presetMenuRowForTag(tag);
    return row ? row->section : -1;
}

// Returns nullptr for a tag with no preset-menu row.
const char* presetMenuExtension(int tag)
{
    const KwPresetMenuRow* row = presetMenuRowForTag(tag);
    return row ? row->extension : nullptr;
}

// Returns whether the tag belonged to a panel, so a caller can tell if anything was appended. Lane
// backgrounds are searched first, then image extras, and at most one record is added. A background
// spans the panel's fixed left, top and right down to its lane's own bottom, on the lane's page.
bool appendPanelImage(std::vector<KwWidgetPlacement>& out, int tag)
{
    for (const KwPanelLane& p : panelLanes())
    {
        if (p.backgroundTag != tag)
            continue;
        // The panel bitmap goes in as the hover bitmap with no plain one: the image then draws it always.
        KwWidgetPlacement s = blankWidgetPlacement(KwWidgetKind::Image, tag, kPanelLeft, kPanelTop, kPanelRight,
                                                   p.backgroundBottom, p.page);
        s.bitmap2 = p.backgroundBitmap;
        s.lane = p.lane;
        out.push_back(s);
        return true;
    }
    for (const KwPanelExtra& e : panelExtras())
    {
        if (e.kind == KwWidgetKind::Image && e.tag == tag)
        {
            // The decoration image goes through appendExtra, so its own page 46 applies rather
            // than the Vinyl page.
            appendExtra(out, e);
            return true;
        }
    }
    return false;
}

// An unknown lane appends nothing in any pass. Within a pass, records come out in table order. No
// extra is taken by more than one pass, since buttons split on isSwitchPassExtra, menus go only to
// Switches and tables only to Tables.
void appendPanelWidgets(std::vector<KwWidgetPlacement>& out, KwPanelPass pass, int lane)
{
    const KwPanelLane* panel = panelOfLane(lane);
    if (!panel)
        return;
    switch (pass)
    {
    // The Knobs pass skips display-only rows, while the Displays pass takes every row of the lane.
    // So the Filter's hertz display has no knob of its own.
    case KwPanelPass::Knobs:
        for (const KwPanelRow& row : panelRows())
            if (row.lane == lane && row.knobTag != kNoKnob)
                appendKnob(out, row);
        break;
    case KwPanelPass::Displays:
        for (const KwPanelRow& row : panelRows())
            if (row.lane == lane)
                appendDisplay(out, row);
        break;
    case KwPanelPass::Buttons:
    {
        // Previous and next lie in the late layer, above the preset menu that covers their pixels.
        const int l = kPanelMenuLeft;
        // Both buttons take the preset menu's full height. Previous is aligned to the menu's left
        // edge and next to its right, each kPanelButtonSize wide.
        const int r = kPanelMenuRight;
        const int t = kPanelMenuTop;
        const int b = kPanelMenuBottom;
        KwWidgetPlacement previous =
            blankWidgetPlacement(KwWidgetKind::Button, panel->previousTag, l, t, l + kPanelButtonSize, b, panel->page);
        previous.bitmap = panel->previousBitmap;
        previous.lane = static_cast<int16_t>(lane);
        previous.flags = kWidgetLateLayer;
        out.push_back(previous);
        KwWidgetPlacement next =
            blankWidgetPlacement(KwWidgetKind::Button, panel->nextTag, r - kPanelButtonSize, t, r, b, panel->page);
        next.bitmap = panel->nextBitmap;
        next.lane = static_cast<int16_t>(lane);
        next.flags = kWidgetLateLayer;
        out.push_back(next);
        // After previous and next come the lane's buttons that are not switch-pass buttons, such
        // as the Stutter init button.
        for (const KwPanelExtra& e : panelExtras())
            if (e.lane == lane && e.kind == KwWidgetKind::Button && !isSwitchPassExtra(e))
                appendExtra(out, e);
        break;
    }
    case KwPanelPass::Switches:
        for (const KwPanelExtra& e : panelExtras())
            if (e.lane == lane && isSwitchPassExtra(e))
                appendExtra(out, e);
        break;
    case KwPanelPass::Tables:
        for (const KwPanelExtra& e : panelExtras())
            if (e.lane == lane && e.kind == KwWidgetKind::TableView)
                appendExtra(out, e);
        break;
    case KwPanelPass::PresetMenus:
    {
        // The menu fills the whole menu rectangle in the section menu style. Previous and next,
        // marked for the late layer, end up above it.
        KwWidgetPlacement s = blankWidgetPlacement(KwWidgetKind::OptionMenu, panel->menuTag, kPanelMenuLeft,
                                                   kPanelMenuTop, kPanelMenuRight, kPanelMenuBottom, panel->page);
        s.bitmap = panel->menuBitmap;
        s.mode = static_cast<int16_t>(kSectionMenuStyle);
        s.lane = static_cast<int16_t>(lane);
        out.push_back(s);
        break;
    }
    }
}
