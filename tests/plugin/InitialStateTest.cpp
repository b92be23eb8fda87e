#include "tests/plugin/ClientRecorder.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
struct Stored
{
    int index;
    float value;
};

// The stored value of every value-bound parameter of a new instance.
const Stored kInitialValues[] = {
    // X-Loop
    {2, 0.5197f},
    {3, 1.0f},
    {4, 0.8247f},
    {5, 0.5f},
    {143, 0.01f},
    {144, 0.0f},
    {102, 0.5f},
    {460, 5.0f / 7.0f},
    {461, 1.0f / 7.0f},
    {73, 0.0f},
    {74, 0.0f},
    // Loop
    {9, 1.0f},
    {7, 0.4797f},
    {8, 0.4998f},
    {11, 1.0f},
    {10, 1.0f},
    {131, 0.0f},
    {132, 0.0f},
    {103, 0.5f},
    {448, 0.0f},
    {449, 0.0f},
    {75, 0.0f},
    {76, 0.0f},
    // ScratchLoop
    {13, 0.2498f},
    {17, 1.0f},
    {12, 0.7f},
    {16, 0.6897f},
    {15, 0.3349f},
    {14, 0.6336f},
    {139, 0.0f},
    {140, 0.0f},
    {104, 0.5f},
    {456, 2.0f / 7.0f},
    {457, 0.0f},
    {79, 0.02f},
    {80, 0.0f},
    // Reverse
    {18, 0.7299f},
    {21, 1.0f},
    {19, 0.4894f},
    {20, 1.0f},
    {133, 0.0f},
    {134, 0.0f},
    {105, 0.5f},
    {450, 0.8f},
    {451, 0.0f},
    {81, 0.0f},
    {82, 0.0f},
    // Stretch
    {22, 0.5148f},
    {25, 1.0f},
    {23, 0.199f},
    {24, 0.4946f},
    {135, 0.0f},
    {136, 0.0f},
    {106, 0.5f},
    {395, 0.5f},
    {452, 0.0f},
    {453, 0.0f},
    {77, 0.0f},
    {78, 0.0f},
    // Vinyl
    {26, 0.3998f},
    {29, 1.0f},
    {27, 0.2796f},
    {28, 0.685f},
    {137, 0.0f},
    {138, 0.005f},
    {107, 0.5f},
    {454, 0.0f},
    {455, 0.0f},
    {83, 0.04f},
    {84, 0.1296f},
    // Tonal-Delay
    {30, 0.284248f},
    {31, 0.9096f},
    {32, 0.505f},
    {35, 0.3899f},
    {33, 0.1699f},
    {34, 0.829943f},
    {127, 0.06f},
    {128, 0.2897f},
    {108, 0.5f},
    {444, 0.0f},
    {445, 0.0f},
    {85, 0.0f},
    {86, 0.0499f},
    // Stutter
    {36, 0.666667f},
    {39, 0.9989f},
    {38, 0.009999f},
    {37, 0.0f},
    {129, 0.0f},
    {130, 0.0f},
    {109, 0.5f},
    {373, 0.0f},
    {446, 0.0f},
    {447, 0.0f},
    {87, 0.0f},
    {88, 1.0f},
    // Crush
    {40, 0.155f},
    {41, 0.5f},
    {43, 1.0f},
    {42, 0.0f},
    {125, 0.0f},
    {126, 0.0f},
    {110, 0.5f},
    {442, 0.0f},
    {443, 0.0f},
    {89, 0.0f},
    {90, 0.0f},
    // Filter
    {45, 0.6393f},
    {44, 0.0f},
    {49, 1.0f},
    {47, 0.0f},
    {48, 0.6448f},
    {46, 0.35f},
    {141, 0.0f},
    {142, 0.0f},
    {111, 0.5f},
    {411, 0.0f},
    {458, 0.0f},
    {459, 0.0f},
    {91, 0.0f},
    {92, 0.1296f},
    // Phaser
    {50, 0.3849f},
    {52, 0.4899f},
    {53, 0.51f},
    {51, 1.0f},
    {55, 1.0f},
    {54, 0.7776f},
    {119, 0.01f},
    {120, 0.0f},
    {112, 0.5f},
    {436, 0.0f},
    {437, 0.0f},
    {93, 0.0f},
    {94, 0.2298f},
    // Chorus
    {56, 0.19f},
    {57, 0.4994f},
    {60, 0.4299f},
    {59, 0.2316f},
    {58, 0.4998f},
    {121, 0.0f},
    {122, 0.0f},
    {113, 0.5f},
    {438, 0.0f},
    {439, 0.0f},
    {95, 0.0f},
    {96, 0.0f},
    // Delay
    {61, 0.7037f},
    {62, 0.2588f},
    {63, 0.4881f},
    {66, 0.4199f},
    {64, 1.0f},
    {65, 1.0f},
    {123, 1.0f},
    {124, 0.0f},
    {114, 0.5f},
    {440, 0.0f},
    {441, 0.0f},
    {97, 0.0f},
    {98, 0.0f},
    // Reverb
    {67, 0.7198f},
    {69, 0.5068f},
    {68, 0.7044f},
    {72, 0.2642f},
    {70, 0.1444f},
    {71, 1.0f},
    {117, 0.0f},
    {118, 0.0f},
    {115, 0.5f},
    {434, 0.0f},
    {435, 0.0f},
    {99, 0.0f},
    {100, 0.0f},
    // Globals and switches
    {1, 0.50475f},
    {101, 1.0f},
    {116, 0.0f},
    {417, 0.5f},
    {418, 0.5f},
    {420, 0.0f},
    {421, 0.5f},
    {433, 0.0f},
    {463, 0.0f},
    {464, 0.0f},
    {465, 0.0f},
    {466, 0.0f},
    {467, 0.0f},
    {468, 0.0f},
    {469, 0.0f},
    {471, 0.0f},
    {472, 0.0f},
    {473, 0.0f},
    {474, 0.0f},
    {475, 0.0f},
    {476, 0.5f},
    {477, 0.75f},
    {478, 0.0f},
    {479, 0.0f},
    {480, 0.5f},
    {481, 0.5f},
};
} // namespace

