// The same input at any host block size gives the same steps: every lane receives the same gate values at the
// same ticks whether the host calls with 1, 64, 333 or 512 frames. The audio itself is not compared: the loop
// effects ramp their mix over each process call, as designed, and the calls follow the host's blocks.
#include "tests/plugin/ProcessFixture.h"
#include "tools/demo-program/KwDemoProgram.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Passes audio through; logs every parameter and mix change the lane engine sends, with the frame of the tick that
// sent it (all frames before a tick have been processed when the tick runs).
class TickLogEffect : public KwEffect
{
  public:
    explicit TickLogEffect(KwSystemInfo* info) : KwEffect(1, 8, info, nullptr) { log.reserve(1 << 16); }
    void process(float*, float*, int frames) override { framesSeen += static_cast<uint64_t>(frames); }
    void setParameter(int index, float value) override { log.emplace_back(framesSeen, index, value); }
    // The mix the lane sends every tick, logged when it changes (as index -1).
    void setMix(float m) override
    {
        if (m != lastMix)
            log.emplace_back(framesSeen, -1, m);
        lastMix = m;
    }

    uint64_t framesSeen = 0;
    float lastMix = -1.0f;
    std::vector<std::tuple<uint64_t, int, float>> log;
};

struct LaneProbe
{
    int lane;
    bool alternative;
};

// Lanes of the demo program whose zones begin and end on steps that fall on ticks at both rates below.
constexpr LaneProbe kProbes[] = {
    {kLaneReverse, false}, {kLaneFilter, false}, {kLaneCrush, false}, {kLaneDelay, false}, {kLaneVinyl, true},
};
constexpr int kProbeCount = sizeof(kProbes) / sizeof(kProbes[0]);

using Logs = std::vector<std::vector<std::tuple<uint64_t, int, float>>>;

// Plays `seconds` of silence from beat 0 through the demo program in host blocks of `block` frames. The host
// reports each block's position from its own frame count, as a host does.
Logs playDemo(float rate, double tempo, int block, double seconds)
{
    hostPlays(0.0, tempo);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(rate);
    EXPECT_EQ(applyDemoProgram(*c), -1);
    std::vector<TickLogEffect*> loggers;
    std::vector<std::unique_ptr<KwEffect>> originals;
    for (const LaneProbe& p : kProbes)
    {
        std::unique_ptr<KwEffect>& slot = p.alternative ? c->lanes()[p.lane].altEffect : c->lanes()[p.lane].effect;
        auto logger = std::make_unique<TickLogEffect>(&c->systemInfo());
        loggers.push_back(logger.get());
        originals.push_back(std::move(slot));
        slot = std::move(logger);
    }

    const auto total = static_cast<int64_t>(seconds * rate);
    const double framesPerBeat = rate * 60.0 / tempo;
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    for (int64_t done = 0; done < total; done += block)
    {
        const int n = static_cast<int>(total - done < block ? total - done : block);
        hostTime.ppqPos = static_cast<double>(done) / framesPerBeat;
        float* io[2] = {left.data(), right.data()};
        c->processReplacing(io, io, n);
    }
    Logs logs;
    for (TickLogEffect* logger : loggers)
        logs.push_back(logger->log);
    // The original effects go back before the client goes.
    for (int p = 0; p < kProbeCount; ++p)
        (kProbes[p].alternative ? c->lanes()[kProbes[p].lane].altEffect : c->lanes()[kProbes[p].lane].effect) =
            std::move(originals[static_cast<std::size_t>(p)]);
    return logs;
}
} // namespace

TEST(BlockSizeSteps, GatesFallOnTheSameTicksAtEveryBlockSize)
{
    struct Case
    {
        float rate;
        double tempo;
    };
    // 48 kHz at 120 bpm puts every beat's first step on a tick; 96 kHz at 90 bpm every step (8000 frames).
    const Case cases[] = {{48000.0f, 120.0}, {96000.0f, 90.0}};
    for (const Case& k : cases)
    {
        const Logs reference = playDemo(k.rate, k.tempo, 1, 4.0);
        for (int p = 0; p < kProbeCount; ++p)
            ASSERT_FALSE(reference[p].empty()) << kProbes[p].lane;
        for (int block : {64, 333, 512, 4096})
        {
            const Logs logs = playDemo(k.rate, k.tempo, block, 4.0);
            for (int p = 0; p < kProbeCount; ++p)
            {
                const auto& a = reference[p];
                const auto& b = logs[p];
                std::size_t first = 0;
                while (first < a.size() && first < b.size() && a[first] == b[first])
                    ++first;
                EXPECT_EQ(first, a.size()) << k.rate << " Hz, " << k.tempo << " bpm, block " << block << ", lane "
                                           << kProbes[p].lane << ": first difference at entry " << first << " (frame "
                                           << (first < a.size() ? std::get<0>(a[first]) : 0) << ")";
                EXPECT_EQ(a.size(), b.size()) << k.rate << " " << block << " lane " << kProbes[p].lane;
            }
        }
    }
}

} // namespace KW_TEST_FILE_ID
