#include "tests/plugin/ProcessFixture.h"

#include "tests/common/KwAllocationCounter.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

// Input the host should never send: NaN, infinities, absurd magnitudes and subnormal numbers. None of it may
// poison the instance.
namespace
{
constexpr float kRate = 44100.0f;
constexpr int kBurstAt = 30000;
constexpr int kBurstFrames = 700; // crosses several ticks and host blocks

std::unique_ptr<KwUniClient> playingClient(bool allLanesOpen)
{
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(kRate);
    c->setParameter(kParamRstMidi, 0.0f); // the sequencer follows the host's transport
    if (allLanesOpen)
        for (int lane = 0; lane < kLaneCount; ++lane)
            addZone(*c, lane, 0, 31);
    return c;
}

float testSignal(int frame, int channel)
{
    const float t = static_cast<float>(frame) / kRate;
    const float burst = std::exp(-static_cast<float>(frame % 11025) / 3000.0f);
    return 0.4f * burst * std::sin(6.2831853f * (channel == 0 ? 330.0f : 495.0f) * t);
}

struct Stereo
{
    std::vector<float> left, right;
};

// The test signal for `signalFrames` frames, then silence.
Stereo makeInput(int frames, int signalFrames)
{
    Stereo s{std::vector<float>(static_cast<std::size_t>(frames)),
             std::vector<float>(static_cast<std::size_t>(frames))};
    for (int i = 0; i < signalFrames && i < frames; ++i)
    {
        s.left[i] = testSignal(i, 0);
        s.right[i] = testSignal(i, 1);
    }
    return s;
}

// Separate input and output buffers, in host blocks of 512 frames; allocations in the process are counted.
Stereo play(KwUniClient& c, const Stereo& in, std::size_t* allocations = nullptr)
{
    hostPlays(0.0);
    const int frames = static_cast<int>(in.left.size());
    Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.right.size())};
    std::vector<float> inL = in.left, inR = in.right;
    constexpr int kBlock = 512;
    for (int done = 0; done < frames; done += kBlock)
    {
        const int n = frames - done < kBlock ? frames - done : kBlock;
        float* ins[2] = {inL.data() + done, inR.data() + done};
        float* outs[2] = {out.left.data() + done, out.right.data() + done};
        {
            KwAllocationGuard guard;
            c.processReplacing(ins, outs, n);
            if (allocations)
                *allocations += guard.count();
        }
        hostTime.ppqPos += static_cast<double>(n) / static_cast<double>(c.systemInfo().samplesPerBeat);
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b, int from)
{
    return std::memcmp(a.data() + from, b.data() + from, sizeof(float) * (a.size() - static_cast<std::size_t>(from))) ==
           0;
}

struct Burst
{
    const char* name;
    float values[4]; // repeated over the burst; each channel starts at its own place
};
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kSubnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
const float kUnplayable = 1048576.0f;
const Burst kBursts[] = {
    {"NaN", {kNaN, kNaN, kNaN, kNaN}},
    {"+Inf", {kInf, kInf, kInf, kInf}},
    {"-Inf", {-kInf, -kInf, -kInf, -kInf}},
    {"subnormal", {kSubnormal, -kSubnormal, kSubnormal * 3.0f, -kSubnormal * 7.0f}},
    {"mixed", {kNaN, 0.5f, -kInf, kSubnormal}},
    // The smallest normal numbers pass as they are; a negative zero arrives as +0.
    {"edges", {std::numeric_limits<float>::min(), -0.0f, -std::numeric_limits<float>::min(), -0.0f}},
    // Finite but absurd: 2^20 (120 dB above full scale) and more is silence as well.
    {"1e30", {1e30f, -1e30f, 1e30f, -1e30f}},
    {"largest", {std::numeric_limits<float>::max(), -3.4e38f, 3.4e38f, -std::numeric_limits<float>::max()}},
    {"from 2^20", {kUnplayable, -kUnplayable, 0.5f, 1e25f}},
};
} // namespace

