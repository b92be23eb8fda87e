/*
 * Defines the fixed per-lane table in chain order, the block-to-lane order, the lookups from an
 * engine index to its lane, and the static Stutter, Filter and transport tables. laneOfKnob scans
 * the lane table for a knob range that holds an index, and laneOfEnvelope maps pairs of envelope
 * indices through the block order. The Stutter and Filter tables are the defaults the lane scales
 * point at.
 */
#include "plugin/KwLaneTable.h"

const KwLaneSpec kLaneSpecs[kLaneCount] = {
    {"X-Loop", 14,  182, 2,   5,   6,    13,   520,  73, 481, 16, 424,
     425,      426, 427, 428, 429, 1217, 3066, 3082, 6,  5,   5,  {0, 6, 2, 3, 4, 5, 0}},
    {"Loop", 1,   176, 7,   5,   11,   7,    513,  75, 471, 18, 379,
     382,    381, 380, 383, 384, 1280, 2244, 2260, 6,  10,  5,  {0, 11, 7, 8, 9, 10, 0}},
    {"ScratchLoop", 3,   184, 12,  6,   17,   11,   517,  79, 476, 22, 404,
     405,           406, 407, 408, 409, 1340, 2747, 2763, 7,  5,   5,  {0, 17, 12, 13, 14, 15, 16}},
    {"Reverse", 4,   181, 18,  4,   21,   8,    514,  81, 472, 24, 385,
     386,       387, 388, 389, 390, 1400, 2375, 2391, 5,  5,   5,  {0, 21, 18, 19, 20, 0, 0}},
    {"Stretch", 2,   177, 22,  4,   25,   9,    515,  77, 473, 20, 391,
     392,       393, 394, 396, 397, 1463, 2490, 2506, 5,  10,  5,  {0, 25, 22, 23, 24, 0, 0}},
    {"Vinyl", 5,   190, 26,  4,   29,   10,   516,  83, 475, 26, 398,
     399,     400, 401, 402, 403, 1533, 2615, 2628, 5,  5,   5,  {0, 29, 26, 27, 28, 0, 0}},
    {"Tonal-Delay", 6,   188, 30,  6,   35,   5,   511, 85, 468, 28, 366,
     367,           368, 369, 370, 371, 1601, 982, 998, 7,  12,  12, {0, 35, 30, 31, 32, 33, 34}},
    {"Stutter", 7,   183, 36,  4,   39,   6,    512,  87, 469, 30, 372,
     374,       375, 376, 377, 378, 1639, 1158, 1174, 5,  5,   5,  {0, 39, 36, 37, 38, 0, 0}},
    {"Crush", 8,   187, 40,  4,   43,   4,   510, 89, 467, 32, 360,
     361,     362, 363, 364, 365, 1737, 804, 820, 5,  5,   5,  {0, 43, 40, 41, 42, 0, 0}},
    {"Filter", 9,   179, 44,  6,   49,   12,   518,  91, 478, 34, 410,
     414,      413, 412, 415, 416, 1780, 2899, 2915, 7,  5,   5,  {0, 49, 44, 45, 46, 47, 48}},
    {"Phaser", 10,  160, 50,  6,   55,   1,   507, 93, 464, 36, 342,
     343,      344, 345, 346, 347, 1975, 367, 383, 6,  5,   5,  {0, 55, 50, 52, 53, 54, 0}},
    {"Chorus", 11,  185, 56,  5,   60,   2,   508, 95, 465, 38, 348,
     349,      350, 351, 352, 353, 2015, 511, 527, 6,  5,   5,  {0, 60, 56, 57, 58, 59, 0}},
    {"Delay", 12,  189, 61,  6,   66,   3,   509, 97, 466, 40, 354,
     355,     356, 357, 358, 359, 2056, 659, 675, 6,  5,   5,  {0, 66, 61, 62, 63, 64, 0}},
    {"Reverb", 13,  191, 67,  6,   72,   0,   506, 99, 463, 42, 336,
     337,      338, 339, 340, 341, 2099, 219, 235, 6,  5,   5,  {0, 72, 67, 68, 69, 70, 0}},
};

// Block order: block 0 is Reverb, block 1 Phaser, through block 13, which is X-Loop.
const int kLaneOfBlock[kLaneCount] = {kLaneReverb,     kLanePhaser,      kLaneChorus, kLaneDelay,   kLaneCrush,
                                      kLaneTonalDelay, kLaneStutter,     kLaneLoop,   kLaneReverse, kLaneStretch,
                                      kLaneVinyl,      kLaneScratchLoop, kLaneFilter, kLaneXLoop};

// Linear scan in chain order; the first lane whose range firstKnob..firstKnob + knobCount - 1
// holds the index wins, and -1 when none does.
int laneOfKnob(int engineIndex)
{
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwLaneSpec& def = kLaneSpecs[lane];
        if (engineIndex >= def.firstKnob && engineIndex < def.firstKnob + def.knobCount)
            return lane;
    }
    return -1;
}

// Each block has two envelope indices, release then attack, so the offset halved is the block:
// offset 5 gives block 2, the Chorus lane.
int laneOfEnvelope(int engineIndex)
{
    if (engineIndex < kParamFirstEnvelope || engineIndex > kParamLastEnvelope)
        return -1;
    return kLaneOfBlock[(engineIndex - kParamFirstEnvelope) / 2];
}

// 1.3333, not 4/3: kept so stored programs' step lengths, and so their renders, stay as they are.
const float kStepsPerBeatTable[6] = {1.0f, 1.3333f, 2.0f, 3.0f, 4.0f, 8.0f};
// Eight entries, which the Stutter lane reads through its divisions pointer in the lane scales.
const float kStutterStepsPerBeat[8] = {1, 2, 3, 4, 6, 8, 12, 16};
// Twenty-seven beat lengths, falling from 4 beats to 0.005208 beats.
const float kFilterDivisionBeats[27] = {4,         3,         2,         1.5f,      1,         0.75f,     0.666666f,
                                        0.5f,      0.375f,    0.333333f, 0.25f,     0.1875f,   0.166667f, 0.125f,
                                        0.09375f,  0.083333f, 0.0625f,   0.046875f, 0.041667f, 0.03125f,  0.023438f,
                                        0.020833f, 0.015625f, 0.011719f, 0.010417f, 0.007813f, 0.005208f};
// The first sixteen entries pair 0.2..0.9 with 0.1; then pairs of equal powers of two from 1 to
// 128 follow, ending with a single 256.
const float kFilterFollowCurve[33] = {0.2f, 0.1f, 0.3f, 0.1f, 0.4f, 0.1f, 0.5f, 0.1f, 0.6f, 0.1f, 0.7f,
                                      0.1f, 0.8f, 0.1f, 0.9f, 0.1f, 1,    1,    2,    2,    4,    4,
                                      8,    8,    16,   16,   32,   32,   64,   64,   128,  128,  256};
// Indexed by the filter type selector's state 0..3; the chosen code x 0.1 is sent as the Filter
// effect's type, so state 3 sends 0.6.
const float kFilterTypeCodes[4] = {1, 3, 5, 6};
