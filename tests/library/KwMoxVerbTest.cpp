#include "framework/dsp/library/drumverbs/KwMoxVerb.h"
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
TEST(KwMoxVerb, LinesFollowTheRateAndTheLongDelaysStartAt2257And802)
{
    struct Case
    {
        float rate;
        std::uint32_t frames;
    };
    const Case cases[] = {{11050.0f, 5512},  {22050.0f, 11000}, {44100.0f, 22000},  {48000.0f, 23945},
                          {88200.0f, 44000}, {96000.0f, 47891}, {192000.0f, 95782}, {196000.0f, 97777}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwMoxVerb m(1, &rig.info, nullptr);
        EXPECT_EQ(rig.list.size(), 14u);
        for (int i = 0; i < KwMoxVerb::LineCount; ++i)
            EXPECT_EQ(m.line(i).length, c.frames) << c.rate << " line " << i;
    }
    KwDelayRig rig;
    auto m = std::make_unique<KwMoxVerb>(1, &rig.info, nullptr);
    EXPECT_EQ(m->lane(0), 0.0f) << "the send starts closed";
    EXPECT_EQ(m->lane(1), 2257.0f);
    EXPECT_EQ(m->lane(2), 802.0f);
    m.reset();
    EXPECT_TRUE(rig.list.empty());
}

TEST(KwMoxVerb, ShelvesAreFixedAtEveryRate)
{
    struct Case
    {
        float rate, highHz;
    };
    // The high shelf's 19908 Hz is held to 0.470588237 x the rate below about 42305 Hz.
    const Case cases[] = {{22050.0f, 10376.5f}, {44100.0f, 19908.0f}, {96000.0f, 19908.0f}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwMoxVerb m(1, &rig.info, nullptr);
        const KwBiquadCoefficients& low = m.lowShelf();
        EXPECT_NEAR((low.b0 + low.b1 + low.b2) / (1.0f + low.a1 + low.a2), std::pow(10.0f, -6.48f / 20.0f), 2e-3f)
            << c.rate;
        EXPECT_NEAR(m.highShelfFrequency(), c.highHz, 2.0f) << c.rate;
        // A cookbook shelf has half its cut at its corner.
        EXPECT_NEAR(20.0 * std::log10(m.highShelf().magnitudeAt(m.highShelfFrequency(), c.rate)), -1.5, 0.1) << c.rate;
        EXPECT_NEAR(20.0 * std::log10(m.highShelf().magnitudeAt(100.0, c.rate)), 0.0, 0.05) << c.rate;
    }
}

TEST(KwMoxVerb, TailSetsTheBalanceAndRatioAndSizeTheSpread)
{
    struct Case
    {
        float tail, balance, ratio;
    };
    const Case cases[] = {{0.0f, 0.25f, 0.125f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.4375f, 0.35355f}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwMoxVerb m(1, &rig.info, nullptr);
        m.setParameter(1, c.tail);
        EXPECT_FLOAT_EQ(m.lateBalance(), c.balance);
        EXPECT_NEAR(m.tailRatio(), c.ratio, 1e-4f);
    }
    KwDelayRig rig;
    KwMoxVerb m(1, &rig.info, nullptr);
    m.setParameter(0, 0.0f);
    EXPECT_NEAR(m.spreadSamples(), -0.0015f * 44100.0f, 1e-3f);
    m.setParameter(0, 1.0f);
    EXPECT_NEAR(m.spreadSamples(), -0.006f * 44100.0f, 1e-3f);
    // The spread is negative: chain A's first stage is the longer, chain B's the shorter.
    m.update();
    EXPECT_GT(m.earlyDelay(0), m.earlyDelay(3));
    EXPECT_LT(m.earlyDelay(1), m.earlyDelay(4));
    // Size 1 at 44.1 kHz: chain A's first early stage is 1120.64 samples long.
    EXPECT_NEAR(m.earlyDelay(0), 1120.64f, 0.05f);
}

TEST(KwMoxVerb, TheMixIsASendAndTheOutputCarriesNoDrySignal)
{
    // Fully early ("tail_el" 0 still keeps a quarter of the late pair): an impulse is heard only through the
    // allpass chains, never directly.
    KwDelayRig rig;
    KwMoxVerb m(1, &rig.info, nullptr);
    KwDelayRig::settle(m, 10);
    EXPECT_EQ(m.lane(0), 1.0f);
    std::vector<float> l, r;
    KwDelayRig::run(m, KwDelayRig::impulse(4000), l, r);
    // At frame 0 each early chain passes 0.8^3 of the input at once, each tank 0.666667^3 of its shelved input;
    // the output is early + balance x (late - early), without the impulse itself.
    const float early = 0.512f;
    const float late = 0.666667f * 0.666667f * 0.666667f * early * m.lowShelf().b0 * m.highShelf().b0;
    EXPECT_NEAR(l[0], early + m.lateBalance() * (late - early), 1e-4f);
    EXPECT_NEAR(r[0], l[0], 1e-6f);

    // A closed send: once the lane is at 0 the input no longer reaches the network, only the tail decays.
    KwMoxVerb other(1, &rig.info, nullptr);
    KwDelayRig::settle(other, 10);
    KwDelayRig::run(other, KwDelayRig::impulse(4000), l, r);
    for (KwMoxVerb* e : {&m, &other})
    {
        e->setMix(0.0f);
        KwDelayRig::settle(*e, 2);
        EXPECT_EQ(e->lane(0), 0.0f);
    }
    std::vector<float> loud(2000, 0.9f), silent(2000, 0.0f), l2, r2;
    KwDelayRig::run(m, loud, l, r);
    KwDelayRig::run(other, silent, l2, r2);
    EXPECT_EQ(l, l2);
    EXPECT_EQ(r, r2);
}
} // namespace

} // namespace KW_TEST_FILE_ID
