/*
 * Runs each row of kwEffectRows() through a parameterised Google Test suite, once per sample rate
 * in kSampleRates. EffectRig owns one context (KwSystemInfo with its state-buffer and effect
 * lists) and one effect, and repeats the engine's start-up and per-tick order: setMix, update,
 * then process in place. EffectHarness::run drives a rig tick by tick from a SignalSource. It adds
 * up the allocations seen by KwAllocationGuard in the per-tick hook and in the tick itself, then
 * checks every output sample with a predicate. Each TEST_P reads its row index and rate from the
 * parameter tuple, and most build a fresh rig and call start before any audio.
 */
#pragma once

// The body of the effect harness: every TEST_P over the rows of kwEffectRows(), instantiated at five sample
// rates. Included by exactly one source of each test executable that registers rows (tests/dsp for the lane
// effects, tests/library for the catalog).

#include "platform/win/KwMessageBox.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/dsp/EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <tuple>

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer, every duration that goes through framesFor shrinks to a quarter. For
// example, one second at 44100 Hz becomes 11025 frames instead of 44100.
constexpr double kTimeScale = 0.25;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kTimeScale = 0.25;
#else
constexpr double kTimeScale = 1.0;
#endif
#else
constexpr double kTimeScale = 1.0;
#endif

// Each rate becomes one instantiation per row, and its integer part appears at the end of the test
// name (11050 gives "_11050").
constexpr float kSampleRates[] = {11050.0f, 44100.0f, 48000.0f, 96000.0f, 196000.0f};
// Every buffer in this file holds at most this many frames, including EffectRig::scratchRight, so
// tick must never be called with more.
constexpr int kTickFrames = 64; // the plug-in's control tick

// Values are streamed in the failure messages as their integer order, so Noise prints as 1 and
// Sine as 4.
enum class Signal
{
    Silence,
    Noise,
    DcPositive,
    Impulses,
    Sine
};

// Deterministic full-scale test signals; filled outside the allocation guard.
class SignalSource
{
  public:
    // The seed only affects Noise, so two sources of the same kind and seed produce identical
    // samples. The determinism and split tests rely on this.
    SignalSource(Signal kind, float rate, unsigned seed = 1) : kind(kind), rate(rate), random(seed) {}
    void fill(float* left, float* right, int frames)
    {
        // position is kept across fill calls, so consecutive ticks continue one unbroken signal
        // rather than restarting it.
        for (int i = 0; i < frames; ++i, ++position)
        {
            float l = 0.0f, r = 0.0f;
            switch (kind)
            {
            case Signal::Silence:
                break;
            case Signal::Noise:
                l = unit(random);
                r = unit(random);
                break;
            // Left is held at +1 and right at -1, despite the name, so both polarities of a
            // constant input are exercised.
            case Signal::DcPositive:
                l = 1.0f;
                r = -1.0f;
                break;
            // A full-scale click every 997 frames on the left and a negative one every 1009 frames
            // on the right. Both fire at position 0.
            case Signal::Impulses:
                l = position % 997 == 0 ? 1.0f : 0.0f;
                r = position % 1009 == 0 ? -1.0f : 0.0f;
                break;
            case Signal::Sine:
            {
                // A 1 kHz tone at the source's rate, with cosine on the right so the channels are
                // in quadrature. At 11050 Hz this is about 11 samples per cycle.
                const double phase = 2.0 * 3.14159265358979 * 1000.0 * static_cast<double>(position) / rate;
                l = static_cast<float>(std::sin(phase));
                r = static_cast<float>(std::cos(phase));
                break;
            }
            }
            left[i] = l;
            right[i] = r;
        }
    }

  private:
    Signal kind;
    float rate;
    std::minstd_rand random;
    std::uniform_real_distribution<float> unit{-1.0f, 1.0f};
    // A 64-bit count, so the sine phase and impulse spacing stay exact over long runs.
    long long position = 0;
};

// Exact zero is excluded, so flushed-to-zero output passes. Any nonzero magnitude below the
// smallest normal float counts.
bool isSubnormal(float x)
{
    return x != 0.0f && std::fabs(x) < FLT_MIN;
}

bool isSubnormal(double x)
{
    return x != 0.0 && std::fabs(x) < DBL_MIN;
}

// One context, one effect, and the engine's call order.
class EffectRig
{
  public:
    // The control tick is set before the factory runs, so the constructor already sees the
    // engine's tick size. info gets pointers to stateList and effectList, which are declared
    // before it and therefore already built.
    EffectRig(const KwEffectRow& row, float rate) : row(row), info(1, &stateList, &effectList, nullptr), rate(rate)
    {
        info.setControlTick(kTickFrames);
        effect.reset(row.factory(&info));
    }
    // Destroying the effect first lets it unregister while the lists and context it registered in
    // still exist.
    ~EffectRig() { effect.reset(); }

