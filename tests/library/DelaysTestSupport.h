#pragma once

#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwEffect.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// An audio context with the default 200-frame control tick, a state-buffer list and an effect list, and a
// driver that runs an effect the way an owner does: update once per tick, then process that tick's frames.
struct KwDelayRig
{
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info{1, &list, &effects, nullptr};

    // Runs `in` (mono, fed to both channels) through the effect tick by tick; returns left and right.
    static void run(KwEffect& e, const std::vector<float>& in, std::vector<float>& left, std::vector<float>& right,
                    int tick = 200)
    {
        left = in;
        right = in;
        for (std::size_t done = 0; done < in.size(); done += static_cast<std::size_t>(tick))
        {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(tick), in.size() - done));
            e.update();
            e.process(left.data() + done, right.data() + done, n);
        }
    }

    // Silence through the effect (settles ramps and glides).
    static void settle(KwEffect& e, int ticks)
    {
        std::vector<float> silence(static_cast<std::size_t>(ticks) * 200, 0.0f), l, r;
        run(e, silence, l, r);
    }

    static std::vector<float> impulse(std::size_t frames, float height = 1.0f)
    {
        std::vector<float> v(frames, 0.0f);
        v[0] = height;
        return v;
    }

    // Index of the largest magnitude from `from` on.
    static std::size_t peakIndex(const std::vector<float>& v, std::size_t from = 1)
    {
        std::size_t best = from;
        for (std::size_t k = from; k < v.size(); ++k)
            if (std::fabs(v[k]) > std::fabs(v[best]))
                best = k;
        return best;
    }
};
