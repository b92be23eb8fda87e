/*
 * Fills the table that says where each lane knob, engine index 2 through 72, sends its value. Rows
 * run in engine-index order, so row i is index 2 + i. They are grouped by lane in chain order from
 * X-Loop to Reverb, and each group must start at that lane's kLaneKnobStart entry (2, 7, 12 … 67),
 * with the last group ending before 73. A row with a parameter number and no function is linear; a
 * row with kNone and a function is special; a row with neither only stores the value. Inserting or
 * dropping a row shifts every later index, so this table, kLaneKnobStart and the count of 71 rows
 * must change together.
 */
#include "plugin/KwLaneKnobRoutes.h"

namespace
{
// Marks the rows that send to no effect parameter: the special rows and the stored ones, among
// them each lane's last knob (its mix), "FilterCutoff" (44) and the dry levels.
constexpr int8_t kNone = kNoKnobParameter;
// Every row derives no display except the three strip-index rows and the two decay rows.
constexpr KwKnobDisplay kNoDisplay = KwKnobDisplay::None;
// Used only by the size knobs of X-Loop, Loop and ScratchLoop (2, 7, 12). On X-Loop the value is
// scaled first, so v = 1 sends 0.6 and the display expression gives 15 x 0.6 + 0.5 = 9.5.
constexpr KwKnobDisplay kStrip = KwKnobDisplay::StripIndex;
// Used by the decay knobs of Loop and Reverse (10, 20); both rows are linear with scale 1, so the
// display works from v itself.
constexpr KwKnobDisplay kDecay = KwKnobDisplay::Decay;
// Every row refreshes the lane's table targets except the three marked kKeep.
constexpr KwKnobTargets kRefresh = KwKnobTargets::Refresh;
// Only phaser stages (51) and the Delay and Reverb dry levels (65, 71) keep the targets. Stages is
// a special row and the dry levels are stored rows, so kKeep does not follow the row kind.
constexpr KwKnobTargets kKeep = KwKnobTargets::Keep;
} // namespace

