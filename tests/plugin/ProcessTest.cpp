#include "tests/plugin/ProcessFixture.h"

#include "tests/common/KwAllocationCounter.h"
#include "tests/plugin/KwUniClientTestProbe.h"
#include "tools/demo-program/KwDemoProgram.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
std::unique_ptr<KwUniClient> makeClient()
{
    hostStopped();
    return std::make_unique<KwUniClient>(clockHost, 0, 0);
}

// Only the dry signal reaches the output: the chain's wet rows are muted by the global wet gain.
void dryOnly(KwUniClient& c)
{
    c.setParameter(kParamGlobalWet, 0.0f);
}

// Reaches the program loader's busy word.
struct LoadingClient : KwUniClient
{
    LoadingClient() : KwUniClient(clockHost, 0, 0) {}
    using KwPluginBase::programLoadBusy;
};

std::vector<float> dcBlocked(const std::vector<float>& x)
{
    std::vector<float> y(x.size());
    float x1 = 0.0f, y1 = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        y[i] = (x[i] - x1) + 0.998f * y1;
        x1 = x[i];
        y1 = y[i];
    }
    return y;
}
} // namespace

TEST(BlockProcess, SubBlocksAreCutAtEveryTickAndAtTheBlockEnd)
{
    auto c = makeClient();
    ProbeSwap swap(*c, kLaneXLoop);
    // The constructed counter opens a tick at the first frame: it finds nothing buffered.
    runFrames(*c, 200, 200);
    EXPECT_EQ(swap.probe->blocks, (std::vector<int>{64, 64, 64, 8}));
    EXPECT_EQ(internals(c).outputBus.bufferedFrames, 0);
    EXPECT_EQ(c->systemInfo().tickFrameCounter.load(), 8u);
    // The next tick falls 56 frames into the next block.
    swap.probe->blocks.clear();
    runFrames(*c, 100, 100);
    EXPECT_EQ(swap.probe->blocks, (std::vector<int>{56, 44}));

    // Blocks of 32 frames: a tick on the first frame of every second block, every block flushed at its end.
    auto d = makeClient();
    ProbeSwap swapD(*d, kLaneReverb);
    runFrames(*d, 32 * 6, 32);
    EXPECT_EQ(swapD.probe->blocks, (std::vector<int>(6, 32)));

    // Blocks of one frame at a time, then a block of 0 frames, which neither runs the chain nor touches the
    // meters or the gain ramp still under way.
    swapD.probe->blocks.clear();
    d->systemInfo().tickFrameCounter.store(64);
    runFrames(*d, 3, 1, 0.25f);
    EXPECT_EQ(swapD.probe->blocks, (std::vector<int>{1, 1, 1}));
    const float peak = internals(d).outputBus.outputPeakLeft;
    const float gain = d->globalMix().masterGain;
    ASSERT_GT(peak, 0.0f);
    ASSERT_LT(gain, d->globalMix().masterGainTarget);
    float left[1] = {0.5f};
    float* io[2] = {left, left};
    d->processReplacing(io, io, 0);
    EXPECT_EQ(swapD.probe->blocks.size(), 3u);
    EXPECT_EQ(internals(d).outputBus.outputPeakLeft, peak);
    EXPECT_EQ(d->globalMix().masterGain, gain);
    EXPECT_EQ(left[0], 0.5f);
}

