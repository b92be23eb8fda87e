// The drum-reverb members: what construction and prepare set, the shared trigger, and each member's stage measured
// on impulses and bursts.
#include "framework/dsp/library/drumverbs/KwDrumverb.h"
#include "framework/dsp/library/drumverbs/KwFilterVerb.h"
#include "framework/dsp/library/drumverbs/KwFlangeVerb.h"
#include "framework/dsp/library/drumverbs/KwGatedVerb.h"
#include "framework/dsp/library/drumverbs/KwPumpVerb.h"
#include "framework/dsp/library/drumverbs/KwScratchVerb.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
using Factory = std::function<KwDrumverbFamily*(KwSystemInfo*)>;

template <typename T> Factory make()
{
    return [](KwSystemInfo* info) -> KwDrumverbFamily* { return new T(3, info, nullptr); };
}

// Runs frames one at a time (update every 200 frames, as the context's tick says), calling after(n) after each.
void drive(KwEffect& e, const std::vector<float>& inLeft, const std::vector<float>& inRight, std::vector<float>& left,
           std::vector<float>& right, const std::function<void(std::size_t)>& after = {})
{
    left = inLeft;
    right = inRight;
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        if (n % 200 == 0)
            e.update();
        e.process(&left[n], &right[n], 1);
        if (after)
            after(n);
    }
}

double rms(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

std::vector<float> noise(std::size_t frames, float amplitude, unsigned seed = 11)
{
    std::vector<float> v(frames);
    for (float& x : v)
    {
        seed = seed * 1103515245u + 12345u;
        x = amplitude * (static_cast<float>(seed >> 9) / 8388608.0f - 1.0f);
    }
    return v;
}

TEST(DrumverbMembers, ConstructionGivesEachMemberItsDefaultsAndMixRecord)
{
    struct Case
    {
        const char* name;
        Factory factory;
        float defaults[4];
        float mixRecord;
    };
    const Case cases[] = {
        {"KwPumpVerb", make<KwPumpVerb>(), {0.7595f, 0.6699f, 1.0f, 0.53f}, 0.89f},
        {"KwGatedVerb", make<KwGatedVerb>(), {0.83f, 0.81f, 0.6799f, 0.1999f}, 1.0f},
        {"KwScratchVerb", make<KwScratchVerb>(), {0.19f, 0.0699f, 0.5198f, 0.5998f}, 0.86f},
        {"KwFilterVerb", make<KwFilterVerb>(), {0.7595f, 0.6699f, 0.8099f, 0.6499f}, 0.89f},
        {"KwFlangeVerb", make<KwFlangeVerb>(), {1.0f, 1.0f, 0.6799f, 0.1999f}, 1.0f},
    };
    const char* names[] = {"SZ_c", "tail_el_c", "thr", "len"};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        std::unique_ptr<KwDrumverbFamily> e(c.factory(&rig.info));
        EXPECT_STREQ(e->effectName, "KwDrumverb") << c.name;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_STREQ(e->getParameterName(i), names[i]) << c.name;
            EXPECT_EQ(e->getDefaultValue(i), c.defaults[i]) << c.name;
            EXPECT_EQ(e->values[i], c.defaults[i]) << c.name;
        }
        EXPECT_EQ(e->body().mixValue, c.mixRecord) << c.name;
        EXPECT_EQ(e->body().wetGainTarget, 0.0f) << c.name << ": silent until setMix";
        EXPECT_EQ(e->auxFlag(), 1);
        char text[KwEffect::kDisplayTextSize];
        e->getParameterDisplay(2, 0.3f, text);
        EXPECT_STREQ(text, "todo");
        EXPECT_EQ(rig.list.size(), c.name == std::string("KwFlangeVerb") ? 23u : 21u) << c.name;
        e.reset();
        EXPECT_TRUE(rig.list.empty()) << c.name;
    }
}

