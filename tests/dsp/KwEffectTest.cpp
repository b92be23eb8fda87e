/*
 * Checks the KwEffect base class: constructor defaults, bounded name copies, answers for indices
 * outside the parameters, the equal-power mix, time-table selection with re-application of every
 * parameter, effect-list membership and the counting of unknown-parameter reports. RecordingEffect
 * overrides setParameter to log each call before forwarding to the base, so the tests can see
 * which calls the base makes through the virtual and in what order. The unknown-parameter tests
 * swap the process-wide thread-check handler and capture stderr, and they restore the previous
 * handler before checking anything. They compare counters against values read at the start,
 * because earlier tests may already have moved them.
 */
#include "framework/dsp/KwEffect.h"
#include "framework/core/KwThreads.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Records every setParameter call so the order of re-application can be checked.
class RecordingEffect : public KwEffect
{
  public:
    // Type id 77 marks the recording effect; with no tables given, selectedTimeTable has nothing
    // to return.
    RecordingEffect(KwSystemInfo* info, int count, KwTimeTableList* tables = nullptr)
        : KwEffect(77, count, info, tables)
    {
    }
    // Logging comes before forwarding, so the base still stores the value in values while the test
    // sees every call, including those the base makes itself.
    void setParameter(int index, float value) override
    {
        calls.push_back({index, value});
        KwEffect::setParameter(index, value);
    }
    // 42 differs from the base's 1, so a reactivate() that returns 42 shows it dispatches to this
    // override.
    int activate() override { return 42; }
    struct Call
    {
        int index;
        float value;
    };
    std::vector<Call> calls;
};
} // namespace

TEST(KwEffect, BaseConstructorDefaults)
{
    KwStateBufferList list;
    KwEffectList effects;
    // The info carries the state-buffer list and effect list; the effect must pick stateBuffers up
    // from it.
    KwSystemInfo info(1, &list, &effects, nullptr);
    KwEffect effect(160, 3, &info, getTimeTableList0());
    EXPECT_STREQ(effect.effectName, "KwEffect unspecified");
    EXPECT_EQ(effect.auxValue, 0.5f);
    // 0.70710677 is sqrt(0.5), the equal-power gain for the default mix of 0.5 on both sides.
    EXPECT_EQ(effect.dryGain, 0.70710677f);
    EXPECT_EQ(effect.wetGain, 0.70710677f);
    EXPECT_EQ(effect.mix, 0.5f);
    EXPECT_EQ(effect.auxWord, 0u);
    EXPECT_EQ(effect.typeId, 160u);
    EXPECT_EQ(effect.parameterCount, 3);
    EXPECT_EQ(effect.systemInfo, &info);
    EXPECT_EQ(effect.stateBuffers, &list);
    EXPECT_EQ(effect.timeTableIndex, 0u);
    EXPECT_EQ(effect.timeTables, getTimeTableList0());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(effect.parameterNames[i], "no name set");
        EXPECT_EQ(effect.defaultValues[i], 0.5f);
        EXPECT_EQ(effect.values[i], 0.0f);
        EXPECT_EQ(effect.getDefaultValue(i), 0.5f);
    }
    // The base never joins the effect list or registers anything by itself
    EXPECT_TRUE(effects.empty());
    EXPECT_TRUE(list.empty());

    // Every query below answers a fixed neutral value in the base, and the name lists stay empty.
    EXPECT_EQ(effect.getOption(0), 0);
    EXPECT_EQ(effect.activate(), 1);
    EXPECT_EQ(effect.reactivate(), 1);
    EXPECT_EQ(effect.auxFlag(), 0);
    EXPECT_EQ(effect.auxFlagB(), 1);
    EXPECT_EQ(effect.auxQueryA(), 0);
    EXPECT_EQ(effect.auxQueryB(), 0);
    EXPECT_EQ(effect.auxQueryC(), 0);
    EXPECT_EQ(effect.isBipolarParameter(0), 0);
    EXPECT_EQ(effect.getValueCount(0), 0.0f);
    KwStringList names;
    effect.getValueNames(0, names);
    effect.getOptionValueNames(0, names);
    EXPECT_TRUE(names.empty());
}

