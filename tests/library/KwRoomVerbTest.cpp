/*
 * Checks a room reverb built on a shared test rig: line lengths against the sample rate,
 * power-of-two modulation lines, what prepare clears or keeps, how the parameters map to room
 * size, tail ratio and high cut, and the equal-power mix. Each test constructs the reverb against
 * the rig's info, which registers nine buffers in the rig's list. Sample-rate changes take effect
 * through prepare, and comb delays through update.
 */
#include "framework/dsp/library/drumverbs/KwRoomVerb.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// A 32-bit linear congruential generator with fixed seed 3. The top 23 bits (>> 9) divided by 2^23
// lie in [0, 2), so values span [-1, 1). Every call returns the same sequence, which the
// comparison test relies on.
std::vector<float> noise(std::size_t frames)
{
    std::vector<float> v(frames);
    unsigned seed = 3;
    for (float& x : v)
        x = static_cast<float>((seed = seed * 1103515245u + 12345u) >> 9) / 8388608.0f - 1.0f;
    return v;
}

TEST(KwRoomVerb, LinesFollowTheRateAndTheModulationLinesArePowersOfTwo)
{
    struct Case
    {
        float rate;
        std::uint32_t frames, size;
    };
    // The main lines stay near half a second at each rate (22000 at 44.1 kHz, 23945 at 48 kHz).
    // The modulation size is the next power of two above that, e.g. 23945 → 32768 and 47891 →
    // 65536.
    const Case cases[] = {{22050.0f, 11000, 16384}, {44100.0f, 22000, 32768}, {48000.0f, 23945, 32768},
                          {88200.0f, 44000, 65536}, {96000.0f, 47891, 65536}, {192000.0f, 95782, 131072}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwRoomVerb room(1, &rig.info, nullptr);
        EXPECT_EQ(rig.list.size(), 9u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(room.comb(i).line.length, c.frames) << c.rate;
        for (int side = 0; side < 2; ++side)
        {
            EXPECT_EQ(room.chain(side).preDelay.length, c.frames) << c.rate;
            EXPECT_EQ(room.chain(side).inner.length, c.frames) << c.rate;
            EXPECT_EQ(room.chain(side).modulation.size, c.size) << c.rate;
            // The mask is one less than the power-of-two size, e.g. 32767 for 32768.
            EXPECT_EQ(room.chain(side).modulation.mask, c.size - 1) << c.rate;
        }
    }
}

TEST(KwRoomVerb, PrepareClearsTheCombsButKeepsAModulationLineThatNeedNotGrow)
{
    KwDelayRig rig;
    KwRoomVerb room(1, &rig.info, nullptr);
    room.setMix(1.0f);
    std::vector<float> l, r;
    KwDelayRig::run(room, noise(20000), l, r);
    // Sums over the whole capacity, not just the used length, so any leftover sample counts.
    auto energy = [](const AlignedFloatBuffer& b)
    {
        double sum = 0.0;
        for (std::uint64_t i = 0; i < b.capacity; ++i)
            sum += std::fabs(b.data[i]);
        return sum;
    };
    const double modulation = energy(room.chain(0).modulation.buffer);
    ASSERT_GT(modulation, 0.0);
    ASSERT_GT(energy(room.comb(0).line.buffer), 0.0);
    // At an unchanged rate, prepare zeroes the combs and pre-delays but leaves the modulation
    // contents exactly as they were.
    room.prepare();
    EXPECT_EQ(energy(room.comb(0).line.buffer), 0.0);
    EXPECT_EQ(energy(room.chain(1).preDelay.buffer), 0.0);
    EXPECT_EQ(energy(room.chain(0).modulation.buffer), modulation);
    // Growing replaces the block with a silent one.
    rig.info.setSampleRate(96000.0f);
    room.prepare();
    EXPECT_EQ(energy(room.chain(0).modulation.buffer), 0.0);
}

TEST(KwRoomVerb, ParametersMapToMetresSemitonesAndTheHighCut)
{
    struct Case
    {
        float rate, size, tail, thr;
        float metres, ratio, dampHz;
    };
    // Size 0.5 gives 5.6234 m, the geometric mean of 2.9854 and 10.593, so the map is exponential.
    // Likewise tail 0 gives 2^-1.5 = 0.35355, tail 0.5 gives 2^-0.75 = 0.5946, and tail 1 gives 1.
    // At 32 kHz the same thr 1 yields a lower cut than at 44.1 kHz.
    const Case cases[] = {
        {44100.0f, 0.0f, 0.0f, 0.0f, 2.9854f, 0.35355f, 1175.0f},
        {44100.0f, 1.0f, 1.0f, 1.0f, 10.593f, 1.0f, 19908.0f},
        {32000.0f, 0.5f, 0.5f, 1.0f, 5.6234f, 0.59460f, 14842.3f},
    };
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwRoomVerb room(1, &rig.info, nullptr);
        room.setParameter(0, c.size);
        room.setParameter(1, c.tail);
        room.setParameter(2, c.thr);
        EXPECT_NEAR(room.roomSizeMetres(), c.metres, 1e-3f * c.metres);
        EXPECT_NEAR(room.tailRatio(), c.ratio, 1e-4f);
        EXPECT_NEAR(room.dampFrequency(), c.dampHz, 1e-3f * c.dampHz);
        const KwBiquadCoefficients& s = room.lowShelf();
        // The shelf's gain at DC is sum(b) / (1 + a1 + a2); in every case it must be -6.48 dB,
        // about 0.474.
        EXPECT_NEAR((s.b0 + s.b1 + s.b2) / (1.0f + s.a1 + s.a2), std::pow(10.0f, -6.48f / 20.0f), 2e-3f);
    }
}

