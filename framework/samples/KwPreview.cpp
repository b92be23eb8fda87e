/*
 * Plays a decoded file on the audio thread, either straight through or as grains that step through
 * the file faster than they are read. load decodes into fresh arrays off the audio thread and
 * passes them to install. install stops the renderer, frees the old arrays, resets the read state
 * and raises `playing` last. Both render paths hold `rendering` while they read, and at the file's
 * end they only lower the flags.
 */
#include "KwPreview.h"

#include "framework/data/KwSettingsStore.h"
#include "platform/win/KwSleep.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>

namespace
{
constexpr const char* kSyncedSetting = "synced preview";

float truncated(float v)
{
    return std::trunc(v);
}
} // namespace

KwPreview::KwPreview()
{
    // Any stored value but 1 turns synced playback off.
    synced = readSettingInt(kSyncedSetting) == 1 ? 1 : 0;
}

KwPreview::~KwPreview()
{
    // The arrays are freed only when the renderer lets go within kRenderPolls polls.
    if (stopRenderer())
        freeArrays();
    writeSettingInt(kSyncedSetting, synced != 0 ? 1 : 0);
    stream.close();
}

void KwPreview::stretchFor(float count, float divisor, float& stretchOut, float& advanceOut)
{
    // n is the length over the divisor in whole 88200-frame units, rounded at 0.499. E.g. 441000
    // frames with divisor 1.5: 294000 / 88200 = 3.33, so n = 3 and r = 441000 / 264600 x 0.25 +
    // 0.5 = 0.917, advance 1.8335. Below one unit n is 0.5.
    float n = truncated(truncated(count / divisor) / kUnitFrames + 0.499f);
    if (n < 1.0f)
        n = 0.5f;
    float r = count / truncated(kUnitFrames * n) * 0.25f + 0.5f;
    // Bounded: r falls below 1 once 88200 n exceeds the frame count.
    for (int i = 0; r > 1.0f && i < 1000000; ++i)
    {
        // E.g. with 197127 frames n rounds to 1 and r is 1.059, so n becomes 2 and r 0.779.
        n += 1.0f;
        r = count / truncated(kUnitFrames * n) * 0.25f + 0.5f;
    }
    stretchOut = r;
    advanceOut = 2.0f * r + 0.0002f;
}

bool KwPreview::beginRender()
{
    // `rendering` is raised before `playing` is read, the mirror of stopRenderer, which clears
    // `playing` before reading `rendering`. So either the renderer sees playing 0 and backs out,
    // or the stopper sees rendering 1 and waits.
    rendering.store(1);
    if (playing.load() == 0)
    {
        rendering.store(0);
        return false;
    }
    return true;
}

bool KwPreview::stopRenderer()
{
    const uint8_t was = playing.exchange(0);
    for (int i = 0; rendering.load() != 0; ++i)
    {
        if (i >= kRenderPolls)
        {
            // On timeout the earlier `playing` value comes back, so the playback under way goes on
            // with its arrays untouched.
            playing.store(was);
            return false;
        }
        Sleep(1);
    }
    return true;
}

void KwPreview::freeArrays()
{
    // For a single array right is left, so it is freed once.
    if (right != left)
        delete[] right;
    delete[] left;
    left = right = nullptr;
    frames = 0;
    ready.store(0);
}

void KwPreview::releasePreviewBuffers()
{
    if (stopRenderer())
        freeArrays();
}

bool KwPreview::install(float* leftIn, float* rightIn, int32_t count)
{
    if (!stopRenderer())
    {
        if (rightIn != leftIn)
            delete[] rightIn;
        delete[] leftIn;
        return false;
    }
    freeArrays();
    left = leftIn;
    // A null right plays the left array on both channels.
    right = rightIn != nullptr ? rightIn : leftIn;
    frames = count;
    // Synced playback measures the new length with divisor 1.5; plain playback does not use the
    // advance.
    if (synced != 0)
        stretchFor(static_cast<float>(frames), 1.5f, stretch, grainAdvance);
    else
        grainAdvance = 1.0f;
    readPosition = 0.0;
    // Every preview starts with a fresh grain at the file's start.
    grainPhase = 0.0f;
    grainCountdown = grainLength;
    ready.store(1);
    // Raised last, so the renderer never sees `playing` before the arrays, frame count and read
    // state are set.
    playing.store(1);
    return true;
}

