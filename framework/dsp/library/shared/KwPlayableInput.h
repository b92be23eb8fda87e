#pragma once

// What a library effect takes from its input: NaN, infinities and magnitudes of 2^20 (120 dB above full scale)
// and more become silence, as the plug-in's input stage has them, so that no state of the effect is poisoned or
// overrun whatever an owner feeds it. Every process entry of the library runs it on its buffers first.
inline void kwTakePlayable(float* samples, int frames)
{
    constexpr float kUnplayable = 1048576.0f;
    if (samples == nullptr)
        return;
    for (int i = 0; i < frames; ++i)
    {
        // The comparison is false for NaN, too.
        const float x = samples[i];
        samples[i] = x > -kUnplayable && x < kUnplayable ? x : 0.0f;
    }
}

inline void kwTakePlayable(float* left, float* right, int frames)
{
    kwTakePlayable(left, frames);
    if (right != left)
        kwTakePlayable(right, frames);
}
