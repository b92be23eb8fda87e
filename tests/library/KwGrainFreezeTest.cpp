#include "framework/dsp/library/drumverbs/KwGrainFreeze.h"
#include "framework/dsp/library/shared/KwSeedRandom.h"
#include "tests/common/KwAllocationCounter.h"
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
std::uint32_t advance(std::uint32_t seed, int draws)
{
    for (int i = 0; i < draws; ++i)
        seed *= 16807u;
    return seed;
}

TEST(KwGrainFreeze, TheSharedSeedGivesEachObjectItsOwnJitterSets)
{
    std::uint32_t draw = 7;
    EXPECT_EQ(kwDrawSigned(draw), static_cast<float>(static_cast<std::int32_t>(7u * 16807u)) * 4.656613e-10f);
    std::uint32_t wrap = 0x80000000u / 16807u + 1u;
    EXPECT_LT(kwDrawSigned(wrap), 0.0f) << "the product is read as a signed word";

    KwDelayRig rig;
    rig.info.librarySeed = 12345u;
    auto first = std::make_unique<KwGrainFreeze>(1, &rig.info, nullptr);
    // 32 draws in the constructor, 32 more when the default jitter is applied.
    EXPECT_EQ(rig.info.librarySeed, advance(12345u, 64));
    std::uint32_t replay = advance(12345u, 32);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(first->speedRandom(i), kwDrawSigned(replay)) << i;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(first->lengthRandom(i), kwDrawSigned(replay)) << i;
    auto second = std::make_unique<KwGrainFreeze>(1, &rig.info, nullptr);
    EXPECT_NE(first->speedRandom(0), second->speedRandom(0));

    // The same jitter again, or 0, draws nothing; a new value above 0 draws 32.
    const std::uint32_t before = rig.info.librarySeed;
    second->setParameter(1, 0.9899f);
    EXPECT_EQ(rig.info.librarySeed, before);
    second->setParameter(1, 0.0f);
    EXPECT_EQ(rig.info.librarySeed, before);
    second->setParameter(1, 0.5f);
    EXPECT_EQ(rig.info.librarySeed, advance(before, 32));
}

