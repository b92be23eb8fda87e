/*
 * Degrades a stereo block frame by frame: each input is blended with noise, held for a number of
 * frames, truncated to a multiple of a step, and blended with a distortion path made of a
 * high-pass filter, a soft clipper and a low-pass filter. setParameter turns each 0..1 value into
 * the step, hold length, noise amount and distortion amount that run reads, and clear resets them
 * and the filters. The held pair and the countdown carry across blocks, so a hold can span a block
 * boundary.
 */
#include "framework/dsp/library/lofi/KwLofi.h"

#include "framework/core/KwRandom.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

KwLofi::KwLofi(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    // Filters 0 and 1 are the high-pass stage of left and right, and 2 and 3 the low-pass stage,
    // in the order run indexes them by channel.
    for (int i = 0; i < 4; ++i)
        filters[i] = std::make_unique<KwStateVariableFilter>(1.0, i < 2 ? KwFilterTap::high : KwFilterTap::low,
                                                             systemInfo, stateBuffers);
    // Sets the working values and filter coefficients; no parameter default is applied here, so
    // step stays 1 until Bit is set.
    clear();
}

KwLofi::~KwLofi() = default;

void KwLofi::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    // NaN and out-of-range values would reach delay lengths and gains and stay there: held to 0..1.
    value = kwUnit(value);
    KwEffect::setParameter(index, value);
    switch (static_cast<Param>(index))
    {
    case Param::Bit:
        // A step of 0 (Bit at 0) turns quantisation off in run; Bit at 1 gives steps of 0.35.
        step = 0.35f * value;
        break;
    case Param::SampleRate:
        // A negative hold acts as none; from 0 on, the countdown below never steps under INT32_MIN.
        hold = kwTruncClamp(static_cast<double>(80.0f * value), 0, INT32_MAX);
        break;
    case Param::Noise:
        // Squared, so 0.3 gives an amount of 0.09.
        noise = value * value;
        break;
    case Param::Distortion:
        distortion = value;
        break;
    default:
        break;
    }
}

void KwLofi::clear()
{
    held[0] = held[1] = 0.0f;
    countdown = 0;
    hold = 0;
    step = 1.0f;
    noise = 0.0f;
    distortion = 0.5f;
    for (int i = 0; i < 4; ++i)
        filters[i]->reset(i < 2 ? kHighPassCoefficient : kLowPassCoefficient);
}

float KwLofi::clip(float h)
{
    if (h > 2.5f)
        return 2.5f;
    if (h < -2.5f)
        return -2.5f;
    // Between the limits the curve is h - 0.125 h|h|, so h = 2 gives 1.5.
    return (1.0f - 0.125f * std::fabs(h)) * h;
}

template <bool Alternate> void KwLofi::run(float* left, float* right, int frames)
{
    // The seed is read once per block and written back after it, so the shared sequence continues
    // where this block stopped.
    std::int32_t seed = KwRandom::seed();
    for (int k = 0; k < frames; ++k)
    {
        float n;
        if constexpr (Alternate)
            // The 15 bits the formula was made for; this runtime's rand() reaches 2^31 - 1.
            n = static_cast<float>(std::rand() % 32768) / 32767.0f * 2.0f - 1.0f;
        else
        {
            seed = KwRandom::step(seed);
            // Scales by about 2^-31, so any int32 seed lands in -1..1.
            n = static_cast<float>(seed) * 4.656613e-10f;
        }
        const float xl = left[k] + 1e-10f, xr = right[k] + 1e-10f;
        // The right channel takes 1 - n, which spans 0..2, so its noise is offset rather than
        // centred.
        float s[2] = {(1.0f - noise) * xl + noise * n, (1.0f - noise) * xr + noise * (1.0f - n)};
        if (countdown > 0)
        {
            // While counting down, the held pair replaces the fresh one; at zero the fresh pair is
            // stored and the count restarts.
            s[0] = held[0];
            s[1] = held[1];
        }
        else
        {
            countdown = hold;
            held[0] = s[0];
            held[1] = s[1];
        }
        --countdown;
        for (int ch = 0; ch < 2; ++ch)
        {
            if (step > 0.0f)
            {
                // Truncation toward zero; a quotient beyond any integer is already whole.
                const float q = s[ch] / step;
                // With step 0.35, 0.8 gives a quotient of 2.29, truncated to 2, so 0.7; -0.8 gives
                // -0.7.
                s[ch] = step * (std::fabs(q) < 8388608.0f ? std::trunc(q) : q);
            }
            // The signal is boosted 50 times into the high-pass, clipped, low-passed and scaled by
            // 0.1; distortion 0 keeps only the quantised signal, and 1 keeps only this path.
            const float h = filters[ch]->step(s[ch] * 50.0f);
            const float p = filters[2 + ch]->step(clip(h));
            s[ch] = (1.0f - distortion) * s[ch] + p * 0.1f * distortion;
        }
        if constexpr (Alternate)
        {
            left[k] = s[0];
            right[k] = s[1];
        }
        else
        {
            // The dry part uses the offset inputs xl and xr, so the 1e-10 offset reaches the
            // output.
            left[k] = s[0] * wetGain + xl * dryGain;
            right[k] = s[1] * wetGain + xr * dryGain;
        }
    }
    if constexpr (!Alternate)
        KwRandom::setSeed(seed);
}

void KwLofi::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    // With a wet gain of 0 the block stays as kwTakePlayable left it, and the hold, filters and
    // seed do not advance.
    if (wetGain == 0.0f || frames < 1)
        return;
    run<false>(left, right, frames);
}

void KwLofi::processAlternate(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1)
        return;
    run<true>(left, right, frames);
}

// "Distortion" shows nothing: the text stays as it is. An index outside the table gets an empty text.
void KwLofi::getParameterDisplay(int index, float value, char* text)
{
    if (static_cast<Param>(index) != Param::Distortion)
        KwEffect::getParameterDisplay(index, value, text);
}

void KwLofi::showBits(float value, char* text)
{
    // Prints the value times 32 as an integer, so 0.5 shows " 16".
    std::snprintf(text, kDisplayTextSize, "%3d",
                  kwTruncClamp(static_cast<double>(value * 32.0f), INT32_MIN, INT32_MAX));
}

void KwLofi::showNumber(float value, char* text)
{
    // 0.25 shows 25.00.
    std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(value * 100.0f));
}
