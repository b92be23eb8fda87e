/*
 * Runs a mono phaser. setParameter turns the three controls into an LFO rate, a centre note and a
 * half range. update advances the LFO once per control tick and turns its value into the two
 * coefficients, and process runs every frame through eight all-pass stages with feedback from the
 * last one. The dry and wet gains are set only by setMix and stay at 0 until it is called.
 */
#include "framework/dsp/library/modulation/KwPhaser2.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwLfoWaveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

KwPhaser2::KwPhaser2(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    prepare();
    declareParameters(kParameters, true);
}

void KwPhaser2::prepare()
{
    feedbackGain = KwSweptPhaserCore::kFeedbackGain;
    // The high-pass coefficient, the Nyquist frequency and pi over the rate all come from the
    // sample rate read here; update and process use them.
    highPass = onePoleFromCos(KwSweptPhaserCore::kHighPassHz, systemInfo->sampleRate);
    nyquist = 0.5f * systemInfo->sampleRate;
    piOverRate = 3.1415927f / systemInfo->sampleRate;
}

void KwPhaser2::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        rawRate = v;
        // Cubic curve: the default 0.6299 gives 8 x 0.2499, about 2 Hz.
        lfoRate = 8.0f * v * v * v;
        break;
    case Param::Color:
        rawColor = v;
        base = KwSweptPhaserCore::centreBase(v);
        // Colour and depth both rebuild centre from base plus half the range, so the two may
        // arrive in either order.
        centre = base + halfRange;
        break;
    case Param::Depth:
        rawDepth = v;
        range = KwSweptPhaserCore::sweepRange(v);
        halfRange = 0.5f * range;
        centre = base + halfRange;
        break;
    default:
        break;
    }
}

void KwPhaser2::setMix(float m)
{
    const KwSineMix gains = kwSineMix(kwUnit(m) / 2.0f);
    dryOut = gains.dry;
    wetOut = gains.wet;
}

void KwPhaser2::update()
{
    lfoPhase += lfoRate * systemInfo->tickSeconds;
    while (lfoPhase > 1.0f)
        lfoPhase -= 1.0f;
    lfoValue = kwLfoWaveTables().lookup(KwLfoWaveTables::sine, lfoPhase);
    const KwSweptPhaserCore::Coefficients c =
        KwSweptPhaserCore::coefficients(*systemInfo, lfoValue, halfRange, centre, nyquist, piOverRate);
    note = c.note;
    tA = c.tA;
    coefficientGroupA = c.a;
    coefficientGroupB = c.b;
}

void KwPhaser2::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float x = left[i];
        // The feedback is the last group-B stage's output from the previous frame. It is
        // high-passed before it joins the inverted input.
        const float fb = feedbackGain * groupB[3].previousOutput;
        clampedFeedback = kwPhaserFeedbackHighPass(fb, highPassState, highPass);
        float y = -(x + clampedFeedback);
        for (KwAllpassStage& s : groupA)
            y = s.run(y, coefficientGroupA, 1e-18f);
        for (KwAllpassStage& s : groupB)
            y = s.run(y, coefficientGroupB, 1e-18f);
        const float out = dryOut * x + wetOut * y;
        left[i] = out;
        right[i] = out;
    }
}