TEST(KwGrainFreeze, ParametersSetSpeedsLengthsAndRelease)
{
    KwDelayRig rig;
    auto g = std::make_unique<KwGrainFreeze>(1, &rig.info, nullptr);
    EXPECT_NEAR(g->attackCoef(), 0.014009f, 1e-6f);
    EXPECT_NEAR(g->fadeCoef(), 0.005577f, 1e-6f);

    g->setParameter(1, 0.0f);
    g->setParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(g->speedBase(), 1.001f);
    g->setParameter(0, 0.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(g->grainSpeed(i), 0.001f) << i;
    g->setParameter(2, 0.0f);
    EXPECT_EQ(g->grainLength(0), 1.0f);
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(g->grainLength(i), 64.0f * i) << i;
    g->setParameter(2, 1.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(g->grainLength(i), 5119.0f) << i;

    // Jitter spreads the speeds by j^2 x the random set; a raw speed below 0 stands still.
    g->setParameter(0, 0.0f);
    g->setParameter(1, 1.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(g->grainSpeed(i), std::max(0.0f, g->speedRandom(i) + 0.001f)) << i;
    g->setParameter(2, 0.25f);
    for (int i = 0; i < 16; ++i)
    {
        const float raw =
            std::fabs(g->lengthRandom(i)) * 3.0f * 0.25f * (0.25f * 5119.0f) + 0.25f * 5119.0f + 64.0f * i;
        EXPECT_FLOAT_EQ(g->grainLength(i), std::min(raw, 5119.0f)) << i;
    }

    struct Decay
    {
        float dec, seconds;
    };
    const Decay decays[] = {{0.0f, 0.01f}, {0.25f, 0.056234f}, {1.0f, 10.0f}};
    for (const Decay& d : decays)
    {
        g->setParameter(3, d.dec);
        EXPECT_NEAR(0.693147f / g->releaseCoef() / 44100.0f, d.seconds, 1e-3f * d.seconds) << d.dec;
    }

    // Outside 0..1 the grains stay on the capture.
    g->setParameter(0, 1e9f);
    g->setParameter(2, -4.0f);
    EXPECT_FLOAT_EQ(g->speedBase(), 2.001f);
    EXPECT_EQ(g->grainLength(0), 1.0f);
}

TEST(KwGrainFreeze, APositivePeakCapturesTheNext5119FramesAndFreezesThem)
{
    KwDelayRig rig;
    auto g = std::make_unique<KwGrainFreeze>(1, &rig.info, nullptr);
    g->setMix(1.0f);
    g->setParameter(3, 0.0f);
    // Before any trigger the write position runs from 0, so indices 1 up to 5118 fill without a freeze.
    const std::size_t frames = 44100;
    std::vector<float> in(frames, 0.0f);
    const std::size_t negative = 6000, hit = 8000;
    in[negative] = -1.0f; // any negative peak: no trigger
    for (std::size_t i = hit; i < frames; ++i)
        in[i] = 0.001f * static_cast<float>((i - hit) % 97);
    for (std::size_t i = hit; i < hit + 300; ++i)
        in[i] = 0.6f; // steady above -12 dB: one trigger
    std::vector<float> gate(frames), write(frames), wet(frames);
    std::vector<float> positions(frames);
    std::size_t allocations = 0;
    for (std::size_t n = 0; n < frames; ++n)
    {
        float l = in[n], r = in[n];
        {
            KwAllocationGuard guard;
            if (n % 200 == 0)
                g->update();
            g->process(&l, &r, 1);
            allocations += guard.count();
        }
        gate[n] = g->gate();
        write[n] = g->writePosition();
        wet[n] = g->wetFade();
        positions[n] = g->grainPosition(7);
        if (n == negative)
        {
            EXPECT_EQ(g->gate(), 0.0f) << "a negative peak does not trigger";
        }
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(gate[hit - 1], 0.0f);
    EXPECT_EQ(gate[hit], 1.0f);
    EXPECT_EQ(write[hit], 0.0f) << "the capture restarts on the trigger frame";
    EXPECT_EQ(positions[hit], 0.0f) << "and every grain with it";
    // One trigger for the whole loud stretch; the hold is 200 ms (8820 frames).
    std::size_t closed = hit;
    while (closed < frames && gate[closed] == 1.0f)
        ++closed;
    EXPECT_NEAR(static_cast<double>(closed - hit), 8820.0, 2.0);
    // The capture holds the frames after the trigger at 1..5118 and nothing past the limit.
    for (std::size_t k = 1; k < 5119; ++k)
        ASSERT_EQ(g->captureLeft()[k], in[hit + k]) << k;
    EXPECT_EQ(g->captureLeft()[5119], 0.0f);
    // The cloud rises about 1.1 ms after the trigger and is heard until the release after the hold.
    EXPECT_EQ(wet[hit], 0.0f);
    EXPECT_GT(wet[hit + 200], 0.5f);
    EXPECT_EQ(wet[frames - 1], 0.0f) << "faded to exactly 0";
}

TEST(KwGrainFreeze, WithoutAFreezeTheOutputIsTheDryInputScaledByTheRemainingMix)
{
    KwDelayRig rig;
    auto g = std::make_unique<KwGrainFreeze>(1, &rig.info, nullptr);
    std::vector<float> in(400, 0.1f), l, r;
    // Before the first update the mix is 0: dry.
    float a = 0.1f, b = -0.05f;
    g->process(&a, &b, 1);
    EXPECT_EQ(a, 0.1f);
    EXPECT_EQ(b, -0.05f);
    g->setMix(0.25f);
    KwDelayRig::settle(*g, 2);
    EXPECT_EQ(g->mixCurrent(), 0.25f);
    KwDelayRig::run(*g, in, l, r);
    for (float x : l)
        ASSERT_FLOAT_EQ(x, 0.1f * 0.75f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
