/*
 * Reverses each channel's recent past. Both channels write into their own ring at a shared write
 * position. Each reader starts a segment at that position and steps back one frame per frame until
 * its countdown runs out, then starts the next segment. Each segment gets a linear fade-in and
 * fade-out sized by Fade. The faded read is the wet signal; scaled by minus the ramped feedback,
 * added to the input and clipped to ±1, it is what the ring stores. tempoChanged sizes the rings
 * within capacity reserved earlier and restarts both readers. update sets the feedback ramp once
 * per tick, and processPiece steps it every frame.
 */
#include "framework/dsp/library/delays/KwReverseDelayWhirlcast.h"

#include "framework/dsp/library/delays/KwTimeModes.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{
constexpr float kRingBeats = 6.0f;
} // namespace

KwReverseDelayWhirlcast::KwReverseDelayWhirlcast(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    mixer.init(1.0f);
    setEffectName(kEffectName);
    declareParameters(kParameters);
    // Rings are reserved before tempoChanged, which sizes them within that capacity.
    reserveRings();
    tempoChanged();
    std::copy(std::begin(kStartValues), std::end(kStartValues), values);
    // Time values are inverted before the mode lookup, as in setParameter: a stored 0.1 reads
    // position 0.9.
    delayFrames[0] = delayTimeForMode(timeMode[0], systemInfo, 1.0f - kStartValues[0]);
    delayFrames[1] = delayTimeForMode(timeMode[1], systemInfo, 1.0f - kStartValues[1]);
    joinEffectList();
    // With no tick length the wet blocks hold a single frame, and process then works frame by
    // frame.
    wetFrames = static_cast<std::uint32_t>(systemInfo->tickFrames > 0 ? systemInfo->tickFrames : 1);
    for (AlignedFloatBuffer& block : wet)
        block.allocate(wetFrames, false, true, nullptr);
    // activate's start, so that a block processed before the first activate runs from a defined state.
    writePos = 0;
    firstPassFlag = true;
}

KwReverseDelayWhirlcast::~KwReverseDelayWhirlcast()
{
    leaveEffectList();
    wet[0].release();
    wet[1].release();
    rings[1].release();
    rings[0].release();
}

void KwReverseDelayWhirlcast::reserveRings()
{
    // Six beats at the slowest tempo, plus one frame.
    const auto needed = static_cast<std::uint64_t>(systemInfo->maxSamplesPerBeat() * kRingBeats) + 1;
    for (AlignedFloatBuffer& ring : rings)
    {
        // An empty ring is allocated, a smaller one grown, and one already large enough left as it
        // is.
        if (ring.empty())
            ring.allocate(needed, false, true, nullptr);
        else if (needed > ring.capacity)
            ring.growKeep(needed);
    }
}

void KwReverseDelayWhirlcast::prepare()
{
    reserveRings();
    tempoChanged();
}

void KwReverseDelayWhirlcast::tempoChanged()
{
    for (int c = 0; c < 2; ++c)
    {
        // A countdown of 0 makes the next frame start a new segment from the current write
        // position in each channel.
        readPos[c] = 0.0;
        countdown[c] = 0;
    }
    // Example: 120 BPM at 48 kHz gives 24000 samples per beat and a ring of 144000 frames.
    auto frames = static_cast<std::uint64_t>(kwTruncClamp(systemInfo->samplesPerBeat * kRingBeats, 1, INT32_MAX));
    if (frames > rings[0].capacity)
        frames = rings[0].capacity;
    ringFrames = static_cast<std::uint32_t>(frames);
    rings[0].size = frames;
    rings[1].size = frames;
    // The shared write position must stay inside the new ring length when the tempo rises.
    if (writePos >= ringFrames)
        writePos = 0;
}

std::uint32_t KwReverseDelayWhirlcast::delayTimeForMode(std::int32_t mode, const KwSystemInfo* info, float x)
{
    // Synced modes take the division picked at x and turn its beats into frames at the current
    // tempo.
    if (const KwTimeTable* table = kwTimeModeTable(mode))
    {
        const double beats = table->beatsAt(table->pickIndex(x));
        return static_cast<std::uint32_t>(
            kwTruncClamp(beats * static_cast<double>(info->samplesPerBeat), 0, INT32_MAX));
    }
    if (mode == static_cast<std::int32_t>(KwTimeMode::Free))
    {
        // Free spans from 88 frames times sampleRateRatio up to one beat. Example: with ratio 1, x
        // = 0.9 and 22050 samples per beat, t = 88 + 0.9 × 21962 ≈ 19853.8, giving 19853 frames.
        const float minimum = info->sampleRateRatio * 44.0f * 2.0f;
        const float t = minimum + kwUnit(x) * (info->samplesPerBeat - minimum);
        return static_cast<std::uint32_t>(kwTruncClamp(static_cast<double>(t), 0, INT32_MAX));
    }
    return 0;
}

