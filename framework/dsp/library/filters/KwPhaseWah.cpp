/*
 * The front end follows the left input on each sample, and update turns its transient into one
 * all-pass coefficient per control tick. That coefficient drives four cascaded first-order
 * all-pass stages in process, fed with the input plus a band-limited feedback from the last stage.
 * setParameter stores the attack, colour and depth gains, and attack also redoes the smoother's
 * grid look-up. The mix gains start at 0, so nothing is heard until setMix.
 */
#include "framework/dsp/library/filters/KwPhaseWah.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

KwPhaseWah::KwPhaseWah(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    front.inputScale = 0.4901961f;
    front.peakShare = 0.5f;
    front.heldShare = 1.0f;
    prepare();
    declareParameters(kParameters, true);
}

void KwPhaseWah::prepare()
{
    const float rate = systemInfo->sampleRate;
    front.prepare(systemInfo->samplesPerMs, rate);
    // The feedback band: cosine-designed one-poles at 160 and 4500 Hz; a is the pole, 1 - a the input weight.
    a160 = 1.0f - onePoleFromCos(160.0f, rate);
    a4500 = 1.0f - onePoleFromCos(4500.0f, rate);
    nyquist = 0.5f * rate;
    piOverRate = 3.1415930f / rate;
}

void KwPhaseWah::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    if (static_cast<Param>(index) == Param::Attack)
    {
        // Attack runs from -26 dB (≈ 0.050) at v = 0 up to 0 dB (1.0) at v = 1.
        attack = std::pow(10.0f, (26.0f * v - 26.0f) / 20.0f);
        // The look-up is redone only here: a new sample rate keeps the smoother until attack is set again.
        front.coefficients = KwWahFrontEnd::lookUp(1.0f / attack, 2.0f / systemInfo->sampleRate * 10.0f, 0.1f);
    }
    else if (static_cast<Param>(index) == Param::Color)
        colour = 36.0f * v + 46.0f;
    else
        depth = std::pow(10.0f, (54.0f * v - 6.0f) / 20.0f);
}

void KwPhaseWah::update()
{
    // A negative transient drags the note below colour. The clamp to 4..127 holds the note, and
    // the frequency is clamped next to 1 Hz..Nyquist.
    float note = depth * 36.0f * front.transient + colour;
    note = note >= 4.0f ? (note <= 127.0f ? note : 127.0f) : 4.0f;
    float f = systemInfo->noteFrequency(note + 36.0f);
    f = f > nyquist ? nyquist : (f >= 1.0f ? f : 1.0f);
    const float w = f * piOverRate;
    // t is the Taylor series of tan(w) up to w⁵. At f = rate/4, w = π/4 and t ≈ 1, which gives a
    // coefficient near 0.
    const float t = w + w * w * w * (0.333333f + 0.133333f * w * w);
    coefficient = -(1.0f - t) / (1.0f + t);
}

void KwPhaseWah::setMix(float m)
{
    m = kwUnit(m);
    // m = 0 gives dry 1 and wet 0. m = 1 gives dry and wet both ≈ 0.707, so the dry signal never
    // fully leaves.
    dry = std::sin((1.0f - m / 2.0f) * 1.570796f);
    wet = std::sin((m / 2.0f) * 1.570796f);
}

void KwPhaseWah::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        const float x = left[n];
        front.step(x);
        // The feedback is taken from the last stage's previous output. It is low-passed at 160 Hz,
        // and the difference is then low-passed at 4500 Hz, which leaves a band.
        const float fb = 0.70710677f * stageOut[3];
        const float s1 = state160 + 1e-18f;
        state160 = s1 + (1.0f - a160) * (fb - s1);
        const float s2 = state4500 + 1e-18f;
        state4500 = s2 + (1.0f - a4500) * (fb - state160 - s2);
        float in = x + state4500;
        for (int s = 0; s < 4; ++s)
        {
            // Each stage is a first-order all-pass: its previous input plus coefficient times
            // (input less its previous output). Each stage's output feeds the next stage.
            const float y = (stageIn[s] + 1e-18f) + coefficient * (in - stageOut[s]);
            stageIn[s] = in;
            stageOut[s] = y;
            in = y;
        }
        const float out = dry * x + wet * in;
        left[n] = out;
        right[n] = out;
    }
}
