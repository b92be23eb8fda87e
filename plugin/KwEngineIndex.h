/*
 * Names every engine index once, in an X-macro list of (constant, index, record) rows, and expands
 * that list twice: into one inline constexpr int per constant and into the kEngineIndexNames table
 * that engineIndexRecord scans. The indices are not contiguous. Rows run from 0 to 144, from 336
 * to 481, at 500 and 501, and from 506 to 550, and no row holds 145 to 335, 482 to 499 or 502 to
 * 505. The First and Last pairs give the bounds of runs that share a role. kDispatchIndexCount
 * ends the dispatch after the last lane row, so the knob tables at 521 to 550 lie outside it.
 */
#pragma once

// Every engine index the code and the tests address, by name, in index order. A name spells its record's name where
// that name is unique and says what the record is; the names the table repeats per lane ("List", "Switch_c",
// "LOOPER", "stretcha", "rnd...", the knob attacks of Stutter and Filter), the cut or cryptic ones ("vms") and the
// indices without a record get the lane and the role instead. The third column is the record's name (nullptr: no
// record has the index); EngineIndexTest holds the list to the table. Host parameter i is engine index i for i
// below kHostParamCount.
#define KW_ENGINE_INDICES(X)                                                                                           \
    X(kParamPatternKeys, 0, "PatternKeys")                                                                             \
    X(kParamMasterLevel, 1, "masterlevel")                                                                             \
    X(kParamXloopSize, 2, "XloopSize")                                                                                 \
    X(kParamXloopEnvelope, 3, "XloopEnvelope")                                                                         \
    X(kParamXloopSizechng, 4, "XloopSizechng")                                                                         \
    X(kParamXloopPitchChng, 5, "XloopPitchChng")                                                                       \
    X(kParamXloopMix, 6, "XloopMix")                                                                                   \
    X(kParamLoopSize, 7, "LoopSize")                                                                                   \
    X(kParamLoopxFade, 8, "LoopxFade")                                                                                 \
    X(kParamLoopDir, 9, "LoopDir")                                                                                     \
    X(kParamLoopDecay, 10, "LoopDecay")                                                                                \
    X(kParamLoopMix, 11, "LoopMix")                                                                                    \
    X(kParamScratchSize, 12, "ScratchSize")                                                                            \
    X(kParamScratchFWD, 13, "ScratchFWD")                                                                              \
    X(kParamScratchFwdSlope, 14, "ScratchFwdSlope")                                                                    \
    X(kParamScratchBWD, 15, "ScratchBWD")                                                                              \
    X(kParamScratchBwdSlope, 16, "ScratchBwdSlope")                                                                    \
    X(kParamScratchMix, 17, "ScratchMix")                                                                              \
    X(kParamReversSize, 18, "ReversSize")                                                                              \
    X(kParamReversXfade, 19, "ReversXfade")                                                                            \
    X(kParamReverseDecay, 20, "ReverseDecay")                                                                          \
    X(kParamReversMix, 21, "ReversMix")                                                                                \
    X(kParamStretchSpeed, 22, "StretchSpeed")                                                                          \
    X(kParamStretchGrains, 23, "StretchGrains")                                                                        \
    X(kParamStretchFade, 24, "StretchFade")                                                                            \
    X(kParamStretchMix, 25, "StretchMix")                                                                              \
    X(kParamVinylSpeed, 26, "VinylSpeed")                                                                              \
    X(kParamVinylSize, 27, "VinylSize")                                                                                \
    X(kParamVinylSlope, 28, "VinylSlope")                                                                              \
    X(kParamStopMix, 29, "StopMix")                                                                                    \
    X(kParamTonalTune, 30, "TonalTune")                                                                                \
    X(kParamTonalFeed, 31, "TonalFeed")                                                                                \
    X(kParamTonalWidth, 32, "TonalWidth")                                                                              \
    X(kParamTonalHP, 33, "TonalHP")                                                                                    \
    X(kParamTonalLevel, 34, "TonalLevel")                                                                              \
    X(kParamTonalMix, 35, "TonalMix")                                                                                  \
    X(kParamStutterTempo, 36, "StutterTempo")                                                                          \
    X(kParamStutterAttackKnob, 37, "StutterAttack")                                                                    \
    X(kParamStutterDecay, 38, "StutterDecay")                                                                          \
    X(kParamStutterMix, 39, "StutterMix")                                                                              \
    X(kParamCrushBit, 40, "CrushBit")                                                                                  \
    X(kParamCrushReduce, 41, "CrushReduce")                                                                            \
    X(kParamCrushDistort, 42, "CrushDistort")                                                                          \
    X(kParamCrushMix, 43, "CrushMix")                                                                                  \
    X(kParamFilterCutoff, 44, "FilterCutoff")                                                                          \
    X(kParamFilterReso, 45, "FilterReso")                                                                              \
    X(kParamFilterPeak, 46, "FilterPeak")                                                                              \
    X(kParamFilterAttackKnob, 47, "FilterAttack")                                                                      \
    X(kParamFilterDecay, 48, "FilterDecay")                                                                            \
    X(kParamFilterMix, 49, "FilterMix")                                                                                \
    X(kParamPhaserRate, 50, "PhaserRate")                                                                              \
    X(kParamPhaserStages, 51, "PhaserStages")                                                                          \
    X(kParamPhaserDepth, 52, "PhaserDepth")                                                                            \
    X(kParamPhaserFeed, 53, "PhaserFeed")                                                                              \
    X(kParamPhaserWidth, 54, "PhaserWidth")                                                                            \
    X(kParamPhaserMix, 55, "PhaserMix")                                                                                \
    X(kParamChorusRate, 56, "ChorusRate")                                                                              \
    X(kParamChorusDepth, 57, "ChorusDepth")                                                                            \
    X(kParamChorusFeed, 58, "ChorusFeed")                                                                              \
    X(kParamChorusWidth, 59, "ChorusWidth")                                                                            \
    X(kParamChorusMix, 60, "ChorusMix")                                                                                \
    X(kParamDelayLeft, 61, "DelayLeft")                                                                                \
    X(kParamDelayFeed, 62, "DelayFeed")                                                                                \
    X(kParamDelayDiff, 63, "DelayDiff")                                                                                \
    X(kParamDelayWidth, 64, "DelayWidth")                                                                              \
    X(kParamDelayDryLev, 65, "DelayDryLev")                                                                            \
    X(kParamDelayMix, 66, "DelayMix")                                                                                  \
    X(kParamReverbRoom, 67, "ReverbRoom")                                                                              \
    X(kParamReverbDamp, 68, "ReverbDamp")                                                                              \
    X(kParamReverbWidth, 69, "ReverbWidth")                                                                            \
    X(kParamReverbHP, 70, "ReverbHP")                                                                                  \
    X(kParamReverbDryLevel, 71, "ReverbDryLevel")                                                                      \
    X(kParamReverbMix, 72, "ReverbMix")                                                                                \
    X(kParamXloopSmoothA, 73, "XloopSmoothA")                                                                          \
    X(kParamXloopSmoothB, 74, "XloopSmoothB")                                                                          \
    X(kParamLoopSmoothA, 75, "LoopSmoothA")                                                                            \
    X(kParamLoopSmoothB, 76, "LoopSmoothB")                                                                            \
    X(kParamStretchSmoothA, 77, "StretchSmoothA")                                                                      \
    X(kParamStretchSmoothB, 78, "StretchSmoothB")                                                                      \
    X(kParamScratchSmoothA, 79, "ScratchSmoothA")                                                                      \
    X(kParamScratchSmoothB, 80, "ScratchSmoothB")                                                                      \
    X(kParamReverseSmoothA, 81, "ReverseSmoothA")                                                                      \
    X(kParamReverseSmoothB, 82, "ReverseSmoothB")                                                                      \
    X(kParamVinylSmoothA, 83, "VinylSmoothA")                                                                          \
    X(kParamVinylSmoothB, 84, "VinylSmoothB")                                                                          \
    X(kParamTonalSmoothA, 85, "TonalSmoothA")                                                                          \
    X(kParamTonalSmoothB, 86, "TonalSmoothB")                                                                          \
    X(kParamStutterSmoothA, 87, "StutterSmoothA")                                                                      \
    X(kParamStutterSmoothB, 88, "StutterSmoothB")                                                                      \
    X(kParamCrushSmoothA, 89, "CrushSmoothA")                                                                          \
    X(kParamCrushSmoothB, 90, "CrushSmoothB")                                                                          \
    X(kParamFilterSmoothA, 91, "FilterSmoothA")                                                                        \
    X(kParamFilterSmoothB, 92, "FilterSmoothB")                                                                        \
    X(kParamPhaserSmoothA, 93, "PhaserSmoothA")                                                                        \
    X(kParamPhaserSmoothB, 94, "PhaserSmoothB")                                                                        \
    X(kParamChorusSmoothA, 95, "ChorusSmoothA")                                                                        \
    X(kParamChorusSmoothB, 96, "ChorusSmoothB")                                                                        \
    X(kParamDelaySmoothA, 97, "DelaySmoothA")                                                                          \
    X(kParamDelaySmoothB, 98, "DelaySmoothB")                                                                          \
    X(kParamReverbSmoothA, 99, "ReverbSmoothA")                                                                        \
    X(kParamReverbSmoothB, 100, "ReverbSmoothB")                                                                       \
    X(kParamGlobalWet, 101, "GlobalWet")                                                                               \
    X(kParamBypassXLoop, 102, "Bypass_X_Loop")                                                                         \
    X(kParamBypassLoop, 103, "Bypass_Loop")                                                                            \
    X(kParamBypassScratchLoop, 104, "Bypass_Scratchlo_")                                                               \
    X(kParamBypassReverse, 105, "Bypass_Reverse")                                                                      \
    X(kParamBypassStretch, 106, "Bypass_Stretch")                                                                      \
    X(kParamBypassVinyl, 107, "Bypass_Vinyl")                                                                          \
    X(kParamBypassTonalDelay, 108, "Bypass_Tonaldela_")                                                                \
    X(kParamBypassStutter, 109, "Bypass_Stutter")                                                                      \
    X(kParamBypassCrush, 110, "Bypass_Crush")                                                                          \
    X(kParamBypassFilter, 111, "Bypass_Filter")                                                                        \
    X(kParamBypassPhaser, 112, "Bypass_Phaser")                                                                        \
    X(kParamBypassChorus, 113, "Bypass_Chorus")                                                                        \
    X(kParamBypassDelay, 114, "Bypass_Delay")                                                                          \
    X(kParamBypassReverb, 115, "Bypass_Reverb")                                                                        \
    X(kParamSwing, 116, "Swing")                                                                                       \
    X(kParamReverbRelease, 117, "ReverbRelease")                                                                       \
    X(kParamReverbAttack, 118, "ReverbAttack")                                                                         \
    X(kParamPhaserRelease, 119, "PhaserRelease")                                                                       \
    X(kParamPhaserAttack, 120, "PhaserAttack")                                                                         \
    X(kParamChorusRelease, 121, "ChorusRelease")                                                                       \
    X(kParamChorusAttack, 122, "ChorusAttack")                                                                         \
    X(kParamDelayRelease, 123, "DelayRelease")                                                                         \
    X(kParamDelayAttack, 124, "DelayAttack")                                                                           \
    X(kParamCrushRelease, 125, "CrushRelease")                                                                         \
    X(kParamCrushAttack, 126, "CrushAttack")                                                                           \
    X(kParamTonalRelease, 127, "TonalRelease")                                                                         \
    X(kParamTonalAttack, 128, "TonalAttack")                                                                           \
    X(kParamStutterRelease, 129, "StutterRelease")                                                                     \
    X(kParamStutterAttack, 130, "StutterAttack")                                                                       \
    X(kParamLoopRelease, 131, "LoopRelease")                                                                           \
    X(kParamLoopAttack, 132, "LoopAttack")                                                                             \
    X(kParamReverseRelease, 133, "ReverseRelease")                                                                     \
    X(kParamReverseAttack, 134, "ReverseAttack")                                                                       \
    X(kParamStretchRelease, 135, "StretchRelease")                                                                     \
    X(kParamStretchAttack, 136, "StretchAttack")                                                                       \
    X(kParamStopRelease, 137, "StopRelease")                                                                           \
    X(kParamStopAttack, 138, "StopAttack")                                                                             \
    X(kParamScratchRelease, 139, "ScratchRelease")                                                                     \
    X(kParamScratchAttack, 140, "ScratchAttack")                                                                       \
    X(kParamFilterRelease, 141, "FilterRelease")                                                                       \
    X(kParamFilterAttack, 142, "FilterAttack")                                                                         \
    X(kParamXloopRelease, 143, "XloopRelease")                                                                         \
    X(kParamXloopAttack, 144, "XloopAttack")                                                                           \
    X(kParamReverbClear, 336, nullptr)                                                                                 \
    X(kParamReverbRandomiseA, 337, "rnd_c_c_c_c_c_c__")                                                                \
    X(kParamReverbRecord, 338, nullptr)                                                                                \
    X(kParamReverbRandomiseB, 339, "rnd_c_c_c_c_c_c__")                                                                \
    X(kParamReverbPreviousPreset, 340, nullptr)                                                                        \
    X(kParamReverbNextPreset, 341, nullptr)                                                                            \
    X(kParamPhaserClear, 342, nullptr)                                                                                 \
    X(kParamPhaserRandomiseA, 343, "rnd_c_c_c_c_c_c")                                                                  \
    X(kParamPhaserRecord, 344, nullptr)                                                                                \
    X(kParamPhaserRandomiseB, 345, "rnd_c_c_c_c_c_c__")                                                                \
    X(kParamPhaserPreviousPreset, 346, nullptr)                                                                        \
    X(kParamPhaserNextPreset, 347, nullptr)                                                                            \
    X(kParamChorusClear, 348, nullptr)                                                                                 \
    X(kParamChorusRandomiseA, 349, "rnd_c_c_c_c_c_c__")                                                                \
    X(kParamChorusRecord, 350, nullptr)                                                                                \
    X(kParamChorusRandomiseB, 351, "rnd_c_c_c_c_c_c__")                                                                \
    X(kParamChorusPreviousPreset, 352, nullptr)                                                                        \
    X(kParamChorusNextPreset, 353, nullptr)                                                                            \
    X(kParamDelayClear, 354, nullptr)                                                                                  \
    X(kParamDelayRandomiseA, 355, "rnd_c_c_c_c_c_c__")                                                                 \
    X(kParamDelayRecord, 356, nullptr)                                                                                 \
    X(kParamDelayRandomiseB, 357, "rnd_c_c_c_c_c_c__")                                                                 \
    X(kParamDelayPreviousPreset, 358, nullptr)                                                                         \
    X(kParamDelayNextPreset, 359, nullptr)                                                                             \
    X(kParamCrushClear, 360, nullptr)                                                                                  \
    X(kParamCrushRandomiseA, 361, "rnd_c_c_c_c_c_c")                                                                   \
    X(kParamCrushRecord, 362, nullptr)                                                                                 \
    X(kParamCrushRandomiseB, 363, "rnd_c_c_c_c_c_c__")                                                                 \
    X(kParamCrushPreviousPreset, 364, nullptr)                                                                         \
    X(kParamCrushNextPreset, 365, nullptr)                                                                             \
    X(kParamTonalDelayClear, 366, nullptr)                                                                             \
    X(kParamTonalDelayRandomiseA, 367, "rnd_c_c_c_c")                                                                  \
    X(kParamTonalDelayRecord, 368, nullptr)                                                                            \
    X(kParamTonalDelayRandomiseB, 369, "rnd_c_c_c_c_c")                                                                \
    X(kParamTonalDelayPreviousPreset, 370, nullptr)                                                                    \
    X(kParamTonalDelayNextPreset, 371, nullptr)                                                                        \
    X(kParamStutterClear, 372, nullptr)                                                                                \
    X(kParamInitStutter, 373, "initstutter")                                                                           \
    X(kParamStutterRandomiseA, 374, "rnd_c_c_c_c_c")                                                                   \
    X(kParamStutterRecord, 375, nullptr)                                                                               \
    X(kParamStutterRandomiseB, 376, "rnd_c_c_c_c_c_c")                                                                 \
    X(kParamStutterPreviousPreset, 377, nullptr)                                                                       \
    X(kParamStutterNextPreset, 378, nullptr)                                                                           \
    X(kParamLoopClear, 379, nullptr)                                                                                   \
    X(kParamLoopRandomiseB, 380, "rnd_c")                                                                              \
    X(kParamLoopRecord, 381, nullptr)                                                                                  \
    X(kParamLoopRandomiseA, 382, "rnd_c_c")                                                                            \
    X(kParamLoopPreviousPreset, 383, nullptr)                                                                          \
    X(kParamLoopNextPreset, 384, nullptr)                                                                              \
    X(kParamReverseClear, 385, nullptr)                                                                                \
    X(kParamReverseRandomiseA, 386, "rnd_c_c_c")                                                                       \
    X(kParamReverseRecord, 387, nullptr)                                                                               \
    X(kParamReverseRandomiseB, 388, "rnd_c_c_c_c")                                                                     \
    X(kParamReversePreviousPreset, 389, nullptr)                                                                       \
    X(kParamReverseNextPreset, 390, nullptr)                                                                           \
    X(kParamStretchClear, 391, nullptr)                                                                                \
    X(kParamStretchRandomiseA, 392, "rnd_c_c_c")                                                                       \
    X(kParamStretchRecord, 393, nullptr)                                                                               \
    X(kParamStretchRandomiseB, 394, "rnd_c_c_c_c")                                                                     \
    X(kParamStretchSnap, 395, "StretchSnap")                                                                           \
    X(kParamStretchPreviousPreset, 396, nullptr)                                                                       \
    X(kParamStretchNextPreset, 397, nullptr)                                                                           \
    X(kParamVinylClear, 398, nullptr)                                                                                  \
    X(kParamVinylRandomiseA, 399, "rnd_c_c_c_c")                                                                       \
    X(kParamVinylRecord, 400, nullptr)                                                                                 \
    X(kParamVinylRandomiseB, 401, "rnd_c_c_c_c_c")                                                                     \
    X(kParamVinylPreviousPreset, 402, nullptr)                                                                         \
    X(kParamVinylNextPreset, 403, nullptr)                                                                             \
    X(kParamScratchLoopClear, 404, nullptr)                                                                            \
    X(kParamScratchLoopRandomiseA, 405, "rnd_c_c")                                                                     \
    X(kParamScratchLoopRecord, 406, nullptr)                                                                           \
    X(kParamScratchLoopRandomiseB, 407, "rnd_c_c_c")                                                                   \
    X(kParamScratchLoopPreviousPreset, 408, nullptr)                                                                   \
    X(kParamScratchLoopNextPreset, 409, nullptr)                                                                       \
    X(kParamFilterClear, 410, nullptr)                                                                                 \
    X(kParamEnvMode, 411, "env_mode")                                                                                  \
    X(kParamFilterRandomiseB, 412, "rnd_c_c_c_c_c")                                                                    \
    X(kParamFilterRecord, 413, nullptr)                                                                                \
    X(kParamFilterRandomiseA, 414, "rnd_c_c_c_c_c_c")                                                                  \
    X(kParamFilterPreviousPreset, 415, nullptr)                                                                        \
    X(kParamFilterNextPreset, 416, nullptr)                                                                            \
    X(kParamRstMidi, 417, "rstMidi")                                                                                   \
    X(kParamBypass, 418, "Bypass")                                                                                     \
    X(kParamAbout, 419, nullptr)                                                                                       \
    X(kParamPowerLaw, 420, "powerlaw")                                                                                 \
    X(kParamRetrigger, 421, "retrigger")                                                                               \
    X(kParamNextProgram, 422, nullptr)                                                                                 \
    X(kParamPreviousProgram, 423, nullptr)                                                                             \
    X(kParamXLoopClear, 424, nullptr)                                                                                  \
    X(kParamXLoopRandomiseA, 425, "rnd")                                                                               \
    X(kParamXLoopRecord, 426, nullptr)                                                                                 \
    X(kParamXLoopRandomiseB, 427, "rnd_c")                                                                             \
    X(kParamXLoopPreviousPreset, 428, nullptr)                                                                         \
    X(kParamXLoopNextPreset, 429, nullptr)                                                                             \
    X(kParamInit, 430, nullptr)                                                                                        \
    X(kParamCopy, 431, nullptr)                                                                                        \
    X(kParamPaste, 432, nullptr)                                                                                       \
    X(kParamChaos, 433, "Chaos")                                                                                       \
    X(kParamReverbModeListA, 434, "List")                                                                              \
    X(kParamReverbModeListB, 435, "List_c")                                                                            \
    X(kParamPhaserModeListA, 436, "List")                                                                              \
    X(kParamPhaserModeListB, 437, "List_c")                                                                            \
    X(kParamChorusModeListA, 438, "List")                                                                              \
    X(kParamChorusModeListB, 439, "List_c")                                                                            \
    X(kParamDelayModeListA, 440, "List")                                                                               \
    X(kParamDelayModeListB, 441, "List_c")                                                                             \
    X(kParamCrushModeListA, 442, "List")                                                                               \
    X(kParamCrushModeListB, 443, "List_c")                                                                             \
    X(kParamTonalDelayModeListA, 444, "List")                                                                          \
    X(kParamTonalDelayModeListB, 445, "List_c")                                                                        \
    X(kParamStutterModeListA, 446, "List")                                                                             \
    X(kParamStutterModeListB, 447, "List_c")                                                                           \
    X(kParamLoopModeListA, 448, "List")                                                                                \
    X(kParamLoopModeListB, 449, "List_c")                                                                              \
    X(kParamReverseModeListA, 450, "List")                                                                             \
    X(kParamReverseModeListB, 451, "List_c")                                                                           \
    X(kParamStretchModeListA, 452, "List")                                                                             \
    X(kParamStretchModeListB, 453, "List_c")                                                                           \
    X(kParamVinylModeListA, 454, "List")                                                                               \
    X(kParamVinylModeListB, 455, "List_c")                                                                             \
    X(kParamScratchLoopModeListA, 456, "List")                                                                         \
    X(kParamScratchLoopModeListB, 457, "List_c")                                                                       \
    X(kParamFilterModeListA, 458, "List")                                                                              \
    X(kParamFilterModeListB, 459, "List_c")                                                                            \
    X(kParamXLoopModeListA, 460, "List")                                                                               \
    X(kParamXLoopModeListB, 461, "List")                                                                               \
    X(kParamLearnMenu, 462, nullptr)                                                                                   \
    X(kParamReverbAbSwitch, 463, "Switch_c")                                                                           \
    X(kParamPhaserAbSwitch, 464, "Switch_c")                                                                           \
    X(kParamChorusAbSwitch, 465, "Switch_c")                                                                           \
    X(kParamDelayAbSwitch, 466, "Switch_c")                                                                            \
    X(kParamCrushAbSwitch, 467, "Switch_c")                                                                            \
    X(kParamTonalDelayAbSwitch, 468, "Switch_c")                                                                       \
    X(kParamStutterAbSwitch, 469, "Switch_c")                                                                          \
    X(kParamLaneSelect, 470, nullptr)                                                                                  \
    X(kParamLoopAbSwitch, 471, "Switch_c")                                                                             \
    X(kParamReverseAbSwitch, 472, "Switch_c")                                                                          \
    X(kParamStretchAbSwitch, 473, "Switch_c")                                                                          \
    X(kParamVinylMode, 474, "Switch")                                                                                  \
    X(kParamVinylAbSwitch, 475, "Switch_c")                                                                            \
    X(kParamScratchLoopAbSwitch, 476, "Switch_c")                                                                      \
    X(kParamFilterType, 477, "classicfiltertyp_")                                                                      \
    X(kParamFilterAbSwitch, 478, "Switch_c")                                                                           \
    X(kParamFilterVm, 479, "vms")                                                                                      \
    X(kParamPatternOctave, 480, "PatternOctave")                                                                       \
    X(kParamXLoopAbSwitch, 481, "Switch")                                                                              \
    X(kParamMouseArea, 500, "MouseArea")                                                                               \
    X(kParamTempo, 501, "Tempo")                                                                                       \
    X(kParamReverbRow, 506, "reverb")                                                                                  \
    X(kParamPhaserRow, 507, "phaser")                                                                                  \
    X(kParamChorusRow, 508, "chorus")                                                                                  \
    X(kParamDelayRow, 509, "delay")                                                                                    \
    X(kParamCrushRow, 510, "crush")                                                                                    \
    X(kParamTonalDelayRow, 511, "tonal")                                                                               \
    X(kParamStutterRow, 512, "stutter")                                                                                \
    X(kParamLoopRow, 513, "loop")                                                                                      \
    X(kParamReverseRow, 514, "reverse")                                                                                \
    X(kParamStretchRow, 515, "stretch")                                                                                \
    X(kParamVinylRow, 516, "stop")                                                                                     \
    X(kParamScratchLoopRow, 517, "scratch")                                                                            \
    X(kParamFilterRow, 518, "filter")                                                                                  \
    X(kParamLoopBar, 519, "loopbar")                                                                                   \
    X(kParamXLoopRow, 520, "xloop")                                                                                    \
    X(kParamReverbKnobTableA, 521, "LOOPER")                                                                           \
    X(kParamReverbKnobTableB, 522, "LOOPER_c")                                                                         \
    X(kParamPhaserKnobTableA, 523, "LOOPER")                                                                           \
    X(kParamPhaserKnobTableB, 524, "LOOPER_c")                                                                         \
    X(kParamChorusKnobTableA, 525, "LOOPER")                                                                           \
    X(kParamChorusKnobTableB, 526, "LOOPER_c")                                                                         \
    X(kParamDelayKnobTableA, 527, "LOOPER")                                                                            \
    X(kParamDelayKnobTableB, 528, "LOOPER_c")                                                                          \
    X(kParamCrushKnobTableA, 529, "stretcha")                                                                          \
    X(kParamCrushKnobTableB, 530, "stretchb")                                                                          \
    X(kParamTonalDelayKnobTableA, 531, "stretcha")                                                                     \
    X(kParamTonalDelayKnobTableB, 532, "stretchb")                                                                     \
    X(kParamEventTableXY, 533, "EventTableXY")                                                                         \
    X(kParamEventTableXYC, 534, "EventTableXY_c")                                                                      \
    X(kParamStutterKnobTableA, 535, "stretcha")                                                                        \
    X(kParamStutterKnobTableB, 536, "stretchb")                                                                        \
    X(kParamLoopKnobTableA, 537, "LOOPER")                                                                             \
    X(kParamLoopKnobTableB, 538, "LOOPER_c")                                                                           \
    X(kParamReverseKnobTableA, 539, "stretcha")                                                                        \
    X(kParamReverseKnobTableB, 540, "stretchb")                                                                        \
    X(kParamStretchKnobTableA, 541, "stretcha")                                                                        \
    X(kParamStretchKnobTableB, 542, "stretchb")                                                                        \
    X(kParamVinylKnobTableA, 543, "stretcha")                                                                          \
    X(kParamVinylKnobTableB, 544, "stretchb")                                                                          \
    X(kParamScratchLoopKnobTableA, 545, "stretcha")                                                                    \
    X(kParamScratchLoopKnobTableB, 546, "stretchb")                                                                    \
    X(kParamFilterKnobTableA, 547, "stretcha")                                                                         \
    X(kParamFilterKnobTableB, 548, "stretchb")                                                                         \
    X(kParamXLoopKnobTableA, 549, "xloop")                                                                             \
    X(kParamXLoopKnobTableB, 550, "xloop_c")

