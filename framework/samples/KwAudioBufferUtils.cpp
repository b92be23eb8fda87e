/*
 * Measures and reshapes caller-owned float buffers with plain loops: the peak, absolute sums over
 * the whole buffer or per block, peak normalisation, mean removal, quarter-sine fades, a power
 * series for I0, and a count of flags equal to 1. The functions keep no state between calls.
 */
#include "KwAudioBufferUtils.h"

#include <cmath>

float peakAbsolute(const float* x, std::uint32_t n)
{
    // An empty buffer answers 0, and a NaN sample never becomes the peak because a > peak is false
    // for NaN.
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float a = std::fabs(x[i]);
        if (a > peak)
            peak = a;
    }
    return peak;
}

float sumAbsolute(const float* x, std::uint32_t n)
{
    // Four running partial sums so the loop vectorises; the tail is added afterwards.
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        s0 += std::fabs(x[i]);
        s1 += std::fabs(x[i + 1]);
        s2 += std::fabs(x[i + 2]);
        s3 += std::fabs(x[i + 3]);
    }
    float sum = (s0 + s1) + (s2 + s3);
    for (; i < n; ++i)
        sum += std::fabs(x[i]);
    return sum;
}

void blockSumAbsolute(const float* x, std::int32_t n, float* out, std::int32_t blockSize)
{
    if (n <= 0 || blockSize <= 0)
        return;
    // The block count is rounded up in 64 bits, so n + blockSize - 1 cannot overflow int32. With n
    // = 10 and blockSize = 4 there are 3 blocks, and the last one sums x[8] and x[9]; out must
    // hold that many entries.
    const std::int64_t blocks = (static_cast<std::int64_t>(n) + blockSize - 1) / blockSize;
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        float sum = 0.0f;
        const std::int64_t first = b * blockSize;
        for (std::int64_t i = first; i < first + blockSize && i < n; ++i)
            sum += std::fabs(x[i]);
        out[b] = sum;
    }
}

void normalisePeak(float* x, std::uint64_t n, float target)
{
    float peak = 0.0f;
    for (std::uint64_t i = 0; i < n; ++i)
    {
        const float a = std::fabs(x[i]);
        if (a > peak)
            peak = a;
    }
    if (static_cast<double>(peak) <= 0.000001)
        return;
    // The factor can also shrink the buffer: a peak of 2 with a target of 1 halves every sample.
    const float factor = target / peak;
    for (std::uint64_t i = 0; i < n; ++i)
        x[i] *= factor;
}

void removeDcOffset(float* x, std::uint64_t n)
{
    if (n == 0)
        return;
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    std::uint64_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            sum[k] += static_cast<double>(x[i + k]);
    double total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    for (; i < n; ++i)
        total += static_cast<double>(x[i]);
    // n is not 0 here. For the samples 1, 2 and 3 the mean is 2, which leaves -1, 0 and 1.
    const double mean = total / static_cast<double>(n);
    for (std::uint64_t j = 0; j < n; ++j)
        x[j] = static_cast<float>(static_cast<double>(x[j]) - mean);
}

void applyQuarterSineFade(float* x, std::uint64_t n, bool fadeIn)
{
    if (n == 0)
        return;
    const double halfPi = 1.57079632679489661923;
    // The phase advances by a fixed step. With n = 2, a fade-in applies sin 0 and sin(pi/4), about
    // 0.707, and never reaches 1; a fade-out starts at sin(pi/2) = 1.
    const double step = halfPi / static_cast<double>(n);
    double phase = fadeIn ? 0.0 : halfPi;
    for (std::uint64_t i = 0; i < n; ++i)
    {
        x[i] *= std::sin(static_cast<float>(phase));
        phase += step;
    }
}

float besselI0(float x)
{
    // The series sums ((x/2)^k / k!)^2. Its first two terms, 1 and h^2, are taken directly, and
    // the sum stops there when h^2 is 0.000001 or less. For x = 2 (h = 1) the terms after those
    // are 1/4, 1/36, about 0.0017 and so on, giving about 2.2796.
    const float h = 0.5f * x;
    const float h2 = h * h;
    float sum = 1.0f + h2;
    if (h2 > 0.000001f)
    {
        float power = h;
        float factorial = 1.0f;
        for (int k = 2;; ++k)
        {
            // power holds h^k and factorial holds k!. Each term is added before the test, so the
            // first term under the bound is still included.
            power *= h;
            factorial *= static_cast<float>(k);
            const float ratio = power / factorial;
            const float term = ratio * ratio;
            sum += term;
            // A non-finite term would never fall below the bound; the sum is then already infinite.
            if (!(term > 0.000001f) || !std::isfinite(sum))
                break;
        }
    }
    return sum;
}

std::uint64_t countSetFlags(const std::uint8_t* flags, std::size_t flagCount, std::uint64_t n)
{
    // A null array counts no flags.
    if (flags == nullptr)
        return 0;
    std::uint64_t count = 0;
    const std::uint64_t limit = n < flagCount ? n : flagCount;
    for (std::uint64_t i = 0; i < limit; ++i)
        if (flags[i] == 1)
            ++count;
    return count;
}
