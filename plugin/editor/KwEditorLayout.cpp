#include "plugin/editor/KwEditorLayout.h"

#include "plugin/KwEngineIndex.h"
#include "plugin/editor/KwEditorPanels.h"

#include <array>
#include <cmath>

namespace
{
// One lane's row and tracks, chain order. Tags and bitmaps as the skin and the engine number them.
struct LaneLayout
{
    int16_t sectionId;
    int16_t clearTag, clearBitmap;
    int16_t onTag, onBitmap;
    int16_t laneViewTag, tileBitmap;
    int16_t abTag, recordTag;
    int16_t tableA, tableB;
    int16_t menuA, menuB, entries, entryA, entryB;
    int16_t randomA, randomB;
    int16_t smoothA, smoothB;
    int16_t displayA, displayB, displayLeft;
    int16_t menuBitmap, menuHighlight, barBitmap;
    int16_t abInitial;
};

// clang-format off
constexpr std::array<LaneLayout, 14> kLanes = {{
    // section clear        on/off      lane view   A/B  rec  tables    menus (n; A, B)      rnd       smooth  displays        menu bitmaps, bar, A/B
    {14, 424, 1071, 102, 1046, 520, 1180, 481, 426, 549, 550, 460, 461, 7, 5, 1, 425, 427, 73, 74, 327, 328, 138, 1118, 1119, 1017, 1}, // X-Loop
    { 1, 379, 1063, 103, 1039, 513, 1177, 471, 381, 537, 538, 448, 449, 6, 0, 0, 382, 380, 75, 76, 241, 242, 137, 1101, 1100, 1008, 0}, // Loop
    { 3, 404, 1069, 104, 1044, 517, 1186, 476, 406, 545, 546, 456, 457, 7, 2, 0, 405, 407, 79, 80, 288, 289, 137, 1108, 1109, 1014, 1}, // ScratchLoop
    { 4, 385, 1067, 105, 1043, 514, 1184, 472, 387, 539, 540, 450, 451, 5, 4, 0, 386, 388, 81, 82, 252, 253, 138, 1106, 1105, 1012, 0}, // Reverse
    { 2, 391, 1066, 106, 1042, 515, 1182, 473, 393, 541, 542, 452, 453, 5, 0, 0, 392, 394, 77, 78, 263, 264, 137, 1112, 1113, 1011, 0}, // Stretch
    { 5, 398, 1068, 107, 1033, 516, 1185, 475, 400, 543, 544, 454, 455, 5, 0, 0, 399, 401, 83, 84, 275, 276, 138, 1111, 1110, 1013, 0}, // Vinyl
    { 6, 366, 1070, 108, 1045, 511, 1188, 468, 368, 531, 532, 444, 445, 7, 0, 0, 367, 369, 85, 86, 217, 218, 138, 1117, 1116, 1016, 0}, // Tonal-Delay
    { 7, 372, 1057, 109, 1034, 512, 1187, 469, 375, 535, 536, 446, 447, 5, 0, 0, 374, 376, 87, 88, 228, 229, 137, 1115, 1114, 1015, 0}, // Stutter
    { 8, 360, 1060, 110, 1036, 510, 1175, 467, 362, 529, 530, 442, 443, 5, 0, 0, 361, 363, 89, 90, 204, 205, 137, 1095, 1094, 1005, 0}, // Crush
    { 9, 410, 1062, 111, 1038, 518, 1183, 478, 413, 547, 548, 458, 459, 7, 0, 0, 414, 412, 91, 92, 301, 302, 137, 1099, 1098, 1007, 0}, // Filter
    {10, 342, 1064, 112, 1040, 507, 1179, 464, 344, 523, 524, 436, 437, 6, 0, 0, 343, 345, 93, 94, 168, 169, 138, 1103, 1102, 1009, 0}, // Phaser
    {11, 348, 1059, 113, 1032, 508, 1174, 465, 350, 525, 526, 438, 439, 6, 0, 0, 349, 351, 95, 96, 180, 181, 137, 1093, 1092, 1004, 0}, // Chorus
    {12, 354, 1061, 114, 1037, 509, 1176, 466, 356, 527, 528, 440, 441, 6, 0, 0, 355, 357, 97, 98, 193, 194, 137, 1097, 1096, 1006, 0}, // Delay
    {13, 336, 1065, 115, 1041, 506, 1181, 463, 338, 521, 522, 434, 435, 6, 0, 0, 337, 339, 99, 100, 154, 155, 137, 1107, 1104, 1010, 0}, // Reverb
}};
// clang-format on

// The order in which the build visits the effect lanes (chain indices); X-Loop follows on its own.
constexpr std::array<int, 13> kEffectOrder = {13, 10, 11, 12, 8, 6, 7, 1, 3, 4, 5, 2, 9};
constexpr int kXLoop = 0;

const float kNoDefault = std::nanf("");

int16_t rowTop(int lane)
{
    return static_cast<int16_t>(92 + 18 * lane);
}
int16_t trackPage(int lane, int side)
{
    const int k = lane == kXLoop ? 0 : kLanes[lane].sectionId;
    return static_cast<int16_t>(16 + 2 * k + side);
}

struct Builder
{
    std::vector<KwWidgetPlacement> placements;