// Each row becomes one inline constexpr int at namespace scope, so every source that includes the
// header sees the same single definition and can use it in constant expressions, switch cases and
// array bounds; the record column is ignored here. Two rows with one constant name would not
// compile, because that is a redefinition. Two rows with one index number do compile, so nothing
// in this expansion catches a repeated number.
#define KW_ENGINE_INDEX_CONSTANT(name, index, record) inline constexpr int name = index;
// Expands the list through the macro above, giving constants in index order from kParamPatternKeys
// (0) to kParamXLoopKnobTableB (550). They are plain ints in the global namespace, not
// enumerators, so they mix with int32_t tags and indices without casts. The #undef right after
// keeps the helper macro's name from reaching the files that include this header.
KW_ENGINE_INDICES(KW_ENGINE_INDEX_CONSTANT)
#undef KW_ENGINE_INDEX_CONSTANT

struct KwEngineIndexName
{
    // The engine index, copied from the list's second column. A row's position in
    // kEngineIndexNames equals its index only up to 144; from 336 on the gap shifts them. For
    // example, index 336 sits in row 145, and the last row, 337, holds index 550.
    int index;
    // The constant's identifier as text, made by the stringizing operator from the first column,
    // so it always spells the constant of its own row. It tells apart rows that a record name
    // cannot: index 37 reads "kParamStutterAttackKnob" and index 130 reads "kParamStutterAttack",
    // though both carry the record "StutterAttack".
    const char* constant;
    // Record names repeat, so a name does not pick out one index: "List" is on fifteen rows,
    // "Switch_c" on thirteen, and "StutterAttack" and "FilterAttack" on two each. A search by
    // record name has to expect several rows; engineIndexRecord goes the other way and finds at
    // most one.
    const char* record; // nullptr: no record
};

