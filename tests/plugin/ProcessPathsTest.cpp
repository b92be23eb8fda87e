#include "tests/common/KwChecksum.h"
#include "tests/plugin/KwUniClientTestProbe.h"
#include "tests/plugin/ProcessFixture.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

// The block process's grouped paths against the frame-by-frame one they replaced, folded into checksums taken
// from the frame-by-frame code (taken again when the master gain's ramp became one of fixed length): knob tables that
// play, glide and record while every lane runs; the Filter lane's level follower read by the cutoff, its coefficients
// changed with frames still waiting for it, blocks longer than its queue, single frames; master gain ramps; stereo and
// mono outputs.
namespace
{
constexpr int kSteps = 32;
// Host block sizes in turn: single frames, a tick, odd sizes, and blocks past the follower's queue (2048).
constexpr int kBlocks[] = {64, 1, 5000, 333, 2048, 2100, 17, 512, 4096, 2, 700};
constexpr int kLongestBlock = 5000;

uint64_t render(bool mono)
{
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(48000.0f);
    c->laneSwitches().rstMidiSwitch.set(0.0f, 0.0f, 0);
    c->updateTransportGate();
    c->transport().setStepsPerBeat(4.0f);
    c->deriveStepTiming();
    c->patternSelect().currentPattern = 0.0f;
    setLoopRange(*c, 0, kSteps - 1);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        addZone(*c, lane, lane % 7, lane % 7 + 6);
        addZone(*c, lane, 16 + lane % 5, 20 + lane % 9);
    }

    KwLcg rng{777u};
    // Every table plays its own steps into one of its lane's knobs; every third glides, one in five records.
    for (int block = 0; block < kLaneCount; ++block)
        for (int which = 0; which < 2; ++which)
        {
            KwKnobTableSide& side = c->knobTables().block(block).side[which];
            const int option = 1 + (block + 2 * which) % 4;
            side.targetSelectInt = option;
            side.targetSelect.store(static_cast<float>(option));
            side.tableRow = 0.0f;
            side.smoothMs.store((block + which) % 3 == 0 ? 40.0f : 0.0f);
            for (uint64_t step = 0; step < kSteps; ++step)
                side.table->setValueAt(step, 0, rng.unit());
            if ((block * 2 + which) % 5 == 0)
            {
                side.tableTarget = 3.0f;
                side.targetValue = 0.25f + 0.5f * rng.unit();
            }
        }

    KwFnv fnv;
    double ppq = 0.0;
    float phase = 0.0f;
    std::vector<float> left(kLongestBlock), right(kLongestBlock);
    int round = 0;
    for (long frame = 0; frame < 48000L * 12;)
    {
        const int n = kBlocks[round % static_cast<int>(sizeof(kBlocks) / sizeof(kBlocks[0]))];
        // Follower mode on and off, its attack and decay moving (new coefficients with frames queued), the
        // master level ramping.
        if (round % 3 == 0)
        {
            const float mode = (round / 3) % 4 == 3 ? 0.0f : 1.0f;
            c->laneSwitches().envModeSwitch.set(mode, mode, mode != 0.0f ? 1 : 0);
        }
        if (round % 4 == 1)
        {
            c->setParameter(kParamFilterAttackKnob, rng.unit());
            c->setParameter(kParamFilterDecay, rng.unit());
            c->setParameter(kParamFilterCutoff, 0.5f * rng.unit());
        }
        if (round % 5 == 2)
            c->globalMix().setMasterLevel(0.25f + 0.5f * rng.unit());
        for (int i = 0; i < n; ++i)
        {
            phase += 0.0173f;
            if (phase > 6.2831855f)
                phase -= 6.2831855f;
            const float noise = rng.unit() - 0.5f;
            // Swells and gaps, so that the follower's peak rises, holds and decays.
            const float swell = (frame + i) % 9000 < 6000 ? 1.0f : 0.05f;
            left[i] = swell * (0.6f * std::sin(phase) + 0.1f * noise);
            right[i] = swell * (0.5f * std::sin(1.25f * phase) - 0.1f * noise);
        }
        hostPlays(ppq);
        float* inputs[2] = {left.data(), right.data()};
        float* outputs[2] = {left.data(), mono ? left.data() : right.data()};
        c->processReplacing(inputs, outputs, n);
        ppq += static_cast<double>(n) * 120.0 / (60.0 * 48000.0);
        for (int i = 0; i < n; ++i)
        {
            fnv.add(left[i]);
            if (!mono)
                fnv.add(right[i]);
        }
        fnv.add(internals(c).outputBus.outputPeakLeft);
        fnv.add(internals(c).laneEngine.filterCutoffSent);
        fnv.add(internals(c).laneEngine.followerOutput);
        frame += n;
        ++round;
    }
    return fnv.h;
}
} // namespace

TEST(ProcessPaths, KnobTablesFollowerAndOutputStageRenderAsFrameByFrame)
{
    const uint64_t stereo = render(false);
    const uint64_t mono = render(true);
    EXPECT_EQ(stereo, 0x50451c4d10f36847ull) << std::hex << stereo;
    EXPECT_EQ(mono, 0xcf320d8d3181583dull) << std::hex << mono;
}

// The follower's queue against the follower run frame by frame on the same input: blocks longer than the queue,
// blocks that fill it exactly, single frames; a loud start and a long quiet tail, so that a dropped or repeated
// frame would show in the held peak. Both decay extremes.
TEST(ProcessPaths, QueuedFollowerFramesMatchTheFrameByFrameFollower)
{
    const int blocks[] = {5000, 1, 2049, 64, 3000, 2048, 7, 4097};
    for (const float decay : {0.0f, 1.0f})
    {
        hostStopped();
        auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
        auto reference = std::make_unique<KwUniClient>(clockHost, 0, 0);
        c->setSampleRate(48000.0f);
        c->setParameter(kParamFilterDecay, decay);
        KwStutterFilterLanes& queued = internals(c).laneEngine;
        KwStutterFilterLanes& framed = internals(reference).laneEngine;
        KwLcg rng{777u};
        long frame = 0;
        std::vector<float> left(5000), right(5000), inLeft(5000), inRight(5000);
        for (const int n : blocks)
        {
            for (int i = 0; i < n; ++i, ++frame)
            {
                const float level = frame < 1500 ? 0.9f : 0.01f;
                inLeft[i] = left[i] = level * (rng.unit() - 0.5f);
                inRight[i] = right[i] = level * (rng.unit() - 0.5f);
            }
            float* io[2] = {left.data(), right.data()};
            c->processReplacing(io, io, n);
            // The coefficients the block ran with (set at its first tick, unchanged after it).
            framed.followerDecay = queued.followerDecay;
            framed.followerFeedback = queued.followerFeedback;
            framed.followerInputGain = queued.followerInputGain;
            framed.followerGain = queued.followerGain;
            for (int i = 0; i < n; ++i)
                reference->followInputFrame(inLeft[i], inRight[i]);
            const float got[4] = {queued.followerPeak, queued.followerStep, queued.followerState,
                                  queued.followerOutput};
            const float want[4] = {framed.followerPeak, framed.followerStep, framed.followerState,
                                   framed.followerOutput};
            EXPECT_EQ(std::memcmp(got, want, sizeof got), 0)
                << "decay " << decay << ", frame " << frame << ": " << got[0] << " " << want[0];
            EXPECT_EQ(queued.followerQueued, 0);
        }
        EXPECT_GT(queued.followerPeak, 0.0f) << decay;
    }
}

} // namespace KW_TEST_FILE_ID