    // The plug-in's start-up: tempo 80, tempoChanged on the list, tempo 120; clear, prepare, activate; then the
    // host's sample rate and its prepare.
    void start()
    {
        // tempoChanged is delivered only to effects in effectList, and only for the first tempo of
        // 80. The later switch to 120 is not announced, just as in the plug-in.
        info.setTempo(80.0);
        for (KwEffect* e : effectList)
            e->tempoChanged();
        info.setTempo(120.0);
        effect->clear();
        effect->prepare();
        if (row.activateAtSetup)
            effect->activate();
        // A second prepare happens only when the host rate differs from the context's current
        // rate, so rows are also prepared twice when the rate changes after activation.
        if (rate != info.sampleRate)
        {
            info.setSampleRate(rate);
            effect->prepare();
        }
        if (row.setup)
            row.setup(effect.get());
    }

    int parameterCount() const { return effect->parameterCount; }
    float restingValue(int i) const
    {
        // Indices past the row's defaults rest at 0.5. For example, with defaults {0.2, 0.5},
        // index 3 rests at 0.5.
        return i < static_cast<int>(row.defaults.size()) ? row.defaults[static_cast<std::size_t>(i)] : 0.5f;
    }
    void applyRestingValues()
    {
        for (int i = 0; i < parameterCount(); ++i)
            effect->setParameter(i, restingValue(i));
    }

    // One control tick: setMix, update, then process in place (optionally split in two calls). Returns the
    // allocations seen.
    std::size_t tick(float* left, float* right, int frames, float mix, int splitAt = 0)
    {
        // Mono rows get a copy of left as their right input, and the effect writes its right
        // output into scratch that nobody checks. frames must not exceed kTickFrames here.
        float* r = row.stereo ? right : scratchRight;
        if (!row.stereo)
            std::memcpy(scratchRight, left, sizeof(float) * static_cast<std::size_t>(frames));
        // The guard starts after the memcpy, so only the effect's own calls are counted.
        KwAllocationGuard guard;
        effect->setMix(mix);
        effect->update();
        // A split point of 0, or one at or past frames, falls back to a single process call.
        if (splitAt > 0 && splitAt < frames)
        {
            effect->process(left, r, splitAt);
            effect->process(left + splitAt, r + splitAt, frames - splitAt);
        }
        else
        {
            effect->process(left, r, frames);
        }
        return guard.count();
    }

    const KwEffectRow& row;
    KwStateBufferList stateList;
    KwEffectList effectList;
    KwSystemInfo info;
    std::unique_ptr<KwEffect> effect;
    float rate;
    // Zero-initialised scratch for the unused right channel of mono effects; tick overwrites the
    // first frames entries on each call.
    float scratchRight[kTickFrames] = {};
};

using HarnessParam = std::tuple<std::size_t, float>;

class EffectHarness : public ::testing::TestWithParam<HarnessParam>
{
  protected:
    // The first tuple element indexes kwEffectRows(), and the second is the sample rate.
    const KwEffectRow& row() const { return kwEffectRows()[std::get<0>(GetParam())]; }
    float rate() const { return std::get<1>(GetParam()); }
    // Durations scale by kTimeScale and never drop below one tick. For example, 0.05 s at 11050 Hz
    // gives 552 frames: eight full ticks and a final 40-frame tick. Under the sanitizer it gives
    // 138 frames.
    int framesFor(double seconds) const
    {
        return std::max(kTickFrames, static_cast<int>(seconds * kTimeScale * static_cast<double>(rate())));
    }

    // Feeds `frames` frames of a signal through the rig tick by tick, calling before(tick) first; checks every
    // output sample with check(sample). Stops at the first failure.
    template <typename Before, typename Check>
    void run(EffectRig& rig, SignalSource& source, int frames, float mix, Before before, Check check, const char* what)
    {
        // The final tick may be shorter than kTickFrames, and only its first n samples are filled
        // and checked.
        float left[kTickFrames], right[kTickFrames];
        int tickIndex = 0;
        for (int done = 0; done < frames; done += kTickFrames, ++tickIndex)
        {
            const int n = std::min(kTickFrames, frames - done);
            source.fill(left, right, n);
            std::size_t allocations = 0;
            {
                // The hook's allocations are counted separately and added to the tick's, so
                // setParameter or release calls made in before are also held to zero allocations.
                KwAllocationGuard guard;
                before(tickIndex);
                allocations = guard.count();
            }
            allocations += rig.tick(left, right, n, mix);
            // ASSERT returns only from run, so callers that continue after run check
            // HasFatalFailure themselves.
            ASSERT_EQ(allocations, 0u) << what << ": allocation on the audio path at tick " << tickIndex;
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE(check(left[i])) << what << ": left sample " << done + i << " = " << left[i];
                if (row().stereo)
                {
                    ASSERT_TRUE(check(right[i])) << what << ": right sample " << done + i << " = " << right[i];
                }
            }
        }
    }

    // NaN and infinities fail isfinite, so the check rejects them as well as any sample above the
    // row's outputBound.
    auto boundedCheck() const
    {
        const float bound = row().outputBound;
        return [bound](float x) { return std::isfinite(x) && std::fabs(x) <= bound; };
    }
};

