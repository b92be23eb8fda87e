/*
 * Stereo delay whose read distance is the smoothed delay times one plus a smoothed envelope of the
 * input. prepare derives the filter coefficients and a power-of-two line length from the sample
 * rate, then refreshes the delay target and the follower settings. setParameter and tempoChanged
 * set targets that update ramps once per control tick, and process adds the increments per frame.
 * Each frame it runs the follower, feeds the left tap back into both sides, DC-blocks and
 * saturates the result, and reads both taps before writing the new samples.
 */
#include "framework/dsp/library/delays/KwDynPitchDelay.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::uint32_t kLineFramesAt44100 = 1920000;
constexpr float kPi = 3.14159f;
} // namespace

KwDynPitchDelay::KwDynPitchDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    leftLine.allocate(kLineFramesAt44100, true, true, stateBuffers);
    rightLine.allocate(kLineFramesAt44100, true, true, stateBuffers);
    // The follower, the DC blockers and the taps carry sound too: suspend silences them with the lines.
    registerStateField(stateBuffers, follower);
    registerStateField(stateBuffers, followerTwo);
    registerStateField(stateBuffers, previousEnvelope);
    registerStateField(stateBuffers, followerOne);
    registerStateField(stateBuffers, leftDc);
    registerStateField(stateBuffers, rightDc);
    registerStateField(stateBuffers, leftTap);
    registerStateField(stateBuffers, rightTap);
    registerStateField(stateBuffers, rightTapPrevious);
    prepare();
    declareParameters(kParameters, true);
    joinEffectList();
}

KwDynPitchDelay::~KwDynPitchDelay()
{
    for (const void* field :
         {static_cast<const void*>(&follower), static_cast<const void*>(&followerTwo),
          static_cast<const void*>(&previousEnvelope), static_cast<const void*>(&followerOne),
          static_cast<const void*>(leftDc), static_cast<const void*>(rightDc), static_cast<const void*>(&leftTap),
          static_cast<const void*>(&rightTap), static_cast<const void*>(&rightTapPrevious)})
        unregisterStateBuffer(stateBuffers, field);
    leftLine.release();
    rightLine.release();
    leaveEffectList();
}

void KwDynPitchDelay::prepare()
{
    const float sr = systemInfo->sampleRate;
    upperHz = 0.46382192f * sr;
    lowerHz = 4.0690105e-05f * sr;
    piOverRate = kPi / sr;
    // The coefficients form a 60 Hz one-pole low-pass in (1-k)/(1+k), k/(1+k) form; dcStage
    // subtracts its output from the input to block DC.
    const float k = kwTanApprox(kPi / sr * 60.0f);
    dcA = (1.0f - k) / (1.0f + k);
    dcB = k / (1.0f + k);
    saturationExponent = 0.4f;
    const auto wanted = static_cast<std::uint32_t>(sr / 44100.0f * static_cast<float>(kLineFramesAt44100));
    std::uint32_t n = 1;
    // The line length is rounded up to a power of two so the mask can wrap indices: 1920000 frames
    // at 44100 Hz and 2089795 at 48000 Hz both give 2097152.
    while (n < wanted)
        n <<= 1;
    length = n;
    mask = n - 1;
    leftLine.resize(n);
    rightLine.resize(n);
    // Masking keeps a position left from a longer line inside a shorter one.
    writePosition &= mask;
    tempoChanged();
    applyRate(rate);
}

void KwDynPitchDelay::tempoChanged()
{
    delayTarget = beats * systemInfo->samplesPerBeat;
}

void KwDynPitchDelay::applyRate(float v)
{
    const float r = v * v;
    // Rate is squared, then spans 32 semitones starting an octave below 8.1757994 Hz: rate 0 gives
    // about 4.09 Hz and rate 1 about 25.96 Hz. The release runs from 72 dB, about 3981 ms, down to
    // 32 dB, about 39.8 ms.
    followerFrequency = 8.1757994f * std::pow(1.0594630f, 32.0f * r - 12.0f);
    const float releaseDb = 40.0f * (1.0f - r) + 32.0f;
    releaseMilliseconds = std::pow(10.0f, releaseDb / 20.0f);
    // The release is applied per sample as the reciprocal of the release time in samples; the 1e-9
    // keeps it finite.
    follower.releaseFactor = 1.0f / (releaseMilliseconds * systemInfo->samplesPerMs + 1e-9f);
    // The clamped cutoff sets w = pi f / rate, and a polynomial in w gives k for the same one-pole
    // form as the DC blocker.
    const float f = std::clamp(followerFrequency, lowerHz, upperHz);
    const float w = piOverRate * f;
    const float k = w + 0.333333f * w * w * w + 1.333333f * w * w * w * w * w;
    followerA = (1.0f - k) / (1.0f + k);
    followerB = k / (1.0f + k);
}

void KwDynPitchDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Time:
        time = v;
        // The offset keeps the delay above zero: Time 0 gives 0.0125 beats, Time 1 gives 4.0125
        // beats, and the default 0.02 gives 0.0925 beats.
        beats = 4.0f * v + 0.0125f;
        delayTarget = beats * systemInfo->samplesPerBeat;
        break;
    case Param::Feedback:
        feedback = v;
        break;
    case Param::Amount:
        amount = v;
        // Amount becomes a 0 to 8 gain on the follower's input, ramped in lane 1.
        amountTarget = 8.0f * v;
        break;
    case Param::Rate:
        rate = v;
        applyRate(v);
        break;
    default:
        break;
    }
}

KwDynPitchDelay::ReadSplit KwDynPitchDelay::splitReadPosition(float position)
{
    if (!std::isfinite(position))
        return {};
    const float whole = std::floor(position);
    // The floor is clamped inside int64 range before the conversion; for example -3.25 gives index
    // -4 and t 0.75.
    return {static_cast<std::int64_t>(std::clamp(whole, -4.0e18f, 4.0e18f)), position - whole};
}

void KwDynPitchDelay::setMix(float m)
{
    mixTarget = kwUnit(m);
}

void KwDynPitchDelay::update()
{
    const float r = systemInfo->rampFactor;
    kwRampTick(mixTarget, current[0], increment[0], r, 1e-7f);
    kwRampTick(amountTarget, current[1], increment[1], r, 1e-7f);
    kwRampTick(delayTarget, current[2], increment[2], r, 1e-7f);
}

void KwDynPitchDelay::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1 || length == 0)
        return;
    float* l = leftLine.data;
    float* rl = rightLine.data;
    const float fl = static_cast<float>(length);
    // For small y the result is close to y; for large y, (|y|^2.5)^0.4 = |y|, so the output tends
    // toward plus or minus 1.
    auto saturate = [this](float y) { return y / std::pow(1.0f + std::pow(std::fabs(y), 2.5f), saturationExponent); };
    for (int k = 0; k < frames; ++k)
    {
        const float inL = left[k], inR = right[k];
        for (int lane = 0; lane < 4; ++lane)
            current[lane] += increment[lane];

        // The larger of the two raw inputs, scaled by the ramped amount, drives the follower.
        const float x = std::max(inL, inR) * current[1];
        follower.step(x);
        // The envelope is smoothed with the one-pole coefficients. The feedback term is the output
        // from two frames back, because followerTwo takes followerOne only after e is computed.
        const float e = followerB * (follower.envelope + previousEnvelope) + followerA * followerTwo;
        previousEnvelope = follower.envelope;
        followerTwo = followerOne;
        followerOne = e;

        // Both lines take their feedback from the left tap.
        const float fb = leftTap * feedback;
        auto dcStage = [this](float* state, float in)
        {
            // state: lp of two frames before, previous input, previous lp.
            const float lp = dcB * (in + state[1]) + dcA * state[0];
            state[0] = state[2];
            state[1] = in;
            state[2] = lp;
            return in - lp;
        };
        const float yL = saturate(dcStage(leftDc, inL + fb));
        const float yR = saturate(dcStage(rightDc, inR + fb));

        // The stretched delay may reach past the write position by more than a line: the position then goes
        // below zero. It is split with floor, so the index wraps through the mask instead of passing a negative
        // float through an unsigned conversion.
        const float position = static_cast<float>(writePosition) - (1.0f + e) * current[2] + fl;
        // Adding the line length keeps the position positive while the stretched delay stays under
        // one line. For example length 2097152, write position 10, delay 1000 and envelope 0.5
        // read at 2095662.
        const ReadSplit split = splitReadPosition(position);
        leftTap = kwReadHermiteMasked(l, mask, split.index, split.t);
        rightTap = kwReadHermiteMasked(rl, mask, split.index, split.t);

        // The read comes before the write, so a tap never includes this frame's own sample.
        l[writePosition] = yL;
        rl[writePosition] = yR;
        writePosition = (writePosition + 1) & mask;

        // The mix is squared, and the right output uses the previous frame's right tap, one frame
        // later than the left.
        const float m = current[0] * current[0];
        left[k] = inL * (1.0f - m) + leftTap * m;
        right[k] = rightTapPrevious * m + inR * (1.0f - m);
        rightTapPrevious = rightTap;
    }
}

void KwDynPitchDelay::getParameterDisplay(int, float, char* text)
{
    writeFixedDisplay(text);
}
