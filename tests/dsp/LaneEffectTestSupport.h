#pragma once

#include "framework/dsp/KwEffect.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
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