TEST(DrumverbMembers, FixedShelfAndDampingFollowTheRate)
{
    struct Case
    {
        float rate;
        float dampHz, pole, zero;
    };
    // The members' cut: note 125.2 (11303.3 Hz), held to 0.463821918 x the rate below about 24370 Hz.
    const Case cases[] = {
        {44100.0f, 11303.3f, -0.177164f, 0.588582f},
        {48000.0f, 11303.3f, -0.078440f, 0.539220f},
        {96000.0f, 11303.3f, 0.432661f, 0.283670f},
        {22050.0f, 10227.3f, 0.0f, 0.0f},
    };
    const std::pair<const char*, Factory> members[] = {
        {"KwScratchVerb", make<KwScratchVerb>()},
        {"KwFilterVerb", make<KwFilterVerb>()},
        {"KwFlangeVerb", make<KwFlangeVerb>()},
    };
    for (const auto& [name, factory] : members)
    {
        for (const Case& c : cases)
        {
            KwDelayRig rig;
            std::unique_ptr<KwDrumverbFamily> e(factory(&rig.info));
            rig.info.setSampleRate(c.rate);
            e->prepare();
            const KwDrumverbBody& b = e->body();
            EXPECT_NEAR(b.dampFreq, c.dampHz, 0.1f) << name << " " << c.rate;
            if (c.zero != 0.0f)
            {
                EXPECT_NEAR(b.dampPoleA, c.pole, 2e-5f) << name << " " << c.rate;
                EXPECT_NEAR(b.dampZeroA, c.zero, 2e-5f) << name << " " << c.rate;
            }
            // "thr" never moves it.
            e->setParameter(2, 0.1f);
            EXPECT_NEAR(b.dampFreq, c.dampHz, 0.1f) << name;
            // -6.48 dB below about 108.7 Hz: (b0 + b1 + b2) / (1 + a1 + a2) = 10^(-6.48 / 20).
            const float dc = (b.shelf.b0 + b.shelf.b1 + b.shelf.b2) / (1.0f + b.shelf.a1 + b.shelf.a2);
            EXPECT_NEAR(dc, std::pow(10.0f, -6.48f / 20.0f), 2e-3f) << name << " " << c.rate;
        }
    }
}

TEST(DrumverbMembers, TheTriggerIsTheStrictSignedSumAboveMinus18Decibels)
{
    // One frame pair each: exactly the threshold, just above it, a large negative sum. The envelopes show whether
    // the detector fired.
    struct Case
    {
        float left, right;
        bool fires;
    };
    const float threshold = 0.12589256f;
    const Case cases[] = {{threshold, 0.0f, false},
                          {std::nextafter(threshold, 1.0f), 0.0f, true},
                          {0.1f, 0.0259f, true},
                          {-1.0f, -1.0f, false},
                          {1.0f, -1.0f, false}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwPumpVerb pump(1, &rig.info, nullptr);
        KwGatedVerb gated(1, &rig.info, nullptr);
        KwFilterVerb filter(1, &rig.info, nullptr);
        float l = c.left, r = c.right;
        pump.process(&l, &r, 1);
        l = c.left, r = c.right;
        gated.process(&l, &r, 1);
        l = c.left, r = c.right;
        filter.process(&l, &r, 1);
        EXPECT_EQ(pump.duckEnvelope() > 0.0f, c.fires) << c.left << " + " << c.right;
        EXPECT_EQ(gated.gateEnvelope() > 0.0f, c.fires) << c.left << " + " << c.right;
        EXPECT_EQ(filter.sweepEnvelope() > 0.0f, c.fires) << c.left << " + " << c.right;
    }
}

TEST(DrumverbMembers, DynamicsCoefficientsAreHalfTimesInFrames)
{
    struct Case
    {
        float rate, attack, gateGain, flangeFall;
    };
    const Case cases[] = {{44100.0f, 0.014009f, 0.005577f, 0.000157f}, {48000.0f, 0.012871f, 0.005124f, 0.0001444f}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwPumpVerb pump(1, &rig.info, nullptr);
        KwGatedVerb gated(1, &rig.info, nullptr);
        KwFlangeVerb flange(1, &rig.info, nullptr);
        EXPECT_NEAR(pump.attackCoef(), c.attack, 1e-6f) << c.rate;
        EXPECT_NEAR(flange.riseCoef(), c.attack, 1e-6f) << c.rate;
        EXPECT_NEAR(gated.gainCoef(), c.gateGain, 1e-6f) << c.rate;
        EXPECT_NEAR(flange.fallCoef(), c.flangeFall, 1e-6f) << c.rate;
    }

    // "len": the pump holds L / 2 ms after the last loud frame (L = 26 + 33 len) and releases in 10^((L - 60) / 20)
    // s; the gated member releases in 10^((26 + 44 len - 60) / 20) s.
    struct Length
    {
        float len, pumpMs, pumpRelease, gatedRelease;
    };
    const Length lengths[] = {{0.0f, 26.0f, 0.019953f, 0.019953f}, {1.0f, 59.0f, 0.89125f, 3.16228f}};
    for (const Length& c : lengths)
    {
        KwDelayRig rig;
        KwPumpVerb pump(1, &rig.info, nullptr);
        KwGatedVerb gated(1, &rig.info, nullptr);
        pump.setParameter(3, c.len);
        gated.setParameter(3, c.len);
        EXPECT_FLOAT_EQ(pump.lengthMs(), c.pumpMs);
        EXPECT_NEAR(pump.holdRate() * 44.1f * c.pumpMs, 1.0f, 1e-5f);
        EXPECT_NEAR(0.693147f / pump.releaseCoef() / 44100.0f, c.pumpRelease, 1e-3f * c.pumpRelease);
        EXPECT_NEAR(0.693147f / gated.releaseCoef() / 44100.0f, c.gatedRelease, 1e-3f * c.gatedRelease);
    }

    // "thr" of the pump and gated members is the head's "hicut".
    KwDelayRig rig;
    KwPumpVerb pump(1, &rig.info, nullptr);
    EXPECT_NEAR(pump.body().dampFreq, 19908.0f, 20.0f);
    pump.setParameter(2, 0.0f);
    EXPECT_NEAR(pump.body().dampFreq, 1175.0f, 2.0f);
}

