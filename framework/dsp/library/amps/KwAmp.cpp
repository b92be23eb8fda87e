/*
 * A stereo gain stage. setParameter turns "Amp" into a per-sample ramp, smooths "Pan", and runs
 * the gate's state machine on the level read through levelSource. update turns the pan and the wet
 * gain into the two channel gains. process multiplies each sample by amp, gate and channel gain
 * plus the dry gain, then advances the ramp and the gate.
 */
#include "framework/dsp/library/amps/KwAmp.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// The default level source for the two-argument constructor; as a namespace-scope constant it
// outlives every effect.
const float kConstantLevel = 1.0f;
}

KwAmp::KwAmp(std::uint32_t typeId, const float* level, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr), levelSource(level)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
}

KwAmp::KwAmp(std::uint32_t typeId, KwSystemInfo* info) : KwAmp(typeId, &kConstantLevel, info) {}

void KwAmp::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    const Param param = static_cast<Param>(index);
    if (param == Param::Amp)
    {
        ampTarget = v;
        // The change is spread over one control tick of samples. For example, amp 0, target 1 and
        // tickLength 200 give a step of 0.005, and process lands on 1 after 200 samples.
        ampStep = (v - amp) / systemInfo->tickLength;
        // When both the new and the current gain are near zero, the gain snaps to exact silence
        // with no ramp.
        if (static_cast<double>(v) < 0.00001 && static_cast<double>(amp) < 0.0001)
            amp = ampStep = 0.0f;
    }
    else if (param == Param::Pan)
        pan = (v + pan) * 0.5f + 1e-10f;
    else
    {
        // A one-pole follower: each call moves about 19 % of the way toward the scaled level.
        const float level = *levelSource / 94.9998f;
        follower = level + (follower - level) * 0.811516f;
        // The threshold is quadratic in the knob: v 0.5 gives 0.2, v 1 gives 0.8.
        const float threshold = v * v * 0.8f + 1e-10f;
        const float wasOpen = static_cast<double>(gate) < 0.001 ? 0.0f : 1.0f;
        // While the level is below the threshold and the hold count is nonzero, the gate keeps its
        // state, snapped to 0 or 1, and the count runs down.
        if (threshold > follower && hold > 0)
        {
            gate = wasOpen;
            open = static_cast<std::int32_t>(wasOpen);
            --hold;
            return;
        }
        // A state of 1 means the followed level is at or above the threshold, so the gate is open.
        const std::int32_t state = threshold > follower ? 0 : 1;
        if (state == 1)
            hold = 0;
        open = state;
        if (static_cast<float>(state) == wasOpen)
            gate = wasOpen;
        else
        {
            // On a change of state, opening starts the gain at 0.005, which process raises by 0.05
            // per sample. Closing starts it at 0.999999, which process squares each sample. The
            // hold of 5, decremented once below to 4, keeps the new state through four later calls
            // that find the level below the threshold.
            gate = state == 1 ? 0.005f : 0.999999f;
            hold = 5;
        }
        if (--hold < 0)
            hold = 0;
    }
}

void KwAmp::clear()
{
    // Back to silence, centred pan and an open gate at full gain.
    leftGain = rightGain = amp = ampStep = ampTarget = 0.0f;
    pan = 0.5f;
    open = 1;
    follower = 1.0f;
    hold = 0;
    gate = 1.0f;
}

void KwAmp::update()
{
    // Pan 0 is full left, as the display's "L" says: the left channel takes sqrt(1 - pan).
    const float scale = wetGain * 1.414213f * 2.0f;
    // At pan 0.5 each side gets 2 x wetGain; at pan 0 the left gets 2.83 x wetGain and the right
    // 0.
    leftGain = std::sqrt(1.0f - pan) * scale;
    rightGain = std::sqrt(pan) * scale;
}

void KwAmp::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int n = 0; n < frames; ++n)
    {
        // The gain uses amp before this sample's ramp step; the dry gain is added whatever the
        // gate does.
        left[n] *= amp * gate * leftGain + dryGain;
        right[n] *= gate * amp * rightGain + dryGain;
        // The ramp ends at its target: an owner that sets "Amp" once must not see the gain run on past it.
        amp += ampStep;
        if ((ampStep > 0.0f && amp >= ampTarget) || (ampStep < 0.0f && amp <= ampTarget))
        {
            amp = ampTarget;
            ampStep = 0.0f;
        }
        // Fading in, the gain stops at 1: stepping past it and back would ripple an open gate by 5 % at half the
        // sample rate.
        if (open != 0)
            gate = gate >= 1.0f ? 1.0f : std::min(1.0f, gate + 0.05f);
        else
            gate = gate * gate + 1e-10f;
    }
}

// Value 0.5 shows 0 dB, 1 shows +6 dB and 0 shows -96 dB, matching the declared range.
void KwAmp::displayAmp(float value, char* text)
{
    const float db = value > 0.5f ? (value - 0.5f) * 12.0f : (value - 0.5f) * 192.0f;
    std::snprintf(text, kDisplayTextSize, "%.2f db", static_cast<double>(db));
}

void KwAmp::displayPan(float value, char* text)
{
    // The middle 0.49..0.51 reads "Center"; 0.25 gives (0.5 - 0.25) x 200, shown as "L50".
    if (value < 0.49f)
        std::snprintf(text, kDisplayTextSize, "L%d",
                      kwTruncClamp(static_cast<double>((0.5f - value) * 200.0f), INT32_MIN, INT32_MAX));
    else if (value > 0.51f)
        std::snprintf(text, kDisplayTextSize, "R%d",
                      kwTruncClamp(static_cast<double>((value - 0.5f) * 200.0f), INT32_MIN, INT32_MAX));
    else
        std::strcpy(text, "Center");
}

void KwAmp::displayGate(float value, char* text)
{
    // A value of 0.5 shows "50.00".
    std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(value * 100.0f));
}
