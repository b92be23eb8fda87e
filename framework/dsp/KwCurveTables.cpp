/*
 * Builds, shares and frees the library's 128 curve tables of 129 floats. Every table starts as a
 * ramp, tables 0..63 become clamped x − depth·sin curves of rising depth, and 64..127 are their
 * mirrors. A static object builds the list at load and queues its release at exit; an atomic
 * pointer gives readers the whole list or null.
 */
#include "framework/dsp/KwCurveTables.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const float kwOneThird = 0.33333334f;

namespace
{
std::atomic<float**> gCurveTables{nullptr};

float** makeTables()
{
    float** list = new float*[kCurveTableCount];
    for (int t = 0; t < kCurveTableCount; ++t)
    {
        list[t] = new float[kCurveTableLength];
        for (int j = 0; j < 128; ++j)
            list[t][j] = static_cast<float>(j) * 0.0078125f;
        // Entry 128 repeats entry 127 (127/128); the loops below never reshape it.
        list[t][128] = 127.0f / 128.0f;
    }
    const float halfPi = 1.5707964f;
    for (int t = 0; t < 64; ++t)
    {
        // Depth runs from 0.718 (t = 0) to 1.414 (t = 63). For t = 0 and j = 64: centre ≈ 1.0077,
        // angle ≈ 0.779, entry = 0.5 − 0.718 × 0.703 ≈ −0.005, clamped to 0.
        const float depth = 0.707f + static_cast<float>(t + 1) * 0.011046875f;
        const float centre = 0.7071f * depth + 0.5f;
        for (int j = 0; j < 128; ++j)
        {
            const float x = static_cast<float>(j) * 0.0078125f;
            const float angle = x <= centre ? x * halfPi / centre : (x - centre) * halfPi / (1.0f - centre) + halfPi;
            float entry = x - depth * std::sin(angle);
            entry = entry < 0.0f ? 0.0f : entry > 1.0f ? 1.0f : entry;
            list[t][j] = entry;
        }
    }
    // Table 64 + i is 1 minus table 63 − i, so table 127 mirrors table 0.
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 128; ++j)
            list[64 + i][j] = 1.0f - list[63 - i][j];
    return list;
}

void freeTables(float** list)
{
    for (int t = 0; t < kCurveTableCount; ++t)
        delete[] list[t];
    delete[] list;
}

struct LibraryLoad
{
    LibraryLoad()
    {
        buildCurveTables();
        std::atexit(releaseCurveTables);
    }
} gLibraryLoad;
} // namespace

void buildCurveTables()
{
    if (gCurveTables.load(std::memory_order_acquire) != nullptr)
        return;
    float** built = makeTables();
    float** expected = nullptr;
    // A racing builder keeps the first tables in place.
    if (!gCurveTables.compare_exchange_strong(expected, built, std::memory_order_acq_rel))
        freeTables(built);
}

void releaseCurveTables()
{
    // The pointer is cleared before the free, so a second release finds null and does nothing.
    if (float** list = gCurveTables.exchange(nullptr, std::memory_order_acq_rel))
        freeTables(list);
}

const float* const* curveTables()
{
    return gCurveTables.load(std::memory_order_acquire);
}

void writeFixedDisplay(char* text)
{
    std::memcpy(text, "todo", 5);
}

void writeFixedDisplay(float, char* text)
{
    writeFixedDisplay(text);
}