TEST(NonFiniteInput, BurstsAreHeardAsSilenceWithAllLanesOpenOrNone)
{
    constexpr int kFrames = 88200;
    for (bool open : {false, true})
    {
        for (const Burst& burst : kBursts)
        {
            const std::string what = std::string(burst.name) + (open ? ", all lanes open" : ", no lane open");
            const Stereo clean = makeInput(kFrames, kFrames);
            Stereo hostile = clean;
            // What the chain must make of the burst: its normal numbers as they are, the rest silence.
            Stereo silenced = clean;
            auto heard = [](float v) { return std::isnormal(v) && std::fabs(v) < kUnplayable ? v : 0.0f; };
            for (int i = kBurstAt; i < kBurstAt + kBurstFrames; ++i)
            {
                hostile.left[i] = burst.values[i % 4];
                hostile.right[i] = burst.values[(i + 1) % 4];
                silenced.left[i] = heard(hostile.left[i]);
                silenced.right[i] = heard(hostile.right[i]);
            }
            auto c = playingClient(open);
            auto reference = playingClient(open);
            std::size_t allocations = 0;
            const Stereo out = play(*c, hostile, &allocations);
            const Stereo expected = play(*reference, silenced);
            EXPECT_EQ(allocations, 0u) << what;
            for (int i = 0; i < kFrames; ++i)
                ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << what << " frame " << i;
            EXPECT_TRUE(sameBits(out.left, expected.left, 0)) << what;
            EXPECT_TRUE(sameBits(out.right, expected.right, 0)) << what;
        }
    }
}

TEST(NonFiniteInput, NoSubnormalOutputLingersAfterTheSoundStops)
{
    // Two seconds of signal with a burst in it, then four of silence: the output stage's feedback decays below
    // the smallest normal float within about a second and must end at 0, not in subnormal numbers.
    constexpr int kSignalFrames = 88200;
    constexpr int kFrames = kSignalFrames + 4 * 44100;
    constexpr int kQuietFrom = kFrames - 44100;
    constexpr int kBurstCount = static_cast<int>(sizeof(kBursts) / sizeof(kBursts[0]));
    for (bool open : {false, true})
    {
        // -1: the clean signal.
        for (int b = -1; b < kBurstCount; ++b)
        {
            const std::string what =
                std::string(b < 0 ? "no burst" : kBursts[b].name) + (open ? ", all lanes open" : ", no lane open");
            Stereo in = makeInput(kFrames, kSignalFrames);
            for (int i = kBurstAt; i < kBurstAt + kBurstFrames && b >= 0; ++i)
                in.left[i] = in.right[i] = kBursts[b].values[i % 4];
            auto c = playingClient(open);
            const Stereo out = play(*c, in);
            int subnormal = 0, nonFinite = 0;
            for (int i = kQuietFrom; i < kFrames; ++i)
                for (float v : {out.left[i], out.right[i]})
                {
                    subnormal += std::fpclassify(v) == FP_SUBNORMAL;
                    nonFinite += !std::isfinite(v);
                }
            EXPECT_EQ(nonFinite, 0) << what;
            EXPECT_EQ(subnormal, 0) << what;
            EXPECT_EQ(std::fpclassify(internals(c).outputBus.dcBlockerLeft[1]) == FP_SUBNORMAL, false) << what;
            EXPECT_EQ(std::fpclassify(internals(c).outputBus.dcBlockerRight[1]) == FP_SUBNORMAL, false) << what;
        }
    }
}

TEST(NonFiniteInput, OutputStageRecoversFromAnOverflowingBlock)
{
    // Full-scale floats of alternating sign are valid input, but the master gain takes them past the float range;
    // the DC blocker must not keep the infinity (or the NaN that follows it) once the burst is over.
    constexpr int kFrames = 66000;
    constexpr int kBurstEndBlock = (kBurstAt + kBurstFrames + 511) / 512 * 512;
    for (bool open : {false, true})
    {
        Stereo in = makeInput(kFrames, kFrames);
        for (int i = kBurstAt; i < kBurstAt + kBurstFrames; ++i)
            in.left[i] = in.right[i] = (i & 1) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
        auto c = playingClient(open);
        const Stereo out = play(*c, in);
        int nonFinite = 0;
        for (int i = kBurstEndBlock; i < kFrames; ++i)
            nonFinite += !std::isfinite(out.left[i]) + !std::isfinite(out.right[i]);
        EXPECT_EQ(nonFinite, 0) << (open ? "all lanes open" : "no lane open");
    }
}

} // namespace KW_TEST_FILE_ID
