/*
 * Estimates how many samples a signal takes to repeat. Block searches shift a buffer against
 * itself and score each candidate lag by a sum of absolute differences. findPeriodExhaustive tries
 * every lag; findPeriodCoarseFine tries every second lag on even samples, then refines around the
 * winner. trackZeroCrossingPeriod instead works sample by sample. It keeps a ring of history and
 * the last sixteen rising zero crossings in slots, and builds up how closely the signal since the
 * reference crossing repeats what followed each slot's crossing. At each new crossing, the
 * distance to the best match becomes the period, which is also published to systemInfo.
 */
#include "PeriodTrackerState.h"

#include "framework/core/KwSystemInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sum of |x[i] - y[i]| for i below n, in four lanes with a scalar tail.
float absDifferenceSum(const float* x, const float* y, std::int64_t n)
{
    // The four partial sums change the order of addition, so the result can differ from a plain
    // loop in the last bits.
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        s0 += std::fabs(x[i] - y[i]);
        s1 += std::fabs(x[i + 1] - y[i + 1]);
        s2 += std::fabs(x[i + 2] - y[i + 2]);
        s3 += std::fabs(x[i + 3] - y[i + 3]);
    }
    float sum = (s0 + s1) + (s2 + s3);
    for (; i < n; ++i)
        sum += std::fabs(x[i] - y[i]);
    return sum;
}

std::uint32_t ringDistance(std::int32_t a, std::int32_t b, std::uint32_t n)
{
    // The shorter way round a ring of n: positions 10 and 990 in a ring of 1000 are 20 apart.
    const std::uint32_t d = static_cast<std::uint32_t>(std::abs(a - b));
    return std::min(d, n - d);
}
} // namespace

std::int32_t findPeriodExhaustive(const float* x, float* differences, std::int32_t minLag, std::int32_t maxLag)
{
    for (std::int32_t i = 0; i < maxLag; ++i)
        differences[i] = 0.0f;
    float best = 1000000.0f;
    std::int32_t result = -1;
    if (minLag >= maxLag)
        return -1;
    for (std::int32_t lag = std::max(minLag, 0); lag < maxLag; ++lag)
    {
        // A lag whose first sample is more than 0.1 from x[0] is not summed and keeps a difference
        // of 0.
        if (std::fabs(x[0] - x[lag]) > 0.1f)
            continue;
        // Each sum reads maxLag samples from x[lag], so the largest lag reaches x[2 * maxLag - 2].
        const float sum = absDifferenceSum(x, x + lag, maxLag);
        differences[lag] = sum;
        if (sum < best)
        {
            best = sum;
            result = lag;
        }
    }
    return result;
}

std::int32_t findPeriodCoarseFine(const float* x, float* differences, std::int32_t minLag, std::int32_t maxLag)
{
    for (std::int32_t i = 0; i < maxLag; ++i)
        differences[i] = 0.0f;
    if (minLag >= maxLag)
        return -1;
    minLag = std::max(minLag, 0);
    std::int32_t result = -1;
    double best = 1000000.0;
    // With minLag 40 and maxLag 400, the coarse pass tries 180 even-spaced lags, each over 200
    // even-sample pairs.
    const std::int32_t coarseCount = (maxLag - minLag + 1) / 2;
    const std::int32_t pairs = (maxLag + 1) / 2;
    for (std::int32_t j = 0; j < coarseCount; ++j)
    {
        const std::int32_t lag = minLag + 2 * j;
        if (lag >= maxLag)
            break;
        float sum = 0.0f;
        for (std::int32_t m = 0; m < pairs; ++m)
        {
            sum += std::fabs(x[2 * m] - x[lag + 2 * m]);
            // A lag stops being summed once its sum passes 200, and differences then keeps that
            // partial sum.
            if (sum > 200.0f)
                break;
        }
        differences[lag] = sum;
        if (static_cast<double>(sum) < best)
        {
            best = sum;
            result = lag;
        }
    }
    if (result < 0)
        return result;
    const std::int32_t coarse = result;
    float fineBest = 1000000.0f;
    // Takes full sums over coarse - 3 to coarse + 2, clipped to the lag range; coarse 100 gives 97
    // to 102. This also lets the odd lags beside coarse compete.
    for (std::int32_t lag = std::max(coarse - 3, minLag); lag < std::min(coarse + 3, maxLag); ++lag)
    {
        const float sum = absDifferenceSum(x, x + lag, maxLag);
        differences[lag] = sum;
        if (sum < fineBest)
        {
            fineBest = sum;
            result = lag;
        }
    }
    return result;
}

std::uint32_t findBestMatchOffset(const float* x, std::uint32_t start, std::uint32_t length)
{
    if (start >= length)
        return 0;
    float best = 1000000.0f;
    std::uint32_t result = 0;
    for (std::uint32_t p = start; p < length; ++p)
    {
        // Only a candidate more than 0.05 below x[0] is skipped; one above x[0] is summed however
        // far it is.
        if (x[0] - x[p] > 0.05f)
            continue;
        const float sum = absDifferenceSum(x, x + p, length);
        if (sum < best)
        {
            best = sum;
            result = p;
        }
    }
    return result;
}

float meanDifferenceAtLag(const float* x, std::uint32_t n)
{
    if (n == 0)
        return 0.0f;
    return absDifferenceSum(x, x + n, n) / static_cast<float>(n);
}