// With no parameters, the index-taking calls below must not touch the null arrays; the test only
// requires that they return.
TEST(KwEffect, ZeroParametersMeansNoArrays)
{
    KwSystemInfo info;
    KwEffect effect(1, 0, &info, nullptr);
    EXPECT_EQ(effect.values, nullptr);
    EXPECT_EQ(effect.defaultValues, nullptr);
    EXPECT_EQ(effect.parameterNames, nullptr);
    EXPECT_STREQ(effect.getParameterName(0), "fail");
    effect.setParameter(0, 1.0f);
    effect.selectTimeTable(1);
    effect.reapplyAllParameters();
    // A negative count is taken as zero parameters.
    KwEffect negative(1, -4, &info, nullptr);
    EXPECT_EQ(negative.parameterCount, 0);
    EXPECT_EQ(negative.values, nullptr);
}

// With no info there is no list to find, so the join and leave calls have nothing to act on;
// setStateBufferList can still supply one later.
TEST(KwEffect, NullContextLeavesNoStateBufferList)
{
    KwEffect effect(1, 2, nullptr, nullptr);
    EXPECT_EQ(effect.stateBuffers, nullptr);
    effect.joinEffectList();
    effect.leaveEffectList();
    KwStateBufferList list;
    effect.setStateBufferList(&list);
    EXPECT_EQ(effect.stateBuffers, &list);
}

// The most negative int is included alongside the small and large strays, so the bounds check must
// hold at the very bottom of the int range.
TEST(KwEffect, OutOfRangeQueriesAnswerAsDocumented)
{
    KwSystemInfo info;
    KwEffect effect(1, 2, &info, nullptr);
    for (int index : {2, 3, 1000, -1, std::numeric_limits<int>::min()})
    {
        EXPECT_STREQ(effect.getParameterName(index), "fail") << index;
        char out[KwEffect::kParameterNameSize];
        // Filling with 'x' makes the check prove copyParameterName wrote a terminated "unused"
        // rather than leaving old bytes.
        std::memset(out, 'x', sizeof(out));
        effect.copyParameterName(index, out);
        EXPECT_STREQ(out, "unused") << index;
        EXPECT_EQ(effect.getDefaultValue(index), 0.0f) << index;
        // A stray index writes nothing: the values block holds only the effect's own parameters.
        effect.setParameter(index, 0.9f);
    }
    // Both values stay 0 after every stray set, and an in-range set still lands.
    EXPECT_EQ(effect.values[0], 0.0f);
    EXPECT_EQ(effect.values[1], 0.0f);
    effect.setParameter(1, 0.25f);
    EXPECT_EQ(effect.values[1], 0.25f);
}

// A 100-character source shows the truncation: an effect name keeps 35 characters, a parameter
// name 31.
TEST(KwEffect, NamesAreCopiedBounded)
{
    KwSystemInfo info;
    KwEffect effect(1, 2, &info, nullptr);
    const std::string longName(100, 'n');
    effect.setEffectName(longName.c_str());
    EXPECT_EQ(std::strlen(effect.effectName), 35u);
    effect.setParameterName(0, longName.c_str());
    EXPECT_EQ(std::strlen(effect.getParameterName(0)), 31u);
    effect.setParameterName(1, "Rate");
    char out[KwEffect::kParameterNameSize];
    effect.copyParameterName(1, out);
    EXPECT_STREQ(out, "Rate");
    // Index 5 of a two-parameter effect and index -1 for the default are ignored without writing.
    effect.setParameterName(5, "ignored");
    effect.setDefaultValue(1, 0.3f);
    EXPECT_EQ(effect.getDefaultValue(1), 0.3f);
    effect.setDefaultValue(-1, 0.3f);
}

