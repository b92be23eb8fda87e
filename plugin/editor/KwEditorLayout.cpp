/*
 * Builds the editor's widget placements once and keeps them in a static list that editorLayout
 * returns. buildLayout runs seven passes in a fixed order: images, knobs, displays, buttons, menus
 * and switches, mouse areas and links, then lane views, tables and preset menus. Within a pass the
 * effect lanes come in kEffectOrder with X-Loop after them, and the panels add their own widgets
 * through appendPanelImage and appendPanelWidgets. Builder helpers start every entry from
 * blankWidgetPlacement and fill in the fields of its kind. Positions come from kLanes, and engine
 * tags come from the lane and parameter tables.
 */
#include "plugin/editor/KwEditorLayout.h"

#include "plugin/KwEngineIndex.h"
#include "plugin/KwLaneTable.h"
#include "plugin/KwParamTable.h"
#include "plugin/editor/KwEditorPanels.h"

#include <array>
#include <cmath>
#include <span>

namespace
{
// One lane's row and tracks, chain order: the pictures and the display tags. What the engine addresses (tags of
// the lane's controls, pages, menu entries and initial states) comes from the lane and parameter tables.
struct LaneLayout
{
    // clearBitmap, onBitmap and tileBitmap picture the clear button, the lane switch and the lane
    // view. displayA and displayB are the tags of the two smoothing displays, and displayLeft is
    // their left edge, 137 or 138.
    int16_t clearBitmap, onBitmap, tileBitmap;
    int16_t displayA, displayB, displayLeft;
    // menuBitmap and menuHighlight are the assign menu's two bitmaps, and barBitmap is the table
    // view's second bitmap.
    int16_t menuBitmap, menuHighlight, barBitmap;
};

// clang-format off
constexpr std::array<LaneLayout, kLaneCount> kLanes = {{
    // clear  on  tile   displays (A, B, left)  menu bitmaps   bar
    {1071, 1046, 1180,  327,  328,  138, 1118, 1119, 1017}, // X-Loop
    {1063, 1039, 1177,  241,  242,  137, 1101, 1100, 1008}, // Loop
    {1069, 1044, 1186,  288,  289,  137, 1108, 1109, 1014}, // ScratchLoop
    {1067, 1043, 1184,  252,  253,  138, 1106, 1105, 1012}, // Reverse
    {1066, 1042, 1182,  263,  264,  137, 1112, 1113, 1011}, // Stretch
    {1068, 1033, 1185,  275,  276,  138, 1111, 1110, 1013}, // Vinyl
    {1070, 1045, 1188,  217,  218,  138, 1117, 1116, 1016}, // Tonal-Delay
    {1057, 1034, 1187,  228,  229,  137, 1115, 1114, 1015}, // Stutter
    {1060, 1036, 1175,  204,  205,  137, 1095, 1094, 1005}, // Crush
    {1062, 1038, 1183,  301,  302,  137, 1099, 1098, 1007}, // Filter
    {1064, 1040, 1179,  168,  169,  138, 1103, 1102, 1009}, // Phaser
    {1059, 1032, 1174,  180,  181,  137, 1093, 1092, 1004}, // Chorus
    {1061, 1037, 1176,  193,  194,  137, 1097, 1096, 1006}, // Delay
    {1065, 1041, 1181,  154,  155,  137, 1107, 1104, 1010}, // Reverb
}};
// clang-format on

// The build visits the effect lanes in knob-table order; X-Loop, the last block, follows on its own.
constexpr int kXLoop = kLaneXLoop;
// The span reads the first kLaneCount - 1 entries of kLaneOfBlock, so that array must hold at
// least that many.
constexpr int kEffectLaneCount = kLaneCount - 1;
const std::span<const int> kEffectOrder(kLaneOfBlock.data(), kEffectLaneCount);

// A quiet NaN, used as the master level's initial value, which no float compares equal to.
const float kNoDefault = std::nanf("");

int16_t rowTop(int lane)
{
    // Rows are 18 pixels apart starting at y 92, so lane 0 starts at 92 and lane 13 at 326. Each
    // row's widgets end 17 below their top, leaving one pixel between rows.
    return static_cast<int16_t>(92 + 18 * lane);
}
int16_t trackPage(int lane, int side)
{
    // A lane's two tracks sit on consecutive pages: abPageA for side 0 and the next page for side
    // 1.
    return static_cast<int16_t>(kLaneDefs[lane].abPageA + side);
}

// The entry a lane's target menu starts on, and the state its A/B switch starts in: the records' defaults.
float initialEntry(int menuIndex, int entries)
{
    // A default of 0.5 on a six-entry menu starts on round(0.5 x 6) = entry 3.
    return std::round(kParamDefs[findParamDef(menuIndex)].defaultValue * static_cast<float>(entries));
}
float initialSwitch(int switchIndex)
{
    // A default of 0.5 or above starts on; anything lower starts off.
    return kParamDefs[findParamDef(switchIndex)].defaultValue >= 0.5f ? 1.0f : 0.0f;
}

struct Builder
{
    std::vector<KwWidgetPlacement> placements;