void KwReverseDelayWhirlcast::timeModeValueName(std::int32_t mode, float x, char* text)
{
    if (const KwTimeTable* table = kwTimeModeTable(mode))
    {
        std::snprintf(text, kDisplayTextSize, "%s", table->nameAt(table->pickIndex(x)));
        return;
    }
    if (mode == static_cast<std::int32_t>(KwTimeMode::Free))
    {
        // x is one minus the stored value, so "Off" shows for stored values below 0.01.
        if (x > 0.99f)
            std::snprintf(text, kDisplayTextSize, "Off");
        else
            std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(x * 100.0f));
        return;
    }
    std::snprintf(text, kDisplayTextSize, ".");
}

void KwReverseDelayWhirlcast::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    // NaN or out-of-range times would reach the gliding delay length and stay there: held to 0..1.
    value = kwUnit(value);
    KwEffect::setParameter(index, value);
    // Only the two times become frames here; Feedback and Fade are read from values by update and
    // processPiece.
    if (const Param p = static_cast<Param>(index); p == Param::TimeLeft || p == Param::TimeRight)
        delayFrames[index] = delayTimeForMode(timeMode[index], systemInfo, 1.0f - value);
}

void KwReverseDelayWhirlcast::setOption(int which, int value)
{
    if (which != 0 && which != 1)
        return;
    timeMode[which] = value;
    // Re-applies the stored time so its frames follow the new mode at once.
    setParameter(which, values[which]);
}

int KwReverseDelayWhirlcast::getOption(int which)
{
    return which == 0 || which == 1 ? timeMode[which] : 0;
}

void KwReverseDelayWhirlcast::getOptionValueNames(int which, KwStringList& names)
{
    appendOptionValueNames(kOptions, which, names);
}

void KwReverseDelayWhirlcast::update()
{
    // kwRampTick sets an increment that processPiece adds to feedbackNow on every frame, moving
    // the feedback toward the new target.
    feedbackTarget = static_cast<double>(values[2]);
    kwRampTick(feedbackTarget, feedbackNow, feedbackIncrement, static_cast<double>(systemInfo->rampFactor),
               static_cast<double>(1e-8f));
}

int KwReverseDelayWhirlcast::activate()
{
    // The feedback jumps to its target, and the readers restart with the first pass active, so
    // early segments are cut to what has been written.
    feedbackNow = feedbackTarget;
    feedbackIncrement = 0.0;
    writePos = 0;
    for (AlignedFloatBuffer& ring : rings)
        std::memset(ring.data, 0, sizeof(float) * ring.capacity);
    for (int c = 0; c < 2; ++c)
    {
        readPos[c] = 0.0;
        countdown[c] = 0;
        fade[c] = 64;
    }
    firstPassFlag = true;
    return 1;
}

void KwReverseDelayWhirlcast::setMix(float m)
{
    // Held to 0..1 (NaN taken as 0): the stage's square-root law has no real gains outside.
    mixer.setMix(kwUnit(m));
}

void KwReverseDelayWhirlcast::displayHundredths(float value, char* text)
{
    // Example: 0.25 shows as "25.00".
    std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(value * 100.0f));
}

void KwReverseDelayWhirlcast::getParameterDisplay(int index, float value, char* text)
{
    // The times' texts follow each channel's time mode.
    if (const Param p = static_cast<Param>(index); p == Param::TimeLeft || p == Param::TimeRight)
        timeModeValueName(timeMode[index], 1.0f - value, text);
    else
        KwEffect::getParameterDisplay(index, value, text);
}

void KwReverseDelayWhirlcast::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    // The wet blocks hold one construction-time tick: a longer block goes through in pieces.
    for (int done = 0; done < frames;)
    {
        // Example: with 64-frame wet blocks, a 200-frame block runs as pieces of 64, 64, 64 and 8.
        const auto n = static_cast<std::uint32_t>(frames - done) < wetFrames ? static_cast<std::uint32_t>(frames - done)
                                                                             : wetFrames;
        processPiece(left + done, right + done, n);
        done += static_cast<int>(n);
    }
}