TEST(DrumverbMembers, ThePumpPullsTheWetSignalDownUnderLoudInput)
{
    // Two pumps hear the same 10 ms burst, one loud (frame sums up to 1.8) and one at a twentieth (sums below
    // the threshold). The network is linear, so the quiet one scaled by 20 is the unducked tail: the loud one is
    // pulled down while held and comes back with the release.
    const std::size_t frames = 3 * 44100, burst = 441;
    std::vector<float> loud(frames, 0.0f), quiet(frames, 0.0f);
    for (std::size_t i = 0; i < burst; ++i)
    {
        loud[i] = i % 2 == 0 ? 0.9f : 0.4f;
        quiet[i] = loud[i] * 0.05f;
    }
    KwDelayRig rig;
    KwPumpVerb ducked(1, &rig.info, nullptr), reference(1, &rig.info, nullptr);
    for (KwPumpVerb* p : {&ducked, &reference})
    {
        p->setParameter(0, 0.0f); // the smallest room: 193 frames of pre-delay
        p->setParameter(3, 0.0f); // hold 13 ms, release half-time 20 ms
        p->setMix(1.0f);
        KwDelayRig::settle(*p, 30);
    }
    std::vector<float> l1, r1, l2, r2;
    std::size_t lastHeld = 0;
    drive(ducked, loud, loud, l1, r1, [&](std::size_t n) { lastHeld = ducked.duckEnvelope() > 0.99f ? n : lastHeld; });
    drive(reference, quiet, quiet, l2, r2);
    for (float& x : l2)
        x *= 20.0f;
    EXPECT_EQ(reference.duckEnvelope(), 0.0f);

    // Held until 13 ms after the burst, then released.
    EXPECT_GT(lastHeld, burst + 500);
    EXPECT_LT(lastHeld, burst + 700);
    const double during = rms(l1, burst + 50, burst + 500) / rms(l2, burst + 50, burst + 500);
    EXPECT_LT(during, 0.02) << "ducked while held";
    const double later = rms(l1, 44100, 2 * 44100) / rms(l2, 44100, 2 * 44100);
    EXPECT_GT(later, 0.99) << "back after the release";
}