    // The returned reference lives only until the next add, because push_back may move the
    // vector's storage. Each helper finishes its entry before it adds another.
    KwWidgetPlacement& add(KwWidgetKind kind, int tag, int l, int t, int r, int b, int page)
    {
        placements.push_back(blankWidgetPlacement(kind, tag, l, t, r, b, page));
        return placements.back();
    }
    // Buttons bind to their switch state. mode and initial come from the caller, and flags default
    // to none.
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
    // Both tracks' knobs use the same rectangle and differ only in tag and page.
    void smoothKnob(int lane, int side)
    {
        KwWidgetPlacement& s =
            add(KwWidgetKind::Knob, kLaneDefs[lane].smoothIndexA + side, 137, 381, 176, 396, trackPage(lane, side));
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
        // The lane and side go into lane and mode after valueDisplay has added the entry.
        placements.back().lane = static_cast<int16_t>(lane);
        placements.back().mode = static_cast<int16_t>(side);
    }
    void laneButtons(int lane)
    {
        const LaneLayout& d = kLanes[lane];
        const KwLaneDef& laneDef = kLaneDefs[lane];
        const int top = rowTop(lane);
        // The clear and on buttons sit side by side on the lane's row, x 147 to 182, on page 0,
        // and the on switch starts at 1.
        button(laneDef.clearButton, 147, top, 164, top + 17, 0, d.clearBitmap, 0, 0.0f);
        button(laneSwitchIndex(lane), 165, top, 182, top + 17, 0, d.onBitmap, 1, 1.0f, kWidgetLearnable);
        // The two randomise buttons share one spot and differ by track page; the table button sits
        // on the lane's section page.
        button(laneDef.randomiseButtonA, 94, 380, 111, 397, trackPage(lane, 0), 1090, 0, 0.0f, kWidgetLearnable);
        button(laneDef.tableButton, 115, 380, 132, 397, laneDef.sectionId, 1089, 1, 0.0f);
        button(laneDef.randomiseButtonB, 94, 380, 111, 397, trackPage(lane, 1), 1090, 0, 0.0f, kWidgetLearnable);
        appendPanelWidgets(placements, KwPanelPass::Buttons, lane);
    }
    void assignMenu(int lane, int side)
    {
        const LaneLayout& d = kLanes[lane];
        const KwLaneDef& laneDef = kLaneDefs[lane];
        const int menu = modeListIndexA(lane) + side;
        // A menuEntries of 0 falls back to the lane's slot count.
        const int entries = laneDef.menuEntries ? laneDef.menuEntries : laneDef.slotCount;
        KwWidgetPlacement& s = add(KwWidgetKind::OptionMenu, menu, 12, 381, 89, 396, trackPage(lane, side));
        s.bitmap = d.menuBitmap;
        s.bitmap2 = d.menuHighlight;
        s.mode = 2;
        s.entries = static_cast<int16_t>(entries);
        s.initial = initialEntry(menu, entries);
        s.lane = static_cast<int16_t>(lane);
        s.binding = KwBinding::SwitchState;
    }
    void abSwitch(int lane)
    {
        const KwLaneDef& laneDef = kLaneDefs[lane];
        // Starts from the switch parameter's default and records its lane, as the assign menus do.
        button(laneDef.abSwitchIndex, 136, 346, 177, 363, laneDef.sectionId, 1081, 1,
               initialSwitch(laneDef.abSwitchIndex), kWidgetLearnable);
        placements.back().lane = static_cast<int16_t>(lane);
    }
    void laneView(int lane)
    {
        const LaneLayout& d = kLanes[lane];
        const int top = rowTop(lane);
        // Tagged with the lane's row index and spans the step area from x 184 to 760.
        KwWidgetPlacement& s = add(KwWidgetKind::LaneView, kLaneDefs[lane].rowIndex, 184, top, 760, top + 17, 0);
        s.bitmap = d.tileBitmap;
        s.lane = static_cast<int16_t>(lane);
    }
    void tableView(int lane, int side)
    {
        const LaneLayout& d = kLanes[lane];
        KwWidgetPlacement& s =
            add(KwWidgetKind::TableView, knobTableIndexA(lane) + side, 185, 345, 761, 396, trackPage(lane, side));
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
    for (int tag = kFirstImageTag; tag < kLaneMarkerTag; ++tag)
        appendPanelImage(b.placements, tag);
    {
        // The marker, the pattern keys and the play cursor are placed here, between the
        // panel-image ranges; the last panel image follows them.
        KwWidgetPlacement& arrow = b.add(KwWidgetKind::Image, kLaneMarkerTag, 9, 94, 25, 114, 0);
        arrow.bitmap2 = 1085;
        arrow.binding = KwBinding::LaneMarkerY;
        for (int tag = kLaneMarkerTag + 1; tag < kPatternKeysImageTag; ++tag)
            appendPanelImage(b.placements, tag);
        // The pattern group's widgets share page 45: the keys image, the key and pattern strips,
        // and copy and paste.
        KwWidgetPlacement& keys = b.add(KwWidgetKind::Image, kPatternKeysImageTag, 469, 51, 664, 71, 45);
        keys.bitmap = 1074;
        KwWidgetPlacement& cursor = b.add(KwWidgetKind::Image, kPlayCursorTag, 185, 74, 202, 396, 0);
        cursor.bitmap2 = 1088;
        cursor.binding = KwBinding::PlayCursorX;
        // Spans the lane area from top to bottom and is flagged for the late layer and alpha
        // blending.
        cursor.flags = kWidgetLateLayer | kWidgetAlphaBlend;
        appendPanelImage(b.placements, kLastImageTag);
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
        // The master level starts without a default, while the master mix below starts at 1.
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
    // X-Loop's knobs come after master level and swing, not with the other lanes.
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
    // Tags 306, 232, 317 and 318 are strips whose frame comes straight from their binding; 314
    // shows the value of parameter 116 as a percentage.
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
        // Two meters, tags 333 and 334, each two pixels wide. The left one spans x 752 to 754, and
        // the right one sits 3 pixels over at 755 to 757.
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
    // These are the dispatcher's program down and up tags, which step the program on the press.
    b.button(kParamPreviousProgram, 13, 19, 30, 38, 0, 1087, 0, 0.0f);
    b.button(kParamNextProgram, 171, 19, 188, 38, 0, 1086, 0, 0.0f);
    // kParamAbout is the dispatcher's overlay button, which opens the overlay on release.
    b.button(kParamAbout, 194, 19, 244, 38, 0, 1001, 0, 0.0f);
    b.button(kParamBypass, 250, 19, 300, 38, 0, 1035, 1, 1.0f, kWidgetLearnable);
    b.button(kParamRstMidi, 309, 53, 350, 70, 0, 1082, 1, 1.0f);
    b.button(kParamPowerLaw, 182, 105, 243, 121, 0, 1080, 1, 0.0f, kWidgetOverlay);
    b.button(kParamRetrigger, 182, 141, 243, 157, 0, 1083, 1, 1.0f, kWidgetOverlay);
    b.laneButtons(kXLoop);
    b.button(kParamInit, 720, 53, 761, 70, 0, 1058, 0, 0.0f);
    b.button(kParamCopy, 622, 54, 640, 69, 45, 1048, 0, 0.0f);
    b.button(kParamPaste, 643, 54, 661, 69, 45, 1084, 0, 0.0f);
    b.button(kParamPatternOctave, 423, 53, 464, 70, 0, 1082, 1, 1.0f);
    // In this group only bypass and chaos are learnable.
    b.button(kParamChaos, 675, 53, 716, 70, 0, 1047, 0, 0.0f, kWidgetLearnable);
    // 5. Menus and switches: the assign menus, the MIDI-learn menu, the A/B switches and the lane list.
    for (const int lane : kEffectOrder)
    {
        b.assignMenu(lane, 0);
        b.assignMenu(lane, 1);
    }
    b.assignMenu(kXLoop, 0);
    b.assignMenu(kXLoop, 1);
    {
        // Zero width, from x 752 to 752.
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
        // Fourteen entries, matching the 0.071428575 factor the dispatcher applies to
        // kParamLaneSelect; hidden and on no page.
        KwWidgetPlacement& lanes = b.add(KwWidgetKind::OptionMenu, kParamLaneSelect, 280, 16, 320, 36, kNoPage);
        lanes.mode = 2;
        lanes.entries = 14;
        lanes.flags = kWidgetHidden;
    }
    for (const int lane : kEffectOrder)
        appendPanelWidgets(b.placements, KwPanelPass::Switches, lane);
    // 6. Mouse areas and links.
    b.add(KwWidgetKind::MouseArea, kParamMouseArea, 9, 91, 146, 342, 0);
    // The lane-name area just above covers the lane rows from y 91 to 342, and the dispatcher
    // turns its vertical click fraction into the lane list position. This area and the pattern-key
    // one lie over the tempo and key strips placed earlier.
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
        // The loop range uses kParamLoopBar, which the timing code counts as a row and replays
        // with 0.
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
        KwWidgetPlacement& program = b.add(KwWidgetKind::OptionMenu, kProgramMenuTag, 31, 20, 171, 38, 0);
        program.mode = 0x1e8;
        program.entries = 0;
    }
    for (const int lane : kEffectOrder)
        appendPanelWidgets(b.placements, KwPanelPass::PresetMenus, lane);
    // X-Loop's preset menus come last in the list.
    appendPanelWidgets(b.placements, KwPanelPass::PresetMenus, kXLoop);
    return b.placements;
}
} // namespace

KwWidgetPlacement blankWidgetPlacement(KwWidgetKind kind, int tag, int l, int t, int r, int b, int page)
{
    // Value-initialised, so every field not set below starts at zero; the coordinates and tag are
    // narrowed to int16_t.
    KwWidgetPlacement s{};
    s.kind = kind;
    s.tag = static_cast<int16_t>(tag);
    s.left = static_cast<int16_t>(l);
    s.top = static_cast<int16_t>(t);
    s.right = static_cast<int16_t>(r);
    s.bottom = static_cast<int16_t>(b);
    s.page = static_cast<int16_t>(page);
    s.drag = 0.5f;
    s.lane = -1;
    s.binding = KwBinding::None;
    s.format = KwDisplayFormat::Own;
    return s;
}

const std::vector<KwWidgetPlacement>& editorLayout()
{
    // Built on the first call; C++ guarantees this initialisation runs once even across threads,
    // and later calls return the same list.
    static const std::vector<KwWidgetPlacement> layout = buildLayout();
    return layout;
}
