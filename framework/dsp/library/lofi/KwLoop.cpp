/*
 * Loops up to a bar of stereo input. recordInput writes every frame into a forward ring of one bar
 * and a backward ring of two bars. activate unrolls one of them into loop or seam and starts
 * capturing the frames that follow, in the direction Direction picks. process plays loop at a
 * fractional position stepped by speed, crossfades with the pre-trigger frames near the loop's
 * edge, and mixes the result with the dry input. tempoChanged resizes the bar, clamps every index
 * to it and zeroes the buffers, with auxWord keeping recordInput out meanwhile.
 */
#include "framework/dsp/library/lofi/KwLoop.h"

#include "framework/dsp/KwMidiNoteName.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwSyncDivision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
std::int32_t barFor(float samplesPerBeat)
{
    // Four beats, capped at INT32_MAX / 2 so that the 2 * n used for the two-bar buffers stays
    // within int32.
    return kwTruncClamp(static_cast<double>(samplesPerBeat * 4.0f), 0, INT32_MAX / 2);
}
} // namespace

KwLoop::KwLoop(std::uint32_t typeId, KwSystemInfo* info) : KwLoop(typeId, nullptr, info) {}

KwLoop::KwLoop(std::uint32_t typeId, const float* noteTable, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr), notes(noteTable)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    n = barFor(systemInfo->samplesPerBeat);
    reserve();
    clear();
    // n already matches samplesPerBeat, so unless the capacity clamp changes it, each call only
    // sets auxWord to kReady.
    tempoChanged();
    tempoChanged();
}

void KwLoop::reserve()
{
    // Room for a bar at the slowest tempo; the blocks are zeroed and, as the looper always had it, not left in
    // the state-buffer list (suspend does not silence a loop).
    const std::uint64_t bar = static_cast<std::uint64_t>(barFor(systemInfo->maxSamplesPerBeat())) + 1;
    for (int ch = 0; ch < 2; ++ch)
    {
        // loop and backward hold two bars, seam and forward one; a buffer that is already large
        // enough is kept.
        for (AlignedFloatBuffer* b : {&loop[ch], &backward[ch]})
            if (b->capacity < 2 * bar)
                b->allocate(2 * bar, false, true, nullptr);
        for (AlignedFloatBuffer* b : {&seam[ch], &forward[ch]})
            if (b->capacity < bar)
                b->allocate(bar, false, true, nullptr);
    }
}

// The buffers are page mappings (their room for the slowest tempo is large): zeroing gives their pages back, so
// a tempo change on the audio thread costs a call per buffer instead of writing megabytes of zeros.
void KwLoop::zeroBuffers()
{
    // Only the frames of the current bar are zeroed.
    const auto bar = static_cast<std::uint64_t>(n);
    for (int ch = 0; ch < 2; ++ch)
    {
        loop[ch].zeroFrames(0, 2 * bar);
        backward[ch].zeroFrames(0, 2 * bar);
        seam[ch].zeroFrames(0, bar);
        forward[ch].zeroFrames(0, bar);
    }
}

void KwLoop::prepare()
{
    reserve();
    tempoChanged();
}

void KwLoop::tempoChanged()
{
    // kRebuilding makes recordInput return until the new bar is set up.
    auxWord = kRebuilding;
    std::int32_t fresh = barFor(systemInfo->samplesPerBeat);
    // Held to the reserved room (a context changed without prepare).
    fresh = std::min<std::int32_t>(fresh, static_cast<std::int32_t>(seam[0].capacity - 1));
    if (fresh == n)
    {
        auxWord = kReady;
        return;
    }
    n = fresh;
    // Lengths and indices are pulled inside the new bar so no later read or write passes it; with
    // n of 0, loopLength becomes -1 and process plays nothing.
    loopLength = std::min(loopLength, n - 1);
    if (crossfade >= static_cast<float>(n))
        crossfade = static_cast<float>(n - 1);
    if (2 * n <= backwardIndex)
        backwardIndex = 0;
    if (n <= forwardIndex)
        forwardIndex = 0;
    // A running capture would write past the new bar: it ends with the old contents.
    capturing = 0;
    // The negated test also resets a NaN position.
    if (!(position < static_cast<float>(std::max(loopLength, 0))))
        position = 0.0f;
    zeroBuffers();
    auxWord = n == 0 ? kEmpty : kReady;
}

void KwLoop::clear()
{
    zeroBuffers();
    // loopLength, n and capturing are left as they are; only playback state and the buffers are
    // reset.
    mode = kFree;
    capturePosition = backwardIndex = forwardIndex = 0;
    direction = 1;
    crossfade = speed = position = directionValue = 0.0f;
    lastOut[0] = lastOut[1] = 0.0f;
    declick = 0.0f;
}

void KwLoop::setOption(int which, int value)
{
    if (which == kOptionSizeMode)
        mode = value;
}

