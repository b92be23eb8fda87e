/*
 * Plays each channel back reversed, one segment at a time. process counts frames up to limit and
 * flips a half index at each wrap. In each half, one table of the channel's pair records while the
 * other is read backwards from the segment's end. A follow smoother turns the half index into a
 * crossfade between the two reads, and a counter-driven dip lowers the level just before each
 * boundary. A position smoother moves the output from the input to the reversed signal.
 * setParameter derives segment, limit and dipStart from the length, the tempo and the tables'
 * count.
 */
#include "framework/dsp/library/delays/KwReverseDelay.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cstring>

namespace
{
constexpr float kFrequencyHz = 24.0f;
constexpr float kPi = 3.14159265f;

// 0, 1, ..., 16, 15, ..., 1: down to half gain in the middle of the dip.
float dipShape(std::int32_t k)
{
    return static_cast<float>(k <= 16 ? k : 32 - k);
}
} // namespace

void KwReverseDelay::SampleTable::resize(std::uint32_t n)
{
    // One value past n lets read interpolate at index count - 1 without leaving the buffer.
    if (values.empty())
        values.allocate(static_cast<std::uint64_t>(n) + 1, false, true, nullptr);
    else
        values.resize(static_cast<std::uint64_t>(n) + 1);
    std::memset(values.data, 0, sizeof(float) * values.capacity);
    count = n;
}

float KwReverseDelay::SampleTable::read(float p) const
{
    // The negated test also turns a NaN position into silence.
    if (!(p >= 0.0f) || p >= static_cast<float>(count))
        return 0.0f;
    const auto i = static_cast<std::uint32_t>(p);
    const float f = p - static_cast<float>(i);
    return values.data[i] + (values.data[i + 1] - values.data[i]) * f;
}

float KwReverseDelay::Smoother::step(float x)
{
    const float y = a * (beforeLast + 1e-16f) + b * (x + previousInput);
    previousInput = x;
    beforeLast = last;
    last = y;
    return y;
}

KwReverseDelay::KwReverseDelay(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    // Unnamed: the catalog lists the length by its role.
    declareParameters(kParameters);
    for (SampleTable& t : tables)
        t.resize(kTableValuesAt44k);
    // Tables first get the 44.1 kHz count. prepare then resizes them for the actual rate and
    // applies the length clear left at 1, which is four beats.
    clear();
    prepare();
    joinEffectList();
}

KwReverseDelay::~KwReverseDelay()
{
    leaveEffectList();
    for (SampleTable& t : tables)
        t.values.release();
}

void KwReverseDelay::prepare()
{
    const float sr = systemInfo->sampleRate;
    float f = kFrequencyHz;
    const float upper = sr / 2.156f, lower = sr / 24576.0f;
    f = f > upper ? upper : (f < lower ? lower : f);
    const float x = kPi * f / sr;
    // t is a polynomial in x = pi f / sr. At 48 kHz, x is about 0.00157 and t stays close to x.
    const float t = x + x * x * x / 3.0f + (4.0f / 3.0f) * x * x * x * x * x;
    for (Smoother* s : {&position, &follow})
    {
        // These coefficients give unit DC gain: a constant input x settles at y = 2b x / (1 - a) =
        // x.
        s->a = (1.0f - t) / (1.0f + t);
        s->b = t / (1.0f + t);
    }
    // The tables scale with the rate: 192000 values at 44.1 kHz, about 208979 at 48 kHz. The clamp
    // keeps at least 2.
    const auto n = static_cast<std::uint32_t>(kwTruncClamp(sr / 44100.0f * 192000.0f, 2, INT32_MAX - 1));
    for (SampleTable& table : tables)
        table.resize(n);
    // Re-applies the stored length, so segment is capped by the new table count.
    setParameter(0, rawLength);
}

void KwReverseDelay::tempoChanged()
{
    setParameter(0, rawLength);
}