// Builds one aggregate row per list entry. #name turns the constant's identifier into a string
// literal without expanding it, and the trailing comma after each row is allowed inside the braced
// list, including after the last row. Because the constants and the rows come from one list, the
// table cannot hold a constant that the constants lack, or the reverse.
#define KW_ENGINE_INDEX_ROW(name, index, record) KwEngineIndexName{index, #name, record},
// The array's size is deduced from the rows: 338 in all, made of 145 from 0 to 144, 146 from 336
// to 481, two at 500 and 501, and 45 from 506 to 550. Being constexpr, the table can be read at
// compile time. The rows keep the list's strictly ascending index order, so each index appears on
// exactly one row.
inline constexpr KwEngineIndexName kEngineIndexNames[] = {KW_ENGINE_INDICES(KW_ENGINE_INDEX_ROW)};
#undef KW_ENGINE_INDEX_ROW

// The record name of an engine index, nullptr when no record has it.
constexpr const char* engineIndexRecord(int index)
{
    // Walks the rows from index 0 upward and returns the record of the first row whose index
    // matches; since each index sits on one row, the first match is the only one. When the call is
    // used in a constant expression, the compiler works it out. At run time it is a linear scan of
    // up to 338 rows; for example, 550 is compared against every row before it matches.
    for (const KwEngineIndexName& n : kEngineIndexNames)
        if (n.index == index)
            return n.record;
    // Reached when no row has the index: any index in the gaps 145 to 335, 482 to 499 and 502 to
    // 505, below 0, or above 550. A row whose record is nullptr, such as 336 (kParamReverbClear)
    // or 470 (kParamLaneSelect), returns the same nullptr. The answer alone therefore does not
    // tell a missing row from a row without a record; kEngineIndexNames does.
    return nullptr;
}

