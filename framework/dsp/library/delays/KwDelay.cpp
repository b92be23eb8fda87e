/*
 * Runs a stereo feedback delay: each frame reads both lines at a fractional read head by linear
 * interpolation, writes input plus fed-back echo at an integer write head, and cross-mixes the
 * echoes between channels. The line length n is four beats at the current tempo, held inside room
 * reserved for four beats at the slowest tempo, so tempoChanged only resizes within it.
 * setParameter turns the Delay knob into a frame count by time mode, then either jumps the read
 * head or sets a read speed that update retunes once per tick until the head distance equals the
 * delay.
 */
#include "framework/dsp/library/delays/KwDelay.h"
#include "framework/core/KwPercentText.h"

#include "framework/dsp/KwMidiNoteName.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwSyncDivision.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

KwDelay::KwDelay(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr),
      leftFilter(0.89, KwFilterTap::high, info, info->stateBuffers),
      rightFilter(0.89, KwFilterTap::high, info, info->stateBuffers)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    glide = 1;
    // n starts as four beats of frames, at least 1; e.g. 22050 samples per beat gives 88200.
    n = static_cast<std::uint32_t>(kwTruncClamp(4.0 * static_cast<double>(systemInfo->samplesPerBeat), 1, INT32_MAX));
    reserveLines();
    timeMode = kFree;
    tempoChanged();
    clear();
    // Cutoff stays at 0 until setParameter maps one.
    leftFilter.coefficient = 0.0;
    rightFilter.coefficient = 0.0;
    clear();
    joinEffectList();
}

KwDelay::~KwDelay()
{
    leftLine.release();
    rightLine.release();
    leaveEffectList();
}

// Room for four beats at the slowest tempo, so that tempoChanged never allocates. A failed allocation marks the
// effect unusable (bufferState 1) and leaves the lines as they were.
void KwDelay::reserveLines()
{
    // Four beats at the slowest tempo; an existing pair only grows here, never shrinks, so the
    // capacity covers every tempo tempoChanged can see.
    const std::uint64_t needed = static_cast<std::uint64_t>(4.0 * static_cast<double>(systemInfo->maxSamplesPerBeat()));
    try
    {
        if (leftLine.empty())
        {
            leftLine.allocate(needed, true, true, stateBuffers);
            rightLine.allocate(needed, true, true, stateBuffers);
        }
        else if (needed > leftLine.capacity)
        {
            leftLine.resize(needed);
            rightLine.resize(needed);
        }
        // n never exceeds the reserved capacity, so run's indices stay inside the buffers.
        if (n > leftLine.capacity)
            n = static_cast<std::uint32_t>(leftLine.capacity);
        leftLine.size = n;
        rightLine.size = n;
    }
    catch (const std::bad_alloc&)
    {
        auxWord = 1;
    }
}

void KwDelay::tempoChanged()
{
    std::uint32_t next =
        static_cast<std::uint32_t>(kwTruncClamp(4.0 * static_cast<double>(systemInfo->samplesPerBeat), 1, INT32_MAX));
    // Clamp to the reserved room; a zero capacity leaves next unclamped.
    if (next > leftLine.capacity && leftLine.capacity > 0)
        next = static_cast<std::uint32_t>(leftLine.capacity);
    // An unchanged length leaves the heads and the delay as they are.
    if (next == n)
        return;
    n = next;
    leftLine.size = n;
    rightLine.size = n;
    // Re-derives delay from the stored knob value, so the time follows the new tempo and stays
    // below the new n.
    setParameter(0, values[0]);
    // Both heads are folded back into the possibly shorter line, the read head by whole lengths.
    writePosition = static_cast<std::int32_t>(static_cast<std::uint32_t>(writePosition) % n);
    while (static_cast<std::int64_t>(readPosition) >= static_cast<std::int64_t>(n))
        readPosition -= static_cast<float>(n);
}

void KwDelay::prepare()
{
    reserveLines();
    tempoChanged();
    clear();
    // clear forgets the mapped values, and the engine sends a parameter again only when it changes.
    for (int i = 0; i < parameterCount; ++i)
        if ((setMask & (1u << i)) != 0)
            setParameter(i, values[i]);
}

void KwDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // Records this index for prepare's re-apply.
    setMask |= 1u << index;
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Feedback:
        // At most 0.98 for v up to 1, so echoes decay.
        feedback = 0.98f * v;
        break;
    case Param::Width:
        width = v;
        widthComplement = 1.0f - v;
        break;
    case Param::Cutoff:
    {
        // A fourth-power curve: v = 0.5 gives 0.0625, giving the low end more resolution.
        const float c = v * v * v * v;
        if (c <= 1.0f)
        {
            leftFilter.coefficient = c;
            rightFilter.coefficient = c;
        }
        break;
    }
    case Param::Delay:
    {
        // Without a line length there is no valid delay.
        if (n == 0)
            return;
        if (timeMode == kSynced)
        {
            readSpeed = 1.0f;
            // Rounds v to one of 15 steps; even k gives 2^(k/2)/32 beats and odd k that value
            // times 1.5: k = 0 is 1/32 beat, k = 1 is 3/64, k = 13 is 3 beats and k = 14 is 4
            // beats, which is clipped to n - 1.
            const std::int32_t k = kwTruncClamp(static_cast<double>(v * 14.0f + 0.5f), 0, 14);
            double beats = std::ldexp(1.0, k / 2) / 32.0;
            if (k % 2 == 1)
                beats *= 1.5;
            std::int32_t next = kwTruncClamp(beats * static_cast<double>(systemInfo->samplesPerBeat), 0, INT32_MAX);
            if (next > static_cast<std::int32_t>(n) - 1)
                next = static_cast<std::int32_t>(n) - 1;
            // With glide on, a synced change re-maps the echoes already in the lines to the new
            // time rather than gliding the head; a zero target skips the remap.
            if (next != delay && glide != 0 && next > 0)
                remapLines(delay, next);
            delay = next;
            // The read head then sits exactly delay frames behind the write head, wrapped into the
            // line.
            float r = static_cast<float>(writePosition - delay);
            if (r < 0.0f)
                r += static_cast<float>(n);
            readPosition = r;
            return;
        }
        if (timeMode == kNoteTuned)
        {
            // Spans table indices 36 to 162 as v goes from 0 to 1; the fraction of p interpolates
            // between neighbouring table points.
            const float p = v * 126.0f + 36.5f;
            const std::int32_t k = kwTruncClamp(static_cast<double>(p), 0, KwSystemInfo::kNoteTableSize - 1);
            const KwTablePoint& point = systemInfo->noteFrequencyTable[k];
            const float frequency = point.value + (p - static_cast<float>(k)) * point.delta;
            // One period of the note in frames, so the echoes repeat at that pitch, kept within
            // 1..n - 1.
            delay = kwTruncClamp(static_cast<double>(systemInfo->sampleRate / frequency), 1,
                                 static_cast<std::int32_t>(n) - 1);
        }
        else
        {
            // Free time scales v over the line, floored at kMinFreeDelay and capped at n - 1.
            delay = kwTruncClamp(static_cast<double>(v * static_cast<float>(n - 1)), 0, INT32_MAX);
            if (delay < kMinFreeDelay)
                delay = kMinFreeDelay;
            if (delay > static_cast<std::int32_t>(n) - 1)
                delay = static_cast<std::int32_t>(n) - 1;
        }
        if (glide == 0)
        {
            float r = static_cast<float>(writePosition - delay);
            if (r < 0.0f)
                r += static_cast<float>(n);
            readPosition = r;
            readSpeed = 1.0f;
        }
        else
        {
            // Glide: the speed is the current head distance over the target, each with a tick
            // added, so a longer target slows the head below 1; e.g. d = 1000, delay = 2000,
            // tickLength and tickFrames 64: 1064 / 2064 ≈ 0.52.
            float d = static_cast<float>(writePosition) - readPosition;
            while (d < 0.0f)
                d += static_cast<float>(n);
            readSpeed = (d + systemInfo->tickLength) / static_cast<float>(delay + systemInfo->tickFrames);
        }
        break;
    }
    default:
        break;
    }
}