TEST(InitialState, EveryStoredValueOfANewInstance)
{
    auto c = makeRecordingClient();
    std::set<int> seen;
    for (const Stored& s : kInitialValues)
    {
        ASSERT_TRUE(seen.insert(s.index).second) << s.index;
        KwParamRecord* record = c->recordFor(s.index);
        ASSERT_NE(record, nullptr) << s.index;
        ASSERT_NE(record->valuePtr, nullptr) << s.index;
        EXPECT_EQ(*record->valuePtr, s.value) << s.index << " " << record->name;
        if (s.index < kHostParamCount)
        {
            EXPECT_EQ(internals(c).hostParamRecords[s.index]->valuePtr, record->valuePtr);
        }
    }
    // "XloopMix" holds 1 until the X-Loop B list hands it table B's first output at the re-application.
    EXPECT_EQ(kParamSpecs[findParamSpec(6)].defaultValue, 1.0f);
    EXPECT_EQ(*c->recordFor(6)->valuePtr, c->tablesOf(kLaneXLoop).side[1].tableOutput);
    // The 28 randomise buttons.
    for (int lane = 0; lane < kLaneCount; ++lane)
        for (int index : {kLaneSpecs[lane].randomiseButtonA, kLaneSpecs[lane].randomiseButtonB})
            EXPECT_EQ(*c->recordFor(index)->valuePtr, 0.0f) << index;
    // Object-bound: pattern keys, step length and lane list chunks.
    EXPECT_EQ(c->patternSelect.patternKeysLastValue(), 0.0f);
    EXPECT_EQ(c->transport.stepLengthValue(), 0.0f);
    EXPECT_EQ(c->laneSelection.laneListValue(), 0.0f);
    EXPECT_EQ(c->globalMix.masterLevel, 1.0095f);
    EXPECT_EQ(c->transport.retriggerFactor, kRetriggerFactorLow);
}