// The cases show wet = sqrt(m) and dry = sqrt(1 - m): m = 0.25 gives wet 0.5 and dry sqrt(0.75).
TEST(KwEffect, SetMixIsEqualPower)
{
    KwSystemInfo info;
    KwEffect effect(1, 1, &info, nullptr);
    struct Case
    {
        float m, wet, dry;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {0.5f, 0.70710677f, 0.70710677f}, {0.25f, 0.5f, std::sqrt(0.75f)}};
    for (const auto& c : cases)
    {
        effect.setMix(c.m);
        EXPECT_EQ(effect.mix, c.m);
        EXPECT_EQ(effect.wetGain, c.wet) << c.m;
        EXPECT_EQ(effect.dryGain, c.dry) << c.m;
    }
    // At each of 101 mix steps, wet squared plus dry squared stays within 1e-6 of 1.
    for (int i = 0; i <= 100; ++i)
    {
        const float m = static_cast<float>(i) / 100.0f;
        effect.setMix(m);
        EXPECT_NEAR(effect.wetGain * effect.wetGain + effect.dryGain * effect.dryGain, 1.0f, 1e-6f);
    }
    // Outside 0..1 the square roots stay real
    const Case outside[] = {
        {1.5f, 1.0f, 0.0f}, {-0.5f, 0.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f}};
    // 1.5 acts as 1, and -0.5 as 0. A NaN mix lands on wet 0 and dry 1, and the stored mix is no
    // longer NaN.
    for (const auto& c : outside)
    {
        effect.setMix(c.m);
        EXPECT_EQ(effect.wetGain, c.wet);
        EXPECT_EQ(effect.dryGain, c.dry);
        EXPECT_FALSE(std::isnan(effect.mix));
    }
    // None of setMix, setParameter, a one-frame process or update may allocate.
    KwAllocationGuard guard;
    effect.setMix(0.3f);
    effect.setParameter(0, 0.3f);
    float l = 0.0f, r = 0.0f;
    effect.process(&l, &r, 1);
    effect.update();
    EXPECT_EQ(guard.count(), 0u);
}

TEST(KwEffect, SelectTimeTableReappliesEveryParameterInOrder)
{
    KwSystemInfo info;
    RecordingEffect effect(&info, 4, getTimeTableList1());
    // Calling the base directly keeps these stores out of calls, so only the calls made by
    // re-application are recorded.
    for (int i = 0; i < 4; ++i)
        effect.KwEffect::setParameter(i, 0.1f * static_cast<float>(i + 1));
    // Selecting sub-table 2 re-applies parameters 0 to 3 in index order, with the values stored
    // above.
    effect.selectTimeTable(2);
    EXPECT_EQ(effect.timeTableIndex, 2u);
    ASSERT_EQ(effect.calls.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(effect.calls[i].index, i);
        EXPECT_EQ(effect.calls[i].value, 0.1f * static_cast<float>(i + 1));
    }
    // selectedTimeTable returns the sub-table at timeTableIndex in the effect's list.
    EXPECT_EQ(effect.selectedTimeTable(), getTimeTableList1()->tables[2]);

    // Out-of-range sub-tables are refused and change nothing
    effect.calls.clear();
    // -1, 4 and 99 are refused for this list: the index stays 2 and nothing is re-applied.
    for (int which : {-1, 4, 99})
        effect.selectTimeTable(which);
    EXPECT_EQ(effect.timeTableIndex, 2u);
    EXPECT_TRUE(effect.calls.empty());

    effect.calls.clear();
    // reapplyAllParameters makes the same four calls without a table change.
    effect.reapplyAllParameters();
    EXPECT_EQ(effect.calls.size(), 4u);
    EXPECT_EQ(effect.reactivate(), 42);

    // Without a table list, selectedTimeTable answers nullptr.
    RecordingEffect noTables(&info, 1);
    EXPECT_EQ(noTables.selectedTimeTable(), nullptr);
}

