/*
 * Two peaking bands run in series on each channel, and Band rebuilds their biquad coefficients
 * from a level, a width and a note-scale frequency. setParameter and setMix retarget glides.
 * update advances the glides each control tick and recomputes only the bands whose glide has not
 * reached its target. process reads the band coefficients, shared by both channels, per sample and
 * blends wet and dry by the squared crossfade position.
 */
#include "framework/dsp/library/equalisers/KwEZQ2.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstdio>

void KwEZQ2::Band::finish()
{
    const float g2 = g * g;
    a0 = 1.0f + g2 + k * g;
    inverseA0 = 1.0f / a0;
    a1 = 2.0f * (g2 - 1.0f);
    a2 = 1.0f + g2 - k * g;
}

void KwEZQ2::Band::setLevel(float levelValue)
{
    // Example: levelValue 1 gives 18 dB and A about 2.81, so the centre gain A^2 is about 7.9. At
    // 0.5, A is 1 and gainTerm 0, which leaves the input untouched.
    const float dB = levelValue * 36.0f - 18.0f;
    A = std::pow(1.059f, dB);
    gainTerm = A * A - 1.0f;
    // k depends on A, so a level change recomputes k from the stored width.
    setWidth(width);
}

void KwEZQ2::Band::setWidth(float n)
{
    width = n;
    r = std::pow(1.414f, n);
    // With n 2, r is about 2, and at A 1 raw is about 1.5.
    const float raw = (r * r - 1.0f) / (r * A);
    k = raw < 0.01f ? 0.01f : (raw > 100.0f ? 100.0f : raw);
    finish();
}

void KwEZQ2::Band::setFrequency(const KwSystemInfo& info, float noteValue)
{
    const float note = noteValue * 96.0f + 24.0f;
    float w = info.noteFrequency(note + 36.0f) * (3.1415927f / info.sampleRate);
    // Held below pi/2 (0.477 x the rate): above it tan turns negative and the band's poles leave the unit
    // circle. Only rates under 17.6 kHz reach it, for the top notes.
    w = w < 1.5f ? w : 1.5f;
    g = std::tan(w);
    finish();
}

KwEZQ2::KwEZQ2(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    for (KwTickGlide& glide : glides)
        glide = {0.000321f, 0.0f, 0.000123f, 0.0f};
    declareParameters(kParameters, true);
    setOption(kOptionWidth1, 2);
    setOption(kOptionWidth2, 2);
}

void KwEZQ2::prepare() {}

void KwEZQ2::applyGlide(int glideIndex)
{
    const float current = glides[glideIndex].current;
    switch (glideIndex)
    {
    case level1:
        bands[0].setLevel(current);
        break;
    case level2:
        bands[1].setLevel(current);
        break;
    case frequency1:
        bands[0].setFrequency(*systemInfo, current);
        break;
    case frequency2:
        bands[1].setFrequency(*systemInfo, current);
        break;
    default:
        break;
    }
}

void KwEZQ2::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // Maps parameter order (F1, Level1, F2, Level2) to glide order; validIndex above keeps index
    // within its four entries.
    static constexpr int kGlideOf[] = {frequency1, level1, frequency2, level2};
    const int glideIndex = kGlideOf[index];
    // When retarget returns true, the band is recomputed from the glide's current value at once.
    if (glides[glideIndex].retarget(kwUnit(value), kwGlideTicks(8.0f, systemInfo->ticksPerMs)))
        applyGlide(glideIndex);
}

void KwEZQ2::setOption(int which, int value)
{
    if (which != kOptionWidth1 && which != kOptionWidth2)
        return;
    // The value is capped at 5 and then floored at 0.1, so 0 or any negative value gives a width
    // of 0.1, and 2 gives 2.
    const float b = std::fmin(static_cast<float>(value), 5.0f);
    const float n = b < 0.1f ? 0.1f : (b > 10.0f ? 10.0f : b);
    bands[which == kOptionWidth1 ? 0 : 1].setWidth(n);
}

void KwEZQ2::getOptionValueNames(int which, KwStringList& names)
{
    appendOptionValueNames(kOptions, which, names);
}

void KwEZQ2::update()
{
    for (int i = level1; i <= frequency2; ++i)
    {
        // Idle glides are skipped, so the pow and tan in the band setters run only while a value
        // moves.
        if (glides[i].current == glides[i].target)
            continue;
        glides[i].tick();
        applyGlide(i);
    }
    glides[mixGlide].tick();
    kwRampTick(glides[mixGlide].current, position, increment, systemInfo->rampFactor, 1e-7f);
}

void KwEZQ2::setMix(float m)
{
    glides[mixGlide].retarget(kwUnit(m), kwGlideTicks(8.0f, systemInfo->ticksPerMs));
}

void KwEZQ2::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float inL = left[n], inR = right[n];
        const float yL = states[0][1].step(bands[1], states[0][0].step(bands[0], inL));
        const float yR = states[1][1].step(bands[1], states[1][0].step(bands[0], inR));
        position += increment;
        // The squared position weights the wet path and the dry path gets the rest, 1 - w.
        const float w = position * position;
        left[n] = yL * w + inL * (1.0f - w);
        right[n] = yR * w + inR * (1.0f - w);
    }
}

void KwEZQ2::showLevel(float value, char* text)
{
    if (value < 0.0001f)
        std::snprintf(text, kDisplayTextSize, "-100 %%");
    else if (value > 0.99999f)
        std::snprintf(text, kDisplayTextSize, "100 %%");
    else
        std::snprintf(text, kDisplayTextSize, "%2.1f %%", static_cast<double>(value * 200.0f - 100.0f));
}