// The ranges the dispatch treats alike, first and last index. The per-lane ranges hold the lanes in chain order
// (lane switches, X-Loop first) or in knob-table order (the rest, Reverb first), one or two indices per lane.
inline constexpr int kParamFirstLaneKnob = kParamXloopSize;
// Lane knobs run from 2 (XloopSize) to 72 (ReverbMix), 71 indices. The lanes hold different
// counts: X-Loop 5, Loop 5, Scratch 6, Reverse 4, Stretch 4, Vinyl 4 (VinylSpeed to StopMix),
// Tonal 6, Stutter 4, Crush 4, Filter 6, Phaser 6, Chorus 5, Delay 6 and Reverb 6. No stride turns
// an offset into a lane. For example, 44 (FilterCutoff) is at offset 42, and that offset is
// Filter's first only by summing the lanes before it: 5+5+6+4+4+4+6+4+4 = 42.
inline constexpr int kParamLastLaneKnob = kParamReverbMix;
// Smoothing pairs start at 73 (XloopSmoothA) and go A then B per lane. For an index i, the lane is
// (i - 73) / 2 in this range's own lane order and the side is (i - 73) % 2, with 0 for A. For
// example, 91 gives (91 - 73) / 2 = 9 with remainder 0, the tenth lane's A, which is
// FilterSmoothA.
inline constexpr int kParamFirstSmoothing = kParamXloopSmoothA;
// The last smoothing index is 100 (ReverbSmoothB): 28 indices, 14 lanes of two. The lane order
// here is X-Loop, Loop, Stretch, Scratch, Reverse, Vinyl, Tonal, Stutter, Crush, Filter, Phaser,
// Chorus, Delay, Reverb. That is not the order of the lane knobs above, where Scratch and Reverse
// come before Stretch, so a lane number from one range does not index the other. Index 101
// (GlobalWet) follows, outside every range.
inline constexpr int kParamLastSmoothing = kParamReverbSmoothB;
// Lane switches start at 102 (Bypass_X_Loop), one per lane. Lane n is at 102 + n in chain order:
// X-Loop 0, Loop 1, Scratch 2, Reverse 3, Stretch 4, Vinyl 5, Tonal 6, Stutter 7, Crush 8, Filter
// 9, Phaser 10, Chorus 11, Delay 12, Reverb 13. For example, 111 - 102 = 9 gives Filter's switch,
// and 102 + 13 = 115 gives Reverb's.
inline constexpr int kParamFirstLaneSwitch = kParamBypassXLoop;
// The last switch is 115 (Bypass_Reverb), fourteen in all with no gap. Index 116 (Swing) sits
// between the switches and the envelopes and belongs to neither range. Index 418 (kParamBypass)
// also carries a bypass record, but it lies in the button range and is not one of these per-lane
// switches.
inline constexpr int kParamLastLaneSwitch = kParamBypassReverb;
// Envelopes start at 117, two per lane. (i - 117) / 2 picks the lane and (i - 117) % 2 picks
// release (0) or attack (1). The lanes run Reverb, Phaser, Chorus, Delay, Crush, Tonal, Stutter,
// Loop, Reverse, Stretch, Stop, Scratch, Filter, X-Loop. For example, 130 gives 13 / 2 = 6 with
// remainder 1, which is Stutter's attack, and 141 gives 12 with remainder 0, Filter's release.
inline constexpr int kParamFirstEnvelope = kParamReverbRelease; // release, then attack
// The last envelope is 144 (XloopAttack), 28 indices, and it closes the low run: no row holds 145
// to 335. The attack knobs 37 (kParamStutterAttackKnob) and 47 (kParamFilterAttackKnob) share
// their record names with 130 and 142, but they lie in the lane-knob range, not here.
inline constexpr int kParamLastEnvelope = kParamXloopAttack;
// Buttons start at 336 (kParamReverbClear), the first index after the gap. Most lanes take six in
// a row (clear, randomise, record, randomise, previous preset, next preset), Reverb first: 336 to
// 341 are Reverb's and 342 opens Phaser's. Stutter (372 to 378), Stretch (391 to 397) and Filter
// (410 to 416) take seven, with initstutter, StretchSnap and env_mode set among them, so a lane's
// first button cannot be computed from a fixed stride.
inline constexpr int kParamFirstButton = kParamReverbClear;
// The last button is 433 (Chaos). The range holds more than lane buttons: 417 to 423
// (kParamRstMidi to kParamPreviousProgram) and 430 to 433 (kParamInit, kParamCopy, kParamPaste,
// kParamChaos) are not per lane, and X-Loop's six sit between them at 424 to 429. Loop (380 before
// 382) and Filter (412 before 414) put their B randomise ahead of the A one, so the A/B side is
// not positional either.
inline constexpr int kParamLastButton = kParamChaos;
// Mode lists start at 434, A then B per lane. The lane is (i - 434) / 2 in the order Reverb,
// Phaser, Chorus, Delay, Crush, Tonal, Stutter, Loop, Reverse, Stretch, Vinyl, Scratch, Filter,
// X-Loop, and the side is (i - 434) % 2. For example, 447 gives 13 / 2 = 6 with remainder 1,
// Stutter's B list, and 460 gives 13 with remainder 0, X-Loop's A.
inline constexpr int kParamFirstModeList = kParamReverbModeListA;
// The last mode list is 461, 28 indices. Every B list's record is "List_c" except X-Loop's: 461
// carries "List", like its A at 460, so the record name cannot tell the two sides apart there; the
// constant names can.
inline constexpr int kParamLastModeList = kParamXLoopModeListB;
// Page switches start at 462 (kParamLearnMenu), straight after the last mode list, and run without
// a gap to 481. 462 and 470 are the only indices in this range whose rows have no record; each of
// the others carries one, "Switch_c" on thirteen of them.
inline constexpr int kParamFirstPageSwitch = kParamLearnMenu;
// The last page switch is 481 (kParamXLoopAbSwitch), 20 indices. Fourteen are lane A/B switches,
// but 470 (kParamLaneSelect), 474 (kParamVinylMode), 477 (kParamFilterType), 479 (kParamFilterVm)
// and 480 (kParamPatternOctave) sit among them. Lane n's switch is therefore not a fixed offset:
// Reverb to Stutter take 463 to 469, then Loop jumps to 471. No row holds 482 to 499. Then 500
// (MouseArea) and 501 (Tempo) stand outside every range.
inline constexpr int kParamLastPageSwitch = kParamXLoopAbSwitch;
// Lane rows start at 506 (reverb), after the empty 502 to 505. Lane n's row is 506 + n for n from
// 0 (Reverb) to 12 (Filter), in the knob-table order Reverb, Phaser, Chorus, Delay, Crush, Tonal,
// Stutter, Loop, Reverse, Stretch, Vinyl, Scratch, Filter. The Vinyl row's record is "stop". For
// example, 512 - 506 = 6 is the Stutter row.
inline constexpr int kParamFirstLaneRow = kParamReverbRow;
// The last lane row is 520 (xloop), with 519 (loopbar) between Filter's row and X-Loop's, so the
// range holds 15 indices for 14 lanes. It also fixes kDispatchIndexCount at 521. That span counts
// 0 to 520 with the gaps included, so 213 of its 521 numbers have no row, and the knob tables at
// 521 to 550 fall beyond it. The controller map parser keeps a tag only from 0 to 520, so it drops
// any knob-table tag.
inline constexpr int kParamLastLaneRow = kParamXLoopRow;

// The engine indices the parameter dispatch and its queue take: 0 to the last lane row.
inline constexpr int kDispatchIndexCount = kParamLastLaneRow + 1;