// Builds the effect on its own context without EffectRig. It checks what the constructor
// registers, that destruction removes all of it, and that a context with no lists still works.
TEST_P(EffectHarness, ConstructionAndDestructionKeepTheListsBalanced)
{
    KwStateBufferList stateList;
    KwEffectList effectList;
    KwSystemInfo info(1, &stateList, &effectList, nullptr);
    info.setControlTick(kTickFrames);
    info.setSampleRate(rate());
    {
        std::unique_ptr<KwEffect> effect(row().factory(&info));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->systemInfo, &info);
        EXPECT_EQ(effect->stateBuffers, &stateList);
        // The effect may appear at most once in the list, and nothing else may be added: the size
        // must equal its own count of 0 or 1.
        const auto members = std::count(effectList.begin(), effectList.end(), effect.get());
        EXPECT_EQ(members, row().joinsEffectList ? 1 : 0) << "effect-list membership differs from joinsEffectList";
        EXPECT_EQ(effectList.size(), static_cast<std::size_t>(members));
        if (row().registeredBlocks >= 0)
        {
            EXPECT_EQ(stateList.size(), static_cast<std::size_t>(row().registeredBlocks));
        }
        // Preparation may re-size buffers, but every record must still name live memory of this effect.
        effect->prepare();
        effect->tempoChanged();
        info.setTempo(45.0);
        effect->tempoChanged();
        effect->prepare();
        // Refilling after the re-preparations and tempo changes touches every record the effect
        // left behind, so records pointing at memory the effect has dropped show up here (under
        // the sanitizer build).
        refillStateBuffers(&stateList);
    }
    EXPECT_TRUE(stateList.empty()) << stateList.size() << " state-buffer records outlive the effect";
    EXPECT_TRUE(effectList.empty()) << "the effect stays in the effect list after destruction";

    // Effects built without a list to register in must build and run just as well.
    KwSystemInfo bare(1, nullptr, nullptr, nullptr);
    // A null state-buffer list and effect list in the context, with prepare, setMix, update and
    // one silent tick.
    bare.setControlTick(kTickFrames);
    bare.setSampleRate(rate());
    std::unique_ptr<KwEffect> loose(row().factory(&bare));
    loose->prepare();
    float left[kTickFrames] = {}, right[kTickFrames] = {};
    loose->setMix(1.0f);
    loose->update();
    loose->process(left, right, kTickFrames);
}

