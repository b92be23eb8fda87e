// The effect harness over the library catalog: every entry becomes a harness row, with nothing to register
// beside the family's catalog entry.
#include "framework/dsp/library/KwLibraryCatalog.h"
#include "tests/dsp/EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

namespace
{
KwBeforeMix harnessBeforeMix(KwLibraryBeforeMix b)
{
    switch (b)
    {
    case KwLibraryBeforeMix::Dry:
        return KwBeforeMix::Dry;
    case KwLibraryBeforeMix::Silent:
        return KwBeforeMix::Silent;
    default:
        return KwBeforeMix::Unchecked;
    }
}

KwEffectRow rowFor(const KwLibraryEntry& entry)
{
    KwEffectRow row;
    row.name = entry.name;
    auto create = entry.create;
    row.factory = [create](KwSystemInfo* info) -> KwEffect* { return create(7000, info, getTimeTableList1()); };
    row.parameterNames = entry.parameterNames;
    row.defaults = entry.defaults;
    row.effectName = entry.effectName;
    row.beforeMix = harnessBeforeMix(entry.beforeMix);
    row.dryTolerance = entry.dryTolerance;
    row.joinsEffectList = entry.joinsEffectList;
    row.silenceFloor = entry.silenceFloor;
    row.outputBound = entry.outputBound;
    for (const KwLibraryOption& option : entry.options)
        row.options.push_back({option.which, option.count});
    row.silentAfterSuspendMs = entry.silentAfterSuspendMs;
    row.splitInvariant = entry.splitInvariant;
    row.deterministic = entry.deterministic;
    row.hotInputHeard = entry.hotInputHeard;
    // Owners feed library effects directly (the host's effect verb among them).
    row.takesAnyInput = true;
    return row;
}

struct CatalogRows
{
    CatalogRows()
    {
        for (const KwLibraryEntry& entry : kwLibraryCatalog())
            kwEffectRows().push_back(rowFor(entry));
    }
};
const CatalogRows catalogRows;

TEST(LibraryCatalog, EveryEntryHasAHarnessRowAndBuildsWhatItDescribes)
{
    std::set<std::string> rowNames;
    for (const KwEffectRow& row : kwEffectRows())
        rowNames.insert(row.name);
    std::set<std::string> seen;
    for (const KwLibraryEntry& entry : kwLibraryCatalog())
    {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(seen.insert(entry.name).second) << "catalog names are unique";
        EXPECT_EQ(rowNames.count(entry.name), 1u) << "no harness row";
        EXPECT_FALSE(entry.family.empty());
        ASSERT_NE(entry.create, nullptr);
        EXPECT_EQ(kwFindLibraryEntry(entry.name), &entry);

        KwStateBufferList list;
        KwEffectList effects;
        KwSystemInfo info(1, &list, &effects, nullptr);
        std::unique_ptr<KwEffect> effect(entry.create(11, &info, getTimeTableList1()));
        EXPECT_STREQ(effect->effectName, entry.effectName.c_str());
        ASSERT_EQ(effect->parameterCount, static_cast<int>(entry.parameterNames.size()));
        for (int i = 0; i < effect->parameterCount; ++i)
        {
            EXPECT_STREQ(effect->getParameterName(i), entry.parameterNames[static_cast<std::size_t>(i)].c_str());
            EXPECT_FLOAT_EQ(effect->getDefaultValue(i), entry.defaults[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(std::count(effects.begin(), effects.end(), effect.get()), entry.joinsEffectList ? 1 : 0);
        effect.reset();
        EXPECT_TRUE(effects.empty()) << "left the effect list";
        EXPECT_TRUE(list.empty()) << "unregistered every state block";
    }
    EXPECT_EQ(kwFindLibraryEntry("no such effect"), nullptr);
}

// A display call with an index outside the parameters still writes the caller's buffer (a terminated text, empty
// where the class has nothing to show), so a caller never shows what its buffer held before. The percent
// reverbs show the percent text for every index.
TEST(LibraryCatalog, AnIndexOutsideTheParametersStillWritesTheDisplayBuffer)
{
    const std::set<std::string> percentForEveryIndex = {"KwCorpus", "KwPianoverb", "KwSpringReverb", "KwWhiteVerb"};
    for (const KwLibraryEntry& entry : kwLibraryCatalog())
    {
        SCOPED_TRACE(entry.name);
        KwStateBufferList list;
        KwEffectList effects;
        KwSystemInfo info(1, &list, &effects, nullptr);
        std::unique_ptr<KwEffect> effect(entry.create(11, &info, getTimeTableList1()));
        const int count = effect->parameterCount;
        for (int index : {count, count + 1, -1, 1000})
        {
            char text[KwEffect::kDisplayTextSize];
            std::memset(text, 0x7F, sizeof(text));
            effect->getParameterDisplay(index, 0.25f, text);
            const void* end = std::memchr(text, '\0', sizeof(text));
            ASSERT_NE(end, nullptr) << "index " << index << " left the buffer unwritten";
            if (percentForEveryIndex.count(entry.name) != 0)
            {
                EXPECT_STREQ(text, "25.0 %") << index;
            }
        }
    }
}
} // namespace

#include "tests/common/KwTestFile.h"
#include "tests/dsp/EffectHarnessSuite.h"

namespace KW_TEST_FILE_ID
{

namespace
{
// Hostile values for every parameter, one at a time and all together: the output stays finite while they hold,
// and once the resting values are back it returns within the row's bound.
TEST_P(EffectHarness, HostileParameterValuesNeverPoisonTheOutput)
{
    EffectRig rig(row(), rate());
    rig.start();
    rig.applyRestingValues();
    const float hostile[] = {std::nanf(""), INFINITY, -INFINITY, -1.0f, 2.0f, 1e30f};
    const int count = rig.parameterCount();
    auto finite = [](float x) { return std::isfinite(x); };
    auto nothing = [](int) {};
    SignalSource source(Signal::Noise, rate(), 17);
    for (float v : hostile)
    {
        for (int p = -1; p < count; ++p)
        {
            std::ostringstream what;
            what << "parameter " << (p < 0 ? std::string("all") : std::to_string(p)) << " at " << v;
            run(
                rig, source, framesFor(0.05), 1.0f,
                [&](int tick)
                {
                    if (tick != 0)
                        return;
                    for (int i = 0; i < count; ++i)
                        if (p < 0 || i == p)
                            rig.effect->setParameter(i, v);
                },
                finite, what.str().c_str());
            if (HasFatalFailure())
                return;
            rig.applyRestingValues();
            run(rig, source, framesFor(0.25), 1.0f, nothing, finite, (what.str() + ", settling").c_str());
            if (HasFatalFailure())
                return;
            run(rig, source, framesFor(0.1), 1.0f, nothing, boundedCheck(), (what.str() + ", back").c_str());
            if (HasFatalFailure())
                return;
        }
    }
}

// Sustained input well past full scale: a square of +-5, a sine of amplitude 8 and a square of +-1e6 (just inside
// what the input guard still plays), one after the other, with the parameters at rest, all at 0 (the shortest
// delays) and all at 1 (the most feedback), each long enough for a repeat fed back to come round several times.
// Every output sample stays finite and within the row's bound scaled by the input's peak: nothing fed back may
// grow on its own. Nor may hot input go silent where the same shapes at full scale are heard: a saturation curve
// is held at its peak, never where it comes back to 0.
TEST_P(EffectHarness, HotInputStaysFiniteAndBounded)
{
    struct Input
    {
        bool square;
        float peak;
        double seconds;
    };
    constexpr int kInputs = 3;
    const Input inputs[kInputs] = {{true, 5.0f, 0.3}, {false, 8.0f, 0.3}, {true, 1e6f, 0.15}};
    constexpr float kSilent = 1e-3f;
    const char* const settings[] = {"at rest", "all at 0", "all at 1"};
    const double step = 2.0 * 3.14159265358979 * 440.0 / static_cast<double>(rate());
    // The loudest output for each input in turn, at the given peaks; checks the bound as it goes. The inputs follow
    // one another through one effect, or each starts a fresh one, so that what an input leaves behind (a held
    // sample, a filter's state) does not decide whether the next is heard.
    auto loudestOf = [&](int setting, const float(&peaks)[kInputs], float(&loudestPerInput)[kInputs], bool fresh)
    {
        std::unique_ptr<EffectRig> rig;
        auto begin = [&]
        {
            rig = std::make_unique<EffectRig>(row(), rate());
            rig->start();
            for (int i = 0; i < rig->parameterCount(); ++i)
                rig->effect->setParameter(i, setting == 0 ? rig->restingValue(i) : static_cast<float>(setting - 1));
        };
        begin();
        long long position = 0;
        for (int n = 0; n < kInputs; ++n)
        {
            if (fresh && n > 0)
                begin();
            const Input& input = inputs[n];
            const float peak = peaks[n];
            const float bound = row().outputBound * peak;
            auto shape = [&](double x)
            {
                const auto y = static_cast<float>(x);
                return input.square ? (y >= 0.0f ? peak : -peak) : peak * y;
            };
            float left[kTickFrames], right[kTickFrames];
            float loudest = 0.0f;
            const int frames = framesFor(input.seconds);
            for (int done = 0; done < frames && std::isfinite(loudest); done += kTickFrames)
            {
                for (int i = 0; i < kTickFrames; ++i, ++position)
                {
                    left[i] = shape(std::sin(step * static_cast<double>(position)));
                    right[i] = shape(std::cos(step * static_cast<double>(position)));
                }
                rig->tick(left, right, kTickFrames, 1.0f);
                for (int i = 0; i < kTickFrames; ++i)
                    for (float x : {left[i], row().stereo ? right[i] : 0.0f})
                        loudest = std::isfinite(x) ? std::max(loudest, std::fabs(x)) : INFINITY;
            }
            EXPECT_LE(loudest, bound) << (input.square ? "square" : "sine") << " of " << peak << ", "
                                      << settings[setting];
            loudestPerInput[n] = loudest;
        }
    };
    const float hotPeaks[kInputs] = {inputs[0].peak, inputs[1].peak, inputs[2].peak};
    const float fullScale[kInputs] = {1.0f, 1.0f, 1.0f};
    for (int setting = 0; setting < 3; ++setting)
    {
        float hot[kInputs], reference[kInputs];
        loudestOf(setting, hotPeaks, hot, false);
        if (HasFailure())
            return;
        // Silence is looked into only where it occurs: each input alone, hot and at full scale, shows whether it is
        // the effect's own (a delay longer than the run, a closed gate) or the hot input's.
        if (!row().hotInputHeard || std::all_of(std::begin(hot), std::end(hot), [&](float v) { return v >= kSilent; }))
            continue;
        loudestOf(setting, hotPeaks, hot, true);
        loudestOf(setting, fullScale, reference, true);
        for (int n = 0; n < kInputs; ++n)
            EXPECT_TRUE(hot[n] >= kSilent || reference[n] < kSilent)
                << (inputs[n].square ? "square" : "sine") << " of " << inputs[n].peak << ", " << settings[setting]
                << ": silent (" << hot[n] << "), where full scale gives " << reference[n];
    }
}

} // namespace

} // namespace KW_TEST_FILE_ID
