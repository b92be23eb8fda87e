// The drum-reverb body on its head class: line sizes, the starting glides, the parameter mappings, the mix law
// and the network's reads.
#include "framework/dsp/library/drumverbs/KwDrumverb.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
using Body = KwDrumverbBody;

TEST(KwDrumverb, EveryLineIs22000FramesScaledByTheRateAndNeverShrinks)
{
    struct Case
    {
        float rate;
        std::uint32_t frames;
    };
    // Each expected length is 22000 scaled by rate / 44100 and truncated: 48000 gives 23945.58, so
    // 23945; 96000 gives 47891.16, so 47891; 192000 gives 95782.31, so 95782.
    const Case cases[] = {{44100.0f, 22000}, {48000.0f, 23945}, {96000.0f, 47891}, {192000.0f, 95782}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwDrumverb d(1, &rig.info, nullptr);
        // The blocks are registered at construction, before any rate is set or prepare runs, so
        // the count is checked both before and after prepare.
        ASSERT_EQ(rig.list.size(), 21u) << "one registered block per line";
        rig.info.setSampleRate(c.rate);
        d.prepare();
        for (int s = 0; s < Body::StageCount; ++s)
        {
            EXPECT_EQ(d.body().lines[s].length, c.frames) << c.rate << " stage " << s;
            EXPECT_GE(d.body().lines[s].buffer.capacity, c.frames);
        }
        EXPECT_EQ(rig.list.size(), 21u) << "grown blocks replace their records";
    }

    // 96000 then 44100: the larger blocks stay, lengths shorten; the tank delays keep their contents.
    KwDelayRig rig;
    KwDrumverb d(1, &rig.info, nullptr);
    rig.info.setSampleRate(96000.0f);
    d.prepare();
    d.setMix(1.0f);
    std::vector<float> l, r;
    // Thirty thousand frames of a steady 0.3 at full wet push the tank write index past 22000, so
    // it lands outside the shorter line once the rate drops.
    KwDelayRig::run(d, std::vector<float>(30000, 0.3f), l, r);
    const std::uint32_t writeAt = d.body().lines[Body::TankDelayA].write;
    // Without a write index beyond 22000, the restart checked at the end of the test would never
    // be exercised.
    ASSERT_GE(writeAt, 22000u);
    const std::uint32_t shortWrite = d.body().lines[Body::EarlyA1].write;
    float tankSum = 0.0f;
    // Only the first 22000 frames are summed, since that is the part still inside the line after
    // it shrinks to the 44100 length.
    for (std::uint32_t i = 0; i < 22000; ++i)
        tankSum += std::fabs(d.body().lines[Body::TankDelayA].buffer[i]);
    ASSERT_GT(tankSum, 0.0f);
    rig.info.setSampleRate(44100.0f);
    d.prepare();
    float afterSum = 0.0f, clearedSum = 0.0f;
    for (std::uint32_t i = 0; i < 22000; ++i)
        afterSum += std::fabs(d.body().lines[Body::TankDelayA].buffer[i]);
    // Every stage from PreDelay through TankB3 must read as zero over its whole capacity after
    // prepare, including frames beyond the new length.
    for (int s = Body::PreDelay; s <= Body::TankB3; ++s)
    {
        const Body::Line& line = d.body().lines[s];
        // Capacity stays at the 96000 size of 47891: prepare keeps the larger blocks and changes
        // only the length.
        EXPECT_EQ(line.buffer.capacity, 47891u);
        EXPECT_EQ(line.length, 22000u);
        for (std::uint64_t i = 0; i < line.buffer.capacity; ++i)
            clearedSum += std::fabs(line.buffer.data[i]);
    }
    EXPECT_EQ(afterSum, tankSum) << "the tank delays survive prepare";
    EXPECT_EQ(clearedSum, 0.0f) << "every other line is silent over its whole capacity";
    EXPECT_EQ(d.body().lines[Body::TankDelayA].write, 0u) << "a write index past the new length restarts";
    // The early line's write index is kept when it still fits inside 22000 frames and reset to 0
    // otherwise.
    EXPECT_EQ(d.body().lines[Body::EarlyA1].write, shortWrite < 22000u ? shortWrite : 0u);
}

