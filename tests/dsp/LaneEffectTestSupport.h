#pragma once

#include "framework/dsp/KwEffect.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// An audio context as the plug-in sets it up: 64-frame control tick, then the rate and the tempo.
struct LaneContext
{
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info;

    explicit LaneContext(float rate = 44100.0f, double tempo = 120.0) : info(1, &list, &effects, nullptr)
    {
        info.setControlTick(64);
        info.setSampleRate(rate);
        info.setTempo(tempo);
    }
};

// A stereo signal whose frames are numbered, so an output frame tells which input frame was read.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;

    static Stereo ramp(int frames, float start = 1.0f)
    {
        Stereo s;
        for (int i = 0; i < frames; ++i)
        {
            s.left.push_back(start + static_cast<float>(i));
            s.right.push_back(-(start + static_cast<float>(i)));
        }
        return s;
    }
    static Stereo constant(int frames, float value)
    {
        Stereo s;
        s.left.assign(frames, value);
        s.right.assign(frames, value);
        return s;
    }
    static Stereo sine(int frames, float cyclesPerFrame)
    {
        Stereo s;
        for (int i = 0; i < frames; ++i)
        {
            const float v = std::sin(6.2831855f * cyclesPerFrame * static_cast<float>(i));
            s.left.push_back(v);
            s.right.push_back(0.5f * v);
        }
        return s;
    }
    int frames() const { return static_cast<int>(left.size()); }
};

// Runs frames [from, to) of the signal in place through the effect in blocks of at most one tick, as the engine
// does, with update() before each block and every processing call under the allocation guard.
inline void runBlocks(KwEffect& effect, Stereo& s, int from, int to, int block = 64, bool updateEachBlock = true)
{
    for (int at = from; at < to; at += block)
    {
        const int n = to - at < block ? to - at : block;
        if (updateEachBlock)
            effect.update();
        KwAllocationGuard guard;
        effect.process(s.left.data() + at, s.right.data() + at, n);
        ASSERT_EQ(guard.count(), 0u) << "allocation while processing";
    }
}