// Squeezes (shorter) or stretches (longer) the newest frames of both lines to the new delay, in place: the
// source always runs at or behind the destination, so it reads frames not yet rewritten.
void KwDelay::remapLines(std::int32_t oldDelay, std::int32_t newDelay)
{
    if (leftLine.empty() || rightLine.empty())
        return;
    const auto length = static_cast<std::int32_t>(n);
    const float fn = static_cast<float>(n);
    auto wrapIndex = [length](std::int32_t i)
    {
        if (i < 0)
            i += length;
        else if (i >= length)
            i -= length;
        return i;
    };
    auto wrapPosition = [fn](float p)
    {
        if (p < 0.0f)
            p += fn;
        else if (p >= fn)
            p -= fn;
        return p;
    };
    const float ratio = static_cast<float>(oldDelay) / static_cast<float>(newDelay);
    float* l = leftLine.data;
    float* r = rightLine.data;
    if (oldDelay > newDelay)
    {
        // Shortening: ratio > 1, so the source walks back faster than the destination; e.g. 1000
        // to 500 copies every second frame, starting half a frame before the write head.
        float source = static_cast<float>(writePosition) - 0.5f;
        for (std::int32_t s = 0; s < newDelay; ++s)
        {
            const std::int32_t to = wrapIndex(writePosition - 1 - s);
            std::int32_t from = static_cast<std::int32_t>(wrapPosition(source));
            // Keeps a truncated position at the top edge inside the line.
            if (from >= length)
                from = length - 1;
            l[to] = l[from];
            r[to] = r[from];
            source -= ratio;
        }
    }
    else
    {
        // Lengthening: the source starts at the read head, the oldest echo being heard, and walks
        // forward by ratio < 1 while the destination fills the new span oldest first, so frames
        // repeat.
        float source = readPosition;
        for (std::int32_t s = 0; s < newDelay; ++s)
        {
            const std::int32_t to = wrapIndex(writePosition - newDelay + s);
            std::int32_t from = static_cast<std::int32_t>(wrapPosition(source));
            if (from >= length)
                from = length - 1;
            l[to] = l[from];
            r[to] = r[from];
            source += ratio;
        }
    }
}

void KwDelay::update()
{
    if (n == 0)
        return;
    // Truncated head distance, wrapped positive; once it equals delay, the speed is left as it is.
    std::int32_t d = static_cast<std::int32_t>(static_cast<float>(writePosition) - readPosition);
    if (d < 0)
        d += static_cast<std::int32_t>(n);
    if (d == delay)
        return;
    const std::int32_t t = systemInfo->tickFrames;
    // E.g. d = 1000, delay = 3000, 64 tick frames gives 1064 / 3064 ≈ 0.35; the target lies more
    // than a tick beyond, so squaring drops the speed to about 0.12 and widens the gap faster.
    readSpeed = static_cast<float>(d + t) / static_cast<float>(delay + t);
    if (static_cast<float>(delay - d) > systemInfo->tickLength)
        readSpeed = readSpeed * readSpeed;
}

