/*
 * Checks that each lane effect answers parameter queries from its static kParameters table: the
 * parameter count, the table address, the names, the defaults, the value names and the display
 * texts. A shared list of factories and tables is built once and walked with SCOPED_TRACE per
 * effect and per parameter. Two further tests pin exact display strings for chosen parameters, and
 * check that parameters with no display function leave the caller's text buffer unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/dsp/KwBeatStretcher.h"
#include "framework/dsp/KwBitCrushVorn2.h"
#include "framework/dsp/KwChorusVorn2.h"
#include "framework/dsp/KwLevelDelay.h"
#include "framework/dsp/KwLooperX.h"
#include "framework/dsp/KwLooperX2.h"
#include "framework/dsp/KwPhaser.h"
#include "framework/dsp/KwReverb2.h"
#include "framework/dsp/KwReverserX.h"
#include "framework/dsp/KwScratchLooper.h"
#include "framework/dsp/KwStereoPanAmp.h"
#include "framework/dsp/KwTapeFingerX.h"
#include "framework/dsp/KwTonalDelay.h"
#include "framework/dsp/KwVinyl.h"
#include "framework/dsp/KwYIPClassic.h"
#include "framework/dsp/KwYIPFilter.h"
#include "tests/common/KwTestFile.h"
#include "tests/dsp/LaneEffectTestSupport.h"

namespace KW_TEST_FILE_ID
{

namespace
{
// Pairs a trace label and a factory with the table the constructed effect is expected to point at.
struct LaneTableCase
{
    const char* name;
    std::function<KwEffect*(KwSystemInfo*)> build;
    KwParameterTable table;
};

const std::vector<LaneTableCase>& laneTableCases()
{
    // A function-local static, so the list and its lambdas are built on the first call and shared
    // by later calls. Each effect is built with id 1, and with nullptr as the third argument where
    // the constructor takes one.
    static const std::vector<LaneTableCase> cases = {
        {"LooperX2", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX2(1, i, nullptr); },
         KwLooperX2::kParameters},
        {"LooperX", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX(1, i, nullptr); }, KwLooperX::kParameters},
        {"ScratchLooper", [](KwSystemInfo* i) -> KwEffect* { return new KwScratchLooper(1, i, nullptr); },
         KwScratchLooper::kParameters},
        {"ReverserX", [](KwSystemInfo* i) -> KwEffect* { return new KwReverserX(1, i, nullptr); },
         KwReverserX::kParameters},
        {"BeatStretcher", [](KwSystemInfo* i) -> KwEffect* { return new KwBeatStretcher(1, i, nullptr); },
         KwBeatStretcher::kParameters},
        {"Vinyl", [](KwSystemInfo* i) -> KwEffect* { return new KwVinyl(1, i); }, KwVinyl::kParameters},
        {"TapeFingerX", [](KwSystemInfo* i) -> KwEffect* { return new KwTapeFingerX(1, i); },
         KwTapeFingerX::kParameters},
        {"TonalDelay", [](KwSystemInfo* i) -> KwEffect* { return new KwTonalDelay(1, i); }, KwTonalDelay::kParameters},
        {"StereoPanAmp", [](KwSystemInfo* i) -> KwEffect* { return new KwStereoPanAmp(1, i); },
         KwStereoPanAmp::kParameters},
        {"BitCrushVorn2", [](KwSystemInfo* i) -> KwEffect* { return new KwBitCrushVorn2(1, i); },
         KwBitCrushVorn2::kParameters},
        {"YIPFilter", [](KwSystemInfo* i) -> KwEffect* { return new KwYIPFilter(1, i); }, KwYIPFilter::kParameters},
        {"YIPClassic", [](KwSystemInfo* i) -> KwEffect* { return new KwYIPClassic(1, i); }, KwYIPClassic::kParameters},
        {"Phaser", [](KwSystemInfo* i) -> KwEffect* { return new KwPhaser(1, i); }, KwPhaser::kParameters},
        {"ChorusVorn2", [](KwSystemInfo* i) -> KwEffect* { return new KwChorusVorn2(1, i); },
         KwChorusVorn2::kParameters},
        {"LevelDelay", [](KwSystemInfo* i) -> KwEffect* { return new KwLevelDelay(1, i); }, KwLevelDelay::kParameters},
        {"Reverb2", [](KwSystemInfo* i) -> KwEffect* { return new KwReverb2(1, i, nullptr); }, KwReverb2::kParameters},
    };
    return cases;
}

std::string displayOf(KwEffect& effect, int index, float value)
{
    char text[KwEffect::kDisplayTextSize];
    // The buffer is cleared first, so a display that writes nothing yields an empty string.
    std::memset(text, 0, sizeof text);
    effect.getParameterDisplay(index, value, text);
    // The std::string copy stops at the first NUL in the buffer.
    return text;
}
} // namespace

// What the host, the editor and saved states read of a lane effect is what its table declares: the names (the
// base's "no name set" for an unnamed one), the defaults, the stepped values' names and the displays.
TEST(LaneParameterTable, ConstructedEffectsAnswerFromTheirTables)
{
    for (const LaneTableCase& c : laneTableCases())
    {
        SCOPED_TRACE(c.name);
        LaneContext context;
        std::unique_ptr<KwEffect> effect(c.build(&context.info));
        // ASSERT here so that a count mismatch ends the case before the table is indexed out of
        // range.
        ASSERT_EQ(static_cast<std::size_t>(effect->parameterCount), c.table.size());
        // Comparing data() pointers checks that the effect refers to the static table itself.
        EXPECT_EQ(effect->parameterTable().data(), c.table.data());
        for (int i = 0; i < effect->parameterCount; ++i)
        {
            SCOPED_TRACE(i);
            const KwParameterInfo& parameter = c.table[static_cast<std::size_t>(i)];
            // A table entry with an empty name must come back as the base class text "no name
            // set".
            EXPECT_STREQ(effect->getParameterName(i), parameter.name[0] != '\0' ? parameter.name : "no name set");
            EXPECT_EQ(effect->getDefaultValue(i), parameter.defaultValue);
            // Only stepped parameters carry value names, and their list must match the table's
            // element by element.
            if (!parameter.valueNames.empty())
            {
                KwStringList names;
                effect->getValueNames(i, names);
                EXPECT_EQ(names, KwStringList(parameter.valueNames.begin(), parameter.valueNames.end()));
            }
            if (parameter.display != nullptr)
                for (float v : {0.0f, 0.00005f, 0.25f, 0.5f, 0.7f, 0.99999f, 1.0f})
                {
                    char expected[KwEffect::kDisplayTextSize] = {};
                    // The expected text comes from calling the table's own display function on a
                    // zeroed buffer, the same buffer state displayOf uses.
                    parameter.display(v, expected);
                    EXPECT_EQ(displayOf(*effect, i, v), expected) << "value " << v;
                }
        }
    }
}

// The displays moved into the tables write what the effects wrote before.
TEST(LaneParameterTable, DisplayTexts)
{
    struct Case
    {
        const char* name;
        std::function<KwEffect*(KwSystemInfo*)> build;
        int index;
        float value;
        const char* text;
    };
    // Each row gives the effect, the parameter index, one value and the full text that display
    // must produce.
    const Case cases[] = {
        {"LooperX2 Env", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX2(1, i, nullptr); }, 1, 0.5f, "50.0 %"},
        {"LooperX2 S.Chng", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX2(1, i, nullptr); }, 2, 0.0f,
         "-100 %"},
        {"ScratchLooper Gate", [](KwSystemInfo* i) -> KwEffect* { return new KwScratchLooper(1, i, nullptr); }, 5, 0.3f,
         "TODO"},
        {"ReverserX XFade", [](KwSystemInfo* i) -> KwEffect* { return new KwReverserX(1, i, nullptr); }, 1, 0.25f,
         "25.00 %"},
        {"BeatStretcher Grainsize", [](KwSystemInfo* i) -> KwEffect* { return new KwBeatStretcher(1, i, nullptr); }, 1,
         0.75f, "50.0 %"},
        {"Vinyl slope", [](KwSystemInfo* i) -> KwEffect* { return new KwVinyl(1, i); }, 2, 0.3f, "todo"},
        {"TonalDelay Delay", [](KwSystemInfo* i) -> KwEffect* { return new KwTonalDelay(1, i); }, 0, 0.0f, "C-2"},
        {"TonalDelay Width", [](KwSystemInfo* i) -> KwEffect* { return new KwTonalDelay(1, i); }, 2, 0.5f, "50.00 %"},
        {"Phaser Feedback", [](KwSystemInfo* i) -> KwEffect* { return new KwPhaser(1, i); }, 1, 0.5f, "50.00 %"},
        {"Phaser Stages", [](KwSystemInfo* i) -> KwEffect* { return new KwPhaser(1, i); }, 3, 1.0f, "7 Stages"},
        {"Phaser free Rate", [](KwSystemInfo* i) -> KwEffect* { return new KwPhaser(1, i); }, 0, 0.5f, "50.00"},
        {"ChorusVorn2 width", [](KwSystemInfo* i) -> KwEffect* { return new KwChorusVorn2(1, i); }, 3, 0.5f, "todo"},
        {"LevelDelay dry", [](KwSystemInfo* i) -> KwEffect* { return new KwLevelDelay(1, i); }, 4, 0.5f, "todo"},
        {"Reverb2 Dry", [](KwSystemInfo* i) -> KwEffect* { return new KwReverb2(1, i, nullptr); }, 5, 0.125f,
         "12.50 %"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LaneContext context;
        std::unique_ptr<KwEffect> effect(c.build(&context.info));
        // The whole string is compared, including its spaces and the unit suffix.
        EXPECT_EQ(displayOf(*effect, c.index, c.value), c.text);
    }
}

// Parameters without a display of their own leave the caller's text as it was, as they always did.
TEST(LaneParameterTable, ParametersWithoutADisplayLeaveTheText)
{
    struct Case
    {
        const char* name;
        std::function<KwEffect*(KwSystemInfo*)> build;
        int index;
    };
    // The parameters listed here have no display function in their tables.
    const Case cases[] = {
        {"LooperX2 Gate", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX2(1, i, nullptr); }, 4},
        {"LooperX Decay", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX(1, i, nullptr); }, 3},
        {"BeatStretcher Gate", [](KwSystemInfo* i) -> KwEffect* { return new KwBeatStretcher(1, i, nullptr); }, 3},
        {"TapeFingerX gate", [](KwSystemInfo* i) -> KwEffect* { return new KwTapeFingerX(1, i); }, 2},
        {"TonalDelay Level", [](KwSystemInfo* i) -> KwEffect* { return new KwTonalDelay(1, i); }, 4},
        {"BitCrushVorn2 bit", [](KwSystemInfo* i) -> KwEffect* { return new KwBitCrushVorn2(1, i); }, 0},
        {"YIPFilter cut", [](KwSystemInfo* i) -> KwEffect* { return new KwYIPFilter(1, i); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LaneContext context;
        std::unique_ptr<KwEffect> effect(c.build(&context.info));
        // The buffer is filled before the call, so any write by getParameterDisplay would show up
        // in the comparison.
        char text[KwEffect::kDisplayTextSize] = "untouched";
        effect->getParameterDisplay(c.index, 0.5f, text);
        // A display with no function of its own must leave every character of the caller's text as
        // it was.
        EXPECT_STREQ(text, "untouched");
    }
}

} // namespace KW_TEST_FILE_ID