TEST(KwDrumverb, ConstructionStartsTheGlidesFromTheirInitialLengthsWithBothGainsAtZero)
{
    KwDelayRig rig;
    KwDrumverb d(1, &rig.info, nullptr);
    const Body& b = d.body();
    struct Start
    {
        int stage;
        float glide;
        float smoothed;
    };
    // EarlyA1 is the one stage whose smoothed length (0) differs from its glide start; every
    // listed glide targets 0.000123 until the first update.
    const Start starts[] = {{Body::EarlyA1, 0.000321f, 0.0f},          {Body::EarlyA2, 6.10238981f, 6.10238981f},
                            {Body::EarlyB1, 11.3733168f, 11.3733168f}, {Body::EarlyB3, 3.84343195f, 3.84343195f},
                            {Body::EarlyA4, 81.6810913f, 81.6810913f}, {Body::EarlyB5, 43.8262558f, 43.8262558f},
                            {Body::TankA3, 533.521423f, 533.521423f},  {Body::TankB1, 203.150101f, 203.150101f},
                            {Body::TankDelayA, 2257.0f, 2257.0f},      {Body::TankDelayB, 802.0f, 802.0f}};
    for (const Start& s : starts)
    {
        EXPECT_FLOAT_EQ(b.glides[s.stage].current, s.glide) << s.stage;
        EXPECT_FLOAT_EQ(b.glides[s.stage].target, 0.000123f) << s.stage;
        // kStageSlot maps a stage index to its slot in smoothValue, so each stage's smoothed
        // length is looked up through it.
        EXPECT_FLOAT_EQ(b.smoothValue[Body::kStageSlot[s.stage]], s.smoothed) << s.stage;
    }
    EXPECT_FLOAT_EQ(b.smoothValue[14], 96.4285736f);
    EXPECT_FLOAT_EQ(b.smoothValue[Body::kEarlyCancelSlot], 0.0370370001f);
    // Applying "SZ" has already started the pre-delay glide: (1.5 + 4 x 0.1296) m at 343 m/s.
    EXPECT_NEAR(b.glides[Body::PreDelay].target, 2.0184f * 0.002915452f * 44100.0f, 1e-3f);
    // The stored mix is 1, but both gain targets stay at 0 until setMix is called.
    EXPECT_FLOAT_EQ(b.mixValue, 1.0f);
    EXPECT_EQ(b.dryGainTarget, 0.0f);
    EXPECT_EQ(b.wetGainTarget, 0.0f);
}

TEST(KwDrumverb, SizeAndTailMapToMetresSecondsAndRatios)
{
    struct Case
    {
        float size, tail;
        float roomMetres, diffusion, modDepth, tailRatio, lateBalance;
    };
    // These cases fit the following rules. Room size sweeps exponentially from 7.0795 to 48.978 m,
    // so size 0.25 gives 7.0795 × 6.918^0.25 = 11.48. Diffusion is (1 + tail) / 3, and modulation
    // depth is 8 + 80 × tail. The tail ratio is 0.17678 × 4^tail, and the late balance is 0.25 +
    // 0.75 × tail².
    const Case cases[] = {
        {0.0f, 0.0f, 7.0795f, 1.0f / 3.0f, 8.0f, 0.17678f, 0.25f},
        {1.0f, 1.0f, 48.978f, 2.0f / 3.0f, 88.0f, 0.70711f, 1.0f},
        {0.25f, 0.5f, 11.482f, 0.5f, 48.0f, 0.35355f, 0.4375f},
    };
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwDrumverb d(1, &rig.info, nullptr);
        d.setParameter(0, c.size);
        d.setParameter(1, c.tail);
        const Body& b = d.body();
        EXPECT_NEAR(b.roomSize, c.roomMetres, 1e-3f * c.roomMetres) << c.size;
        EXPECT_NEAR(b.diffusion, c.diffusion, 1e-6f) << c.size;
        EXPECT_NEAR(b.modDepth, c.modDepth, 1e-4f) << c.size;
        EXPECT_NEAR(b.tailRatio, c.tailRatio, 1e-4f) << c.tail;
        EXPECT_NEAR(b.lateBalance, c.lateBalance, 1e-6f) << c.tail;
        // Decay time multiplies room size by a curve in size² and by the tail ratio, so it is
        // checked against the two values just verified.
        EXPECT_FLOAT_EQ(b.decayTime, b.roomSize * 0.11976f * (0.9f * c.size * c.size + 0.4f) * b.tailRatio);
        EXPECT_NEAR(b.preDelayTarget, (1.5f + 4.0f * c.size) * 44100.0f / 343.0f, 0.01f) << c.size;
        // The early and late side gains are an equal-power pair: the sines of complementary
        // quarter-turn fractions of the late balance.
        EXPECT_NEAR(b.earlySideGain, std::sin((1.0f - c.lateBalance) * 1.5707964f), 1e-6f);
        EXPECT_NEAR(b.lateSideGain, std::sin(c.lateBalance * 1.5707964f), 1e-6f);
    }
}