inline bool allFinite(const Stereo& s)
{
    for (int i = 0; i < s.frames(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

// Deferred messages shown through a recording sink, as the UI side would drain them.
inline std::vector<std::string> drainedMessages()
{
    KwRecordingMessageSink sink;
    drainDeferredMessages();
    return sink.texts();
}

// A lane the engine closes keeps its gate latched (no release) and only takes its mix to 0. Two instances get the
// same input, parameters and gates: one plays at mix 1 all along, the other is closed for closedTicks ticks (with
// a knob change in the middle), then the closed one opens again, with a new gate value sent to both when
// retrigger is set (a new zone) or without one (the mix knob turned back up). The first gate comes after two
// seconds of input, so that the effects have audio to play. While closed the lane must pass its input through
// untouched; settleTicks ticks after it opened it must sound exactly like the one that played all along.
inline void expectClosedLaneKeepsInStep(const std::function<KwEffect*(KwSystemInfo*)>& make, int gateIndex,
                                        int knobIndex, int closedTicks, int settleTicks, bool retrigger)
{
    LaneContext openContext, closedContext;
    std::unique_ptr<KwEffect> open(make(&openContext.info));
    std::unique_ptr<KwEffect> closed(make(&closedContext.info));
    for (KwEffect* e : {open.get(), closed.get()})
    {
        e->clear();
        e->prepare();
        e->activate();
    }
    uint32_t seed = 99u;
    auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    };
    const int gate = 1400;
    const int close = gate + 10;
    const int reopen = close + closedTicks;
    int passedThrough = 0, compared = 0, wet = 0;
    for (int tick = 0; tick < reopen + settleTicks + 40; ++tick)
    {
        if (tick == gate || (tick == reopen && retrigger))
        {
            open->setParameter(gateIndex, tick == gate ? 1.0f : 2.0f);
            closed->setParameter(gateIndex, tick == gate ? 1.0f : 2.0f);
        }
        if (tick == close + closedTicks / 2)
        {
            open->setParameter(knobIndex, 0.83f);
            closed->setParameter(knobIndex, 0.83f);
        }
        open->setMix(1.0f);
        closed->setMix(tick >= close && tick < reopen ? 0.0f : 1.0f);
        open->update();
        closed->update();
        float a[2][64], b[2][64], in[2][64];
        for (int i = 0; i < 64; ++i)
        {
            const float x = 0.3f * std::sin(0.011f * static_cast<float>(tick * 64 + i));
            a[0][i] = b[0][i] = in[0][i] = x + 0.1f * noise();
            a[1][i] = b[1][i] = in[1][i] = 0.5f * x - 0.1f * noise();
        }
        open->process(a[0], a[1], 64);
        closed->process(b[0], b[1], 64);
        if (tick > close && tick < reopen)
        {
            ASSERT_EQ(std::memcmp(b, in, sizeof b), 0) << "closed, tick " << tick;
            ++passedThrough;
        }
        if (tick >= reopen + settleTicks)
        {
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "reopened, tick " << tick;
            wet += std::memcmp(a, in, sizeof a) != 0 ? 1 : 0;
            ++compared;
        }
    }
    EXPECT_EQ(passedThrough, closedTicks - 1);
    EXPECT_EQ(compared, 40);
    // The comparison must cover the effect's own sound, not only its dry input.
    EXPECT_GT(wet, 20);
}

// A closed lane (mix 0, steady) may move its state on in one go over a long block, but must end where frame by
// frame would: two instances with the same input, parameters and gate are closed for closedFrames frames, one in
// blocks of blockFrames, the other one frame per call (each such call is a block's last frame, which always takes
// the full path). Opened again, both must give the same bits.
inline void expectClosedBlocksMatchSingleFrames(const std::function<KwEffect*(KwSystemInfo*)>& make, int gateIndex,
                                                int blockFrames, int closedFrames)
{
    LaneContext longContext, singleContext;
    std::unique_ptr<KwEffect> longBlocks(make(&longContext.info));
    std::unique_ptr<KwEffect> single(make(&singleContext.info));
    std::vector<float> in[2], a[2], b[2];
    auto input = [&in](int frames, int offset)
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize(static_cast<std::size_t>(frames));
            for (int i = 0; i < frames; ++i)
                in[c][static_cast<std::size_t>(i)] =
                    0.4f * std::sin(0.013f * static_cast<float>(offset + i) * (c == 0 ? 1.0f : 1.7f));
        }
    };
    int offset = 0;
    auto tick = [&](float mix, int frames, int callFrames)
    {
        for (KwEffect* e : {longBlocks.get(), single.get()})
        {
            e->setMix(mix);
            e->update();
        }
        input(frames, offset);
        offset += frames;
        a[0] = b[0] = in[0];
        a[1] = b[1] = in[1];
        for (int i = 0; i < frames; i += blockFrames)
            longBlocks->process(a[0].data() + i, a[1].data() + i, std::min(blockFrames, frames - i));
        for (int i = 0; i < frames; i += callFrames)
            single->process(b[0].data() + i, b[1].data() + i, std::min(callFrames, frames - i));
    };
    for (KwEffect* e : {longBlocks.get(), single.get()})
    {
        e->clear();
        e->prepare();
        e->activate();
    }
    for (int t = 0; t < 1400; ++t)
        tick(1.0f, 64, 64);
    for (KwEffect* e : {longBlocks.get(), single.get()})
        e->setParameter(gateIndex, 1.0f);
    for (int t = 0; t < 20; ++t)
        tick(1.0f, 64, 64);
    // Mix down to a steady 0; then the long closed stretch, one tick of blockFrames frames at a time.
    for (int t = 0; t < 4; ++t)
        tick(0.0f, 64, 64);
    for (int done = 0; done < closedFrames; done += blockFrames)
        tick(0.0f, blockFrames, 1);
    int wet = 0;
    for (int t = 0; t < 40; ++t)
    {
        tick(1.0f, 64, 64);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(a[c].data(), b[c].data(), sizeof(float) * a[c].size()), 0) << "reopened, tick " << t;
        wet += a[0] != in[0] ? 1 : 0;
    }
    EXPECT_GT(wet, 20);
}
