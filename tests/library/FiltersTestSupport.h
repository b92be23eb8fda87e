#pragma once

#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwEffect.h"

#include <cmath>
#include <cstddef>
#include <vector>

// Sine probes for the filters and equalisers: a tone through an effect the way an owner runs it (update once
// per 200-frame tick, then that tick's frames), its level measured after the effect has settled.
struct KwProbeRig
{
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info{1, &list, &effects, nullptr};

    explicit KwProbeRig(float rate = 44100.0f)
    {
        if (rate != info.sampleRate)
            info.setSampleRate(rate);
    }

    // Runs frames of a sine of amplitude amp at hz (left and right alike, or left only) and returns the RMS of
    // the output over the last `measured` frames divided by the input's RMS, on the left (or right) channel.
    static double gain(KwEffect& e, float rate, double hz, int frames, int measured, double amp = 0.1,
                       bool rightChannel = false, bool leftOnly = false)
    {
        std::vector<float> l(200), r(200);
        double sumOut = 0.0, sumIn = 0.0;
        const double w = 2.0 * 3.141592653589793 * hz / rate;
        for (int done = 0; done < frames; done += 200)
        {
            const int n = frames - done < 200 ? frames - done : 200;
            for (int i = 0; i < n; ++i)
            {
                const auto x = static_cast<float>(amp * std::sin(w * (done + i)));
                l[static_cast<std::size_t>(i)] = x;
                r[static_cast<std::size_t>(i)] = leftOnly ? 0.0f : x;
            }
            e.update();
            e.process(l.data(), r.data(), n);
            for (int i = 0; i < n; ++i)
                if (done + i >= frames - measured)
                {
                    const double y = rightChannel ? r[static_cast<std::size_t>(i)] : l[static_cast<std::size_t>(i)];
                    const double x = amp * std::sin(w * (done + i));
                    sumOut += y * y;
                    sumIn += x * x;
                }
        }
        return std::sqrt(sumOut / sumIn);
    }

    static double db(double g) { return 20.0 * std::log10(g); }

    // Runs silence for ticks control ticks.
    static void settle(KwEffect& e, int ticks)
    {
        std::vector<float> l(200, 0.0f), r(200, 0.0f);
        for (int t = 0; t < ticks; ++t)
        {
            e.update();
            e.process(l.data(), r.data(), 200);
        }
    }
};