TEST(KwDrumverb, UpdateGlidesEveryDelayToItsSizeLengthIn16Milliseconds)
{
    KwDelayRig rig;
    KwDrumverb d(1, &rig.info, nullptr);
    d.setParameter(0, 0.5f);
    const Body& b = d.body();
    // 16 ms at 200-frame ticks and 44100 Hz is 3.528 ticks: three steps, then the target at the fourth.
    const float start = b.glides[Body::TankA3].current;
    d.update();
    // travel is the room-size delay in seconds; uPlus is the longer tank loop, travel + 3 ms, in
    // frames.
    const float travel = b.roomSize * 0.0029940121f;
    const float uPlus = 44100.0f * (travel + 0.003f);
    EXPECT_FLOAT_EQ(b.glides[Body::TankA3].target, uPlus);
    // The first step moves the glide 1/3.528 of the way from its start to the target.
    EXPECT_NEAR(b.glides[Body::TankA3].current, start - (start - uPlus) / 3.528f, 1e-2f);
    d.update();
    d.update();
    // After three steps the glide is still short of the target; the fourth step must land on it
    // exactly, with no overshoot.
    EXPECT_NE(b.glides[Body::TankA3].current, uPlus);
    d.update();
    EXPECT_EQ(b.glides[Body::TankA3].current, uPlus);

    struct Target
    {
        int stage;
        float expected;
    };
    // fifth is 2^(7/12), about 1.4983; spread is 6 ms, which is 264.6 frames at 44100 Hz.
    const float T = 44100.0f * travel, spread = 0.006f * 44100.0f, fifth = std::exp2(0.5833333f);
    const Target targets[] = {
        {Body::EarlyA1, fifth / 79.0f * (T - spread)},
        {Body::EarlyB1, fifth / 79.0f * (T + spread)},
        {Body::EarlyA2, 0.0101762228f * (T + spread)},
        {Body::EarlyB3, 0.00640922925f * (T + spread)},
        {Body::EarlyA4, fifth / 11.0f * (T + spread)},
        {Body::EarlyB4, fifth / 11.0f * (T - spread)},
        {Body::EarlyA6, 0.0460299179f * (T + spread)},
        {Body::EarlyB5, 0.0730837807f * (T + spread)},
        {Body::TankA1, 0.506329119f * uPlus},
        {Body::TankB2, 0.80392158f * 44100.0f * (travel - 0.003f)},
        {Body::TankDelayA, fifth * uPlus},
        {Body::TankDelayB, fifth * 44100.0f * (travel - 0.003f)},
    };
    // The 0.1% relative tolerance scales with each target, because the targets span from a few
    // frames to thousands.
    for (const Target& t : targets)
        EXPECT_NEAR(b.glides[t.stage].target, t.expected, 1e-3f * t.expected) << t.stage;

    // Decay gains: close to e^(-2 pi loop / decayTime) for the loops travel +- 3 ms.
    EXPECT_NEAR(b.decayGainA, std::exp(-2.0f * 3.14159265f * (travel + 0.003f) / b.decayTime), 2e-3f);
    // The shorter loop (travel − 3 ms) decays less per pass, so decayGainB comes out larger than
    // decayGainA.
    EXPECT_NEAR(b.decayGainB, std::exp(-2.0f * 3.14159265f * (travel - 0.003f) / b.decayTime), 2e-3f);

    // Same "SZ" again: the pre-delay glide does not restart.
    const float preDelayNow = b.glides[Body::PreDelay].current;
    // ticksLeft is captured as well as current, so the check can tell a restarted glide from one
    // that only kept its value.
    const float ticksLeft = b.glides[Body::PreDelay].ticksLeft;
    d.setParameter(0, 0.5f);
    EXPECT_EQ(b.glides[Body::PreDelay].current, preDelayNow);
    EXPECT_EQ(b.glides[Body::PreDelay].ticksLeft, ticksLeft);
}