TEST(KwRoomVerb, UpdateSetsCombsFromTheRoomAndTheirGainsFromTheTailAlone)
{
    KwDelayRig rig;
    KwRoomVerb small(1, &rig.info, nullptr), large(1, &rig.info, nullptr);
    small.setParameter(0, 0.1f);
    large.setParameter(0, 0.9f);
    small.update();
    large.update();
    for (KwRoomVerb* room : {&small, &large})
    {
        // Travel time in seconds: 0.002994012 is 1/334, seconds per metre at 334 m/s.
        const float travel = room->roomSizeMetres() * 0.002994012f;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(room->comb(i).delay, 44100.0f * KwRoomVerb::kCombTime[i] * travel / 0.040453516f, 0.01f);
        // The left and right chains offset the travel by +0.0006 s and -0.0006 s.
        const float left = (travel + 0.0006f) / 0.040453516f, right = (travel - 0.0006f) / 0.040453516f;
        EXPECT_NEAR(room->chain(0).preLength, 808.0f * left, 1e-3f);
        EXPECT_NEAR(room->chain(0).modLength, 228.0f * left, 1e-3f);
        EXPECT_NEAR(room->chain(1).innerLength, 539.0f * right, 1e-3f);
        // The modulation read offset counts back from the 32768-frame size used at 44.1 kHz.
        EXPECT_FLOAT_EQ(room->chain(0).modulation.offset, 32768.0f - room->chain(0).modLength);
    }
    // Comb gains match between a small and a large room, so they depend on the tail alone, and
    // stay inside (0, 1).
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(small.comb(i).gain, large.comb(i).gain, 1e-5f) << i;
        EXPECT_GT(small.comb(i).gain, 0.0f);
        EXPECT_LT(small.comb(i).gain, 1.0f);
    }
}

// Parameter 3 alters nothing: with identical noise the outputs are bit-identical.
TEST(KwRoomVerb, LenChangesNothingAndMixIsEqualPowerOverTheSquare)
{
    KwDelayRig rig;
    KwRoomVerb a(1, &rig.info, nullptr), b(1, &rig.info, nullptr);
    a.setParameter(3, 0.0f);
    b.setParameter(3, 1.0f);
    for (KwRoomVerb* room : {&a, &b})
        room->setMix(0.5f);
    std::vector<float> l1, r1, l2, r2;
    const std::vector<float> in = noise(6000);
    KwDelayRig::run(a, in, l1, r1);
    KwDelayRig::run(b, in, l2, r2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    // The mix angle is mix² × 90°: 0.25 × 90° = 22.5°, giving dry cos 22.5° = 0.92388 and wet sin
    // 22.5° = 0.38268.
    EXPECT_NEAR(a.dryGain(), 0.92388f, 1e-5f);
    EXPECT_NEAR(a.wetGain(), 0.38268f, 1e-5f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
