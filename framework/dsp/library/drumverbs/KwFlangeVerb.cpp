/*
 * Adds a flanged copy to the drum-reverb body's wet pair. Each frame the mid and side outputs are
 * written into two circular lines. A level envelope sets the delay through delayMs, and each line
 * is read at that fractional delay and averaged with its undelayed input before the wet/dry mix.
 * The constructor allocates the lines and the destructor releases them in reverse. prepare resizes
 * and clears them while keeping the write index, and setOwnParameter and updateOwn feed thr
 * squared and the base into smoothed slots 30 and 31.
 */
#include "framework/dsp/library/drumverbs/KwFlangeVerb.h"

#include "framework/dsp/library/drumverbs/KwDrumverbDynamics.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstring>

KwFlangeVerb::KwFlangeVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwDrumverbFamily(typeId, info, timeTables, 1.0f)
{
    lineMid.allocate(length, true, true, stateBuffers);
    lineSide.allocate(length, true, true, stateBuffers);
    KwFlangeVerb::prepare();
    finishConstruction(kParameters);
}

KwFlangeVerb::~KwFlangeVerb()
{
    lineSide.release();
    lineMid.release();
}

void KwFlangeVerb::prepare()
{
    const float sr = systemInfo->sampleRate;
    network.prepare(*systemInfo);
    network.designFixedLowShelf(sr);
    network.designFixedDamping(sr);
    threshold = 0.01584894f;
    rise = kwdrumverb::halfTimeCoef(sr * 0.00112192659f);
    fall = kwdrumverb::halfTimeCoef(sr * 0.0999972299f);
    samplesPerMs = sr * 0.001f;
    // 44100 times the rate ratio, e.g. 44100 frames at ratio 1, never fewer than 2.
    length = static_cast<std::uint32_t>(kwTruncClamp(systemInfo->sampleRateRatio * 44100.0f, 2, 1 << 30));
    for (AlignedFloatBuffer* line : {&lineMid, &lineSide})
    {
        line->resize(length);
        // The whole capacity is cleared, so a kept write index beyond a shortened length still
        // lands on silence.
        if (line->data != nullptr)
            std::memset(line->data, 0, static_cast<std::size_t>(line->capacity) * sizeof(float));
    }
}

void KwFlangeVerb::setOwnParameter(int index, float v)
{
    if (index == static_cast<int>(Param::Threshold))
        thrSquared = v * v;
    flangeBase = thrSquared + fourth;
}

void KwFlangeVerb::updateOwn()
{
    network.smoothSlot(kSwingSlot, thrSquared, systemInfo->rampFactor);
    network.smoothSlot(kBaseSlot, flangeBase, systemInfo->rampFactor);
}

float KwFlangeVerb::delayMs() const
{
    // The envelope acts as an attenuation in dB: gain = 10^(-envelope / 20), 1 at envelope 0.
    const float gain = std::exp((-envelope / 20.0f) * 2.3025849f);
    return gain * network.smoothValue[kSwingSlot] + network.smoothValue[kBaseSlot];
}

void KwFlangeVerb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const auto lineLength = static_cast<std::int32_t>(length);
    // The delay is held inside the line; a write index left past a shortened line stays inside the capacity.
    const float top = static_cast<float>(lineLength - 2);
    for (int n = 0; n < frames; ++n)
    {
        const float inLeft = left[n], inRight = right[n];
        const KwDrumverbBody::Outputs o = network.frame<KwDrumverbBody::Read::Split>(inLeft, inRight);
        const float mid = network.mid(o), side = network.sideWithMidGains(o);

        const float level = std::fabs((inLeft + inRight) * 0.5f);
        // The envelope heads toward the threshold while the level is below it and toward 0 once
        // the level reaches it.
        kwdrumverb::follow(envelope, threshold > level ? threshold : 0.0f, rise, fall);
        const float ms = delayMs();
        float d = (ms < kMaxFlangeMs ? ms : kMaxFlangeMs) * samplesPerMs;
        // NaN also fails d >= 0 and becomes 0; top keeps d at most length - 2.
        if (!(d >= 0.0f))
            d = 0.0f;
        else if (d > top)
            d = top;
        const auto whole = static_cast<std::int32_t>(d);
        const float f = d - static_cast<float>(whole);
        const auto w = static_cast<std::int32_t>(writeIndex);
        // i lags the write index by the whole delay, wrapped into the line; j is the frame before
        // it (0 wraps to the last), so f blends toward the older sample. Example: w 3, d 5.25,
        // length 44100 gives i 44098, j 44097, f 0.25.
        std::int32_t i = w - whole;
        while (i < 0)
            i += lineLength;
        const std::int32_t j = i <= 0 ? lineLength - 1 : i - 1;
        auto flange = [&](AlignedFloatBuffer& line, float x)
        {
            float* buf = line.data;
            // The write comes before the read, so a whole delay of 0 reads this frame's own
            // sample.
            buf[w] = x + 1e-18f;
            return buf[i] + f * (buf[j] - buf[i]);
        };
        const float flangedMid = flange(lineMid, mid);
        const float flangedSide = flange(lineSide, side);
        writeIndex = writeIndex + 1 >= length ? 0 : writeIndex + 1;

        const float wet = network.wet(), dry = network.dry();
        // The undelayed and flanged copies at half each form the wet signal.
        left[n] = ((mid + flangedMid) * 0.5f) * wet + inLeft * dry;
        right[n] = ((side + flangedSide) * 0.5f) * wet + dry * inRight;
    }
}
