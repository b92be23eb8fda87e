#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwEffect.h"

// An audio context as the plug-in object sets it up: its own state-buffer list and effect list, and the
// 64-frame control tick with ramp factor 1/64 (or the context's own 200-frame default when asked).
struct ToneContext
{
    KwStateBufferList stateBuffers;
    std::vector<KwEffect*> effects;
    std::unique_ptr<KwSystemInfo> info;

    explicit ToneContext(float sampleRate = 44100.0f, double tempo = 120.0, bool pluginTick = true)
    {
        info = std::make_unique<KwSystemInfo>(1, &stateBuffers, &effects, nullptr);
        if (pluginTick)
            info->setControlTick(64);
        info->setSampleRate(sampleRate);
        info->setTempo(tempo);
    }

    void changeRate(float rate, KwEffect& effect)
    {
        info->setSampleRate(rate);
        effect.prepare();
    }
};

// Runs n frames through an effect in sub-blocks cut at every control tick, calling update once per tick the
// way the engine does.
inline void runTicks(KwEffect& effect, std::vector<float>& left, std::vector<float>& right, int tickFrames = 64)
{
    int n = static_cast<int>(left.size());
    for (int pos = 0; pos < n; pos += tickFrames)
    {
        effect.update();
        int len = n - pos < tickFrames ? n - pos : tickFrames;
        effect.process(left.data() + pos, right.data() + pos, len);
    }
}

inline std::vector<float> sine(float freqHz, float rate, int n, float amp = 0.5f)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = amp * std::sin(6.283185307f * freqHz * static_cast<float>(i) / rate);
    return v;
}

inline double rms(const std::vector<float>& v, size_t from = 0)
{
    double s = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        s += static_cast<double>(v[i]) * v[i];
    return std::sqrt(s / static_cast<double>(v.size() - from));
}

inline bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}