TEST(KwDrumverb, LocutAndHicutDesignTheShelfAndTheDamping)
{
    struct Case
    {
        float rate;
        float locut, hicut;
        double shelfDcDb;
        float dampHz;
    };
    const Case cases[] = {
        {44100.0f, 0.0f, 1.0f, 0.0, 19908.0f},   // no shelf; 19908 Hz is below the clamp (20454.5 Hz)
        {44100.0f, 1.0f, 0.0f, -18.0, 1175.0f},  // -18 dB shelf; note 86
        {44100.0f, 0.2f, 0.8f, -6.48, 11303.3f}, // the members' fixed settings
        {32000.0f, 0.0f, 1.0f, 0.0, 14842.3f},   // clamped to 0.463821918 x 32000
    };
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwDrumverb d(1, &rig.info, nullptr);
        d.setParameter(2, c.locut);
        d.setParameter(3, c.hicut);
        const Body& b = d.body();
        // The shelf's gain at 1 Hz stands in for its DC gain in dB; locut 0 leaves it at 0 dB, and
        // locut 1 cuts 18 dB.
        const double dc = 20.0 * std::log10(b.shelf.magnitudeAt(1.0, c.rate));
        EXPECT_NEAR(dc, c.shelfDcDb, 0.05) << c.locut;
        EXPECT_NEAR(20.0 * std::log10(b.shelf.magnitudeAt(8000.0, c.rate)), 0.0, 0.05) << "highs pass";
        EXPECT_NEAR(b.dampFreq, c.dampHz, 1e-3f * c.dampHz) << c.hicut << " at " << c.rate;
        // A one-pole with two equal zeros has DC gain 2 × zero / (1 − pole), so this sum equal to
        // 1 − pole means unit gain.
        EXPECT_NEAR(b.dampZeroA + b.dampZeroA, 1.0f - b.dampPoleA, 1e-6f) << "unit gain at DC";
    }
}