// Checks the names, defaults and display texts against the row and the size limits in KwEffect,
// then probes indices outside 0..parameterCount-1.
TEST_P(EffectHarness, NamesDefaultsAndOutOfRangeQueries)
{
    EffectRig rig(row(), rate());
    KwEffect& e = *rig.effect;
    const int count = e.parameterCount;
    const int expectedCount =
        row().parameterCount >= 0 ? row().parameterCount : static_cast<int>(row().parameterNames.size());
    // Without an explicit count or any names the row makes no claim, so the count is not compared.
    if (row().parameterCount >= 0 || !row().parameterNames.empty())
    {
        EXPECT_EQ(count, expectedCount);
    }
    if (!row().effectName.empty())
    {
        EXPECT_STREQ(e.effectName, row().effectName.c_str());
    }
    EXPECT_LT(std::strlen(e.effectName), static_cast<std::size_t>(KwEffect::kNameSize));

    for (int i = 0; i < count; ++i)
    {
        if (static_cast<std::size_t>(i) < row().parameterNames.size())
        {
            EXPECT_STREQ(e.getParameterName(i), row().parameterNames[static_cast<std::size_t>(i)].c_str()) << i;
        }
        if (static_cast<std::size_t>(i) < row().defaults.size())
        {
            EXPECT_EQ(e.getDefaultValue(i), row().defaults[static_cast<std::size_t>(i)]) << i;
        }
        char name[KwEffect::kParameterNameSize + 8];
        // Pre-filling with a nonzero byte means strlen can stop inside the limit only at a
        // terminator that copyParameterName wrote. The 8 spare bytes keep a slightly overlong copy
        // inside the array.
        std::memset(name, 0x7F, sizeof(name));
        e.copyParameterName(i, name);
        EXPECT_LT(std::strlen(name), static_cast<std::size_t>(KwEffect::kParameterNameSize));
        for (float v : {0.0f, 0.5f, 1.0f})
        {
            char text[256] = {};
            e.getParameterDisplay(i, v, text);
            EXPECT_LT(std::strlen(text), static_cast<std::size_t>(KwEffect::kDisplayTextSize)) << i << " " << v;
        }
    }

    // Probes one and two past the end, a negative index and a far index. Each must return the
    // fixed fallbacks "fail", "unused" and 0.
    for (int index : {count, count + 1, -1, 1000})
    {
        EXPECT_STREQ(e.getParameterName(index), "fail") << index;
        char name[KwEffect::kParameterNameSize];
        e.copyParameterName(index, name);
        EXPECT_STREQ(name, "unused") << index;
        EXPECT_EQ(e.getDefaultValue(index), 0.0f) << index;
        char text[256] = {};
        e.getParameterDisplay(index, 0.5f, text);
        EXPECT_LT(std::strlen(text), static_cast<std::size_t>(KwEffect::kDisplayTextSize)) << index;
    }

    // An unknown index changes nothing, allocates nothing and is no message, shown or deferred: at most the
    // caller's error is counted.
    KwRecordingMessageSink sink;
    // Pending messages from earlier work are drained before the sink is cleared, so only messages
    // caused by the setParameter calls below are counted.
    drainDeferredMessages();
    sink.clear();
    // A snapshot of the parameter values, compared after the unknown-index writes to show that
    // none of them landed in range.
    std::vector<float> before(e.values, e.values + count);
    {
        KwEffect::UnknownParameterAllowance allowed;
        KwAllocationGuard guard;
        for (int index : {count, count + 7, -1, -1000})
            e.setParameter(index, 0.75f);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(std::vector<float>(e.values, e.values + count), before);
    EXPECT_EQ(drainDeferredMessages(), 0);
    EXPECT_EQ(sink.count(), 0u) << "setParameter left a message";
}

// Calls only update and process, never setMix, for eight ticks of noise, and compares the output
// with the row's promise.
TEST_P(EffectHarness, OutputBeforeTheFirstMix)
{
    if (row().beforeMix == KwBeforeMix::Unchecked)
        GTEST_SKIP() << "no promise before setMix";
    EffectRig rig(row(), rate());
    rig.start();
    rig.applyRestingValues();
    SignalSource source(Signal::Noise, rate());
    // The input is kept in inLeft and inRight because process overwrites left and right in place.
    float left[kTickFrames], right[kTickFrames], inLeft[kTickFrames], inRight[kTickFrames];
    for (int t = 0; t < 8; ++t)
    {
        source.fill(inLeft, inRight, kTickFrames);
        std::memcpy(left, inLeft, sizeof(left));
        std::memcpy(right, inRight, sizeof(right));
        // setMix is deliberately not called here, so the effect runs in whatever state it holds
        // before its first mix.
        rig.effect->update();
        rig.effect->process(left, right, kTickFrames);
        for (int i = 0; i < kTickFrames; ++i)
        {
            const float expectLeft = row().beforeMix == KwBeforeMix::Dry ? inLeft[i] : 0.0f;
            const float expectRight = row().beforeMix == KwBeforeMix::Dry ? inRight[i] : 0.0f;
            ASSERT_NEAR(left[i], expectLeft, row().dryTolerance) << "tick " << t << " frame " << i;
            if (row().stereo)
            {
                ASSERT_NEAR(right[i], expectRight, row().dryTolerance) << "tick " << t << " frame " << i;
            }
        }
    }
}

// Runs four phases on one rig: silence from construction, a loud burst, a long silence, and a
// final short silence. It then scans every registered state block for subnormals.
TEST_P(EffectHarness, SilenceStaysSilentAndNoDenormalsRemain)
{
    EffectRig rig(row(), rate());
    rig.start();
    rig.applyRestingValues();
    const float floor = row().silenceFloor;
    SignalSource silence(Signal::Silence, rate());
    // While nothing but silence has entered, every sample must stay within silenceFloor, which
    // defaults to exact zero.
    run(
        rig, silence, framesFor(1.0), row().mixForChecks, [](int) {},
        [floor](float x) { return std::isfinite(x) && std::fabs(x) <= floor; }, "silence from construction");

    SignalSource burst(Signal::Noise, rate(), 7);
    run(
        rig, burst, framesFor(0.25), row().mixForChecks, [](int) {}, boundedCheck(), "loud burst");
    SignalSource tail(Signal::Silence, rate());
    run(
        rig, tail, framesFor(3.0), row().mixForChecks, [](int) {}, [](float x) { return std::isfinite(x); },
        "long silence");
    SignalSource last(Signal::Silence, rate());
    run(
        rig, last, framesFor(0.25), row().mixForChecks, [](int) {}, [](float x) { return !isSubnormal(x); },
        "output after the long silence");

    // Records of exactly 8 bytes are read as one double when the row allows it. All other records
    // are read as consecutive floats.
    for (const KwStateBufferRecord& record : rig.stateList)
    {
        if (row().eightByteBlocksAreDoubles && record.bytes == 8)
        {
            double d;
            std::memcpy(&d, record.block, 8);
            EXPECT_FALSE(isSubnormal(d)) << "double state word at " << record.block;
            continue;
        }
        const auto* words = static_cast<const unsigned char*>(record.block);
        // Only whole 4-byte words are read. For example, a 10-byte record yields words 0 and 1,
        // and its last two bytes are skipped.
        for (std::uint64_t w = 0; w < record.bytes / 4; ++w)
        {
            float x;
            std::memcpy(&x, words + w * 4, 4);
            ASSERT_FALSE(isSubnormal(x)) << "subnormal " << x << " in a registered block of " << record.bytes
                                         << " bytes, word " << w;
        }
    }
}

// Sweeps each parameter alone, and then all together, over four signals. It then makes random
// parameter and mix changes, tries every option value, and tries four time tables, all on one rig.
TEST_P(EffectHarness, EveryParameterValueAndSignalStaysFiniteAndBounded)
{
    const Signal signals[] = {Signal::Noise, Signal::DcPositive, Signal::Impulses, Signal::Sine};
    EffectRig rig(row(), rate());
    rig.start();
    const int count = rig.parameterCount();
    auto swept = [&](int p)
    {
        return std::find(row().unsweptParameters.begin(), row().unsweptParameters.end(), p) ==
               row().unsweptParameters.end();
    };

    // Each parameter alone at 0, 0.5 and 1, then all of them together at each value.
    for (int p = -1; p < count; ++p)
    {
        // p = -1 is the pass that sets every swept parameter to v at once. In single-parameter
        // passes, unswept parameters are skipped entirely.
        if (p >= 0 && !swept(p))
            continue;
        for (float v : {0.0f, 0.5f, 1.0f})
        {
            for (Signal s : signals)
            {
                // The seed depends on p, so each pass sees different noise; the all-parameters
                // pass uses seed 2. For example, with 5 swept parameters this loop makes 6 × 3 × 4
                // = 72 runs.
                SignalSource source(s, rate(), static_cast<unsigned>(p + 3));
                std::ostringstream what;
                what << "parameter " << p << " at " << v << ", signal " << static_cast<int>(s);
                run(
                    rig, source, framesFor(0.05), 1.0f,
                    [&](int tick)
                    {
                        // Values are set only on the first tick of each run, and everything not
                        // under test is reset to its resting value.
                        if (tick != 0)
                            return;
                        for (int i = 0; i < count; ++i)
                            rig.effect->setParameter(i, (p < 0 ? swept(i) : i == p) ? v : rig.restingValue(i));
                    },
                    boundedCheck(), what.str().c_str());
                if (HasFatalFailure())
                    return;
            }
        }
    }

    // Random values changed between blocks, random mixes, an occasional release, and every option.
    std::minstd_rand random(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // random and unit are shared across every call, so each sweep continues one seeded sequence
    // and the whole test repeats exactly.
    auto randomSweep = [&](const char* what, double seconds)
    {
        SignalSource source(Signal::Noise, rate(), 99);
        float mix = 1.0f;
        run(
            rig, source, framesFor(seconds), mix,
            [&](int tick)
            {
                // A falling gate releases on the audio thread too.
                if (tick % 97 == 96)
                    rig.effect->release();
                // Zero to two changes per tick, each to a random parameter index. Unswept indices
                // are drawn but left unchanged.
                const int changes = static_cast<int>(random() % 3);
                for (int c = 0; c < changes && count > 0; ++c)
                {
                    const int p = static_cast<int>(random() % static_cast<unsigned>(count));
                    if (swept(p))
                        rig.effect->setParameter(p, unit(random));
                }
            },
            boundedCheck(), what);
        // Twenty further ticks bypass run so that each one can use its own random mix in 0..1,
        // while the same noise source continues.
        for (int t = 0; t < 20 && !HasFatalFailure(); ++t)
        {
            float left[kTickFrames], right[kTickFrames];
            source.fill(left, right, kTickFrames);
            ASSERT_EQ(rig.tick(left, right, kTickFrames, unit(random)), 0u) << what;
            for (int i = 0; i < kTickFrames; ++i)
                ASSERT_TRUE(boundedCheck()(left[i]) && (!row().stereo || boundedCheck()(right[i])))
                    << what << ": random mix";
        }
    };
    randomSweep("random parameter changes", 1.0);
    if (HasFatalFailure())
        return;
    // Each option value stays set for a 0.1 s sweep, and values accumulate across options without
    // being reset.
    for (const KwEffectOption& option : row().options)
    {
        for (int value = 0; value < option.count; ++value)
        {
            rig.effect->setOption(option.which, value);
            std::ostringstream what;
            what << "option " << option.which << " = " << value;
            randomSweep(what.str().c_str(), 0.1);
            if (HasFatalFailure())
                return;
        }
    }
    // selectTimeTable is called with indices 0 through 3, each followed by a short random sweep.
    for (int which = 0; which < 4; ++which)
    {
        rig.effect->selectTimeTable(which);
        randomSweep("time table", 0.05);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(EffectHarness, HostileValuesAreHeldWhereTheyWouldIndexMemory)
{
    // Values outside 0..1 and NaN: nothing may read or write outside the effect's memory (the sanitizer build
    // sees it) and nothing may allocate. The output is not judged, only that a later in-range value recovers.
    EffectRig rig(row(), rate());
    // Only allocation is asserted here. Out-of-bounds access is left to the sanitizer build, and
    // the output is not checked.
    rig.start();
    const float hostile[] = {-1.0f, 2.0f, 1e30f, -1e30f, std::nanf(""), INFINITY, -INFINITY};
    const int count = rig.parameterCount();
    SignalSource source(Signal::Noise, rate());
    float left[kTickFrames], right[kTickFrames];
    for (float v : hostile)
    {
        for (int p = 0; p < count; ++p)
        {
            source.fill(left, right, kTickFrames);
            KwAllocationGuard guard;
            rig.effect->setParameter(p, v);
            rig.tick(left, right, kTickFrames, 1.0f);
            // Each hostile value is held for one tick, then the resting value is restored for
            // another tick. Both ticks are inside one allocation guard.
            rig.effect->setParameter(p, rig.restingValue(p));
            rig.tick(left, right, kTickFrames, 1.0f);
            ASSERT_EQ(guard.count(), 0u) << "parameter " << p << " value " << v;
        }
        source.fill(left, right, kTickFrames);
        KwAllocationGuard guard;
        // The hostile value itself is also used as the mix for one tick.
        rig.tick(left, right, kTickFrames, v);
        EXPECT_EQ(guard.count(), 0u) << "mix " << v;
    }
}

// Sets new tempi every ten ticks while noise plays, and requires tempoChanged not to allocate
// unless the row allows it.
TEST_P(EffectHarness, TempoChangesOnTheAudioThread)
{
    EffectRig rig(row(), rate());
    rig.start();
    rig.applyRestingValues();
    std::minstd_rand random(4242);
    std::uniform_real_distribution<double> bpm(45.0, 499.0);
    // Only effects in the effect list receive tempoChanged, matching start(). For other rows this
    // test only checks that the output stays bounded.
    const bool inList =
        std::find(rig.effectList.begin(), rig.effectList.end(), rig.effect.get()) != rig.effectList.end();
    SignalSource source(Signal::Noise, rate());
    float left[kTickFrames], right[kTickFrames];
    const int ticks = framesFor(0.5) / kTickFrames;
    for (int t = 0; t < ticks; ++t)
    {
        if (t % 10 == 0 && inList)
        {
            // Every 20th tick returns to 45 BPM, the low end of the random 45..499 range and the
            // longest beat. At 48000 Hz that beat is 64000 samples.
            rig.info.setTempo(t % 20 == 0 ? 45.0 : bpm(random));
            KwAllocationGuard guard;
            rig.effect->tempoChanged();
            if (!row().tempoChangedAllocates)
            {
                ASSERT_EQ(guard.count(), 0u)
                    << "tempoChanged allocated at tempo " << rig.info.tempo
                    << " (size buffers for KwSystemInfo::maxSamplesPerBeat in prepare, or mark the row)";
            }
        }
        source.fill(left, right, kTickFrames);
        ASSERT_EQ(rig.tick(left, right, kTickFrames, 1.0f), 0u);
        for (int i = 0; i < kTickFrames; ++i)
            ASSERT_TRUE(boundedCheck()(left[i]) && (!row().stereo || boundedCheck()(right[i])))
                << "tick " << t << " at tempo " << rig.info.tempo;
    }
}

// Three rigs get identical input and parameters. One also receives empty and negative-length
// process calls, and one has each tick split into two process calls; both must match the plain rig
// exactly.
TEST_P(EffectHarness, EmptyBlocksChangeNothingAndSplitBlocksMatch)
{
    if (!row().deterministic)
        GTEST_SKIP() << "instances do not repeat each other";
    // All three are started before any audio, so any difference comes only from how process is
    // called. Rows with process-wide random state are skipped above.
    EffectRig plain(row(), rate()), withEmpty(row(), rate()), split(row(), rate());
    plain.start();
    withEmpty.start();
    split.start();
    SignalSource source(Signal::Noise, rate(), 5);
    std::minstd_rand random(77);
    float in[2][kTickFrames];
    float out[3][2][kTickFrames];
    const int ticks = framesFor(0.3) / kTickFrames;
    for (int t = 0; t < ticks; ++t)
    {
        source.fill(in[0], in[1], kTickFrames);
        for (auto& o : out)
        {
            std::memcpy(o[0], in[0], sizeof(in[0]));
            std::memcpy(o[1], in[1], sizeof(in[1]));
        }
        if (t % 16 == 0)
        {
            const int count = plain.parameterCount();
            for (int p = 0; p < count; ++p)
            {
                // Values are quantised to steps of 1/999, so 0 and 1 can both be reached. Every
                // rig gets the same values every 16 ticks.
                const float v = static_cast<float>(random() % 1000) / 999.0f;
                plain.effect->setParameter(p, v);
                withEmpty.effect->setParameter(p, v);
                split.effect->setParameter(p, v);
            }
        }
        ASSERT_EQ(plain.tick(out[0][0], out[0][1], kTickFrames, 0.8f), 0u);

        // Zero and negative counts, on buffers the effect must not touch.
        float sentinelLeft[4] = {1.5f, 2.5f, 3.5f, 4.5f}, sentinelRight[4] = {5.5f, 6.5f, 7.5f, 8.5f};
        {
            // Zero and negative frame counts must not allocate and must not write to the buffers.
            // Only the first and last sentinels of each side are compared.
            KwAllocationGuard guard;
            withEmpty.effect->process(sentinelLeft, sentinelRight, 0);
            withEmpty.effect->process(sentinelLeft, sentinelRight, -1);
            withEmpty.effect->process(sentinelLeft, sentinelRight, -kTickFrames);
            ASSERT_EQ(guard.count(), 0u);
        }
        ASSERT_EQ(sentinelLeft[0], 1.5f);
        ASSERT_EQ(sentinelLeft[3], 4.5f);
        ASSERT_EQ(sentinelRight[0], 5.5f);
        ASSERT_EQ(sentinelRight[3], 8.5f);
        ASSERT_EQ(withEmpty.tick(out[1][0], out[1][1], kTickFrames, 0.8f), 0u);

        // The cut falls anywhere in 1..63, so both process calls always receive at least one
        // frame.
        const int cut = 1 + static_cast<int>(random() % (kTickFrames - 1));
        ASSERT_EQ(split.tick(out[2][0], out[2][1], kTickFrames, 0.8f, cut), 0u);

        for (int i = 0; i < kTickFrames; ++i)
        {
            ASSERT_EQ(out[1][0][i], out[0][0][i]) << "after empty blocks, tick " << t << " frame " << i;
            if (row().stereo)
            {
                ASSERT_EQ(out[1][1][i], out[0][1][i]) << "after empty blocks, tick " << t << " frame " << i;
            }
            if (row().splitInvariant)
            {
                ASSERT_EQ(out[2][0][i], out[0][0][i])
                    << "split at " << cut << ", tick " << t << " frame " << i
                    << " (an effect that works per process call marks its row splitInvariant = false)";
                if (row().stereo)
                {
                    ASSERT_EQ(out[2][1][i], out[0][1][i]) << "split at " << cut << ", tick " << t;
                }
            }
        }
    }
}

// After a burst, refillStateBuffers must clear every zero-fill record, and silent input must reach
// silenceFloor after the row's stated delay.
TEST_P(EffectHarness, SuspendRefillGivesThePromisedSilence)
{
    if (row().silentAfterSuspendMs < 0.0f)
        GTEST_SKIP() << "suspend promises no silence for this effect";
    EffectRig rig(row(), rate());
    rig.start();
    rig.applyRestingValues();
    SignalSource burst(Signal::Noise, rate(), 11);
    run(
        rig, burst, framesFor(0.25), row().mixForChecks, [](int) {}, boundedCheck(), "burst before suspend");
    if (HasFatalFailure())
        return;
    // The same call used in the construction test to refill the state-buffer records. Records
    // whose fill is nonzero are skipped by the byte check below.
    refillStateBuffers(&rig.stateList);
    for (const KwStateBufferRecord& record : rig.stateList)
    {
        const auto* bytes = static_cast<const unsigned char*>(record.block);
        if (record.fill != 0.0f)
            continue;
        for (std::uint64_t b = 0; b < record.bytes; ++b)
        {
            ASSERT_EQ(bytes[b], 0) << "refill left a byte of a " << record.bytes << "-byte block";
        }
    }
    // Converts the row's delay to frames. For example, 20 ms at 48000 Hz gives 960 frames, during
    // which only finiteness is required.
    const int quietFrom = static_cast<int>(row().silentAfterSuspendMs * 0.001f * rate());
    const float floor = row().silenceFloor;
    SignalSource silence(Signal::Silence, rate());
    int frame = 0;
    run(
        rig, silence, std::max(framesFor(0.5), quietFrom + kTickFrames), row().mixForChecks, [](int) {},
        [&](float x)
        {
            // frame counts check calls, not frames, and run checks left then right for each stereo
            // frame. The bound is therefore doubled for stereo rows: 960 frames become 1920 calls.
            const bool ok = std::isfinite(x) && (frame < quietFrom * (row().stereo ? 2 : 1) || std::fabs(x) <= floor);
            ++frame;
            return ok;
        },
        "silence after suspend");
}

// Tries three settings, each on a fresh rig: parameters at rest, all at 0, and all at 1.
TEST_P(EffectHarness, UnplayableInputGivesFiniteOutput)
{
    // NaN, infinities and magnitudes far past full scale, alone and between ordinary samples, with every
    // parameter at rest, at 0 and at 1: every output sample stays finite, and ordinary input afterwards too (no
    // state kept the poison).
    if (!row().takesAnyInput)
        GTEST_SKIP() << "fed only through the plug-in's input stage";
    // 3.4e38 is just under FLT_MAX, so sums or gains applied to it overflow to infinity inside the
    // effect.
    const float hostile[] = {std::nanf(""), 1e30f, -1e30f, 3.4e38f, -3.4e38f, INFINITY, -INFINITY};
    for (int setting = 0; setting < 3; ++setting)
    {
        EffectRig rig(row(), rate());
        rig.start();
        for (int i = 0; i < rig.parameterCount(); ++i)
            rig.effect->setParameter(i, setting == 0 ? rig.restingValue(i) : static_cast<float>(setting - 1));
        SignalSource noise(Signal::Noise, rate(), 5);
        float left[kTickFrames], right[kTickFrames];
        for (int t = 0; t < 2 * static_cast<int>(std::size(hostile)); ++t)
        {
            // The first seven blocks are entirely one hostile value each. The next seven cycle
            // through the values again, placing one in every fourth frame among noise.
            const float h = hostile[t % std::size(hostile)];
            noise.fill(left, right, kTickFrames);
            // Every block wholly hostile first, then one hostile sample in four among noise.
            for (int i = 0; i < kTickFrames; ++i)
                if (t < static_cast<int>(std::size(hostile)) || i % 4 == 0)
                    left[i] = right[i] = h;
            rig.tick(left, right, kTickFrames, 1.0f);
            for (int i = 0; i < kTickFrames; ++i)
                ASSERT_TRUE(std::isfinite(left[i]) && (!row().stereo || std::isfinite(right[i])))
                    << "setting " << setting << ", input " << h << ", block " << t << ", frame " << i;
        }
        // Continues the same noise source for 0.05 s with no hostile samples, so any value still
        // held in state from the blocks above shows up as non-finite output.
        run(
            rig, noise, framesFor(0.05), 1.0f, [](int) {}, [](float x) { return std::isfinite(x); },
            "ordinary input after unplayable input");
        if (HasFatalFailure())
            return;
    }
}

// Row names become test names: anything but letters and digits turns into '_', and a repeated name gets its
// row number, so that one careless row cannot stop the whole test program.
std::string rowTestName(const ::testing::TestParamInfo<HarnessParam>& info)
{
    // For example, a row named "Ring Mod" at 48000 Hz becomes "Ring_Mod_48000". An empty name
    // becomes "Row".
    const std::size_t index = std::get<0>(info.param);
    auto clean = [](const std::string& name)
    {
        std::string out = name.empty() ? std::string("Row") : name;
        for (char& c : out)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return out;
    };
    std::string name = clean(kwEffectRows()[index].name);
    // Earlier rows are compared after cleaning, so "A-B" and "A B" collide. The later row gets its
    // index appended, for example "A_B_row4_44100".
    for (std::size_t i = 0; i < index; ++i)
        if (clean(kwEffectRows()[i].name) == name)
        {
            name += "_row" + std::to_string(index);
            break;
        }
    // The rate is truncated to an integer for the suffix, which keeps the name free of a decimal
    // point.
    return name + "_" + std::to_string(static_cast<int>(std::get<1>(info.param)));
}

// Lists every index of kwEffectRows(), from 0 to size - 1, in order.
std::vector<std::size_t> rowIndices()
{
    std::vector<std::size_t> indices(kwEffectRows().size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
    return indices;
}
} // namespace

// Combines every row index with every rate, so N registered rows produce 5N test instances for
// each TEST_P.
INSTANTIATE_TEST_SUITE_P(Effects, EffectHarness,
                         ::testing::Combine(::testing::ValuesIn(rowIndices()), ::testing::ValuesIn(kSampleRates)),
                         rowTestName);