// Two instances get the same blocks; the second also gets blocks of no frames: before the first block (the
// fade-in), in the middle of a master-level ramp up and of one down, and in the middle of lanes' steps. Their
// outputs and saved states must be the same words.
TEST(BlockProcess, EmptyBlocksChangeNothing)
{
    constexpr int kBlock = 300;
    constexpr int kBlocks = 240;
    struct Change
    {
        int block;
        float masterLevel;
    };
    // 0.5 is unity gain: up from 0.25 at block 40, down to 0.1 at block 120.
    const Change changes[] = {{0, 0.25f}, {40, 0.5f}, {120, 0.1f}};
    // Empty blocks come before these blocks: the first, two frames into each ramp, and through the steps.
    auto emptyBefore = [](int block) { return block == 0 || block == 41 || block == 121 || block % 17 == 5; };

    hostPlays(0.0);
    auto plain = std::make_unique<KwUniClient>(clockHost, 0, 0);
    auto gapped = std::make_unique<KwUniClient>(clockHost, 0, 0);
    for (KwUniClient* c : {plain.get(), gapped.get()})
        ASSERT_EQ(applyDemoProgram(*c), -1);
    std::vector<float> outPlain, outGapped;
    uint32_t noise = 1u;
    for (int b = 0; b < kBlocks; ++b)
    {
        for (const Change& change : changes)
            if (change.block == b)
                for (KwUniClient* c : {plain.get(), gapped.get()})
                    c->setParameter(kParamMasterLevel, change.masterLevel);
        std::vector<float> in(2 * kBlock);
        for (float& v : in)
        {
            noise = noise * 1664525u + 1013904223u;
            v = static_cast<float>(noise >> 8) * (1.0f / 16777216.0f) - 0.25f;
        }
        hostTime.ppqPos = static_cast<double>(b) * kBlock / plain->systemInfo().samplesPerBeatExact;
        for (auto [c, out] : {std::pair{plain.get(), &outPlain}, std::pair{gapped.get(), &outGapped}})
        {
            std::vector<float> left(in.begin(), in.begin() + kBlock), right(in.begin() + kBlock, in.end());
            float* io[2] = {left.data(), right.data()};
            if (c == gapped.get() && emptyBefore(b))
            {
                c->processReplacing(io, io, 0);
                c->processReplacing(io, io, 0);
            }
            c->processReplacing(io, io, kBlock);
            out->insert(out->end(), left.begin(), left.end());
            out->insert(out->end(), right.begin(), right.end());
        }
        ASSERT_EQ(std::memcmp(outPlain.data(), outGapped.data(), sizeof(float) * outPlain.size()), 0) << "block " << b;
    }
    void* a = nullptr;
    void* g = nullptr;
    const VstInt32 aBytes = plain->getChunk(&a);
    const VstInt32 gBytes = gapped->getChunk(&g);
    ASSERT_GT(aBytes, 0);
    ASSERT_EQ(aBytes, gBytes);
    EXPECT_EQ(std::memcmp(a, g, static_cast<std::size_t>(aBytes)), 0);

    // A constant 1.0 through a new instance that gets an empty block first fades in as one that does not, to
    // the default level and never past it.
    hostStopped();
    auto fresh = makeClient();
    auto reference = makeClient();
    dryOnly(*fresh);
    dryOnly(*reference);
    float none[1] = {0.0f};
    float* empty[2] = {none, none};
    fresh->processReplacing(empty, empty, 0);
    const std::vector<float> faded = runFrames(*fresh, 600, 600, 1.0f);
    EXPECT_EQ(faded, runFrames(*reference, 600, 600, 1.0f));
    float x1 = 0.0f, y1 = 0.0f, most = 0.0f;
    for (float y : faded)
    {
        // The DC blocker undone: y = x - x1 + 0.998 y1.
        const float x = y - 0.998f * y1 + x1;
        most = std::max(most, x);
        x1 = x;
        y1 = y;
    }
    const float target = fresh->globalMix().masterGainTarget;
    EXPECT_LE(most, target * 1.0001f);
    EXPECT_EQ(fresh->globalMix().masterGain, target);
}

