#pragma once

#include <cstdint>

class KwSystemInfo;

// Streaming period tracker over rising zero crossings. The caller builds it: a history of historySize + 1 floats
// with historySize above 200, every crossingPosition -1, the other fields 0 and systemInfo set (it may be null;
// the result is then only kept here).
struct PeriodTrackerState
{
    float* history = nullptr;
    std::uint32_t historySize = 0;
    std::int32_t crossingPosition[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float crossingFraction[16] = {};
    float matchError[16] = {};
    float cycleQuietness[16] = {};
    std::uint32_t currentSlot = 0;
    std::uint32_t referenceSlot = 0;
    std::uint32_t writePosition = 0;
    std::uint32_t samplesSinceReference = 0;
    std::uint32_t samplesInCycle = 0;
    KwSystemInfo* systemInfo = nullptr;
    float previousSample = 0.0f;
    float period = 0.0f;
};

// Feeds count samples and returns the period estimate. A tracker without history (or with a history of 0) is
// left as it is.
float trackZeroCrossingPeriod(PeriodTrackerState& state, const float* samples, std::uint32_t count);

// Average-magnitude-difference searches: x holds at least 2 * maxLag - 1 samples, differences maxLag floats and
// receives the sum of every lag examined (0 for the others). Both answer -1 when minLag >= maxLag; a negative
// minLag counts from 0.
std::int32_t findPeriodExhaustive(const float* x, float* differences, std::int32_t minLag, std::int32_t maxLag);
std::int32_t findPeriodCoarseFine(const float* x, float* differences, std::int32_t minLag, std::int32_t maxLag);
// The offset in start..length-1 whose next length samples best match the first length (x holds 2 * length - 1);
// 0 when none qualifies.
std::uint32_t findBestMatchOffset(const float* x, std::uint32_t start, std::uint32_t length);
// Mean of |x[i] - x[n + i]| for i below n; 0 for n = 0 (instead of zero divided by zero).
float meanDifferenceAtLag(const float* x, std::uint32_t n);