// index, lane, parameter, scale, display, targets, special
constexpr KwLaneKnobRoute kLaneKnobRoutes[kLaneKnobRouteCount] = {
    // X-Loop: size, envelope, size change, pitch change, mix
    {2, kLaneXLoop, 0, 0.6f, kStrip, kRefresh, nullptr},
    {3, kLaneXLoop, 1, 1.0f, kNoDisplay, kRefresh, nullptr},
    {4, kLaneXLoop, 2, 1.0f, kNoDisplay, kRefresh, nullptr},
    {5, kLaneXLoop, 3, 1.0f, kNoDisplay, kRefresh, nullptr},
    {6, kLaneXLoop, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Loop: size, crossfade, direction, decay, mix
    {7, kLaneLoop, 0, 1.0f, kStrip, kRefresh, nullptr},
    {8, kLaneLoop, 2, 1.0f, kNoDisplay, kRefresh, nullptr},
    {9, kLaneLoop, 1, 1.0f, kNoDisplay, kRefresh, nullptr},
    {10, kLaneLoop, 3, 1.0f, kDecay, kRefresh, nullptr},
    {11, kLaneLoop, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // ScratchLoop: size, forward, forward slope, backward, backward slope, mix
    {12, kLaneScratchLoop, 0, 1.0f, kStrip, kRefresh, nullptr},
    {13, kLaneScratchLoop, 1, 1.0f, kNoDisplay, kRefresh, nullptr},
    {14, kLaneScratchLoop, 2, 1.0f, kNoDisplay, kRefresh, nullptr},
    {15, kLaneScratchLoop, 3, 1.0f, kNoDisplay, kRefresh, nullptr},
    {16, kLaneScratchLoop, 4, 1.0f, kNoDisplay, kRefresh, nullptr},
    {17, kLaneScratchLoop, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Reverse: size, crossfade, decay, mix
    {18, kLaneReverse, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyReverseSize},
    {19, kLaneReverse, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyReverseXfade},
    {20, kLaneReverse, 2, 1.0f, kDecay, kRefresh, nullptr},
    {21, kLaneReverse, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Stretch: speed, grains, fade, mix
    {22, kLaneStretch, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyStretchSpeed},
    {23, kLaneStretch, 1, 1.0f, kNoDisplay, kRefresh, nullptr},
    {24, kLaneStretch, 2, 1.0f, kNoDisplay, kRefresh, nullptr},
    {25, kLaneStretch, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Vinyl: speed, size, slope, mix
    {26, kLaneVinyl, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyVinylSpeed},
    {27, kLaneVinyl, 1, 0.5f, kNoDisplay, kRefresh, nullptr},
    {28, kLaneVinyl, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyVinylSlope},
    {29, kLaneVinyl, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Tonal-Delay: tune, feed, width, high-pass, level, mix
    {30, kLaneTonalDelay, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyTonalTune},
    {31, kLaneTonalDelay, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyTonalFeed},
    {32, kLaneTonalDelay, 2, 1.0f, kNoDisplay, kRefresh, nullptr},
    {33, kLaneTonalDelay, 3, 1.0f, kNoDisplay, kRefresh, nullptr},
    {34, kLaneTonalDelay, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyTonalLevel},
    {35, kLaneTonalDelay, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Stutter: tempo, attack, decay, mix
    {36, kLaneStutter, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyStutterTempo},
    {37, kLaneStutter, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyStutterAttack},
    {38, kLaneStutter, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyStutterDecay},
    {39, kLaneStutter, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Crush: bits, reduce, distort, mix
    {40, kLaneCrush, 0, 0.75f, kNoDisplay, kRefresh, nullptr},
    {41, kLaneCrush, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyCrushReduce},
    {42, kLaneCrush, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyCrushDistort},
    {43, kLaneCrush, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Filter: cutoff, resonance, peak, attack, decay, mix
    {44, kLaneFilter, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    {45, kLaneFilter, 1, 1.0f, kNoDisplay, kRefresh, nullptr},
    {46, kLaneFilter, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyFilterPeak},
    {47, kLaneFilter, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyFilterAttack},
    {48, kLaneFilter, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyFilterDecay},
    {49, kLaneFilter, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Phaser: rate, stages, depth, feed, width, mix
    {50, kLanePhaser, 0, 1.0f, kNoDisplay, kRefresh, nullptr},
    {51, kLanePhaser, kNone, 1.0f, kNoDisplay, kKeep, kwknob::applyPhaserStages},
    {52, kLanePhaser, 2, 1.0f, kNoDisplay, kRefresh, nullptr},
    {53, kLanePhaser, 1, 1.0f, kNoDisplay, kRefresh, nullptr},
    {54, kLanePhaser, 4, 1.0f, kNoDisplay, kRefresh, nullptr},
    {55, kLanePhaser, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Chorus: rate, depth, feed, width, mix
    {56, kLaneChorus, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyChorusRate},
    {57, kLaneChorus, 1, 0.5f, kNoDisplay, kRefresh, nullptr},
    {58, kLaneChorus, 2, 1.0f, kNoDisplay, kRefresh, nullptr},
    {59, kLaneChorus, 3, 1.0f, kNoDisplay, kRefresh, nullptr},
    {60, kLaneChorus, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Delay: left time, feed, diffusion, width, dry level, mix
    {61, kLaneDelay, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyDelayLeft},
    {62, kLaneDelay, 2, 1.0f, kNoDisplay, kRefresh, nullptr},
    {63, kLaneDelay, 1, 1.0f, kNoDisplay, kRefresh, nullptr},
    {64, kLaneDelay, 3, 1.0f, kNoDisplay, kRefresh, nullptr},
    {65, kLaneDelay, kNone, 1.0f, kNoDisplay, kKeep, nullptr},
    {66, kLaneDelay, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
    // Reverb: room, damping, width, high-pass, dry level, mix
    {67, kLaneReverb, 0, 1.0f, kNoDisplay, kRefresh, nullptr},
    {68, kLaneReverb, kNone, 1.0f, kNoDisplay, kRefresh, kwknob::applyReverbDamp},
    {69, kLaneReverb, 3, 1.0f, kNoDisplay, kRefresh, nullptr},
    {70, kLaneReverb, 4, 1.0f, kNoDisplay, kRefresh, nullptr},
    {71, kLaneReverb, kNone, 1.0f, kNoDisplay, kKeep, nullptr},
    {72, kLaneReverb, kNone, 1.0f, kNoDisplay, kRefresh, nullptr},
};
