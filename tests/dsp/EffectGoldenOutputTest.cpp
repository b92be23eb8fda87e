/*
 * Guards each effect's arithmetic by rendering it over two fixed, seeded drives and comparing a
 * checksum with a stored value per effect. Each row's factory builds the effect in a LaneContext.
 * render and renderLong run clear, prepare and activate, then fold display texts, value lists and
 * every processed sample into a KwFnv hash while counting the frames the effect altered. Parameter
 * and noise draws come from one KwLcg in a fixed order, so adding or removing a draw shifts every
 * later value. A failing row prints its new hash in hex beside the effect's name.
 */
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
#include "tests/common/KwChecksum.h"
#include "tests/dsp/LaneEffectTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

// Every effect's output, display texts and value lists over a fixed drive (random parameters and gates, a moving
// mix, odd block sizes, a tempo change and a sample-rate change), folded into one checksum. Any change to the
// arithmetic of an effect shows here, so code can be reorganised with the sound proven unchanged.
namespace
{
uint64_t render(const std::function<KwEffect*(KwSystemInfo*)>& make, int& wetFrames)
{
    wetFrames = 0;
    LaneContext ctx;
    // The effect is owned here and deleted when render returns.
    std::unique_ptr<KwEffect> effect(make(&ctx.info));
    KwFnv fnv;
    KwLcg rng{12345u};
    effect->clear();
    effect->prepare();
    effect->activate();

    // Probes span out-of-range values (-0.3, 1.2) and values just inside the ends, so display text
    // at and past the bounds is covered.
    const float probes[] = {-0.3f, 0.0f, 0.00005f, 0.005f, 0.05f, 0.3f, 0.5f, 0.77f, 0.999995f, 1.0f, 1.2f};
    for (int i = 0; i < effect->parameterCount; ++i)
    {
        for (float v : probes)
        {
            // Zero-filled so a display call that writes nothing still hashes the same bytes each
            // run.
            char text[KwEffect::kDisplayTextSize] = {};
            effect->getParameterDisplay(i, v, text);
            fnv.add(text);
        }
        std::vector<std::string> names;
        effect->getValueNames(i, names);
        for (const std::string& n : names)
            fnv.add(n.c_str());
        fnv.add(effect->getValueCount(i));
        fnv.add(static_cast<float>(effect->isBipolarParameter(i)));
    }

    std::vector<float> left(64);
    std::vector<float> right(64);
    float phase = 0.0f;
    for (int tick = 0; tick < 420; ++tick)
    {
        // Mid-drive tempo and rate changes are part of the hashed sequence: tempo 97 at tick 160,
        // then 48000 Hz with prepare at tick 290.
        if (tick == 160)
        {
            ctx.info.setTempo(97.0);
            effect->tempoChanged();
        }
        if (tick == 290)
        {
            ctx.info.setSampleRate(48000.0f);
            effect->prepare();
        }
        if (tick % 9 == 0)
        {
            const int index = static_cast<int>(rng.next() % static_cast<uint32_t>(effect->parameterCount));
            const uint32_t kind = rng.next() % 8;
            // Every ninth tick one parameter moves: kind 0 forces 0, kind 1 forces 1, and the
            // others stretch unit() to run from -0.2 toward 1.2, so stray values are included.
            float v = rng.unit() * 1.4f - 0.2f;
            if (kind == 0)
                v = 0.0f;
            else if (kind == 1)
                v = 1.0f;
            effect->setParameter(index, v);
        }
        // Mix is 0 for ticks 0-39; after that, within each 100 ticks, it is 1 for the first 60 and
        // 0.35 for the rest, so tick 150 is fully wet and tick 170 is at 0.35.
        const float mix = tick < 40 ? 0.0f : (tick % 100 < 60 ? 1.0f : 0.35f);
        effect->setMix(mix);
        effect->update();
        // Ticks with tick % 7 == 3 process 37 frames; only those 37 are hashed and counted, and
        // the rest of the vectors keep stale values.
        const int n = tick % 7 == 3 ? 37 : 64;
        for (int i = 0; i < n; ++i)
        {
            // Noise comes from the same generator as the parameter draws, which interleaves the
            // two sequences.
            const float noise = rng.unit() - 0.5f;
            phase += 0.0137f;
            // Wrapping keeps the sine argument small across the whole drive.
            if (phase > 6.2831855f)
                phase -= 6.2831855f;
            left[i] = 0.6f * std::sin(phase) + 0.3f * noise;
            right[i] = 0.4f * std::sin(phase * 1.5f) - 0.3f * noise;
        }
        const std::vector<float> dryLeft = left;
        effect->process(left.data(), right.data(), n);
        for (int i = 0; i < n; ++i)
        {
            // Only the left channel is compared with the dry copy; a frame counts as wet when the
            // effect changed it.
            if (left[i] != dryLeft[i])
                ++wetFrames;
            fnv.add(left[i]);
            fnv.add(right[i]);
        }
    }
    return fnv.h;
}

// The engine's set-up after a rate change: buffers reserved for the slowest tempo, then the tempo restored.
void reserveSlowestTempo(LaneContext& ctx, KwEffect& effect, double tempo)
{
    ctx.info.setTempo(45.0);
    effect.tempoChanged();
    ctx.info.setTempo(tempo);
    effect.tempoChanged();
}

// A longer drive the way the lane engine runs an effect for several seconds: the lane closes for long stretches
// (mix 0, the gate latched so release never comes) and reopens, the input falls silent, the tempo visits the
// slowest and fast values, the rate changes twice, blocks are split inside a tick, and parameters take in-range
// and stray values. gateIndex is the effect's gate parameter, or -1.
uint64_t renderLong(const std::function<KwEffect*(KwSystemInfo*)>& make, int gateIndex, int& wetFrames)
{
    wetFrames = 0;
    LaneContext ctx;
    std::unique_ptr<KwEffect> effect(make(&ctx.info));
    KwFnv fnv;
    KwLcg rng{12345u};
    // Replacing the state after construction gives the long drive a different draw sequence from
    // render.
    rng.s = 777u;
    double tempo = 120.0;
    // Reserving comes before clear, prepare and activate, as it does after each rate change below.
    reserveSlowestTempo(ctx, *effect, tempo);
    effect->clear();
    effect->prepare();
    effect->activate();

    std::vector<float> left(64), right(64);
    float phase = 0.0f;
    float gate = 1.0f;
    const double tempos[] = {45.0, 173.0, 97.0, 240.0, 45.5, 120.0};
    for (int tick = 0; tick < 7000; ++tick)
    {
        if (tick % 1100 == 1000)
        {
            // Tempo changes at ticks 1000, 2100, 3200 and so on, cycling through the list: 1000
            // gives 45, 2100 gives 173 and 6500 gives 120.
            tempo = tempos[(tick / 1100) % 6];
            ctx.info.setTempo(tempo);
            effect->tempoChanged();
        }
        if (tick == 3900 || tick == 5900)
        {
            // The rate goes to 48000 at tick 3900 and to 96000 at 5900, each followed by prepare
            // and the slow-tempo reservation.
            ctx.info.setSampleRate(tick == 3900 ? 48000.0f : 96000.0f);
            effect->prepare();
            reserveSlowestTempo(ctx, *effect, tempo);
        }
        if (tick % 13 == 0)
        {
            int index = static_cast<int>(rng.next() % static_cast<uint32_t>(effect->parameterCount));
            // The gate is left to its own schedule; a draw that lands on it moves to the next
            // index instead.
            if (index == gateIndex)
                index = (index + 1) % effect->parameterCount;
            const uint32_t kind = rng.next() % 8;
            float v = rng.unit() * 1.4f - 0.2f;
            if (kind == 0)
                v = 0.0f;
            else if (kind == 1)
                v = 1.0f;
            effect->setParameter(index, v);
        }
        if (gateIndex >= 0 && tick % 230 == 0)
        {
            // The latched gate alternates between its two open values; now and then it falls to 0.
            gate = tick % 2300 == 1150 ? 0.0f : (gate == 1.0f ? 2.0f : 1.0f);
            effect->setParameter(gateIndex, gate);
        }
        const int segment = (tick / 350) % 6;
        // Segments of 350 ticks cycle through six mixes: segment 0 is 1, 3 is 0.35, 5 is 0.999,
        // and 1, 2 and 4 are 0; tick 1100 falls in segment 3.
        const float mix = segment == 0 ? 1.0f : (segment == 3 ? 0.35f : (segment == 5 ? 0.999f : 0.0f));
        effect->setMix(mix);
        effect->update();
        const int n = tick % 7 == 3 ? 37 : 64;
        // Input is silent in ticks 1500-1999, 3500-3999 and 5500-5999, every fourth 500-tick
        // stretch.
        const bool silent = (tick / 500) % 4 == 3;
        for (int i = 0; i < n; ++i)
        {
            const float noise = rng.unit() - 0.5f;
            phase += 0.0137f;
            if (phase > 6.2831855f)
                phase -= 6.2831855f;
            left[i] = silent ? 0.0f : 0.6f * std::sin(phase) + 0.3f * noise;
            right[i] = silent ? 0.0f : 0.4f * std::sin(phase * 1.5f) - 0.3f * noise;
        }
        const std::vector<float> dryLeft = left;
        // Every eleventh tick splits the block after its first frame with no update between, so
        // processing resumes inside a tick.
        if (tick % 11 == 5)
        {
            effect->process(left.data(), right.data(), 1);
            effect->process(left.data() + 1, right.data() + 1, n - 1);
        }
        else
            effect->process(left.data(), right.data(), n);
        for (int i = 0; i < n; ++i)
        {
            if (left[i] != dryLeft[i])
                ++wetFrames;
            fnv.add(left[i]);
            fnv.add(right[i]);
        }
    }
    return fnv.h;
}

// One short-drive row: display name, factory and expected hash.
struct Golden
{
    const char* name;
    std::function<KwEffect*(KwSystemInfo*)> make;
    uint64_t expected;
};
} // namespace