float trackZeroCrossingPeriod(PeriodTrackerState& state, const float* samples, std::uint32_t count)
{
    const std::uint32_t n = state.historySize;
    if (state.history == nullptr || n == 0 || samples == nullptr)
        return state.period;
    float* h = state.history;
    // Held in range so that a damaged state never indexes outside its arrays.
    state.currentSlot &= 15u;
    state.referenceSlot &= 15u;
    if (state.writePosition >= n)
        state.writePosition = 0;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const float x = samples[k];
        // The new sample overwrites the oldest, and its magnitude adds to the open cycle's running
        // total.
        h[state.writePosition] = x;
        state.cycleQuietness[state.currentSlot] += std::fabs(x);
        for (std::uint32_t s = 0; s < 16; ++s)
        {
            const std::int32_t c = state.crossingPosition[s];
            // That slot's crossing sample is being overwritten, so the slot is dropped.
            if (c == static_cast<std::int32_t>(state.writePosition))
            {
                state.crossingPosition[s] = -1;
                continue;
            }
            if (c < 0 || s == state.currentSlot || static_cast<std::uint32_t>(c) >= n)
                continue;
            // Compares x with the sample that came as long after crossing s as x comes after the
            // reference crossing, shifted by s's crossing fraction. When j is n - 1, h[n] supplies
            // the next sample.
            std::uint64_t j = static_cast<std::uint64_t>(c) + state.samplesSinceReference;
            j %= n;
            const float interpolated = h[j] + state.crossingFraction[s] * (h[j + 1] - h[j]);
            state.matchError[s] += std::fabs(x - interpolated);
        }
        state.samplesInCycle += 1;

        if (state.previousSample < 0.0f && x >= 0.0f)
        {
            if (state.samplesSinceReference > 32)
            {
                float best = 0.05f;
                std::int32_t bestSlot = -1;
                bool confirmed = false;
                const std::int32_t ref = state.crossingPosition[state.referenceSlot];
                for (std::uint32_t s = 0; s < 16 && s != state.referenceSlot && state.crossingPosition[s] >= 0 &&
                                          state.cycleQuietness[s] < 0.98f;
                     ++s)
                {
                    // The error per sample, weighted by quietness: 1 minus the cycle's mean
                    // magnitude, so louder cycles score lower.
                    const float e = std::fabs(state.matchError[s]) / static_cast<float>(state.samplesSinceReference) *
                                    state.cycleQuietness[s];
                    if (e < 0.075f)
                    {
                        const float dist = static_cast<float>(ringDistance(ref, state.crossingPosition[s], n));
                        // A match within 4 samples of the current period confirms it and leaves it
                        // unchanged.
                        if (std::fabs(dist - state.period) < 4.0f)
                        {
                            confirmed = true;
                            break;
                        }
                        if (e < best)
                        {
                            best = e;
                            bestSlot = static_cast<std::int32_t>(s);
                        }
                    }
                }
                if (!confirmed && bestSlot >= 0)
                {
                    const std::uint32_t dist = ringDistance(ref, state.crossingPosition[bestSlot], n);
                    if (dist > 200)
                    {
                        // Crossing fractions refine the distance: 441 samples with fractions 0.3
                        // for the match and 0.6 for the reference give 441.3.
                        state.period = static_cast<float>(dist) - state.crossingFraction[bestSlot] +
                                       state.crossingFraction[state.referenceSlot];
                        if (state.systemInfo != nullptr)
                        {
                            state.systemInfo->detectedPeriod = state.period;
                            state.systemInfo->periodMatchError = best;
                        }
                    }
                }
            }
            // The closing cycle's total becomes its quietness: a total of 40 over 100 samples
            // gives 0.6.
            state.cycleQuietness[state.currentSlot] =
                1.0f - state.cycleQuietness[state.currentSlot] / static_cast<float>(state.samplesInCycle);
            state.currentSlot = (state.currentSlot + 1) & 15u;
            state.samplesInCycle = 0;
            // The crossing is stored at the last negative sample, wrapping to n - 1.
            state.crossingPosition[state.currentSlot] =
                static_cast<std::int32_t>(state.writePosition == 0 ? n - 1 : state.writePosition - 1);
            state.cycleQuietness[state.currentSlot] = 0.0f;
            // A crossing within 32 samples of the reference opens a slot but keeps the reference.
            // The error of 1000 stops this slot and the previous one from scoring.
            if (state.samplesSinceReference <= 32)
            {
                state.matchError[state.currentSlot] = 1000.0f;
                state.matchError[(state.currentSlot + 15) & 15u] = 1000.0f;
            }
            else
            {
                for (float& e : state.matchError)
                    e = 0.0f;
                state.samplesSinceReference = 0;
                state.referenceSlot = state.currentSlot;
            }
            // Where zero falls between the previous sample and x: -0.2 then 0.6 gives 0.25. The
            // divisor is above 0 because the signs differ.
            state.crossingFraction[state.currentSlot] =
                std::fabs(state.previousSample) / std::fabs(x - state.previousSample);
        }
        state.writePosition += 1;
        state.samplesSinceReference += 1;
        if (state.writePosition >= n)
        {
            // h[n] copies the last ring sample so that interpolation at n - 1 stays inside the
            // array.
            h[n] = x;
            state.writePosition = 0;
        }
        state.previousSample = x;
    }
    return state.period;
}