// initParameter stores the default first, then applies it through the override: an override that reads the
// default while applying sees the new one.
TEST(KwEffect, InitParameterStoresTheDefaultThenAppliesItThroughTheOverride)
{
    KwSystemInfo info;
    // DefaultReader records the default that is in place at the moment its override runs.
    class DefaultReader : public RecordingEffect
    {
      public:
        using RecordingEffect::RecordingEffect;
        void setParameter(int index, float value) override
        {
            seenDefaults.push_back(getDefaultValue(index));
            RecordingEffect::setParameter(index, value);
        }
        std::vector<float> seenDefaults;
    };
    DefaultReader effect(&info, 3);
    effect.initParameter(2, 0.25f);
    effect.initParameter(0, 1.0f);
    ASSERT_EQ(effect.calls.size(), 2u);
    EXPECT_EQ(effect.calls[0].index, 2);
    EXPECT_EQ(effect.calls[0].value, 0.25f);
    EXPECT_EQ(effect.calls[1].index, 0);
    // Each seen default already equals the value passed to initParameter, which shows the default
    // was stored before the override was called.
    EXPECT_EQ(effect.seenDefaults, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(effect.getDefaultValue(2), 0.25f);
    EXPECT_EQ(effect.values[2], 0.25f);
    // Index 1 was never initialised and keeps the base default of 0.5.
    EXPECT_EQ(effect.getDefaultValue(1), 0.5f);
    // An index outside the parameters leaves the defaults alone; the override still sees the call.
    effect.initParameter(3, 0.9f);
    // The call for index 3 reached the override, but none of the three stored defaults took 0.9.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(effect.getDefaultValue(i), 0.9f);
}

// The base display formats the value with %f, so 0.25 becomes "0.250000".
TEST(KwEffect, DisplayWritesPercentF)
{
    KwSystemInfo info;
    KwEffect effect(1, 1, &info, nullptr);
    char text[KwEffect::kDisplayTextSize];
    effect.getParameterDisplay(0, 0.25f, text);
    EXPECT_STREQ(text, "0.250000");
    // The widest float still fits the documented buffer
    effect.getParameterDisplay(0, -std::numeric_limits<float>::max(), text);
    // Even -FLT_MAX printed with %f must leave room for the terminator in kDisplayTextSize.
    EXPECT_LT(std::strlen(text), sizeof(text));
}

// Joining twice adds a second entry. After a, b, a the list is [a, b, a], and one leave drops only
// a's earliest entry, which leaves b then a.
TEST(KwEffect, EffectListMembership)
{
    KwEffectList effects;
    KwSystemInfo info(1, nullptr, &effects, nullptr);
    KwEffect a(1, 0, &info, nullptr), b(2, 0, &info, nullptr);
    a.joinEffectList();
    b.joinEffectList();
    a.joinEffectList();
    a.leaveEffectList();
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0], &b);
    EXPECT_EQ(effects[1], &a);
    // c never joined, so its leave changes nothing.
    KwEffect c(3, 0, &info, nullptr);
    c.leaveEffectList();
    EXPECT_EQ(effects.size(), 2u);
}