TEST(BlockProcess, MixMasterGainPeaksAndDcBlocker)
{
    struct Case
    {
        float from, to;
        std::vector<float> input;
        std::vector<float> gains;
        float endGain; // where the block leaves the gain
    };
    // A new target is reached over 512 frames at 44.1 kHz, whatever the block size: a block of four frames is
    // four steps into it.
    const float s = 1.0f / 512.0f;
    const Case cases[] = {
        {0.0f, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}, {s, 2 * s, 3 * s, 4 * s}, 4 * s},
        {1.0f, 1.0f, {0.3f, -0.7f, 0.1f, 0.9f}, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f},
        {0.5f, 0.5f, {0.4f, 0.4f, -0.2f, 0.8f}, {0.5f, 0.5f, 0.5f, 0.5f}, 0.5f},
    };
    for (const Case& k : cases)
    {
        auto c = makeClient();
        dryOnly(*c);
        c->setParameter(kParamMasterLevel, 0.5f * k.to);
        c->globalMix().masterGain = k.from;
        std::vector<float> in = k.input, expected(in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            expected[i] = in[i] * k.gains[i];
        float peak = 0.0f;
        for (float v : expected)
            peak = v > peak ? v : peak;
        expected = dcBlocked(expected);
        // One buffer serves as both inputs and both outputs (the mono component): mixed once, gained once,
        // blocked once.
        std::vector<float> mono = in;
        float* io[2] = {mono.data(), mono.data()};
        c->processReplacing(io, io, static_cast<VstInt32>(mono.size()));
        EXPECT_EQ(std::memcmp(mono.data(), expected.data(), sizeof(float) * mono.size()), 0) << k.from;
        EXPECT_EQ(internals(c).outputBus.outputPeakLeft, peak);
        EXPECT_EQ(internals(c).outputBus.outputPeakRight, peak);
        EXPECT_EQ(c->globalMix().masterGain, k.endGain);
    }

    // The ramp goes on across blocks of any size and ends on the target exactly at frame 512.
    for (int block : {1, 64, 333, 512, 4096})
    {
        auto c = makeClient();
        dryOnly(*c);
        c->setParameter(kParamMasterLevel, 0.5f);
        const std::vector<float> out = runFrames(*c, 700, block, 1.0f);
        std::vector<float> expected(700, 1.0f);
        float gain = 0.0f;
        for (int i = 0; i < 512; ++i)
            expected[static_cast<std::size_t>(i)] = gain += s;
        expected = dcBlocked(expected);
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), sizeof(float) * out.size()), 0) << block;
        EXPECT_EQ(c->globalMix().masterGain, 1.0f) << block;
    }

    // A constant level decays by 0.998 per frame after the blocker; a block of negative samples meters 0.
    auto c = makeClient();
    dryOnly(*c);
    c->setParameter(kParamMasterLevel, 0.5f);
    c->globalMix().masterGain = 1.0f;
    const std::vector<float> out = runFrames(*c, 300, 100, 1.0f);
    const std::vector<float> ref = dcBlocked(std::vector<float>(300, 1.0f));
    EXPECT_EQ(std::memcmp(out.data(), ref.data(), sizeof(float) * out.size()), 0);
    EXPECT_LT(out[299], 0.56f);
    runFrames(*c, 10, 10, -0.5f);
    EXPECT_EQ(internals(c).outputBus.outputPeakLeft, 0.0f);
}

