/*
 * Sets up the comb's two delay lines: allocate reserves both at the base length, prepare rescales
 * the length to the sample rate, derives the loop low-pass coefficients and clears the lines, and
 * release frees them.
 */
#include "framework/dsp/KwCombStage.h"

#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

void KwCombStage::allocate(uint32_t baseLength, KwStateBufferList* list)
{
    length = baseLength;
    lineLeft.allocate(baseLength, true, true, list);
    lineRight.allocate(baseLength, true, true, list);
}

void KwCombStage::prepare(uint32_t baseLength, const KwSystemInfo& info)
{
    samplesPerMs = info.samplesPerMs;
    float rate = info.sampleRate;
    // The cutoff term is held at 6000 Hz. At 48 kHz: w ≈ 0.3927, t ≈ 0.4253, lowpassA ≈ −0.5747,
    // lowpassB ≈ 0.7016.
    float w = 3.14159f * (rate < 6000.0f ? rate : 6000.0f) / rate;
    float w3 = w * w * w;
    float w5 = w3 * w * w;
    float t = w + w3 * 0.333333f + w5 * 1.333333f;
    lowpassT = t;
    lowpassA = t - 1.0f;
    lowpassB = 1.0f / (t + 1.0f);
    // At a ratio of 2 a base of 1000 frames becomes 2000; the floor of 2 is what usable()
    // requires.
    length = Lane::truncClampU(static_cast<float>(baseLength) * info.sampleRateRatio, 1u << 24);
    if (length < 2)
        length = 2;
    lineLeft.resize(length);
    lineRight.resize(length);
    // A rate drop shortens the line: the write index must come back inside it or it would never meet the wrap.
    if (writeIndex >= length)
        writeIndex = 0;
    // The lines are cleared only when both hold the new length, which drops audio written at the
    // old rate; otherwise usable() is false and the owner skips the comb.
    if (lineLeft.data != nullptr && lineRight.data != nullptr && lineLeft.capacity >= length &&
        lineRight.capacity >= length)
    {
        for (uint64_t k = 0; k < lineLeft.capacity; ++k)
            lineLeft.data[k] = 0.0f;
        for (uint64_t k = 0; k < lineRight.capacity; ++k)
            lineRight.data[k] = 0.0f;
    }
}

void KwCombStage::release()
{
    lineRight.release();
    lineLeft.release();
}
