#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/dsp/KwReverb2.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/common/KwTestFile.h"
#include "tests/dsp/EffectHarness.h"
#include "tests/dsp/ToneTestSupport.h"

namespace KW_TEST_FILE_ID
{

static KwEffectRowRegistrar reverbRow{{
    .name = "Reverb",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwReverb2(191, info); },
    .parameterNames = {"Size", "Strength", "Damp", "Width", "Cutoff", "Dry"},
    .defaults = {0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f},
    .effectName = "Reverb",
    .registeredBlocks = 32,
    // The 1e-10 input offset settles as a tiny DC level while the high-pass stays transparent (Cutoff 0).
    .silenceFloor = 1e-5f,
    .outputBound = 64.0f,
    // Suspend clears the registered lines and filter words, not the comb filter stores.
    .silentAfterSuspendMs = -1.0f,
}};

namespace
{
void openWet(KwReverb2& r)
{
    r.setParameter(5, 0.0f);
    r.setMix(1.0f);
    std::vector<float> l(64 * 3, 0.0f), rr = l;
    runTicks(r, l, rr);
    ASSERT_EQ(r.wetCurrent, 1.0f);
    ASSERT_EQ(r.dryCurrent, 0.0f);
}
} // namespace

TEST(KwReverb2, ConstructionState)
{
    ToneContext ctx;
    KwReverb2 r(191, ctx.info.get());
    EXPECT_STREQ(r.effectName, "Reverb");
    const char* names[6] = {"Size", "Strength", "Damp", "Width", "Cutoff", "Dry"};
    const float defaults[6] = {0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(r.parameterNames[i], names[i]);
        EXPECT_EQ(r.defaultValues[i], defaults[i]);
        EXPECT_EQ(r.values[i], 0.0f);
    }
    EXPECT_FLOAT_EQ(r.combFeedback, 0.84f);
    EXPECT_FLOAT_EQ(r.strength, 1.0f / 3.0f);
    EXPECT_EQ(r.damp, 0.0f);
    EXPECT_EQ(r.damp2, 1.0f);
    EXPECT_EQ(r.wetGain, 0.0f);
    EXPECT_EQ(r.dryCurrent, 1.0f);
    EXPECT_EQ(r.inputGain, 0.015f);
    // 24 lines and the two filters' four words each; no entry in the effect list
    EXPECT_EQ(ctx.stateBuffers.size(), 24u + 8u);
    EXPECT_TRUE(ctx.effects.empty());
    // Until Dry is set, the dry target is the base's sqrt(0.5): the first update starts a ramp towards it.
    r.update();
    EXPECT_FLOAT_EQ(r.dryStep, (0.70710677f - 1.0f) / 64.0f);
}

TEST(KwReverb2, LineLengths)
{
    ToneContext ctx(96000.0f); // fixed in samples whatever the rate
    KwReverb2 r(191, ctx.info.get());
    const int32_t combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int32_t allpasses[4] = {556, 441, 341, 225};
    for (int c = 0; c < 8; ++c)
    {
        EXPECT_EQ(r.combLeft[c].length, combs[c]);
        EXPECT_EQ(r.combRight[c].length, combs[c] + 23);
        EXPECT_EQ(r.combRight[c].buffer.capacity, static_cast<uint64_t>(combs[c] + 23));
    }
    for (int a = 0; a < 4; ++a)
    {
        EXPECT_EQ(r.allpassLeft[a].length, allpasses[a]);
        EXPECT_EQ(r.allpassRight[a].length, allpasses[a] + 23);
    }
}

TEST(KwReverb2, ParameterMappings)
{
    ToneContext ctx;
    KwReverb2 r(191, ctx.info.get());
    r.setParameter(0, 0.0f);
    EXPECT_FLOAT_EQ(r.combFeedback, 0.7f);
    r.setParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(r.combFeedback, 0.98f);
    r.setParameter(1, 0.5f);
    EXPECT_FLOAT_EQ(r.strength, 1.5f);
    r.setParameter(3, 1.0f);
    EXPECT_FLOAT_EQ(r.wet1, 1.5f);
    EXPECT_EQ(r.wet2, 0.0f);
    r.setParameter(3, 0.0f);
    EXPECT_FLOAT_EQ(r.wet1, 0.75f);
    EXPECT_FLOAT_EQ(r.wet2, 0.75f);
    r.setParameter(2, 1.0f);
    EXPECT_FLOAT_EQ(r.damp, 0.4f);
    EXPECT_FLOAT_EQ(r.damp2, 0.6f);
    r.setParameter(4, 0.5f);
    EXPECT_EQ(r.highPassLeft->coefficient, 0.0625);
    EXPECT_EQ(r.highPassRight->coefficient, 0.0625);
    r.setParameter(4, 2.0f); // 16 > 1: ignored
    EXPECT_EQ(r.highPassLeft->coefficient, 0.0625);
    r.setParameter(4, 0.0f);
    EXPECT_EQ(r.highPassLeft->coefficient, 0.0);
    r.setParameter(5, 0.3f);
    EXPECT_EQ(r.dryGain, 0.3f);
    char text[KwEffect::kDisplayTextSize];
    r.getParameterDisplay(2, 0.5f, text);
    EXPECT_STREQ(text, "50.00 %");
}