TEST(DrumverbMembers, TheGatedTailEndsWhereItsGateCloses)
{
    // 50 ms of loud noise, then silence. At "len" 0 the detector falls to one half 20 ms (882 frames) after the
    // input stops; the gate gain then halves every 2.82 ms.
    const std::size_t frames = 44100, burst = 2205;
    std::vector<float> in = noise(frames, 0.0f);
    for (std::size_t i = 0; i < burst; ++i)
        in[i] = 0.5f + 0.3f * static_cast<float>(i % 3);
    KwDelayRig rig;
    KwGatedVerb g(1, &rig.info, nullptr);
    g.setParameter(0, 1.0f); // the longest room: its own tail lasts seconds
    g.setParameter(1, 1.0f);
    g.setParameter(3, 0.0f);
    g.setMix(1.0f);
    KwDelayRig::settle(g, 30);
    std::vector<float> l, r;
    std::size_t opened = 0, closed = 0;
    drive(g, in, in, l, r,
          [&](std::size_t n)
          {
              if (opened == 0 && g.gateEnvelope() > 0.5f)
                  opened = n;
              if (n >= burst && closed == 0 && g.gateEnvelope() <= 0.5f)
                  closed = n;
          });
    // Opens after about 1.12 ms of loud input (the first frames raise the envelope by the attack only).
    EXPECT_NEAR(static_cast<double>(opened), 49.0, 2.0);
    EXPECT_NEAR(static_cast<double>(closed), static_cast<double>(burst + 882), 20.0);
    const double open = rms(l, burst, closed);
    const double shut = rms(l, closed + 1323, closed + 4410); // from 30 ms after the close
    EXPECT_GT(open, 1e-3);
    EXPECT_LT(shut, open * 1e-3) << "the tail stops with the gate";
    EXPECT_EQ(g.gateGain(), 0.0f) << "the closed gate settles at 0, not in subnormals";

    // A single loud frame only nudges the detector.
    KwGatedVerb once(1, &rig.info, nullptr);
    float a = 1.0f, b = 1.0f;
    once.process(&a, &b, 1);
    EXPECT_GT(once.gateEnvelope(), 0.0f);
    EXPECT_LT(once.gateEnvelope(), 0.5f);
}

TEST(DrumverbMembers, ScratchRingsWrapAtTheRateAndAtTheirOwnLengthAbove192000)
{
    struct Case
    {
        float rate;
        std::uint32_t ring;
    };
    const Case cases[] = {{11050.0f, 11050}, {44100.0f, 44100}, {192000.0f, 192000}, {196000.0f, 192000}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        auto s = std::make_unique<KwScratchVerb>(1, &rig.info, nullptr);
        rig.info.setSampleRate(c.rate);
        s->prepare();
        EXPECT_EQ(s->ringLength(), c.ring) << c.rate;
        // Without a hit both positions cycle through the ring; they never reach its end.
        s->setMix(1.0f);
        float maxRead = 0.0f, maxWrite = 0.0f;
        std::vector<float> in(static_cast<std::size_t>(c.ring) + 2000, 0.0f), l, r;
        drive(*s, in, in, l, r,
              [&](std::size_t)
              {
                  maxRead = std::max(maxRead, s->readPosition());
                  maxWrite = std::max(maxWrite, s->writePosition());
              });
        EXPECT_LT(maxWrite, static_cast<float>(c.ring)) << c.rate;
        EXPECT_EQ(maxWrite, static_cast<float>(c.ring - 1)) << c.rate;
        EXPECT_LT(maxRead, static_cast<float>(c.ring)) << c.rate;
    }
}

TEST(DrumverbMembers, ScratchPlaybackRestartsAFrameAfterTheHitAtTheShapedSpeed)
{
    KwDelayRig rig;
    auto s = std::make_unique<KwScratchVerb>(1, &rig.info, nullptr);
    EXPECT_NEAR(s->highPassGain(), 0.9960972f, 1e-6f);
    EXPECT_NEAR(s->highPassFeedback(), -0.9960819f, 1e-6f);
    EXPECT_NEAR(s->holdRate(), 0.000566893f, 1e-9f);

    struct Length
    {
        float len, playLength, fadeOutStart;
    };
    // 10^(22 / 20) ms is 555 whole frames; 10^(67 / 20) ms is 98727 frames.
    const Length lengths[] = {{0.0f, 555.0f, 491.0f}, {1.0f, 98727.0f, 98663.0f}};
    for (const Length& c : lengths)
    {
        s->setParameter(3, c.len);
        EXPECT_NEAR(s->playLength(), c.playLength, 1.0f) << c.len;
        EXPECT_EQ(s->fadeOutStart(), s->playLength() - 64.0f);
    }
    EXPECT_EQ(s->playLength(), std::trunc(s->playLength()));

    // "thr" above its range holds the curve lookup on its last entry.
    s->setParameter(2, 5.0f);
    EXPECT_EQ(s->shapeTarget(), 3.0f);

    // "thr" 0: speed = 0.99 x envelope + 0.01.
    s->setParameter(2, 0.0f);
    s->setParameter(3, 0.5f);
    s->setMix(1.0f);
    KwDelayRig::settle(*s, 30);
    ASSERT_EQ(s->body().smoothValue[KwScratchVerb::kShapeSlot], 0.0f);
    std::vector<float> in(6000, 0.0f), l, r;
    const std::size_t hit = 1000;
    in[hit] = 0.5f;
    std::vector<float> read(in.size()), write(in.size()), envelope(in.size());
    drive(*s, in, in, l, r,
          [&](std::size_t n)
          {
              read[n] = s->readPosition();
              write[n] = s->writePosition();
              envelope[n] = s->speedEnvelope();
          });
    EXPECT_EQ(write[hit], 0.0f) << "recording restarts in the frame where the gate opens";
    EXPECT_NE(read[hit], 0.0f);
    EXPECT_EQ(read[hit + 1], 0.0f) << "playback restarts one frame later";
    EXPECT_EQ(write[hit + 1], 1.0f);
    // The envelope moves towards the gate of the frame before: it rises from hit + 1 on.
    EXPECT_EQ(envelope[hit], 0.0f);
    EXPECT_GT(envelope[hit + 1], 0.0f);
    for (std::size_t n = hit + 2; n < hit + 3000; ++n)
        ASSERT_NEAR(read[n] - read[n - 1], 0.99f * envelope[n] + 0.01f, 1e-3f) << n;
    // The playback lags the recording: its speed never exceeds 1.
    for (std::size_t n = hit + 1; n < in.size(); ++n)
        ASSERT_LE(read[n], write[n]) << n;
    // What the ring holds from the hit on is what the playback reads, faded in over its first 64 positions.
    EXPECT_NE(s->captureLeft()[10], 0.0f);
}