// An unknown index is a caller's error: counted with the class that saw it, never a message, shown or deferred.
TEST(KwEffect, UnknownParameterReportsAreCountedNeverShown)
{
    // The sink records shown messages. Draining and clearing first means only this test's messages
    // count.
    KwRecordingMessageSink sink;
    drainDeferredMessages();
    sink.clear();
    const std::uint64_t reports = KwEffect::unknownParameterCount();
    {
        // Inside the allowance, reports are expected: they are counted and remembered by class,
        // and they neither allocate nor produce messages.
        KwEffect::UnknownParameterAllowance allowed;
        KwAllocationGuard guard;
        KwEffect::reportUnknownParameter("KwScratchLooper");
        KwEffect::reportUnknownParameter("KwReverb2");
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 2);
    EXPECT_STREQ(KwEffect::lastUnknownParameterClass(), "KwReverb2");
    EXPECT_EQ(drainDeferredMessages(), 0);
    EXPECT_EQ(sink.count(), 0u);

    // Unexpected, the first of each class goes to the check handler (a test program's stops), naming the class;
    // the thread checks' own count does not move.
    static std::atomic<int> checked{0};
    static char lastMessage[160];
    // The previous handler is saved so it can be restored before the checks below.
    const kwthreads::ThreadCheckHandler previous = kwthreads::threadCheckHandler.load();
    // A lambda with no captures can only reach statics, which is why checked and lastMessage are
    // static.
    kwthreads::setThreadCheckHandler(
        [](const char* message, const char*, int)
        {
            checked.fetch_add(1);
            std::snprintf(lastMessage, sizeof(lastMessage), "%s", message);
        });
    const std::uint64_t failed = kwthreads::failedThreadCheckCount();
    // Two reports of one class reach the handler only once.
    KwEffect::reportUnknownParameter("KwHandledProbe");
    KwEffect::reportUnknownParameter("KwHandledProbe");
    kwthreads::setThreadCheckHandler(previous);
    EXPECT_EQ(checked.load(), 1);
    EXPECT_NE(std::strstr(lastMessage, "KwHandledProbe"), nullptr) << lastMessage;
    EXPECT_EQ(kwthreads::failedThreadCheckCount(), failed);
    // Four in all: the two allowed reports and these two, which are counted even when the handler
    // fires.
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 4);
    EXPECT_STREQ(KwEffect::lastUnknownParameterClass(), "KwHandledProbe");
}

// Without a handler, as in the module a host loads, the first unknown index of each class is one line on stderr
// naming the class, even after a failed thread check has used up that check's own single report; a class's later
// ones are only counted.
TEST(KwEffect, UnknownParametersAreReportedOncePerClassBesideTheThreadChecks)
{
    // With no handler, a failed thread check first uses up its own single stderr report, and its
    // output is discarded.
    const kwthreads::ThreadCheckHandler previous = kwthreads::threadCheckHandler.load();
    kwthreads::setThreadCheckHandler(nullptr);
    testing::internal::CaptureStderr();
    kwthreads::threadCheckFailed("a check that fails first", __FILE__, __LINE__);
    const std::string ignored = testing::internal::GetCapturedStderr();
    const std::uint64_t failed = kwthreads::failedThreadCheckCount();
    const std::uint64_t reports = KwEffect::unknownParameterCount();
    testing::internal::CaptureStderr();
    // Two copies of one name, as two translation units' literals may be: a class is known by its text.
    static const char a[] = "KwOnceProbeA", sameA[] = "KwOnceProbeA", b[] = "KwOnceProbeB";
    // a and sameA are separate arrays with the same text and count as one class. b adds a line,
    // and a's second report adds nothing.
    for (const char* name : {a, sameA, b, a})
        KwEffect::reportUnknownParameter(name);
    const std::string report = testing::internal::GetCapturedStderr();
    kwthreads::setThreadCheckHandler(previous);
    // Counts every occurrence of name in the captured stderr.
    auto lines = [&](const std::string& name)
    {
        int n = 0;
        for (std::size_t at = report.find(name); at != std::string::npos; at = report.find(name, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(lines("of KwOnceProbeA;"), 1) << report;
    EXPECT_EQ(lines("of KwOnceProbeB;"), 1) << report;
    // Two newlines means exactly two stderr lines, one per distinct class.
    EXPECT_EQ(lines("\n"), 2) << report;
    EXPECT_EQ(kwthreads::failedThreadCheckCount(), failed);
    // All four reports are counted, including the two that printed nothing.
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 4);
}

} // namespace KW_TEST_FILE_ID