TEST(KwReverb2, UnknownIndexIsCountedNeverShown)
{
    ToneContext ctx;
    KwReverb2 r(191, ctx.info.get());
    KwRecordingMessageSink sink;
    drainDeferredMessages();
    sink.clear();
    float before = r.combFeedback;
    const std::uint64_t reports = KwEffect::unknownParameterCount();
    {
        KwEffect::UnknownParameterAllowance allowed;
        KwAllocationGuard guard;
        r.setParameter(6, 0.9f);
        r.setParameter(-1, 0.9f);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(r.combFeedback, before);
    EXPECT_EQ(KwEffect::unknownParameterCount(), reports + 2);
    EXPECT_STREQ(KwEffect::lastUnknownParameterClass(), "KwReverb2");
    EXPECT_EQ(drainDeferredMessages(), 0);
    EXPECT_EQ(sink.count(), 0u);
}

TEST(KwReverb2, ImpulseArrivesAtTheShortestCombsWithTheStereoSpread)
{
    ToneContext ctx;
    KwReverb2 r(191, ctx.info.get());
    r.setParameter(3, 1.0f); // no cross-mix
    r.setParameter(2, 0.0f);
    openWet(r);
    std::vector<float> l(2048, 0.0f), rr = l;
    l[0] = 1.0f;
    runTicks(r, l, rr);
    for (int i = 0; i < 1116; ++i)
        ASSERT_LT(std::fabs(l[i]), 1e-7f) << i;
    // one comb's echo of 0.015 x (1 + 0), through four all-passes (each -1 on the direct path), x wet1 = 1/3
    EXPECT_NEAR(l[1116], 0.015f / 3.0f, 1e-6);
    for (int i = 0; i < 1139; ++i)
        ASSERT_LT(std::fabs(rr[i]), 1e-7f) << i;
    EXPECT_NEAR(rr[1139], 0.015f / 3.0f, 1e-6);
}

TEST(KwReverb2, SizeLengthensTheTail)
{
    auto tail = [](float size)
    {
        ToneContext ctx;
        KwReverb2 r(191, ctx.info.get());
        r.setParameter(0, size);
        r.setParameter(2, 0.2f);
        openWet(r);
        std::vector<float> l = sine(400.0f, 44100.0f, 4410), rr = l;
        l.resize(44100, 0.0f);
        rr.resize(44100, 0.0f);
        runTicks(r, l, rr);
        EXPECT_TRUE(allFinite(l) && allFinite(rr));
        return rms(l, 30000);
    };
    double small = tail(0.0f);
    double large = tail(1.0f);
    EXPECT_GT(large, 10.0 * small);
}

TEST(KwReverb2, BypassClearsTheNetworkOnce)
{
    ToneContext ctx;
    KwReverb2 r(191, ctx.info.get());
    openWet(r);
    std::vector<float> l = sine(300.0f, 44100.0f, 4096), rr = l;
    runTicks(r, l, rr);
    EXPECT_NE(r.combLeft[0].position, 0);
    r.setMix(0.0f);
    r.setParameter(5, 1.0f);
    std::vector<float> z(64 * 3, 0.0f), zr = z;
    runTicks(r, z, zr);
    EXPECT_EQ(r.silent, 1);
    EXPECT_EQ(r.combLeft[0].position, 0);
    EXPECT_EQ(r.combStoreLeft[3], 0.0f);
    // Further bypassed blocks do nothing at all.
    r.combLeft[2].buffer.data[5] = 0.5f;
    std::vector<float> pass = sine(700.0f, 44100.0f, 640), pr = pass, ref = pass;
    runTicks(r, pass, pr);
    EXPECT_EQ(pass, ref);
    EXPECT_EQ(r.combLeft[2].buffer.data[5], 0.5f);
    r.combLeft[2].buffer.data[5] = 0.0f;
    // Leaving bypass starts from silence.
    r.setMix(1.0f);
    r.setParameter(5, 0.0f);
    std::vector<float> s(64 * 30, 0.0f), sr = s;
    runTicks(r, s, sr);
    EXPECT_EQ(r.silent, 0);
    EXPECT_LT(rms(s), 1e-7);
}

// Cutoff 0 (the default) leaves the output high-pass at coefficient 0: a minute of silence into the open reverb
// must stay at the tiny level its input offset gives, not drift upwards with the filter's guard offsets.
TEST(KwReverb2, ZeroCutoffHighPassDoesNotDriftInLongSilence)
{
    ToneContext ctx(48000.0f);
    KwReverb2 r(191, ctx.info.get());
    r.setParameter(4, 0.0f);
    openWet(r);
    std::vector<float> l(48000, 0.0f), rr = l;
    for (int second = 0; second < 60; ++second)
    {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(rr.begin(), rr.end(), 0.0f);
        runTicks(r, l, rr);
    }
    float peak = 0.0f;
    for (size_t i = 0; i < l.size(); ++i)
        peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(rr[i])));
    EXPECT_LT(peak, 1e-7f);
}