void KwReverseDelayWhirlcast::processPiece(float* left, float* right, std::uint32_t frames)
{
    float* wetBlock[2] = {wet[0].data, wet[1].data};
    // The wet blocks first hold the input; frame i is read before the wet sample w replaces it.
    std::memcpy(wetBlock[0], left, sizeof(float) * frames);
    std::memcpy(wetBlock[1], right, sizeof(float) * frames);
    const auto ringLen = static_cast<std::int32_t>(ringFrames);
    // Fade is read once per piece, and fade lengths are only computed at segment starts, so a
    // change shows from the next segment.
    const float fadeShare = values[3];
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        feedbackNow += feedbackIncrement;
        const auto g = static_cast<float>(-feedbackNow);
        for (int c = 0; c < 2; ++c)
        {
            float* ring = rings[c].data;
            const std::uint32_t d = delayFrames[c];
            if (--countdown[c] < 0)
            {
                // Before the first wrap, fewer than d frames may lie behind the write position.
                // The segment then reads from the ring's end (readPos -1 becomes ringLen - 1) and
                // lasts only until the write position passes d. Example: right after activate with
                // d = 1000, the countdown runs 1000 down to 0, and the next segment starts at
                // write position 1001.
                if (firstPassFlag && d > writePos)
                {
                    segment[c] = static_cast<std::int32_t>(d - writePos);
                    readPos[c] = -1.0;
                }
                else
                {
                    // Otherwise the first frame reads ring[writePos] before this frame overwrites
                    // it, then the newest frames in reverse.
                    segment[c] = static_cast<std::int32_t>(d > INT32_MAX ? INT32_MAX : d);
                    readPos[c] = static_cast<double>(writePos);
                }
                // The countdown runs from segment down to 0 and reaching -1 starts the next, so
                // one segment spans segment + 1 frames.
                countdown[c] = segment[c];
                // The right channel sizes its fades by its delay time, the left by its segment: they differ only
                // in a first-pass segment.
                const double x = c == 0 ? static_cast<double>(segment[c]) : static_cast<double>(delayFrames[1]);
                // Example: a segment of 1000 with Fade 0.25 gives half 500 and fade (500 - 128) ×
                // 0.25 + 64 = 157 frames. A fade of 0 or below leaves the envelope at 1.
                const double half = static_cast<double>(static_cast<std::int64_t>(x / 2.0));
                fade[c] =
                    kwTruncClamp((half - 128.0) * static_cast<double>(fadeShare), -INT32_MAX / 2, INT32_MAX / 2) + 64;
            }
            // The reader never leaves the ring: one wrap per frame covers the one-frame step back, and a position
            // past the ring's end (after a tempo rise) is brought back in.
            if (readPos[c] < 0.0)
                readPos[c] += static_cast<double>(ringLen);
            if (readPos[c] >= static_cast<double>(ringLen) || readPos[c] < 0.0)
                readPos[c] = 0.0;
            const auto pos = static_cast<float>(readPos[c]);
            auto idx = static_cast<std::int32_t>(pos);
            if (idx >= ringLen)
                idx = ringLen - 1;
            const float frac = pos - static_cast<float>(idx);
            const std::int32_t next = idx + 1 < ringLen ? idx + 1 : 0;
            const float s = ring[idx] + frac * (ring[next] - ring[idx]);
            // elapsed counts up from 0 as countdown runs down, so the envelope rises from 0 over
            // the first fade frames and falls over the last fade frames.
            const std::int32_t elapsed = segment[c] - countdown[c];
            float e = 1.0f;
            if (elapsed < fade[c])
                e = static_cast<float>(elapsed) / static_cast<float>(fade[c]);
            else if (countdown[c] < fade[c])
                e = static_cast<float>(countdown[c]) / static_cast<float>(fade[c]);
            const float w = s * e;
            float v = wetBlock[c][i] + g * w;
            // Clipping to ±1 keeps the inverted feedback loop bounded at any feedback value.
            v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
            // The fed-back tail would decay into subnormals: far below hearing, it is flushed to 0.
            if (std::fabs(v) < 1e-20f)
                v = 0.0f;
            // Both channels write at the same writePos, which advances once per frame after both
            // have run.
            ring[writePos] = v;
            wetBlock[c][i] = w;
            // Stepping back reverses playback: the reader moves one frame older while the writer
            // moves one frame newer.
            readPos[c] -= 1.0;
        }
        if (++writePos >= ringFrames)
        {
            writePos = 0;
            // After one full lap every ring position has been written, so the first-pass
            // shortening no longer applies.
            firstPassFlag = false;
        }
    }
    // The mix stage blends the untouched input in left and right with the wet blocks.
    mixer.process(left, right, wetBlock[0], wetBlock[1], frames);
}
