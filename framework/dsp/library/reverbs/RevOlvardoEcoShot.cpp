/*
 * Adds a gated input and a mix without a ramp to the delay network. setParameter quantizes
 * Reflectivity and keeps Input out of the network. process feeds the network every frame with the
 * input scaled by 0 or 0.25, depending on Input, and blends the rows chosen by setMix.
 */
#include "framework/dsp/library/reverbs/RevOlvardoEcoShot.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

RevOlvardoEcoShot::RevOlvardoEcoShot(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : RevOlvardoEco(typeId, info, timeTables, static_cast<int>(Param::Count))
{
    prepare();
    release();
    declareParameters(kParameters, true);
    joinEffectList();
}

void RevOlvardoEcoShot::prepare()
{
    RevOlvardoEco::prepare();
    // Applies the stored values again, so decay and damping are recomputed after the new tuning.
    for (int i = 0; i < 4; ++i)
        setParameter(i, values[i]);
    release();
}

void RevOlvardoEcoShot::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    const Param param = static_cast<Param>(index);
    if (param == Param::Reflectivity)
    {
        // Reflectivity in steps of 0.001, truncated toward zero.
        const float q =
            0.001f * static_cast<float>(kwTruncClamp(static_cast<double>(value / 0.001f), -1000000, 1000000));
        setNetworkParameter(index, q);
    }
    else if (param != Param::Input)
        setNetworkParameter(index, value);
}

void RevOlvardoEcoShot::update()
{
    updateNetwork();
}

void RevOlvardoEcoShot::setMix(float m)
{
    mixValue = m;
    int k = 0;
    float f = 0.0f;
    // Example: m 0.25 picks rows 0 and 1 at 0.25, three quarters dry; a negative m or NaN keeps
    // fraction 0 on row 0, dry.
    if (m >= 2.0f)
    {
        k = 1;
        f = 1.0f;
    }
    else if (m >= 0.0f)
    {
        k = static_cast<int>(m);
        f = m - static_cast<float>(k);
    }
    fromRow = k;
    toRow = k + 1;
    crossfadeLeft = f;
    crossfadeRight = f;
}

void RevOlvardoEcoShot::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1)
        return;
    const float gate = values[3] > 0.5f ? 1.0f : 0.0f;
    const float inputGain = 0.25f * gate;
    for (int i = 0; i < frames; ++i)
    {
        const float l = left[i], r = right[i];
        // With Input off the network still runs on zero input, so the tail rings on.
        networkFrame(l * inputGain, r * inputGain);
        const float rowsLeft[kSourceRows] = {l, frame.wetLeft, frame.wetLeft};
        const float rowsRight[kSourceRows] = {r, frame.wetRight, frame.wetRight};
        // Row -1, before the first setMix, reads as 0.
        const float fromL = fromRow < 0 ? 0.0f : rowsLeft[fromRow];
        const float toL = toRow < 0 ? 0.0f : rowsLeft[toRow];
        const float fromR = fromRow < 0 ? 0.0f : rowsRight[fromRow];
        const float toR = toRow < 0 ? 0.0f : rowsRight[toRow];
        left[i] = fromL + (toL - fromL) * crossfadeLeft;
        right[i] = fromR + (toR - fromR) * crossfadeRight;
    }
}