TEST(KwReverb2, ProcessSampleKeepsTheInputFrame)
{
    ToneContext ctx;
    KwReverb2 r(191, ctx.info.get());
    float l = 0.3f, rr = -0.2f;
    r.processSample(&l, &rr); // wet target 0
    EXPECT_EQ(l, 0.3f);
    EXPECT_EQ(rr, -0.2f);
    r.setMix(1.0f);
    for (int i = 0; i < 3000; ++i)
    {
        float a = i == 0 ? 1.0f : 0.0f, b = 0.0f;
        r.processSample(&a, &b);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(b));
        if (i == 1116)
        {
            EXPECT_NEAR(a, 0.015f / 3.0f, 1e-6);
        }
    }
}

TEST(KwReverb2, MissingLineLeavesTheAudio)
{
    ToneContext ctx;
    KwReverb2 r(191, ctx.info.get());
    openWet(r);
    r.allpassRight[2].buffer.release();
    std::vector<float> l = sine(300.0f, 44100.0f, 256), rr = l, ref = l;
    runTicks(r, l, rr);
    EXPECT_EQ(l, ref);
}

// The block path takes four frames at a time (the output high-pass side by side when it holds at Cutoff 0), a
// block's last one to three frames one at a time: blocks of 384 and blocks of 3 (the same control ticks) give the
// same bits, for a holding
// and a moving high-pass, with and without a burst of overflowing input that sends the filter down its full step.
TEST(KwReverb2, FourFrameGroupsAndSingleFramesGiveTheSameBits)
{
    auto bits = [](float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return std::isnan(v) ? ~0u : b;
    };
    for (float cutoff : {0.0f, 0.5f})
        for (bool burst : {false, true})
        {
            std::vector<float> inL(4096), inR(4096);
            for (size_t i = 0; i < inL.size(); ++i)
            {
                inL[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
                inR[i] = 0.4f * std::sin(0.021f * static_cast<float>(i));
            }
            if (burst)
                for (size_t i = 1500; i < 1503; ++i)
                    inL[i] = inR[i] = 3e38f;
            std::vector<float> out[2][2];
            for (int pass = 0; pass < 2; ++pass)
            {
                ToneContext ctx(48000.0f);
                KwReverb2 r(191, ctx.info.get());
                r.setParameter(4, cutoff);
                r.setMix(1.0f);
                std::vector<float> l = inL, rr = inR;
                const size_t block = pass == 0 ? 384 : 3;
                for (size_t at = 0; at < l.size(); at += block)
                {
                    if (at % 384 == 0)
                        r.update();
                    r.process(l.data() + at, rr.data() + at, static_cast<int>(std::min(block, l.size() - at)));
                }
                out[pass][0] = l;
                out[pass][1] = rr;
            }
            for (int c = 0; c < 2; ++c)
                for (size_t i = 0; i < inL.size(); ++i)
                    ASSERT_EQ(bits(out[0][c][i]), bits(out[1][c][i]))
                        << "cutoff " << cutoff << " burst " << burst << " channel " << c << " frame " << i;
        }
}

} // namespace KW_TEST_FILE_ID
