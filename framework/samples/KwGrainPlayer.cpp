#include "KwGrainPlayer.h"

#include "framework/core/KwTruncate.h"

#include <algorithm>
#include <cmath>

namespace
{
std::array<float, 256> makeGrainWindow()
{
    std::array<float, 256> w{};
    for (int i = 0; i < 256; ++i)
        w[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(M_PI * i / 255.0));
    return w;
}

// Truncates toward zero into the counter's range; NaN counts as 0. The sum is taken in double precision: in single
// precision a counter beyond 2^24 would not move by 1 and the spawn loop would never end.
int32_t toCounter(double v)
{
    return kwTruncSaturate(v);
}

// One output frame of a voice; false when the voice ended on this frame (its contribution is then 0).
inline bool renderVoice(KwGrainVoice& v, float& outL, float& outR)
{
    const double x = v.start + v.phase;
    const int64_t i = static_cast<int64_t>(x);
    const float f = static_cast<float>(x - static_cast<double>(i));
    const float l = v.left[i] + (v.left[i + 1] - v.left[i]) * f;
    const float r = v.right[i] + (v.right[i + 1] - v.right[i]) * f;
    const double u = (v.phase - v.rampStart) * 255.0 * v.rampScale;
    const int64_t j = std::clamp<int64_t>(static_cast<int64_t>(u), 0, 254);
    const float g = static_cast<float>(u - static_cast<double>(j));
    const float w = v.window[j] + (v.window[j + 1] - v.window[j]) * g;
    v.phase += v.rate;
    if (v.phase >= static_cast<double>(v.length) || v.phase < 0.0)
    {
        v.active = 0;
        outL = 0.0f;
        outR = 0.0f;
        return false;
    }
    outL = l * w;
    outR = r * w;
    return true;
}
} // namespace

const std::array<float, 256> grainWindow = makeGrainWindow();

bool KwGrainPlayer::rangesUsable() const
{
    return sample != nullptr && playerIndex >= 0 && static_cast<uint64_t>(playerIndex) < sample->spawnCounters.size() &&
           firstVoice <= sample->voices.size() && voiceCount <= sample->voices.size() - firstVoice;
}

void KwGrainPlayer::startGrain(KwGrainVoice& voice, uint64_t p)
{
    const int32_t r = static_cast<int32_t>(grainLength);
    voice.rampStart = 0;
    voice.rampEnd = r;
    voice.rampScale = static_cast<double>(1.0f / static_cast<float>(r));
    voice.length = static_cast<uint32_t>(grainLength);
    voice.rate = static_cast<double>(static_cast<float>(grainRate));
    voice.start = static_cast<double>(p);
    voice.phase = 0.0;
    voice.active = 1;
}

void KwGrainPlayer::spawnGrains(int32_t elapsed)
{
    int32_t& counter = sample->spawnCounters[static_cast<std::size_t>(playerIndex)];
    counter = counter > INT32_MIN + elapsed ? counter - elapsed : INT32_MIN;
    const uint64_t frames = sample->frameCount;
    // A spacing of -1 or less would never raise the counter: each spawn moves it on by at least one frame.
    // The step goes through single precision as the spacing does (1 + 511 is 512 exactly).
    const double step = spawnSpacing > 0.0f ? static_cast<double>(1.0f + spawnSpacing) : 1.0;
    // A grain must have frames and fit into the sample, and a voice window must be indexable.
    const bool grainsFit = grainLength > 0 && grainLength < frames && grainLength <= INT32_MAX;
    if (nextVoice < firstVoice || nextVoice >= firstVoice + voiceCount)
        nextVoice = firstVoice;
    while (counter < 1)
    {
        if (grainsFit && frames > 0)
        {
            uint64_t p = position < frames ? position : frames - 1;
            if (sample->periodMap != nullptr)
                p = std::min<uint64_t>(sample->periodMap[p], frames - 1);
            // Back far enough that the whole grain fits: the start test below wants p + grainLength < frames.
            p = std::min(p, frames - grainLength - 1);
            KwGrainVoice& voice = sample->voices[nextVoice];
            if (voice.active == 0 &&
                static_cast<float>(p + grainLength) < static_cast<float>(static_cast<uint64_t>(voice.frames)))
                startGrain(voice, p);
        }
        nextVoice = nextVoice + 1 < firstVoice + voiceCount ? nextVoice + 1 : firstVoice;
        counter = toCounter(static_cast<double>(counter) + step);
    }
}

void KwGrainPlayer::renderGrainSample(float* outLeft, float* outRight)
{
    if (sample == nullptr || !sample->beginRender())
        return;
    if (!rangesUsable())
    {
        sample->endRender();
        return;
    }
    if (voiceCount == 0)
    {
        if (position < sample->frameCount)
        {
            *outLeft = sample->left[position];
            *outRight = sample->right[position];
        }
        sample->endRender();
        return;
    }
    spawnGrains(1);
    bool any = false;
    for (uint64_t k = firstVoice; k < firstVoice + voiceCount; ++k)
    {
        KwGrainVoice& voice = sample->voices[k];
        if (voice.active == 0)
            continue;
        renderVoice(voice, mixLeft, mixRight);
        if (!any)
        {
            *outLeft = mixLeft;
            *outRight = mixRight;
            any = true;
        }
        else
        {
            *outLeft += mixLeft;
            *outRight += mixRight;
        }
    }
    if (!any)
    {
        *outLeft = 0.0f;
        *outRight = 0.0f;
    }
    sample->endRender();
}

void KwGrainPlayer::renderGrainBlock(float* outLeft, float* outRight, int32_t n)
{
    if (n < 1 || sample == nullptr || !sample->beginRender())
        return;
    if (!rangesUsable())
    {
        sample->endRender();
        return;
    }
    if (voiceCount == 0)
    {
        if (position < sample->frameCount)
        {
            std::fill(outLeft, outLeft + n, sample->left[position]);
            std::fill(outRight, outRight + n, sample->right[position]);
        }
        sample->endRender();
        return;
    }
    spawnGrains(n);
    bool any = false;
    for (uint64_t k = firstVoice; k < firstVoice + voiceCount; ++k)
    {
        KwGrainVoice& voice = sample->voices[k];
        if (voice.active == 0)
            continue;
        for (int32_t i = 0; i < n; ++i)
        {
            mixLeft = 0.0f;
            mixRight = 0.0f;
            if (voice.active != 0)
                renderVoice(voice, mixLeft, mixRight);
            if (!any)
            {
                outLeft[i] = mixLeft;
                outRight[i] = mixRight;
            }
            else
            {
                outLeft[i] += mixLeft;
                outRight[i] += mixRight;
            }
        }
        any = true;
    }
    if (!any)
    {
        std::fill(outLeft, outLeft + n, 0.0f);
        std::fill(outRight, outRight + n, 0.0f);
    }
    sample->endRender();
}
