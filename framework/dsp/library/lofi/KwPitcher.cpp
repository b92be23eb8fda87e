/*
 * Shifts pitch by writing each input frame into a per-channel ring and reading it back through two
 * interpolated taps whose shared offset drifts by the speed each frame and wraps within the
 * 512-frame window. setParameter turns the pitch value into that speed, clear resets the rings and
 * positions, and process does the reading and the mix.
 */
#include "framework/dsp/library/lofi/KwPitcher.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstdio>
#include <cstring>

KwPitcher::KwPitcher(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    registerStateField(stateBuffers, ring[0]);
    registerStateField(stateBuffers, ring[1]);
    clear();
    setParameter(static_cast<int>(Param::Pitch), kParameters[static_cast<int>(Param::Pitch)].defaultValue);
}

KwPitcher::~KwPitcher()
{
    unregisterStateBuffer(stateBuffers, ring[1]);
    unregisterStateBuffer(stateBuffers, ring[0]);
}

void KwPitcher::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    // Two lines meeting at zero: v 0 gives -0.5, v 0.5 gives 0, v 0.75 gives 0.5 and v 1 gives 1.
    speed = v > 0.5f ? 2.0f * v - 1.0f : v - 0.5f;
}

void KwPitcher::setOption(int, int value)
{
    option = value != 0 ? 1 : 0;
}

void KwPitcher::clear()
{
    std::memset(ring, 0, sizeof(ring));
    write = kWindow;
    window = kWindow;
    offset = 0.0f;
    option = 0;
}

void KwPitcher::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const float w = static_cast<float>(window);
    for (int n = 0; n < frames; ++n)
    {
        offset += speed;
        while (offset >= w)
            offset -= w;
        while (offset < 0.0f)
            offset += w;
        const float in[2] = {left[n], right[n]};
        ring[0][write] = in[0];
        ring[1][write] = in[1];
        // The frame written to the last slot is also written to slot 0 as the write index wraps.
        if (write == kRingLength - 1)
        {
            ring[0][0] = in[0];
            ring[1][0] = in[1];
            write = 0;
        }
        else
            ++write;
        // t runs 0..1 across the window. At offset 512, tap 1 reads at write and tap 2 at write -
        // 512 at full gain; after the wrap to offset 0, tap 1 reads at write - 512 at full gain,
        // so it takes over where tap 2 was.
        const float t = offset / w;
        const auto whole = static_cast<std::int32_t>(offset);
        const float f = offset - static_cast<float>(whole);
        // The taps wrap at 1024 while the ring holds 1025 entries; b2 + 1 may read entry 1024.
        const std::int32_t b1 = (whole - window + write) & 1023;
        const std::int32_t b2 = (b1 - window) & 1023;
        // Equal power: g1^2 + g2^2 = 1 at every t.
        const float g1 = std::sqrt(1.0f - t), g2 = std::sqrt(t);
        float out[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* r = ring[ch];
            const float tap1 = r[b1] + (r[(b1 + 1) & 1023] - r[b1]) * f;
            const float tap2 = r[b2] + (r[b2 + 1] - r[b2]) * f;
            out[ch] = tap1 * g1 + tap2 * g2;
        }
        left[n] = in[0] * dryGain + out[0] * wetGain;
        right[n] = in[1] * dryGain + out[1] * wetGain;
    }
}

void KwPitcher::showPitch(float value, char* text)
{
    // 0 shows -12.00, 0.5 shows 0.00 and 1 shows 12.00.
    std::snprintf(text, kDisplayTextSize, "%2.2f", static_cast<double>(value * 24.0f - 12.0f));
}