std::int32_t KwLoop::sizeFor(float v) const
{
    const float spb = systemInfo->samplesPerBeat;
    if (mode == kTempo)
    {
        // Tempo sizes take k from 0 to 14 and e = k / 2 rounded down, giving a length of 2^e / 32
        // beats, times 1.5 for odd k. k = 8 is half a beat, 11025 frames at 22050 frames per beat;
        // k = 14 is the whole bar and becomes n - 1.
        const std::int32_t k = kwTruncClamp(static_cast<double>(v * 14.0f + 0.5f), 0, 14);
        const auto e = static_cast<std::int32_t>((static_cast<float>(k) + 0.5f) * 0.5f);
        const float length = std::exp2(static_cast<float>(e)) * 0.03125f * ((k & 1) != 0 ? 1.5f : 1.0f) * spb;
        const std::int32_t frames = kwTruncClamp(static_cast<double>(length), 0, INT32_MAX);
        return frames >= n ? n - 1 : frames;
    }
    if (mode == kNote)
    {
        // Notes 1..128 index the table.
        const std::int32_t note = kwTruncClamp(static_cast<double>(v * 127.0f + 1.0f), 0, 128);
        // Without the owner's table the context's note frequencies stand in (MIDI note k at entry k + 36).
        const float hz = notes != nullptr ? notes[note] : systemInfo->noteFrequency(static_cast<float>(note + 36));
        // 440 Hz at 44100 Hz gives 100.2, truncated to 100 frames; a frequency of 0 or below gives
        // 0, which is raised to 1.
        const double frames = hz > 0.0f ? static_cast<double>(systemInfo->sampleRate / hz) : 0.0;
        // A note's period longer than the bar is held to the bar, as the tempo sizes are.
        return std::clamp(kwTruncClamp(frames, 1, INT32_MAX), 1, std::max(1, n - 1));
    }
    // The free size is v squared times the bar, at least 128 frames: v = 0.5 with n = 88200 gives
    // 22049 + 1 = 22050.
    const float len = v * v * static_cast<float>(n - 2);
    return std::max(128, kwTruncClamp(static_cast<double>(len), 0, INT32_MAX) + 1);
}

void KwLoop::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    if (static_cast<Param>(index) == Param::Size)
    {
        // The loop never reaches past the bar the buffers hold.
        const std::int32_t length = std::min(sizeFor(v), std::max(0, n - 1));
        // Outside note mode a change of 32 frames or less is ignored, so small moves of Size do
        // not shift the loop; a tempo-mode change starts a 100-frame declick.
        if (mode == kNote || std::abs(length - loopLength) > 32)
        {
            if (mode == kTempo && length != loopLength)
                declick = 1.0f;
            loopLength = length;
        }
        if (position >= static_cast<float>(loopLength))
            position = 0.0f;
    }
    else if (static_cast<Param>(index) == Param::Direction)
    {
        directionValue = v;
        const float d = static_cast<float>(direction);
        // Above 0.5 the speed keeps the triggered direction and below it reverses: 0.75 gives 0.5
        // times direction, 0.25 gives -0.5 times direction, and 0.5 stands still.
        speed = v > 0.5f ? (v - 0.5f) * 2.0f * d : (0.5f - v) * 2.0f * -d;
    }
    else
        crossfade = v * static_cast<float>(loopLength - 1);
}

int KwLoop::activate()
{
    position = 0.0f;
    capturing = 1;
    declick = 0.0f;
    const auto bar = static_cast<std::size_t>(n);
    // Direction above 0.5 captures forwards into loop from index 0 and keeps the bar before the
    // trigger in seam. Otherwise loop gets the two bars before the trigger, and the capture writes
    // seam from n - 1 downwards.
    if (directionValue > 0.5f)
    {
        speed = (directionValue - 0.5f) * 2.0f;
        direction = 1;
        capturePosition = 0;
        // The bar before the trigger, oldest first.
        const auto f = static_cast<std::size_t>(forwardIndex);
        for (int ch = 0; ch < 2; ++ch)
        {
            // forwardIndex is the next slot to write, so it holds the oldest frame; the two copies
            // put that frame at seam[0] and the newest at seam[n - 1].
            std::memcpy(seam[ch].data, forward[ch].data + f, (bar - f) * sizeof(float));
            std::memcpy(seam[ch].data + (bar - f), forward[ch].data, f * sizeof(float));
        }
    }
    else
    {
        speed = (0.5f - directionValue) * 2.0f;
        direction = -1;
        capturePosition = n - 1;
        // loop[j] is the input j frames before the trigger (j >= 1).
        const auto b = static_cast<std::size_t>(backwardIndex);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::memcpy(loop[ch].data, backward[ch].data + b, (2 * bar - b) * sizeof(float));
            std::memcpy(loop[ch].data + (2 * bar - b), backward[ch].data, b * sizeof(float));
        }
    }
    // lastOut starts at the loop's first frame so that a later declick has a value to blend from.
    lastOut[0] = loop[0].data[0];
    lastOut[1] = loop[1].data[0];
    return 1;
}