TEST(EffectGoldenOutput, EveryEffectRendersAsBefore)
{
    const Golden rows[] = {
        {"Loop", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX(176, i, nullptr); }, 0x6caac1726aa86c9eull},
        {"XLoop", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX2(182, i, nullptr); }, 0x5caaece76c2d453cull},
        {"Stretch", [](KwSystemInfo* i) -> KwEffect* { return new KwBeatStretcher(177, i, nullptr); },
         0x31141cec374a0acdull},
        {"Scratch", [](KwSystemInfo* i) -> KwEffect* { return new KwScratchLooper(184, i, nullptr); },
         0x6c592e35ee67afbfull},
        {"Reverse", [](KwSystemInfo* i) -> KwEffect* { return new KwReverserX(181, i, nullptr); },
         0x44148d906949a0c0ull},
        {"Reverse2", [](KwSystemInfo* i) -> KwEffect* { return new KwReverserX2(181, i, nullptr); },
         0x3535c3a46c7296c8ull},
        {"Delay", [](KwSystemInfo* i) -> KwEffect* { return new KwLevelDelay(189, i); }, 0x64f37010b2cbeab2ull},
        {"Reverb", [](KwSystemInfo* i) -> KwEffect* { return new KwReverb2(191, i); }, 0xd7ea3ed36aabbef5ull},
        {"Vinyl", [](KwSystemInfo* i) -> KwEffect* { return new KwVinyl(190, i, nullptr); }, 0xebd8d55e25c61584ull},
        {"TapeStop", [](KwSystemInfo* i) -> KwEffect* { return new KwTapeFingerX(180, i, nullptr); },
         0xabdffb4777f29dbbull},
        {"TonalDelay", [](KwSystemInfo* i) -> KwEffect* { return new KwTonalDelay(188, i); }, 0x1fd5f8a1e386632eull},
        {"Filter", [](KwSystemInfo* i) -> KwEffect* { return new KwYIPFilter(179, i); }, 0x678a17b117b29502ull},
        {"FilterClassic", [](KwSystemInfo* i) -> KwEffect* { return new KwYIPClassic(7, i, nullptr); },
         0x84425be9c895ec26ull},
        {"Crush", [](KwSystemInfo* i) -> KwEffect* { return new KwBitCrushVorn2(KwBitCrushVorn2::kTypeId, i); },
         0x713526d17710ff18ull},
        {"Chorus", [](KwSystemInfo* i) -> KwEffect* { return new KwChorusVorn2(KwChorusVorn2::kTypeId, i); },
         0x1918af0e9ca11fdfull},
        {"Phaser", [](KwSystemInfo* i) -> KwEffect* { return new KwPhaser(KwPhaser::kTypeId, i); },
         0xa80854da59337607ull},
        {"PanAmp", [](KwSystemInfo* i) -> KwEffect* { return new KwStereoPanAmp(KwStereoPanAmp::kTypeId, i); },
         0x1f2b978b29d0d3fcull},
    };
    for (const Golden& row : rows)
    {
        int wetFrames = 0;
        // The 420-tick drive processes about 25,000 frames, with mix 0 for the first 40 ticks.
        const uint64_t h = render(row.make, wetFrames);
        EXPECT_EQ(h, row.expected) << row.name << " 0x" << std::hex << h;
        // The drive must reach the wet path, or the checksum would only cover the dry signal.
        EXPECT_GT(wetFrames, 2000) << row.name;
    }
    drainedMessages();
}