void KwReverseDelay::setParameter(int index, float value)
{
    if (static_cast<Param>(index) == Param::Length)
    {
        rawLength = value;
        values[0] = value;
        // Example: value 0.5 at 120 BPM and 48 kHz (24000 samples per beat) gives 2 beats, a
        // segment of 48000 frames, limit 48000 and dipStart 47968.
        const float beats = 4.0f * kwUnit(value);
        segment = beats * systemInfo->samplesPerBeat;
        // A segment plays from its end: it must fit the table (four beats outlast it below about 55 BPM).
        const auto longest = static_cast<float>(tables[0].count > 0 ? tables[0].count - 1 : 0);
        if (segment > longest)
            segment = longest;
        // limit is the whole-frame part of segment; the counter in process wraps to 0 on reaching
        // it.
        limit = static_cast<float>(static_cast<std::int32_t>(segment));
        // When limit is below kDipLength, dipStart is negative, the counter never equals it and no
        // dip fires.
        dipStart = limit - static_cast<float>(kDipLength);
        return;
    }
    if (index >= 1 && index <= 4)
        return;
    reportUnknownParameter("KwReverseDelay");
}

void KwReverseDelay::clear()
{
    rawLength = 1.0f;
    position = Smoother{};
    follow = Smoother{};
    frameCounter = 0.0f;
    halfIndex = 0.0f;
    previousHalf = 0.0f;
    dipCounter = 0;
    dipLastTrigger = 0.0f;
    for (SampleTable& t : tables)
        t.reset();
}

void KwReverseDelay::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    // With wetGain 0 the block stays as kwTakePlayable left it, and counters, smoothers and tables
    // do not advance.
    if (wetGain == 0.0f)
        return;
    for (int k = 0; k < frames; ++k)
    {
        const float inL = left[k], inR = right[k];
        const float p = position.step(positionInput);

        // The counter runs 0 to limit - 1. Each wrap to 0 flips halfIndex between 0 and 1, so a
        // table pair swaps roles every limit frames.
        float c = frameCounter + 1.0f;
        if (c >= limit)
            c = 0.0f;
        frameCounter = c;
        float h = halfIndex + (c == 0.0f ? 1.0f : 0.0f);
        if (h >= 2.0f)
            h = 0.0f;
        const float lastHalf = halfIndex;
        halfIndex = h;
        // The stored input already equals the previous half index; this write only adds the 1e-16
        // offset to it.
        follow.previousInput = lastHalf + 1e-16f;
        const float fol = follow.step(h);

        const bool firstHalf = h == 0.0f;
        // In the first half, table B of each pair records at index c while table A is read
        // backwards from segment - c; in the second half the roles swap. Slot 0 of the table being
        // read gets 0.
        const auto writeA = static_cast<std::uint32_t>(firstHalf ? c : 0.0f);
        const auto writeB = static_cast<std::uint32_t>(firstHalf ? 0.0f : c);

        float dipTrigger = c == dipStart ? 1.0f : 0.0f;
        // The dip starts on the frame the counter reaches dipStart, where the trigger differs from
        // the latched one. It runs until dipCounter reaches kDipLength on the counter's last frame
        // before the wrap.
        if (dipCounter == 0 && dipTrigger != dipLastTrigger)
        {
            dipCounter = 1;
        }
        else if (dipCounter != 0 && ++dipCounter >= kDipLength)
        {
            dipLastTrigger = dipTrigger;
            dipCounter = 0;
        }
        const float dip = 1.0f - dipShape(dipCounter) / 32.0f;

        auto channel = [&](float in, SampleTable& a, SampleTable& b)
        {
            const float slotA = firstHalf ? in : 0.0f;
            const float slotB = firstHalf ? 0.0f : in;
            const float readA = a.read(segment - static_cast<float>(writeA));
            a.values.data[writeB] = slotB;
            const float readB = b.read(segment - static_cast<float>(writeB));
            b.values.data[writeA] = slotA;
            // fol near 0 in the first half selects readA, near 1 in the second selects readB, and
            // it crossfades between them after each swap.
            const float wet = (readA + fol * (readB - readA)) * dip;
            // p rises from 0 toward positionInput (1), moving each output from the dry input to
            // the reversed signal.
            return in + p * (wet - in);
        };
        const float outL = channel(inL, tables[0], tables[1]);
        const float outR = channel(inR, tables[2], tables[3]);
        left[k] = outL * wetGain + inL * dryGain;
        right[k] = outR * wetGain + inR * dryGain;
    }
}