void KwLoop::recordInput(const float* left, const float* right, int frames)
{
    // Nothing is recorded while tempoChanged runs or when the bar is under 2 frames.
    if (auxWord == kRebuilding || n < 2)
        return;
    for (int k = 0; k < frames; ++k)
    {
        const float in[2] = {left[k], right[k]};
        if (capturing != 0)
        {
            if (direction > 0)
            {
                loop[0].data[capturePosition] = in[0];
                loop[1].data[capturePosition] = in[1];
                // A forward capture fills loop[0..2n - 3]; a backward one fills seam[n - 1] down
                // to seam[1].
                if (++capturePosition >= 2 * n - 2)
                    capturing = 0;
            }
            else
            {
                seam[0].data[capturePosition] = in[0];
                seam[1].data[capturePosition] = in[1];
                if (--capturePosition < 1)
                    capturing = 0;
            }
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            backward[ch].data[backwardIndex] = in[ch];
            forward[ch].data[forwardIndex] = in[ch];
        }
        // The backward ring runs downwards over two bars and the forward ring upwards over one,
        // both moving once per frame.
        if (--backwardIndex < 0)
            backwardIndex = 2 * n - 1;
        if (++forwardIndex >= n)
            forwardIndex = 0;
    }
}

void KwLoop::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (wetGain == 0.0f || frames < 1)
        return;
    const float length = static_cast<float>(loopLength);
    const float* lp[2] = {loop[0].data, loop[1].data};
    const float* sp[2] = {seam[0].data, seam[1].data};
    for (int k = 0; k < frames; ++k)
    {
        const float dry[2] = {left[k] * dryGain, right[k] * dryGain};
        float out[2] = {0.0f, 0.0f};
        // No loop yet (Size never set): nothing to play, and no crossfade to divide by.
        if (loopLength >= 1)
        {
            // Negative positions, or positions beyond n, read index 0.
            std::int32_t i =
                position < 0.0f || position > static_cast<float>(n) ? 0 : static_cast<std::int32_t>(position);
            if (i >= loopLength)
                i = loopLength - 1;
            // Moving forwards within crossfade frames of the end fades toward seam, the frames
            // just before the trigger. Moving backwards within crossfade of the start fades toward
            // loop[i + loopLength], the frames a loop length older.
            const bool fadeOut = crossfade > 0.0f && speed > 0.0f && static_cast<float>(i) >= length - crossfade;
            const bool fadeIn = crossfade > 0.0f && crossfade > position && speed < 0.0f;
            for (int ch = 0; ch < 2; ++ch)
            {
                if (fadeOut)
                {
                    const std::int32_t r = std::max(0, loopLength - i);
                    // r is the number of frames left to the end: crossfade 100, loopLength 1000
                    // and i = 950 give r = 50 and t = 0.5, an even blend of loop[950] and seam[n -
                    // 50].
                    const float t = (crossfade - static_cast<float>(r)) / crossfade;
                    out[ch] = lp[ch][i] * (1.0f - t) + sp[ch][n - r] * t;
                }
                else if (fadeIn)
                {
                    const float t = (crossfade - position) / crossfade;
                    // i + loopLength stays under 2n - 2 because loopLength is at most n - 1, which
                    // keeps the read inside the two-bar buffer.
                    out[ch] = lp[ch][i] * (1.0f - t) + lp[ch][i + loopLength] * t;
                }
                else
                    out[ch] = lp[ch][i];
            }
        }
        if (declick > 0.0f)
        {
            // Each frame moves 0.01 from lastOut toward the new output, so a declick from 1 lasts
            // 100 frames.
            declick -= 0.01f;
            for (int ch = 0; ch < 2; ++ch)
                out[ch] = out[ch] * (1.0f - declick) + lastOut[ch] * declick;
        }
        lastOut[0] = out[0];
        lastOut[1] = out[1];
        left[k] = dry[0] + out[0] * wetGain;
        right[k] = dry[1] + out[1] * wetGain;
        if (loopLength >= 1)
        {
            float p = position + speed;
            // One length is folded back, which is enough because speed never exceeds 1 in
            // magnitude.
            if (p >= length)
                p -= length;
            if (p < 0.0f)
                p += length;
            // Held inside the loop against a speed that a float cannot fold back in one step.
            position = p >= 0.0f && p < length ? p : 0.0f;
        }
    }
}

// "Size" reads by the size mode.
void KwLoop::getParameterDisplay(int index, float value, char* text)
{
    if (static_cast<Param>(index) != Param::Size)
    {
        KwEffect::getParameterDisplay(index, value, text);
        return;
    }
    if (mode == kTempo)
        formatSyncDivision(value, text);
    else if (mode == kNote)
        formatMidiNoteName(value * 126.0f + 0.5f, text);
    else
        showNumber(value, text);
}

void KwLoop::showDirection(float value, char* text)
{
    // 0 shows -100.00, 0.5 shows 0.00 and 1 shows 100.00.
    std::snprintf(text, kDisplayTextSize, "%8.2f", static_cast<double>((2.0f * value - 1.0f) * 100.0f));
}

void KwLoop::showNumber(float value, char* text)
{
    // 0.25 shows 25.00.
    std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(value * 100.0f));
}