TEST(InitialState, HostParametersSwitchFlagsAndResetList)
{
    auto c = makeRecordingClient();
    for (int i = 0; i < kHostParamCount; ++i)
    {
        ASSERT_NE(internals(c).hostParamRecords[i], nullptr) << i;
        EXPECT_EQ(internals(c).hostParamRecords[i]->engineIndex, i);
    }
    EXPECT_TRUE(internals(c).hostParamRecords[102]->isSwitch());
    EXPECT_FALSE(internals(c).hostParamRecords[2]->isSwitch());
    EXPECT_EQ(c->recordFor(470), nullptr);
    EXPECT_EQ(c->recordFor(462), nullptr);

    std::set<int> switches = {373, 395, 411, 417, 418, 420, 421, 433};
    for (int k = 102; k <= 115; ++k)
        switches.insert(k);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        switches.insert(kLaneSpecs[lane].randomiseButtonA);
        switches.insert(kLaneSpecs[lane].randomiseButtonB);
    }
    ASSERT_EQ(switches.size(), 50u);
    std::set<int> flagged;
    for (int i = 0; i < kParamRecordCount; ++i)
    {
        if (c->records[i].isSwitch())
            flagged.insert(c->records[i].engineIndex);
        if (c->records[i].valuePtr)
        {
            EXPECT_EQ(c->records[i].kind, 1) << c->records[i].name;
        }
    }
    EXPECT_EQ(flagged, switches);

    ASSERT_EQ(internals(c).presetResetRecords.size(), 3u);
    const Stored resets[] = {{kPowerLawIndex, 0.0f}, {kRetriggerIndex, 1.0f}, {kGlobalWetIndex, 1.0f}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(internals(c).presetResetRecords[static_cast<std::size_t>(i)]->engineIndex, resets[i].index);
        EXPECT_EQ(internals(c).presetResetRecords[static_cast<std::size_t>(i)]->defaultValue, resets[i].value);
        EXPECT_EQ(internals(c).presetResetRecords[static_cast<std::size_t>(i)]->resetSection, 0);
    }
}

TEST(InitialState, SwitchStatesListOptionsAndPageMask)
{
    auto c = makeRecordingClient();
    // Switches at 0.5 are on once applied; the filter type starts on its last state.
    for (int index = 463; index <= 481; ++index)
    {
        if (index == 470 || index == 477)
            continue;
        PageSwitch* sw = c->pageSwitchFor(index);
        ASSERT_NE(sw, nullptr) << index;
        const int32_t on = (index == 476 || index == 480 || index == 481) ? 1 : 0;
        EXPECT_EQ(sw->state, on) << index;
        EXPECT_EQ(sw->stateValue, static_cast<float>(on)) << index;
    }
    EXPECT_EQ(c->laneSwitches.filterTypeSelector.state, 3);
    EXPECT_FLOAT_EQ(c->lanes[kLaneFilter].effect->values[2], 0.6f);
    // The lane selection replaced the start value 1/14 with X-Loop's, the lane under the stored list position.
    EXPECT_EQ(c->laneSwitches.lanePageSwitch.state, kLaneXLoop);
    EXPECT_EQ(c->laneSwitches.lanePageSwitch.value, 0.0f);

    // Main page, X-Loop's panel, its table B page (state 1) and the pattern keys: nothing else.
    std::vector<int> shown;
    for (int page = 0; page < 128; ++page)
        if (c->testEditorPage(page))
            shown.push_back(page);
    EXPECT_EQ(shown, (std::vector<int>{0, 14, 17, 45}));

    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwKnobTableBlock& t = c->tablesOf(lane);
        const int a = lane == kLaneXLoop ? 5 : lane == kLaneReverse ? 4 : lane == kLaneScratchLoop ? 2 : 0;
        const int b = lane == kLaneXLoop ? 1 : 0;
        EXPECT_EQ(t.side[0].targetSelectInt, a) << lane;
        EXPECT_EQ(t.side[0].targetSelect, static_cast<float>(a));
        EXPECT_EQ(t.side[1].targetSelectInt, b) << lane;
        EXPECT_EQ(t.side[1].targetSelect, static_cast<float>(b));
        // Rows from the A/B switches: ScratchLoop and X-Loop show table B.
        const bool showsB = lane == kLaneScratchLoop || lane == kLaneXLoop;
        EXPECT_EQ(t.side[0].tableRow, showsB ? 0.0f : 1.0f) << lane;
        EXPECT_EQ(t.side[1].tableRow, showsB ? 1.0f : 0.0f) << lane;
    }
}

TEST(InitialState, StepTablePastesOnlyIntoItsOwnTagAcrossInstances)
{
    auto first = makeRecordingClient();
    auto second = makeRecordingClient();
    KwTableXY& source = *first->tablesOf(kLaneChorus).side[0].table;
    KwTableXY& same = *second->tablesOf(kLaneChorus).side[0].table;
    KwTableXY& other = *second->tablesOf(kLaneChorus).side[1].table;
    EXPECT_EQ(source.copyKey, same.copyKey);
    EXPECT_NE(source.copyKey, other.copyKey);

    // Give table B's tag its own copy first, so that a paste into B could only change B through A's copy.
    other.setValue(4, 0.125f);
    other.copy(0, 0);
    source.setValue(4, 0.875f);
    source.copy(0, 0);
    same.paste(0, 0);
    other.paste(0, 0);
    EXPECT_EQ(same.getCurrentRowValue(4), 0.875f);
    EXPECT_EQ(other.getCurrentRowValue(4), 0.125f);
}