TEST(EffectGoldenOutput, EveryEffectRendersAsBeforeOverALongDrive)
{
    struct LongGolden
    {
        const char* name;
        std::function<KwEffect*(KwSystemInfo*)> make;
        // gateIndex names the parameter the gate schedule drives, or is -1 for effects without
        // one.
        int gateIndex;
        uint64_t expected;
    };
    const LongGolden rows[] = {
        {"Loop", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX(176, i, nullptr); }, 4, 0xfe803f814cfac8a0ull},
        {"XLoop", [](KwSystemInfo* i) -> KwEffect* { return new KwLooperX2(182, i, nullptr); }, 4,
         0xfb1d89eacc0f750cull},
        {"Stretch", [](KwSystemInfo* i) -> KwEffect* { return new KwBeatStretcher(177, i, nullptr); }, 3,
         0xba206c00685aa46cull},
        {"Scratch", [](KwSystemInfo* i) -> KwEffect* { return new KwScratchLooper(184, i, nullptr); }, 5,
         0x52508545361a8080ull},
        {"Reverse", [](KwSystemInfo* i) -> KwEffect* { return new KwReverserX(181, i, nullptr); }, 3,
         0xd95eb1410172b609ull},
        {"Delay", [](KwSystemInfo* i) -> KwEffect* { return new KwLevelDelay(189, i); }, -1, 0x343ba55f14b694cull},
        {"Reverb", [](KwSystemInfo* i) -> KwEffect* { return new KwReverb2(191, i); }, -1, 0xafcf5188c57a2b4aull},
        {"Vinyl", [](KwSystemInfo* i) -> KwEffect* { return new KwVinyl(190, i, nullptr); }, 3, 0x5175c826ef381282ull},
        {"TapeStop", [](KwSystemInfo* i) -> KwEffect* { return new KwTapeFingerX(180, i, nullptr); }, 2,
         0xc266044f9383460eull},
        {"TonalDelay", [](KwSystemInfo* i) -> KwEffect* { return new KwTonalDelay(188, i); }, -1,
         0x9529a29510e25e62ull},
        {"Filter", [](KwSystemInfo* i) -> KwEffect* { return new KwYIPFilter(179, i); }, -1, 0x3cc8d6cb858bad64ull},
        {"Crush", [](KwSystemInfo* i) -> KwEffect* { return new KwBitCrushVorn2(KwBitCrushVorn2::kTypeId, i); }, -1,
         0xc021b290eebb0839ull},
        {"Chorus", [](KwSystemInfo* i) -> KwEffect* { return new KwChorusVorn2(KwChorusVorn2::kTypeId, i); }, -1,
         0xde4b6065507a99eaull},
        {"Phaser", [](KwSystemInfo* i) -> KwEffect* { return new KwPhaser(KwPhaser::kTypeId, i); }, -1,
         0x51475d52bad8325aull},
    };
    for (const LongGolden& row : rows)
    {
        int wetFrames = 0;
        const uint64_t h = renderLong(row.make, row.gateIndex, wetFrames);
        EXPECT_EQ(h, row.expected) << row.name << " 0x" << std::hex << h;
        // About 420,000 frames pass through the long drive, but mix is 0 in half of its segments
        // and a quarter of it is silent.
        EXPECT_GT(wetFrames, 40000) << row.name;
    }
    drainedMessages();
}

} // namespace KW_TEST_FILE_ID