TEST(DrumverbMembers, ScratchPlaybackIsSilentPastItsLengthAndOnlyTheHighPassRingsOut)
{
    // "thr" 2/3 (speed follows 1 - envelope), "len" 0: a playback of 555 frames. Past it the fade is 0, so the
    // 55 Hz high-pass runs on zeros: y = -k a0 y', and the played difference y - y' falls by the same factor.
    KwDelayRig rig;
    auto s = std::make_unique<KwScratchVerb>(1, &rig.info, nullptr);
    s->setParameter(2, 2.0f / 3.0f);
    s->setParameter(3, 0.0f);
    s->setMix(1.0f);
    KwDelayRig::settle(*s, 30);
    std::vector<float> in(6000, 0.0f), l, r;
    in[100] = 0.5f;
    std::vector<float> read(in.size());
    drive(*s, in, in, l, r, [&](std::size_t n) { read[n] = s->readPosition(); });
    const float ratio = -s->highPassFeedback() * s->highPassGain();
    std::size_t checked = 0;
    for (std::size_t n = 101; n + 1 < in.size(); ++n)
    {
        if (read[n] > s->playLength() + 1.0f && read[n + 1] > read[n] && std::fabs(l[n]) > 1e-30f)
        {
            ASSERT_NEAR(l[n + 1] / l[n], ratio, 1e-3f) << n;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_EQ(read[101], 0.0f) << "the playback restarted at the hit";
}

TEST(DrumverbMembers, TheFilterNoteRunsFrom220HzTo12543HzOnRowFiveOfTheGrids)
{
    struct Case
    {
        float rate, shape, frequency, f, damping;
    };
    // Row 5 of the grids: frequency 0, 0.29479, ..., damping 0.99227, 0.95591, ...; q = 20 F / rate.
    const auto row5 = [](float q, const float* values)
    {
        const int c = q - 0.5f > 0.0f ? std::min(static_cast<int>(q - 0.5f), 10) : 0;
        const float u = c < 10 ? q - static_cast<float>(c) : 0.0f;
        return (1.0f - u) * values[c] + u * values[c + 1];
    };
    const float f5[] = {0,        0.29479f, 0.54314f, 0.74218f, 0.89103f, 0.99094f,
                        1.04567f, 1.06171f, 1.0489f,  1.02123f, 1,        1};
    const float d5[] = {0.99227f, 0.95591f, 0.9278f,  0.90798f, 0.8968f, 0.89479f,
                        0.90257f, 0.92044f, 0.94731f, 0.9785f,  1,       1};
    const Case cases[] = {
        {44100.0f, 0.0f, 220.0f, row5(0.0997732f, f5), row5(0.0997732f, d5)},
        {44100.0f, 1.0f, 12543.85f, row5(5.68882f, f5), row5(5.68882f, d5)},
        {44100.0f, 0.5f, 1760.0f * std::pow(2.0f, -1.0f / 12.0f), 0.0f, 0.0f},
        {22050.0f, 1.0f, 12543.85f, 1.0f, 1.0f}, // q = 11.4: the column is held at 10
    };
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        rig.info.setSampleRate(c.rate);
        KwFilterVerb filter(1, &rig.info, nullptr);
        EXPECT_NEAR(filter.positionScale(), 20.0f / c.rate, 1e-9f);
        const KwFilterVerb::Coefficients k = filter.coefficientsFor(c.shape);
        EXPECT_NEAR(k.frequencyHz, c.frequency, 0.002f * c.frequency) << c.shape << " at " << c.rate;
        if (c.f != 0.0f)
        {
            EXPECT_NEAR(k.f, c.f, 1e-4f) << c.shape << " at " << c.rate;
            EXPECT_NEAR(k.damping, c.damping, 1e-4f) << c.shape << " at " << c.rate;
        }
    }

    // Silence leaves the envelope at 0: the band rests at 220 Hz for "thr" 0 and at 12.5 kHz for "thr" 2/3.
    KwDelayRig rig;
    KwFilterVerb rising(1, &rig.info, nullptr), falling(1, &rig.info, nullptr);
    rising.setParameter(2, 0.0f);
    falling.setParameter(2, 2.0f / 3.0f);
    EXPECT_NEAR(falling.shapeTarget(), 2.0f, 1e-6f);
    KwDelayRig::settle(rising, 20);
    KwDelayRig::settle(falling, 20);
    EXPECT_EQ(rising.sweepEnvelope(), 0.0f);
    EXPECT_NEAR(falling.body().smoothValue[KwFilterVerb::kShapeSlot], 2.0f, 1e-6f);

    // A hit drives the rising shape's band upwards: the envelope climbs while held.
    std::vector<float> in(2000, 0.0f), l, r;
    for (std::size_t i = 0; i < 100; ++i)
        in[i] = 0.5f;
    drive(rising, in, in, l, r);
    EXPECT_GT(rising.sweepEnvelope(), 0.5f);

    // "thr" above its range keeps the shape lookup on the table.
    falling.setParameter(2, 40.0f);
    EXPECT_EQ(falling.shapeTarget(), 3.0f);
}

TEST(DrumverbMembers, FlangeLinesHoldOneSecondAndTheDelayRunsFromZeroToThreeMilliseconds)
{
    struct Case
    {
        float rate;
        std::uint32_t length;
    };
    const Case cases[] = {
        {11050.0f, 11050}, {44100.0f, 44100}, {48000.0f, 48000}, {96000.0f, 96000}, {192000.0f, 192000}};
    for (const Case& c : cases)
    {
        KwDelayRig rig;
        KwFlangeVerb f(1, &rig.info, nullptr);
        rig.info.setSampleRate(c.rate);
        f.prepare();
        EXPECT_EQ(f.flangeLength(), c.length) << c.rate;
        EXPECT_GE(f.flangeCapacity(), c.length) << c.rate;
    }

    struct Delay
    {
        float thr, len, ms;
    };
    const Delay delays[] = {
        {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 3.0f}, {0.6799f, 0.1999f, 2.0f * 0.6799f * 0.6799f + 0.1999f}};
    for (const Delay& c : delays)
    {
        KwDelayRig rig;
        KwFlangeVerb f(1, &rig.info, nullptr);
        f.setParameter(2, c.thr);
        f.setParameter(3, c.len);
        KwDelayRig::settle(f, 5);
        EXPECT_NEAR(f.flangeEnvelope(), 0.015848937f, 1e-7f) << "silence is below -36 dB: the envelope rises to it";
        EXPECT_NEAR(f.delayMs(), c.ms, 0.005f * c.ms + 1e-6f) << c.thr << " " << c.len;
    }

    // Delay 0: each line returns its own frame, so the wet signal is the body's mid and side unchanged: the
    // flanged copy doubles them and the half-level sum gives them back.
    KwDelayRig rig;
    KwFlangeVerb flat(1, &rig.info, nullptr);
    KwFlangeVerb wide(1, &rig.info, nullptr);
    flat.setParameter(2, 0.0f);
    flat.setParameter(3, 0.0f);
    for (KwFlangeVerb* f : {&flat, &wide})
    {
        f->setMix(1.0f);
        KwDelayRig::settle(*f, 30);
    }
    std::vector<float> in = noise(4000, 0.5f), l1, r1, l2, r2;
    KwDelayRig::run(flat, in, l1, r1);
    KwDelayRig::run(wide, in, l2, r2);
    EXPECT_GT(rms(l1, 2000, 4000), 1e-3);
    EXPECT_NE(l1, l2) << "a delay above 0 colours the wet signal";
}
} // namespace

} // namespace KW_TEST_FILE_ID
