/*
 * Tests the granular player, which reads a KwAnalysedSample through voices stored in that sample.
 * The tests cover windowing by the half-sine table grainWindow, spawn timing from spawnSpacing and
 * a per-player counter, and grain start placement with an optional period map. They also cover
 * playback rate, plain playback when voiceCount is 0, and rendering without allocation. The
 * helpers build samples whose left channel is a chosen function of the frame and whose right
 * channel is its negation, so a test can tell which frame was read. Tests write the sample's
 * voices and spawnCounters directly to reset state between renders.
 */
#include "framework/samples/KwGrainPlayer.h"

#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// A sample of `frames` frames given as buffers (no period map): left[i] = value(i), right = -left.
void adopt(KwAnalysedSample& s, uint64_t frames, float (*value)(uint64_t))
{
    // Filled one past frames: the buffers hold frames + 1 values while the sample is told it has
    // frames.
    float* l = KwAnalysedSample::allocateSampleBuffer(frames + 1);
    float* r = KwAnalysedSample::allocateSampleBuffer(frames + 1);
    for (uint64_t i = 0; i <= frames; ++i)
    {
        l[i] = value(i);
        r[i] = -l[i];
    }
    // The sample takes the buffers; this helper never frees them.
    s.adoptSampleBuffers(l, r, frames, 44100);
}

float one(uint64_t)
{
    return 1.0f;
}

float index(uint64_t i)
{
    return static_cast<float>(i);
}

KwGrainPlayer playerFor(KwAnalysedSample& s, uint64_t voices, uint64_t length, float spacing)
{
    KwGrainPlayer p;
    // The player only points at the sample, which must outlive it.
    p.sample = &s;
    p.voiceCount = voices;
    p.grainLength = length;
    p.spawnSpacing = spacing;
    return p;
}

int activeVoices(const KwAnalysedSample& s)
{
    int n = 0;
    // Summing active as a count relies on it being 0 or 1.
    for (const KwGrainVoice& v : s.voices)
        n += v.active;
    return n;
}
} // namespace

