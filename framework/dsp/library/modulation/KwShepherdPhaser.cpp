/*
 * Makes an endlessly drifting phaser by frequency shifting. prepare fixes every all-pass
 * coefficient from the sample rate, and setParameter sets the oscillator step and the sideband
 * choice. process runs each frame through the phaser stages, the two chains and the quadrature
 * product. Each frame's wet sample is kept and returns as feedback on the next frame, and only
 * setMix sets the output gains.
 */
#include "framework/dsp/library/modulation/KwShepherdPhaser.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/modulation/KwSweptPhaserCore.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

KwShepherdPhaser::KwShepherdPhaser(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    prepare();
    declareParameters(kParameters, true);
}

void KwShepherdPhaser::prepare()
{
    const float sr = systemInfo->sampleRate;
    feedbackAmount = kFeedbackAmount;
    highPass = onePoleFromCos(kHighPassHz, sr);
    nyquist = 0.5f * sr;
    piOverRate = 3.1415930f / sr;
    // Corner frequencies above half the sample rate are held at it before the coefficient is
    // worked out.
    const auto limited = [this](float f) { return f > nyquist ? nyquist : f; };
    coefficientPhaser = kwAllpassCoefficient(limited(kPhaserHz), piOverRate);
    for (int k = 0; k < kChainStages; ++k)
    {
        // The top corner of each chain is used unlimited; the series keeps its coefficient inside (-1, 1).
        const bool top = k == kChainStages - 1;
        coefficientI[k] = kwAllpassCoefficient(top ? kChainIHz[k] : limited(kChainIHz[k]), piOverRate);
        coefficientQ[k] = kwAllpassCoefficient(top ? kChainQHz[k] : limited(kChainQHz[k]), piOverRate);
    }
    quarterTurn = 1.5707964f;
    fullTurn = 6.2831859f;
}

void KwShepherdPhaser::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    if (index == static_cast<int>(Param::Rate))
    {
        // Held to 0..1: a huge step would keep the phase wrap from ever finishing.
        const float r = 2.0f * kwUnit(value) + 0.05f;
        // The rate runs from 0.05 to 2.05 Hz for v from 0 to 1, stored as a phase step per frame.
        // The default 1.0 at 44.1 kHz steps by 2.05 / 44100.
        step = r / systemInfo->sampleRate;
    }
    else
    {
        // k = trunc(v + 0.500001) names an entry of the three-entry sideband table; values that would name an
        // entry past it (from 2.499999 on) are held to the last one.
        selected = kwTruncClamp(static_cast<double>(value + 0.500001f), 0, 2);
    }
}

void KwShepherdPhaser::setMix(float m)
{
    // m = 1 gives 0.5 and m = 0.25 gives 0.25.
    const KwSineMix gains = kwSineMix(std::sqrt(0.25f * kwUnit(m)));
    dryOut = gains.dry;
    wetOut = gains.wet;
}

void KwShepherdPhaser::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float x = left[i];
        const float f = feedbackAmount * lastWet;
        // The new feedback is averaged with the previous frame's, a two-point smoothing before the
        // high-pass.
        const float v = (f + previousFeedback) * 0.5f;
        previousFeedback = f;
        float p = x + kwPhaserFeedbackHighPass(v, highPassState, highPass);
        for (KwAllpassStage& st : phaser)
            p = st.run(p, coefficientPhaser, 1e-18f);
        float iOut = p, qOut = p;
        for (int k = 0; k < kChainStages; ++k)
        {
            iOut = chainI[k].run(iOut, coefficientI[k], 1e-18f);
            qOut = chainQ[k].run(qOut, coefficientQ[k], 1e-18f);
        }
        phase += step;
        while (phase >= 1.0f)
            phase -= 1.0f;
        const float s = std::sin(fullTurn * phase);
        // The cosine is taken as the sine a quarter turn on, with the argument brought back to at
        // most a full turn.
        float q = fullTurn * phase + quarterTurn;
        if (q > fullTurn)
            q -= fullTurn;
        const float c = std::sin(q);
        // Entry 0 subtracts iOut s from qOut c and entries 1 and 2 add it, so Direction picks
        // which sideband is heard.
        const float products[3] = {iOut * s, -(iOut * s), -(iOut * s)};
        const float wet = qOut * c - products[selected];
        lastWet = wet;
        const float out = x * dryOut + wet * wetOut;
        left[i] = out;
        right[i] = out;
    }
}
