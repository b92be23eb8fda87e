/*
 * Cuts a recording into WaveSegment records, each holding length samples plus one extra sample
 * that repeats the last. extractSingleCycles first collapses long silences into a working buffer.
 * It then runs a note detector kDetectorLead samples ahead of the cut position and, at up to 16
 * evenly spaced positions, cuts 44100 / f samples for the detected note's table frequency f.
 * splitHalfWaves cuts between consecutive sign changes and records each piece's mean magnitude and
 * the sign that follows it. Both functions return 1 on every path and append records that the
 * caller owns.
 */
#include "WaveSegment.h"

#include "AnalysisFrameState.h"

#include "framework/core/KwSystemInfo.h"

#include <cmath>
#include <memory>
#include <new>

namespace
{
constexpr std::uint64_t kDetectorLead = 12789; // samples the detector runs ahead of the cut position
constexpr std::uint32_t kSilentRun = 200;

WaveSegment* newSegment(std::uint32_t length)
{
    // Allocates length + 1 floats; if either allocation fails, nothing is kept and null is
    // returned.
    WaveSegment* segment = new (std::nothrow) WaveSegment;
    if (segment == nullptr)
        return nullptr;
    segment->length = length;
    segment->samples = new (std::nothrow) float[static_cast<std::size_t>(length) + 1];
    if (segment->samples == nullptr)
    {
        delete segment;
        return nullptr;
    }
    return segment;
}
} // namespace

int extractSingleCycles(const float* samples, std::uint64_t count, const KwSystemInfo* system,
                        std::vector<WaveSegment*>& out)
{
    // Bad or too-short input still returns 1, with nothing appended.
    if (samples == nullptr || system == nullptr || count == 0)
        return 1;
    std::unique_ptr<float[]> work(new (std::nothrow) float[count]);
    if (!work)
        return 1;
    // Runs of 200 or more near-silent samples collapse to their last sample.
    std::uint64_t n = 0;
    std::uint64_t runStart = 0;
    std::uint64_t run = 0;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const bool silent = std::fabs(static_cast<double>(samples[i])) < 0.0001;
        if (silent)
        {
            if (run == 0)
                runStart = n;
            ++run;
            // From the 200th silent sample on, writing restarts at the run's first slot, so each
            // later silent sample overwrites it. A run of 300 ends as one sample, and runs under
            // 200 stay whole; n never passes i + 1, so the buffer suffices.
            if (run >= kSilentRun)
                n = runStart;
        }
        else
            run = 0;
        work[n++] = samples[i];
    }

    auto detector = std::make_unique<AnalysisFrameState>();
    setupAnalysisFrameState(*detector, *system, 12);
    analyseSamples(*detector, work.get(), static_cast<std::int32_t>(n < kDetectorLead ? n : kDetectorLead));
    // The detector is primed with up to kDetectorLead samples; input no longer than that yields no
    // segments.
    if (n <= kDetectorLead)
        return 1;

    // n exceeds 12789 here, so spacing is at least 799 and i hits at most 16 multiples of it.
    const std::uint64_t spacing = n / 16;
    for (std::uint64_t i = 0; i + kDetectorLead < n; ++i)
    {
        // Feeding one sample per step keeps the detector kDetectorLead samples ahead of i.
        analyseSamples(*detector, &work[i + kDetectorLead], 1);
        if (spacing == 0 || i % spacing != 0)
            continue;
        const int entry = detector->currentNote + 36;
        if (entry < 0 || entry >= KwSystemInfo::kNoteTableSize)
            continue;
        const float f = system->noteFrequencyTable[entry].value;
        // For f = 440 this truncates 100.23 to 100.
        const std::uint32_t length = static_cast<std::uint32_t>(44100.0f / f);
        // Lengths below 2 are skipped because the tail copies read samples[length - 2].
        if (length < 2)
            continue;
        WaveSegment* segment = newSegment(length);
        if (segment == nullptr)
            continue;
        // Elements past the working buffer's end read as 0.
        for (std::uint32_t k = 0; k + 1 < length; ++k)
            segment->samples[k] = i + k < n ? work[i + k] : 0.0f;
        // With length 100, entries 0..98 come from the buffer, and 99 and the extra entry 100
        // repeat entry 98.
        segment->samples[length - 1] = segment->samples[length - 2];
        segment->samples[length] = segment->samples[length - 1];
        segment->level = 1.0f;
        segment->polarity = 1.0f;
        out.push_back(segment);
    }
    return 1;
}

int splitHalfWaves(const float* samples, std::uint64_t count, std::vector<WaveSegment*>& out)
{
    // Only null input returns early; a count below 2 simply finds no crossing.
    if (samples == nullptr)
        return 1;
    const float* x = samples;
    for (std::uint64_t i = 0; i + 1 < count; ++i)
    {
        // A crossing needs a strictly negative product, so a zero sample is not a sign change.
        if (!(x[i] * x[i + 1] < 0.0f))
            continue;
        // The search starts past the starting crossing (whose own product is negative), so the half-wave gets
        // its real length.
        std::uint64_t e = i + 2;
        while (e < count && !(x[e - 1] * x[e] < 0.0f))
            ++e;
        // The last crossing has no closing one and yields no segment.
        if (e >= count)
            continue;
        // Crossings between 3 and 4 and between 9 and 10 give i 3, e 10 and length 6, covering
        // x[4..9].
        const std::uint64_t length = e - i - 1;
        if (length < 5 || length > 0xFFFFFFFEu)
            continue;
        WaveSegment* segment = newSegment(static_cast<std::uint32_t>(length));
        if (segment == nullptr)
            continue;
        float sum = 0.0f;
        for (std::uint64_t k = 0; k < length; ++k)
        {
            segment->samples[k] = x[i + 1 + k];
            sum += std::fabs(x[i + 1 + k]);
        }
        segment->samples[length] = segment->samples[length - 1];
        segment->level = sum / static_cast<float>(length);
        // x[e] is the first sample past the half-wave, so its sign is opposite to that of the
        // half-wave's last sample.
        segment->polarity = x[e] > 0.0f ? 1.0f : -1.0f;
        out.push_back(segment);
    }
    return 1;
}