TEST(GrainWindow, IsAHalfSine)
{
    EXPECT_EQ(grainWindow[0], 0.0f);
    EXPECT_NEAR(grainWindow[255], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(grainWindow[127], static_cast<float>(std::sin(M_PI * 127 / 255.0)));
    KwGrainVoice v;
    // A ramp of -40 frames gives rampStart -40, rampEnd 0 and a scale of 1/40 computed in float; a
    // ramp of 0 gives scale 0.
    initGrainVoice(v, nullptr, nullptr, 10, -40);
    EXPECT_EQ(v.rampStart, -40);
    EXPECT_EQ(v.rampEnd, 0);
    EXPECT_EQ(v.rampScale, static_cast<double>(1.0f / 40.0f));
    initGrainVoice(v, nullptr, nullptr, 10, 0);
    EXPECT_EQ(v.rampScale, 0.0);
}

TEST(GrainPlayer, OneGrainIsTheSampleUnderTheWindow)
{
    KwAnalysedSample s;
    adopt(s, 2000, one);
    // Spacing 100000 keeps a second grain from starting within these 255 frames.
    KwGrainPlayer p = playerFor(s, 1, 255, 100000.0f);
    p.position = 300;
    for (int k = 0; k < 255; ++k)
    {
        float l = 9.0f, r = 9.0f;
        p.renderGrainSample(&l, &r);
        if (k < 254)
        {
            // The ramp scale goes through single precision: 1 / 255 is not exact.
            ASSERT_NEAR(l, grainWindow[static_cast<std::size_t>(k)], 1e-6f) << k;
            ASSERT_EQ(r, -l) << k;
        }
        else
        {
            // The last computed frame of a grain is never heard.
            EXPECT_EQ(l, 0.0f);
            EXPECT_EQ(activeVoices(s), 0);
        }
    }
    // Without a period map the grain starts exactly at position.
    EXPECT_EQ(s.voices[0].start, 300.0);
}

TEST(GrainPlayer, SpawnsEverySpacingPlusOneFrames)
{
    KwAnalysedSample s;
    adopt(s, 100000, one);
    // Spacing 511 spawns every 512 frames; with 1024-frame grains, at most two overlap out of four
    // voices.
    KwGrainPlayer p = playerFor(s, 4, 1024, 511.0f);
    std::vector<int> spawns;
    int maxActive = 0;
    for (int call = 1; call <= 2100; ++call)
    {
        const uint64_t before = p.nextVoice;
        float l, r;
        p.renderGrainSample(&l, &r);
        if (p.nextVoice != before || call == 1)
            spawns.push_back(call);
        maxActive = std::max(maxActive, activeVoices(s));
    }
    EXPECT_EQ(spawns, (std::vector<int>{1, 512, 1024, 1536, 2048}));
    EXPECT_EQ(maxActive, 2);
}

TEST(GrainPlayer, SpacingsOfMinusOneOrLessStillMoveOn)
{
    // NaN is included: any spacing of -1 or below still lets the counter end the block at 1.
    for (float spacing : {-1.0f, -0.5f, -5.0f, -1.0e9f, NAN})
    {
        KwAnalysedSample s;
        adopt(s, 10000, one);
        KwGrainPlayer p = playerFor(s, 16, 100, spacing);
        std::vector<float> l(64), r(64);
        p.renderGrainBlock(l.data(), r.data(), 64);
        // A grain per output frame at most: the block's 64 turns started 16 voices and skipped the busy ones.
        EXPECT_EQ(activeVoices(s), 16) << spacing;
        EXPECT_EQ(s.spawnCounters[0], 1) << spacing;
    }
}

TEST(GrainPlayer, CountersFarBelowZeroStillRise)
{
    // Beyond 2^24 a single-precision sum would not move by 1 and the spawn loop would never end.
    KwAnalysedSample s;
    adopt(s, 10000, one);
    KwGrainPlayer p = playerFor(s, 4, 100, 0.0f);
    // -(1 << 25) is -33554432, past the 2^24 range where a float counts in whole steps.
    s.spawnCounters[0] = -(1 << 25);
    float l, r;
    p.renderGrainSample(&l, &r);
    // One call brings the counter back to 1, having started all 4 voices on the way.
    EXPECT_EQ(s.spawnCounters[0], 1);
    EXPECT_EQ(activeVoices(s), 4);
}

TEST(GrainPlayer, GrainsThatCannotSoundStartNothing)
{
    struct Case
    {
        const char* what;
        uint64_t length;
    };
    // Lengths 0, 500 and 5000 against a 500-frame sample: no voice starts, and the block render
    // overwrites the 7s with silence.
    const Case cases[] = {{"length 0", 0}, {"length of the sample", 500}, {"longer than the sample", 5000}};
    for (const Case& c : cases)
    {
        KwAnalysedSample s;
        adopt(s, 500, one);
        KwGrainPlayer p = playerFor(s, 2, c.length, 0.0f);
        std::vector<float> l(32, 7.0f), r(32, 7.0f);
        p.renderGrainBlock(l.data(), r.data(), 32);
        EXPECT_EQ(activeVoices(s), 0) << c.what;
        EXPECT_EQ(l, std::vector<float>(32, 0.0f)) << c.what;
    }
}

TEST(GrainPlayer, PositionPastTheEndStartsAtTheLastPeriodMovedBackToFit)
{
    KwAnalysedSample s;
    adopt(s, 1000, index);
    uint32_t* map = new uint32_t[1001];
    for (int i = 0; i <= 1000; ++i)
        map[i] = static_cast<uint32_t>(i / 100 * 100);
    s.periodMap = map;
    KwGrainPlayer p = playerFor(s, 1, 50, 1000.0f);
    // A position past the end falls back to the last period, 900, where a 50-frame grain fits.
    p.position = 5000;
    float l, r;
    p.renderGrainSample(&l, &r);
    EXPECT_EQ(s.voices[0].start, 900.0);

    // A 150-frame grain from 900 would pass the end, so it moves back to 849, ending at frame 999.
    p.grainLength = 150;
    s.voices[0].active = 0;
    s.spawnCounters[0] = 0;
    p.renderGrainSample(&l, &r);
    EXPECT_EQ(s.voices[0].start, 849.0);

    // Entries from an untrusted map are held inside the sample.
    map[999] = 0xFFFFFF;
    // The out-of-range entry 0xFFFFFF is held inside the sample, then moved back so 10 frames fit:
    // 989.
    p.grainLength = 10;
    s.voices[0].active = 0;
    s.spawnCounters[0] = 0;
    p.renderGrainSample(&l, &r);
    EXPECT_EQ(s.voices[0].start, 989.0);

    // The period map is looked up at the position: frame 300 now maps to 200.
    map[300] = 200;
    p.position = 300;
    s.voices[0].active = 0;
    s.spawnCounters[0] = 0;
    p.renderGrainSample(&l, &r);
    EXPECT_EQ(s.voices[0].start, 200.0);
}

TEST(GrainPlayer, RateTwoEndsAfterHalfTheLength)
{
    KwAnalysedSample s;
    adopt(s, 5000, index);
    KwGrainPlayer p = playerFor(s, 1, 100, 100000.0f);
    p.grainRate = 2.0;
    p.position = 1000;
    std::vector<float> l(60), r(60);
    p.renderGrainBlock(l.data(), r.data(), 60);
    // Frame k reads sample 1000 + 2k under the window at 2k of 100 frames; frame 49 is the grain's last.
    const double u = 2.0 * 255.0 * static_cast<double>(1.0f / 100.0f);
    const int j = static_cast<int>(u);
    const float w = grainWindow[j] + (grainWindow[j + 1] - grainWindow[j]) * static_cast<float>(u - j);
    EXPECT_EQ(j, 5);
    // With index values, frame 1 reads sample 1002.
    EXPECT_FLOAT_EQ(l[1], 1002.0f * w);
    EXPECT_GT(l[48], 0.0f);
    for (int k = 49; k < 60; ++k)
        EXPECT_EQ(l[k], 0.0f) << k;
    EXPECT_EQ(activeVoices(s), 0);
}

TEST(GrainPlayer, PlainPlaybackAndInactiveSamples)
{
    KwAnalysedSample s;
    adopt(s, 100, index);
    // With voiceCount 0 the sample is played plainly at position, which does not advance: all 8
    // frames read 42 and -42.
    KwGrainPlayer p = playerFor(s, 0, 0, 0.0f);
    p.position = 42;
    std::vector<float> l(8, 5.0f), r(8, 5.0f);
    p.renderGrainBlock(l.data(), r.data(), 8);
    EXPECT_EQ(l, std::vector<float>(8, 42.0f));
    EXPECT_EQ(r, std::vector<float>(8, -42.0f));
    float one = 0.0f, two = 0.0f;
    p.position = 100;
    // Position 100 equals the frame count, so the output is 0.
    p.renderGrainSample(&one, &two);
    EXPECT_EQ(one, 0.0f);

    // A player whose voices lie outside the sample's renders nothing.
    KwGrainPlayer outside = playerFor(s, 4, 10, 0.0f);
    // Voices 14 to 17 lie outside the sample's voices, and the buffer keeps its 5s instead of
    // being zeroed.
    outside.firstVoice = 14;
    std::fill(l.begin(), l.end(), 5.0f);
    outside.renderGrainBlock(l.data(), r.data(), 8);
    EXPECT_EQ(l, std::vector<float>(8, 5.0f));

    // Null buffers empty the sample; rendering leaves the output alone and returns rendering to 0.
    s.adoptSampleBuffers(nullptr, nullptr, 0, 44100);
    p.renderGrainBlock(l.data(), r.data(), 8);
    EXPECT_EQ(l, std::vector<float>(8, 5.0f));
    EXPECT_EQ(s.rendering.load(), 0);
}

TEST(GrainPlayer, RendersWithoutAllocating)
{
    KwAnalysedSample s(2);
    adopt(s, 50000, index);
    KwGrainPlayer a = playerFor(s, 16, 2048, 40.0f);
    KwGrainPlayer b = playerFor(s, 16, 512, 3.0f);
    // b renders for player 1 from voice 16 on, so the two players share the sample without sharing
    // voices.
    b.playerIndex = 1;
    b.firstVoice = 16;
    std::vector<float> l(256), r(256);
    // The guard counts allocations only from here on, so every setup above is excluded.
    KwAllocationGuard guard;
    for (int block = 0; block < 50; ++block)
    {
        a.position = static_cast<uint64_t>(block) * 300;
        a.renderGrainBlock(l.data(), r.data(), 256);
        b.renderGrainSample(&l[0], &r[0]);
    }
    EXPECT_EQ(guard.count(), 0u);
}

} // namespace KW_TEST_FILE_ID