TEST(BlockProcess, HoldAndProgramLoadLeaveNoStaleOutput)
{
    auto c = makeClient();
    float left[100], right[100];
    for (int i = 0; i < 100; ++i)
        left[i] = right[i] = 0.75f;
    float* outs[2] = {left, right};
    const uint32_t counter = c->systemInfo().tickFrameCounter.load();

    internals(c).engineState.store(0);
    internals(c).audioHandOver.audioHoldCount.store(1);
    c->processReplacing(outs, outs, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
    EXPECT_EQ(c->systemInfo().tickFrameCounter.load(), counter);
    EXPECT_EQ(internals(c).engineState.load(), 1);
    EXPECT_EQ(internals(c).audioHandOver.inProcessFlag.load(), 0);
    internals(c).audioHandOver.audioHoldCount.store(0);

    // Nothing moved during the hold: the first block after it opens the tick that was due.
    ProbeSwap swap(*c, kLaneDelay);
    runFrames(*c, 70, 70);
    EXPECT_EQ(swap.probe->blocks, (std::vector<int>{64, 6}));
}

TEST(BlockProcess, ProgramLoadPassesTheInputThrough)
{
    // Buffers by role: two inputs, two outputs and a shared mono buffer; the host's outputs hold stale data.
    enum Buffer
    {
        InL,
        InR,
        OutL,
        OutR,
        Mono,
        None
    };
    struct Case
    {
        const char* name;
        Buffer in[2], out[2];
        Buffer heard[2]; // the input each output must carry
    };
    const Case cases[] = {
        {"in place", {InL, InR}, {InL, InR}, {InL, InR}},
        {"separate", {InL, InR}, {OutL, OutR}, {InL, InR}},
        {"mono in place", {Mono, Mono}, {Mono, Mono}, {Mono, Mono}},
        {"mono separate", {Mono, Mono}, {OutL, OutL}, {Mono, Mono}},
        {"one input", {InL, None}, {OutL, OutR}, {InL, InL}},
    };
    constexpr int kFrames = 300;
    for (const Case& k : cases)
    {
        hostStopped();
        auto c = std::make_unique<LoadingClient>();
        std::vector<float> buffers[5];
        for (int b = 0; b < 5; ++b)
        {
            buffers[b].resize(kFrames);
            for (int i = 0; i < kFrames; ++i)
                buffers[b][i] =
                    b <= InR || b == Mono ? 0.001f * static_cast<float>(i) - 0.1f * static_cast<float>(b) : 0.75f;
        }
        const std::vector<float> original[5] = {buffers[0], buffers[1], buffers[2], buffers[3], buffers[4]};
        auto pointer = [&](Buffer b) { return b == None ? nullptr : buffers[b].data(); };
        float* ins[2] = {pointer(k.in[0]), pointer(k.in[1])};
        float* outs[2] = {pointer(k.out[0]), pointer(k.out[1])};
        const uint32_t counter = c->systemInfo().tickFrameCounter.load();
        const int32_t calls = internals(c).audioHandOver.processCallCount.load();

        c->programLoadBusy.store(1);
        c->processReplacing(ins, outs, kFrames);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(std::memcmp(outs[ch], original[k.heard[ch]].data(), sizeof(float) * kFrames), 0)
                << k.name << " channel " << ch;
        // The engine sat the block out.
        EXPECT_EQ(c->systemInfo().tickFrameCounter.load(), counter) << k.name;
        EXPECT_EQ(internals(c).audioHandOver.processCallCount.load(), calls) << k.name;
        c->programLoadBusy.store(0);
    }
}

TEST(BlockProcess, MidiQueueAgesOnlyItsFirstRecordPerTick)
{
    auto c = makeClient();
    // Offsets 100, 100 and 110: queued as distances 100, 0 and 10.
    for (int32_t offset : {100, 100, 110})
    {
        MidiQueueEvent record;
        record.delayFrames = offset;
        ASSERT_TRUE(c->midi().queueEvent(record));
    }
    runFrames(*c, 64, 64); // tick at frame 0: 36 left
    ASSERT_EQ(c->midi().queuedCount(), 3u);
    EXPECT_EQ(c->midi().queued(0).delayFrames, 36);
    EXPECT_EQ(c->midi().queued(2).delayFrames, 10);
    runFrames(*c, 64, 64); // -28: due, with the record of delay 0 behind it
    ASSERT_EQ(c->midi().queuedCount(), 1u);
    EXPECT_EQ(c->midi().queued(0).delayFrames, 10);
    runFrames(*c, 64, 64);
    EXPECT_EQ(c->midi().queuedCount(), 0u);
}

TEST(BlockProcess, VinylModeChoosesTheChainEffect)
{
    auto c = makeClient();
    ProbeSwap vinyl(*c, kLaneVinyl);
    ProbeSwap tape(*c, kLaneVinyl, true);
    c->laneSwitches().vinylModeSwitch.state = 1;
    runFrames(*c, 64, 64);
    EXPECT_TRUE(vinyl.probe->blocks.empty());
    EXPECT_EQ(tape.probe->blocks, std::vector<int>{64});
    c->laneSwitches().vinylModeSwitch.state = 2; // neither
    runFrames(*c, 64, 64);
    EXPECT_TRUE(vinyl.probe->blocks.empty());
    EXPECT_EQ(tape.probe->blocks.size(), 1u);
}

} // namespace KW_TEST_FILE_ID