template <bool Filtered> void KwDelay::run(float* left, float* right, int frames)
{
    if (frames < 1 || leftLine.empty() || rightLine.empty() || n == 0)
        return;
    float* l = leftLine.data;
    float* r = rightLine.data;
    const float fn = static_cast<float>(n);
    // A tiny constant added to every written sample, larger on the filtered path.
    const float offset = Filtered ? 1e-10f : 1e-18f;
    for (int k = 0; k < frames; ++k)
    {
        // readPosition can pass n after a speed above 1 or a shrinking n; NaN or negative values
        // fall to 0 through the negated test.
        while (readPosition >= fn)
            readPosition -= fn;
        if (!(readPosition >= 0.0f))
            readPosition = 0.0f;
        // Wrapped every frame, since n may have shrunk since the last call.
        writePosition = static_cast<std::int32_t>(static_cast<std::uint32_t>(writePosition) % n);
        const auto i = static_cast<std::uint32_t>(readPosition);
        const float f = readPosition - static_cast<float>(i);
        // Interpolates between frame i and the next one, wrapping to frame 0 at the end.
        const std::uint32_t j = i + 1 >= n ? 0 : i + 1;
        const float dL = l[i] * (1.0f - f) + l[j] * f;
        const float dR = r[i] * (1.0f - f) + r[j] * f;
        const float inL = left[k];
        const float inR = right[k];
        // Each line stores its own input plus its own echo times feedback; the channels only meet
        // in the output cross-mix.
        l[writePosition] = inL + offset + dL * feedback;
        r[writePosition] = inR + offset + dR * feedback;
        if constexpr (Filtered)
        {
            // Filtered path: high-passed wet scaled by wetGain, cross-mixed by width, plus dry
            // scaled by dryGain.
            const float yL = leftFilter.step(dL) * wetGain;
            const float yR = rightFilter.step(dR) * wetGain;
            left[k] = widthComplement * yL + width * yR + inL * dryGain;
            right[k] = widthComplement * yR + width * yL + inR * dryGain;
        }
        else
        {
            // Raw echoes only, cross-mixed: no dry signal and no filter.
            left[k] = widthComplement * dL + width * dR;
            right[k] = widthComplement * dR + width * dL;
        }
        ++writePosition;
        readPosition += readSpeed;
    }
}

void KwDelay::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    run<true>(left, right, frames);
}

void KwDelay::processAlternate(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    run<false>(left, right, frames);
}

void KwDelay::clear()
{
    // Restores width 0, feedback 0.5 and delay 0, and zeroes only the first n frames of each line.
    width = 0.0f;
    widthComplement = 1.0f;
    feedback = 0.5f;
    delay = 0;
    writePosition = 0;
    readPosition = 0.0f;
    readSpeed = 1.0f;
    leftFilter.reset(0.0);
    rightFilter.reset(0.0);
    if (!leftLine.empty() && !rightLine.empty())
    {
        std::memset(leftLine.data, 0, sizeof(float) * n);
        std::memset(rightLine.data, 0, sizeof(float) * n);
    }
}

int KwDelay::activate()
{
    if (!leftLine.empty() && !rightLine.empty())
    {
        // Zeroes the first min(delay, n) frames and puts the write head delay frames ahead of the
        // read head at 0, so the first delay frames read silence.
        const std::uint32_t count = delay > 0 ? (static_cast<std::uint32_t>(delay) < n ? delay : n) : 0;
        std::memset(leftLine.data, 0, sizeof(float) * count);
        std::memset(rightLine.data, 0, sizeof(float) * count);
    }
    readPosition = 0.0f;
    readSpeed = 1.0f;
    writePosition = delay;
    return 1;
}

void KwDelay::setOption(int which, int value)
{
    if (which == kOptionTimeMode)
    {
        // Clamped to 0..2; switching to synced resets the speed to 1, since synced changes jump or
        // remap instead of gliding.
        timeMode = value < 0 ? 0 : (value > 2 ? 2 : value);
        if (value == 1)
            readSpeed = 1.0f;
        return;
    }
    // Any other option set while synced resets the speed too.
    if (timeMode == kSynced)
        readSpeed = 1.0f;
    if (which == kOptionGlide)
        glide = value;
}

int KwDelay::getOption(int which)
{
    if (which == kOptionTimeMode)
        return timeMode;
    if (which == kOptionGlide)
        return glide;
    return 0;
}

void KwDelay::getParameterDisplay(int index, float value, char* text)
{
    // Delay shows a division when synced and a note name when note-tuned; indices 0..3 otherwise
    // show a percentage, and any other index gets an empty string.
    if (index == 0 && timeMode == kSynced)
        formatSyncDivision(value, text);
    else if (index == 0 && timeMode == kNoteTuned)
        formatMidiNoteName(value * 126.0f + 0.5f, text);
    else if (index >= 0 && index <= 3)
        kwFormatPercentFixed(value, text, kDisplayTextSize);
    else if (text != nullptr)
        text[0] = '\0';
}

float KwDelay::getValueCount(int index)
{
    // Note-tuned Delay has 127 steps; everything else reports 0.
    return index == 0 && timeMode == kNoteTuned ? 127.0f : 0.0f;
}