TEST(KwDrumverb, MixIsEqualPowerOverTheSquare)
{
    struct Case
    {
        float m, dry, wet;
    };
    // The dry gain is cos(m² × π/2) and the wet gain is sin(m² × π/2). At 0.5 the angle is π/8,
    // giving 0.92388 and 0.38268. Values above 1 act like 1, and NaN gives fully dry.
    const Case cases[] = {{0.0f, 1.0f, 0.0f},
                          {0.5f, 0.92388f, 0.38268f},
                          {1.0f, 0.0f, 1.0f},
                          {2.0f, 0.0f, 1.0f},
                          {std::nanf(""), 1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwDrumverb d(1, &rig.info, nullptr);
        d.setMix(c.m);
        EXPECT_NEAR(d.body().dryGainTarget, c.dry, 1e-5f) << c.m;
        EXPECT_NEAR(d.body().wetGainTarget, c.wet, 1e-5f) << c.m;
    }
}

TEST(KwDrumverb, AnImpulseLeavesThePreDelayAFrameAfterItsLength)
{
    // Settled at the defaults the pre-delay holds 2.0184 m x 44100 / 343 = 259.51 frames; its output enters the
    // early chains one frame later. At mix 0 only the dry impulse is heard.
    KwDelayRig rig;
    KwDrumverb d(1, &rig.info, nullptr);
    d.setMix(1.0f);
    KwDelayRig::settle(d, 40);
    std::vector<float> l, r;
    KwDelayRig::run(d, KwDelayRig::impulse(2000), l, r);
    std::size_t first = 0;
    while (first < l.size() && l[first] == 0.0f)
        ++first;
    // The guards leave values near 1e-18 everywhere; the first audible frame is the echo.
    first = 0;
    while (first < l.size() && std::fabs(l[first]) < 1e-6f)
        ++first;
    // A pre-delay of 259.51 frames plus the one-frame hand-off into the early chains puts the
    // first audible output at frame 260.
    EXPECT_EQ(first, 260u);
    EXPECT_GT(std::fabs(r[260]), 1e-6f);
    // The frame just before the echo must be far below the audible threshold, so the echo cannot
    // have started early.
    EXPECT_LT(std::fabs(l[259]), 1e-12f);

    // This second instance shares the rig, so it runs at the same 44100 Hz rate.
    KwDrumverb dry(1, &rig.info, nullptr);
    dry.setMix(0.0f);
    KwDelayRig::settle(dry, 40);
    KwDelayRig::run(dry, KwDelayRig::impulse(2000), l, r);
    EXPECT_FLOAT_EQ(l[0], 1.0f);
    for (std::size_t i = 1; i < l.size(); ++i)
        ASSERT_LT(std::fabs(l[i]), 1e-12f) << i;
}

TEST(KwDrumverb, LineReadsStayInsideTheLine)
{
    // A read position w - d just below 0 rounds to the line length in single precision (735 - 735.000977 +
    // 23945): it is index 0 with no fraction, not one past the end with a fraction of the whole length.
    Body::Line line;
    line.buffer.allocate(23945, false, true, nullptr);
    line.length = 23945;
    // The values 1 to 7 are never zero and repeat with period 7, so each read can be matched to
    // its frame index mod 7.
    for (std::uint32_t i = 0; i < 23945; ++i)
        line.buffer[i] = static_cast<float>(i % 7 + 1);
    line.write = 735;
    // The 9 is written at index 735 first; the expected value is buffer[0], which is 1.
    EXPECT_EQ(kwdrumverb::writeReadPosition(line, 9.0f, 735.000977f), line.buffer[0]);

    // Delays beyond the line (sizes above 1, a lower rate than the smoothed lengths were made for, NaN) read
    // inside it, at most length - 2 frames back.
    struct Case
    {
        float delay;
        float expected; // i % 7 + 1 of the frame read
    };
    const float x = 9.0f;
    // The line is 23945 frames long, so reading 23943 frames behind 736 wraps to index 738.
    const float farthest = static_cast<float>((736 + 2) % 7 + 1); // 23943 frames behind 736
    // NaN, negative and zero delays all return the sample just written. Any delay of 23943 or more
    // is held to the farthest read.
    const Case cases[] = {{1e9f, farthest}, {23943.0f, farthest}, {std::nanf(""), x}, {-3.0f, x}, {0.0f, x}};
    for (const Case& c : cases)
    {
        // All three read forms must agree on each case, so the clamping holds in every form.
        for (int form = 0; form < 3; ++form)
        {
            line.write = 736;
            const float out = form == 0   ? kwdrumverb::writeReadPosition(line, x, c.delay)
                              : form == 1 ? kwdrumverb::writeReadSplit(line, x, c.delay)
                                          : kwdrumverb::writeReadTank(line, x, c.delay);
            EXPECT_FLOAT_EQ(out, c.expected) << c.delay << " form " << form;
            // Each call writes exactly one frame and advances the write index by one, whatever
            // delay is asked for.
            EXPECT_EQ(line.write, 737u);
        }
    }
}

TEST(KwDrumverb, SizesAboveTheRangeAreHeldToTheLongestRoom)
{
    KwDelayRig rig;
    KwDrumverb held(1, &rig.info, nullptr), top(1, &rig.info, nullptr);
    held.setParameter(0, 3.0f);
    top.setParameter(0, 1.0f);
    // The parameter value is stored unclamped; only the derived room size is held to the size-1
    // value.
    EXPECT_EQ(held.values[0], 3.0f) << "the value is stored as given";
    EXPECT_EQ(held.body().roomSize, top.body().roomSize);
    held.setMix(1.0f);
    top.setMix(1.0f);
    std::vector<float> noise(44100), l1, r1, l2, r2;
    unsigned seed = 5;
    for (float& v : noise)
        v = static_cast<float>((seed = seed * 1103515245u + 12345u) >> 9) / 8388608.0f - 1.0f;
    KwDelayRig::run(held, noise, l1, r1);
    KwDelayRig::run(top, noise, l2, r2);
    // Identical outputs sample for sample show that size 3 and size 1 drive the network the same
    // way.
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    for (int s = 0; s < Body::StageCount; ++s)
        EXPECT_LT(held.body().smoothValue[Body::kStageSlot[s]], Body::maxDelay(held.body().lines[s])) << s;
}
} // namespace

} // namespace KW_TEST_FILE_ID