    KwWidgetPlacement& add(KwWidgetKind kind, int tag, int l, int t, int r, int b, int page)
    {
        KwWidgetPlacement s{};
        s.kind = kind;
        s.tag = static_cast<int16_t>(tag);
        s.left = static_cast<int16_t>(l);
        s.top = static_cast<int16_t>(t);
        s.right = static_cast<int16_t>(r);
        s.bottom = static_cast<int16_t>(b);
        s.page = static_cast<int16_t>(page);
        s.initial = 0.0f;
        s.drag = 0.5f;
        s.lane = -1;
        s.binding = KwBinding::None;
        placements.push_back(s);
        return placements.back();
    }
    void button(int tag, int l, int t, int r, int b, int page, int bitmap, int mode, float initial, uint16_t flags = 0)
    {
        KwWidgetPlacement& s = add(KwWidgetKind::Button, tag, l, t, r, b, page);
        s.bitmap = static_cast<int16_t>(bitmap);
        s.mode = static_cast<int16_t>(mode);
        s.initial = initial;
        s.binding = KwBinding::SwitchState;
        s.flags = flags;
    }
    void valueDisplay(int tag, int l, int t, int r, int b, int page, KwBinding binding, uint16_t flags)
    {
        KwWidgetPlacement& s = add(KwWidgetKind::Display, tag, l, t, r, b, page);
        s.bitmap = 1049;
        s.binding = binding;
        s.flags = flags;
    }
    void strip(int tag, int l, int t, int r, int b, int page, int bitmap, int frameHeight, int frameCount,
               KwBinding binding, uint16_t flags)
    {
        KwWidgetPlacement& s = add(KwWidgetKind::Strip, tag, l, t, r, b, page);
        s.bitmap = static_cast<int16_t>(bitmap);
        s.frameHeight = static_cast<int16_t>(frameHeight);
        s.frameCount = static_cast<int16_t>(frameCount);
        s.binding = binding;
        s.flags = flags;
    }
    void smoothKnob(int lane, int side)
    {
        const LaneLayout& d = kLanes[lane];
        KwWidgetPlacement& s =
            add(KwWidgetKind::Knob, side ? d.smoothB : d.smoothA, 137, 381, 176, 396, trackPage(lane, side));
        s.bitmap = 1072;
        s.frameHeight = 15;
        s.frameCount = 128;
        s.drag = 1.0f;
        s.initial = 0.0f;
        s.lane = static_cast<int16_t>(lane);
        s.binding = KwBinding::ParamValue;
        s.flags = kWidgetLearnable | kWidgetInvisible;
    }
    void smoothDisplay(int lane, int side)
    {
        const LaneLayout& d = kLanes[lane];
        valueDisplay(side ? d.displayB : d.displayA, d.displayLeft, 381, 176, 396, trackPage(lane, side),
                     KwBinding::SmoothTime, kWidgetTimeFormat);
        placements.back().lane = static_cast<int16_t>(lane);
        placements.back().mode = static_cast<int16_t>(side);
    }
    void laneButtons(int lane)
    {
        const LaneLayout& d = kLanes[lane];
        const int top = rowTop(lane);
        button(d.clearTag, 147, top, 164, top + 17, 0, d.clearBitmap, 0, 0.0f);
        button(d.onTag, 165, top, 182, top + 17, 0, d.onBitmap, 1, 1.0f, kWidgetLearnable);
        button(d.randomA, 94, 380, 111, 397, trackPage(lane, 0), 1090, 0, 0.0f, kWidgetLearnable);
        button(d.recordTag, 115, 380, 132, 397, d.sectionId, 1089, 1, 0.0f);
        button(d.randomB, 94, 380, 111, 397, trackPage(lane, 1), 1090, 0, 0.0f, kWidgetLearnable);
        appendPanelWidgets(placements, KwPanelPass::Buttons, lane);
    }
    void assignMenu(int lane, int side)
    {
        const LaneLayout& d = kLanes[lane];
        KwWidgetPlacement& s =
            add(KwWidgetKind::OptionMenu, side ? d.menuB : d.menuA, 12, 381, 89, 396, trackPage(lane, side));
        s.bitmap = d.menuBitmap;
        s.bitmap2 = d.menuHighlight;
        s.mode = 2;
        s.entries = d.entries;
        s.initial = side ? d.entryB : d.entryA;
        s.lane = static_cast<int16_t>(lane);
        s.binding = KwBinding::SwitchState;
    }
    void abSwitch(int lane)
    {
        const LaneLayout& d = kLanes[lane];
        button(d.abTag, 136, 346, 177, 363, d.sectionId, 1081, 1, static_cast<float>(d.abInitial));
        placements.back().lane = static_cast<int16_t>(lane);
    }
    void laneView(int lane)
    {
        const LaneLayout& d = kLanes[lane];
        const int top = rowTop(lane);
        KwWidgetPlacement& s = add(KwWidgetKind::LaneView, d.laneViewTag, 184, top, 760, top + 17, 0);
        s.bitmap = d.tileBitmap;
        s.lane = static_cast<int16_t>(lane);
    }
    void tableView(int lane, int side)
    {
        const LaneLayout& d = kLanes[lane];
        KwWidgetPlacement& s =
            add(KwWidgetKind::TableView, side ? d.tableB : d.tableA, 185, 345, 761, 396, trackPage(lane, side));
        s.bitmap = 1168;
        s.bitmap2 = d.barBitmap;
        s.mode = side;
        s.lane = static_cast<int16_t>(lane);
    }
};

std::vector<KwWidgetPlacement> buildLayout()
{
    Builder b;
    // 1. Images, in tag order: the panels' own among them.
    for (int tag = 482; tag < 489; ++tag)
        appendPanelImage(b.placements, tag);
    {
        KwWidgetPlacement& arrow = b.add(KwWidgetKind::Image, 489, 9, 94, 25, 114, 0);
        arrow.bitmap2 = 1085;
        arrow.binding = KwBinding::LaneMarkerY;
        for (int tag = 490; tag < 497; ++tag)
            appendPanelImage(b.placements, tag);
        KwWidgetPlacement& keys = b.add(KwWidgetKind::Image, 497, 469, 51, 664, 71, 45);
        keys.bitmap = 1074;
        KwWidgetPlacement& cursor = b.add(KwWidgetKind::Image, 498, 185, 74, 202, 396, 0);
        cursor.bitmap2 = 1088;
        cursor.binding = KwBinding::PlayCursorX;
        cursor.flags = kWidgetLateLayer | kWidgetAlphaBlend;
        appendPanelImage(b.placements, 499);
    }
    // 2. Knobs: the tracks' smoothing knobs lane by lane, master level, swing, X-Loop's, master mix.
    for (const int lane : kEffectOrder)
    {
        b.smoothKnob(lane, 0);
        b.smoothKnob(lane, 1);
        appendPanelWidgets(b.placements, KwPanelPass::Knobs, lane);
    }
    {
        KwWidgetPlacement& level = b.add(KwWidgetKind::Knob, kParamMasterLevel, 660, 447, 734, 521, 0);
        level.bitmap = 1051;
        level.frameHeight = 74;
        level.frameCount = 128;
        level.initial = kNoDefault;
        level.binding = KwBinding::ParamValue;
        level.flags = kWidgetLearnable;
        KwWidgetPlacement& swing = b.add(KwWidgetKind::Knob, kParamSwing, 120, 53, 182, 71, 0);
        swing.bitmap = 1053;
        swing.frameHeight = 19;
        swing.frameCount = 48;
        swing.drag = 1.0f;
        swing.binding = KwBinding::ParamValue;
        swing.flags = kWidgetLearnable | kWidgetHorizontal;
    }
    b.smoothKnob(kXLoop, 0);
    b.smoothKnob(kXLoop, 1);
    appendPanelWidgets(b.placements, KwPanelPass::Knobs, kXLoop);
    {
        KwWidgetPlacement& mix = b.add(KwWidgetKind::Knob, kParamGlobalWet, 558, 447, 632, 521, 0);
        mix.bitmap = 1051;
        mix.frameHeight = 74;
        mix.frameCount = 128;
        mix.initial = 1.0f;
        mix.margin = 2;
        mix.binding = KwBinding::ParamValue;
        mix.flags = kWidgetLearnable;
    }
    // 3. Displays: smoothing read-outs, the transport's, X-Loop's, then meters and the scale label.
    for (const int lane : kEffectOrder)
    {
        b.smoothDisplay(lane, 0);
        b.smoothDisplay(lane, 1);
        appendPanelWidgets(b.placements, KwPanelPass::Displays, lane);
    }
    b.strip(306, 27, 74, 183, 91, 0, 1169, 17, 6, KwBinding::StepLength, kWidgetRawFrame);
    b.strip(232, 9, 92, 25, 344, 0, 1170, 252, 14, KwBinding::LaneState, kWidgetRawFrame);
    b.valueDisplay(314, 185, 54, 224, 69, 0, KwBinding::ValueOfParam116, kWidgetPercent);
    b.strip(317, 472, 54, 577, 69, 45, 1073, 15, 13, KwBinding::PatternKey, kWidgetRawFrame);
    b.strip(318, 580, 54, 619, 69, 45, 1091, 15, 12, KwBinding::PatternDisplay, kWidgetRawFrame);
    b.smoothDisplay(kXLoop, 0);
    b.smoothDisplay(kXLoop, 1);
    appendPanelWidgets(b.placements, KwPanelPass::Displays, kXLoop);
    for (int side = 0; side < 2; ++side)
    {
        KwWidgetPlacement& meter = b.add(KwWidgetKind::Meter, 333 + side, 752 + 3 * side, 414, 754 + 3 * side, 515, 0);
        meter.bitmap = 1075;
        meter.frameHeight = 101;
        meter.frameCount = 35;
        meter.binding = side ? KwBinding::OutputRight : KwBinding::OutputLeft;
    }
    b.strip(335, 721, 505, 747, 520, 0, 1079, 30, 128, KwBinding::None, 0);
    // 4. Buttons: lane by lane, the top bar and transport with the overlay switches, X-Loop's, init and
    // the pattern group, chaos.
    for (const int lane : kEffectOrder)
        b.laneButtons(lane);
    b.button(423, 13, 19, 30, 38, 0, 1087, 0, 0.0f);
    b.button(422, 171, 19, 188, 38, 0, 1086, 0, 0.0f);
    b.button(419, 194, 19, 244, 38, 0, 1001, 0, 0.0f);
    b.button(418, 250, 19, 300, 38, 0, 1035, 1, 1.0f, kWidgetLearnable);
    b.button(417, 309, 53, 350, 70, 0, 1082, 1, 1.0f);
    b.button(420, 182, 105, 243, 121, 0, 1080, 1, 0.0f, kWidgetOverlay);
    b.button(421, 182, 141, 243, 157, 0, 1083, 1, 1.0f, kWidgetOverlay);
    b.laneButtons(kXLoop);
    b.button(430, 720, 53, 761, 70, 0, 1058, 0, 0.0f);
    b.button(431, 622, 54, 640, 69, 45, 1048, 0, 0.0f);
    b.button(432, 643, 54, 661, 69, 45, 1084, 0, 0.0f);
    b.button(480, 423, 53, 464, 70, 0, 1082, 1, 1.0f);
    b.button(433, 675, 53, 716, 70, 0, 1047, 0, 0.0f, kWidgetLearnable);
    // 5. Menus and switches: the assign menus, the MIDI-learn menu, the A/B switches and the lane list.
    for (const int lane : kEffectOrder)
    {
        b.assignMenu(lane, 0);
        b.assignMenu(lane, 1);
    }
    b.assignMenu(kXLoop, 0);
    b.assignMenu(kXLoop, 1);
    {
        KwWidgetPlacement& learn = b.add(KwWidgetKind::OptionMenu, kParamLearnMenu, 752, 412, 752, 427, 0);
        learn.bitmap = 1077;
        learn.bitmap2 = 1078;
        learn.mode = 1;
        learn.entries = 4;
    }
    for (const int lane : kEffectOrder)
        b.abSwitch(lane);
    b.abSwitch(kXLoop);
    {
        KwWidgetPlacement& lanes = b.add(KwWidgetKind::OptionMenu, kParamLaneSelect, 280, 16, 320, 36, kNoPage);
        lanes.mode = 2;
        lanes.entries = 14;
        lanes.flags = kWidgetHidden;
    }
    for (const int lane : kEffectOrder)
        appendPanelWidgets(b.placements, KwPanelPass::Switches, lane);
    // 6. Mouse areas and links.
    b.add(KwWidgetKind::MouseArea, kParamMouseArea, 9, 91, 146, 342, 0);
    b.add(KwWidgetKind::MouseArea, kParamTempo, 28, 74, 183, 90, 0);
    b.add(KwWidgetKind::MouseArea, kParamPatternKeys, 471, 53, 575, 69, 45);
    {
        KwWidgetPlacement& manual = b.add(KwWidgetKind::LocalLink, 503, 182, 69, 243, 85, 0);
        manual.bitmap = 1076;
        manual.bitmap2 = 1076;
        manual.flags = kWidgetOverlay;
        KwWidgetPlacement& web1 = b.add(KwWidgetKind::WebLink, 504, 253, 69, 314, 85, 0);
        web1.bitmap2 = 1076;
        web1.flags = kWidgetOverlay;
        KwWidgetPlacement& web2 = b.add(KwWidgetKind::WebLink, 505, 252, 69, 313, 85, 0);
        web2.bitmap = 1003;
        web2.bitmap2 = 1003;
        web2.flags = kWidgetOverlay;
    }
    // 7. Lane views (Reverb first, the loop range and X-Loop last), step tables, the program preset menu.
    for (const int lane : kEffectOrder)
        b.laneView(lane);
    {
        KwWidgetPlacement& range = b.add(KwWidgetKind::LaneView, kParamLoopBar, 184, 73, 760, 90, 0);
        range.bitmap = 1178;
        range.flags = kWidgetLoopRange;
    }
    b.laneView(kXLoop);
    for (const int lane : kEffectOrder)
    {
        b.tableView(lane, 0);
        b.tableView(lane, 1);
    }
    b.tableView(kXLoop, 0);
    b.tableView(kXLoop, 1);
    for (const int lane : kEffectOrder)
        appendPanelWidgets(b.placements, KwPanelPass::Tables, lane);
    {
        KwWidgetPlacement& program = b.add(KwWidgetKind::OptionMenu, 551, 31, 20, 171, 38, 0);
        program.mode = 0x1e8;
        program.entries = 0;
    }
    for (const int lane : kEffectOrder)
        appendPanelWidgets(b.placements, KwPanelPass::PresetMenus, lane);
    appendPanelWidgets(b.placements, KwPanelPass::PresetMenus, kXLoop);
    return b.placements;
}
} // namespace

const std::vector<KwWidgetPlacement>& editorLayout()
{
    static const std::vector<KwWidgetPlacement> layout = buildLayout();
    return layout;
}