bool KwPreview::load(const char* path)
{
    loadError.clear();
    if (path == nullptr || stream.openRead(path) != KwSampleStream::kOpened)
        return false;
    const uint32_t count = stream.frameCount;
    // frames is a signed 32-bit count, so longer files are refused.
    if (count == 0 || count > static_cast<uint32_t>(INT32_MAX))
    {
        stream.close();
        return false;
    }
    std::unique_ptr<float[]> newLeft(new (std::nothrow) float[count]);
    std::unique_ptr<float[]> newRight(new (std::nothrow) float[count]);
    if (newLeft == nullptr || newRight == nullptr)
    {
        stream.close();
        loadError = "not enough memory for a sample of " + std::to_string(count) + " frames";
        return false;
    }
    const bool ok = stream.readFramesFloat(newLeft.get(), newRight.get()) == 1;
    stream.close();
    if (!ok)
        return false;
    // install owns the arrays from here and frees them itself if it fails.
    return install(newLeft.release(), newRight.release(), static_cast<int32_t>(count));
}

bool KwPreview::adoptBuffers(float* leftIn, float* rightIn, int32_t count)
{
    if (leftIn == nullptr || count <= 0)
    {
        if (rightIn != leftIn)
            delete[] rightIn;
        delete[] leftIn;
        return false;
    }
    return install(leftIn, rightIn, count);
}

void KwPreview::updateStretch()
{
    const float r = stretch;
    // The divisor comes from the current stretch: the default 0.75 gives 1.5, the same divisor
    // install uses.
    const float d = r < 0.5f ? (0.5f - r) * 4.0f : 2.0f * r;
    stretchFor(static_cast<float>(frames), d, stretch, grainAdvance);
}

void KwPreview::endPlayback()
{
    ready.store(0);
    playing.store(0);
}

void KwPreview::render(float* outLeft, float* outRight, int32_t n)
{
    if (synced != 0)
    {
        renderSynced(outLeft, outRight, n);
        return;
    }
    if (n < 1 || !beginRender())
        return;
    if (left != nullptr && frames > 0)
    {
        for (int32_t k = 0; k < n; ++k)
        {
            const int64_t i = static_cast<int64_t>(readPosition);
            if (i >= frames)
            {
                endPlayback();
                break;
            }
            outLeft[k] = left[i];
            outRight[k] = right[i];
            readPosition += 1.0;
            if (readPosition >= static_cast<double>(frames))
            {
                endPlayback();
                break;
            }
        }
    }
    rendering.store(0);
}

void KwPreview::renderSynced(float* outLeft, float* outRight, int32_t n)
{
    if (n < 1 || !beginRender())
        return;
    if (left != nullptr && frames > 0)
    {
        for (int32_t k = 0; k < n; ++k)
        {
            // The read point is the grain start plus its phase at readRate; a NaN or a point past
            // the end stops playback.
            const double at = static_cast<double>(grainPhase * readRate) + readPosition;
            if (!(at >= 0.0) || at >= static_cast<double>(frames))
            {
                endPlayback();
                break;
            }
            const int64_t i = static_cast<int64_t>(at);
            // d is the phase left to the grain's end; with the defaults a 2662-frame grain
            // crossfades over its last 2000 frames.
            const float d = phaseStep * grainLength - grainPhase;
            float l = left[i];
            float r = right[i];
            if (d < crossfadeLength)
            {
                const float f = (crossfadeLength - d) / crossfadeLength;
                // from is the next grain's start minus d frames at readRate, so the faded-in read
                // reaches that start as d reaches 0. E.g. readPosition 0, advance 1.8335, d 1000:
                // from = 4880.8 - 1000 = 3880.8.
                const double from = static_cast<double>((grainLength * grainAdvance - d) * readRate) + readPosition;
                // Wrapped into 0..frames-1; a non-finite value reads frame 0.
                int64_t j = std::isfinite(from) ? static_cast<int64_t>(std::fmod(std::trunc(from), frames)) : 0;
                if (j < 0)
                    j += frames;
                l = (l * (1.0f - f) + left[j] * f) * crossfadeGain;
                r = (r * (1.0f - f) + right[j] * f) * crossfadeGain;
            }
            outLeft[k] += l;
            outRight[k] += r;
            grainPhase += phaseStep;
            grainCountdown -= 1.0f;
            if (grainCountdown <= 0.0f)
            {
                // After grainLength frames the grain start jumps by advance x rate x length, e.g.
                // 1.8335 x 2662 = 4881 frames. Each grain is still read at readRate, so time is
                // compressed without a change of pitch.
                readPosition += static_cast<double>(grainAdvance * readRate * grainLength);
                grainCountdown = grainLength;
                grainPhase = 0.0f;
            }
        }
    }
    rendering.store(0);
}
