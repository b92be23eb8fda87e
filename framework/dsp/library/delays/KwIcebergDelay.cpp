/*
 * Runs a stereo delay whose feedback passes through a state-variable filter on each side. update
 * turns the targets and a follower on the delayed signal into a grid column and per-frame lane
 * ramps. process combines that column with a row taken from a slow input envelope and interpolates
 * cutoff and damping coefficients every frame. prepare must run before processing and after any
 * sample-rate change, because it sizes both lines to a power of two and sets the rate constants
 * that the Rate case of setParameter and update depend on.
 */
#include "framework/dsp/library/delays/KwIcebergDelay.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwDirectFilter.h"
#include "framework/dsp/library/shared/KwGridLookup.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.14159f;
constexpr float kDenormalGuard = 1e-18f;
constexpr float kSlowReleaseMs = 99999.875f;
constexpr int kGrid = KwDirectFilter::kGridSize;

// Doubles from 1 until it reaches n or 2^30, so the result is at least n unless n exceeds 2^30; n
// = 1920000 gives 2097152.
std::uint32_t nextPowerOfTwo(std::uint64_t n)
{
    std::uint64_t p = 1;
    while (p < n && p < (1ull << 30))
        p <<= 1;
    return static_cast<std::uint32_t>(p);
}
} // namespace

KwIcebergDelay::KwIcebergDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    glide.current = 0.000321f;
    glide.target = 0.000123f;
    leftLine.allocate(kLineFramesAt44k, true, true, stateBuffers);
    rightLine.allocate(kLineFramesAt44k, true, true, stateBuffers);
    prepare();
    setOption(kOptionResonance, 2);
    setOption(kOptionFilterType, 0);
    declareParameters(kParameters, true);
    joinEffectList();
}

KwIcebergDelay::~KwIcebergDelay()
{
    leftLine.release();
    rightLine.release();
    leaveEffectList();
}

void KwIcebergDelay::prepare()
{
    const float sr = systemInfo->sampleRate;
    upperHz = 0.46382192f * sr;
    lowerHz = 4.0690105e-05f * sr;
    piOverRate = kPi / sr;
    // The tiny added constant keeps the division finite when samplesPerMs is 0.
    presence.releaseFactor = 1.0f / (systemInfo->samplesPerMs * 200.0f + 1e-9f);
    slow.releaseFactor = 1.0f / (systemInfo->samplesPerMs * kSlowReleaseMs + 1e-9f);
    // Turns a note frequency into a grid column as f × 20 / sr; at 44.1 kHz, 2205 Hz gives column
    // 1.0.
    columnScale = 2.0f / sr * 10.0f;
    // DC blocker at 60 Hz.
    const KwOnePoleCoefficients dc = kwPrewarpedOnePole(kPi, sr, 60.0f);
    dcA = dc.a;
    dcB = dc.b;
    // At sampleRateRatio 1 the wanted 1920000 frames round up to 2097152, so a mask can replace a
    // modulo; a product that truncates to 0 is taken as 1.
    const auto wanted = static_cast<std::uint64_t>(systemInfo->sampleRateRatio * static_cast<float>(kLineFramesAt44k));
    lineLength = nextPowerOfTwo(wanted > 0 ? wanted : 1);
    mask = lineLength - 1;
    leftLine.resize(lineLength);
    rightLine.resize(lineLength);
    // Keeps the write head inside a line that may have shrunk.
    writePos &= mask;
    // Reapplies Rate now that upperHz, lowerHz, piOverRate and samplesPerMs are current, so this
    // must stay after them.
    setParameter(3, values[3]);
    tempoChanged();
}

void KwIcebergDelay::tempoChanged()
{
    delayTarget = beats * systemInfo->samplesPerBeat;
}

void KwIcebergDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    // NaN and out-of-range values would reach delay lengths and gains and stay there: held to 0..1.
    value = kwUnit(value);
    KwEffect::setParameter(index, value);
    switch (static_cast<Param>(index))
    {
    case Param::Time:
        time = value;
        // Maps 0..1 to 0.0125..4 beats; the default 0.0696 gives about 0.29 beats.
        beats = 3.9875f * value + 0.0125f;
        delayTarget = beats * systemInfo->samplesPerBeat;
        break;
    case Param::Feed:
        feed = value;
        feedScaled = 0.989f * value;
        // Feedback falls as resonance rises: Feed 1 at resonance 2 gives 0.989 / 1.268, about
        // 0.78.
        feedTarget = feedScaled / compensation;
        break;
    case Param::Amount:
        amount = value;
        amountTarget = 8.0f * value;
        break;
    case Param::Rate:
    {
        rate = value;
        // Release runs from 64 dB (about 1585) at 0 to 24 dB (about 15.8) at 1, read as
        // milliseconds through samplesPerMs.
        const float decibels = 40.0f * (1.0f - value) + 24.0f;
        releaseTime = std::pow(10.0f, decibels / 20.0f);
        follower.releaseFactor = 1.0f / (releaseTime * systemInfo->samplesPerMs + 1e-9f);
        // Cutoff of the low-pass that smooths the follower; below v = 0.2 it is negative and
        // clamps up to lowerHz, which is where the default 0.04 lands.
        followerHz = 60.0f * value - 12.0f;
        const float hz = followerHz > upperHz ? upperHz : (followerHz > lowerHz ? followerHz : lowerHz);
        const KwOnePoleCoefficients c = kwOnePoleFromTan(kwTanApprox(piOverRate * hz));
        followA = c.a;
        followB = c.b;
        break;
    }
    default:
        break;
    }
}

void KwIcebergDelay::setOption(int which, int value)
{
    // Held to 0..highest: a negative resonance would give rows before the grids, a negative type no output.
    if (which == kOptionResonance)
    {
        resOptionInt = value < 0 ? 0 : (value > 3 ? 3 : value);
        resOption = static_cast<float>(resOptionInt);
        resFactor = 0.25f * resOption;
        resFeed = 0.134f * resOption;
        compensation = 1.0f + resFeed;
        // Compensation has just changed, so the feedback target is recomputed here as well; update
        // ramps towards it.
        feedTarget = feedScaled / compensation;
    }
    else if (which == kOptionFilterType)
    {
        typeOptionInt = value < 0 ? 0 : (value > 2 ? 2 : value);
        typeOption = static_cast<float>(typeOptionInt);
        // Low- and band-pass put the cutoff note at 62 f + 62 for follower output f, high-pass at
        // 126 f; update caps the note at 126.
        if (typeOptionInt < 2)
        {
            scale = 62.0f;
            offset = 62.0f;
        }
        else
        {
            scale = 126.0f;
            offset = 0.0f;
        }
    }
}

int KwIcebergDelay::getOption(int which)
{
    if (which == kOptionResonance)
        return resOptionInt;
    if (which == kOptionFilterType)
        return typeOptionInt;
    return 0;
}

void KwIcebergDelay::getOptionValueNames(int which, KwStringList& names)
{
    appendOptionValueNames(kOptions, which, names);
}

void KwIcebergDelay::setMix(float m)
{
    mixTarget = kwUnit(m);
}

void KwIcebergDelay::getParameterDisplay(int, float, char* text)
{
    writeFixedDisplay(text);
}

void KwIcebergDelay::update()
{
    const float ramp = systemInfo->rampFactor;
    // The glide moves the delay over 16 ms of ticks, and the lane ramp then smooths the glided
    // value per frame.
    glide.retarget(delayTarget, kwGlideTicks(16.0f, systemInfo->ticksPerMs));
    glide.tick();
    kwRampTick(glide.current, currents[kDelay], increments[kDelay], ramp, 1e-7f);
    kwRampTick(amountTarget, currents[kAmount], increments[kAmount], ramp, 1e-7f);
    const float note = std::fmin(126.0f, followOut * scale + offset);
    const float x = systemInfo->noteFrequency(note) * columnScale;
    // Gives the column and its fraction that process uses for the bilinear grid lookup.
    const KwGridSplit s = kwGridSplit(x, kGrid - 1);
    column = s.index;
    columnWeight = s.weight;
    // Both type lanes ramp the same option value, and process truncates the lane value, so a type
    // change takes effect only when the ramp crosses a whole number.
    kwRampTick(typeOption, currents[kTypeLeft], increments[kTypeLeft], ramp, 1e-7f);
    kwRampTick(typeOption, currents[kTypeRight], increments[kTypeRight], ramp, 1e-7f);
    kwRampTick(feedTarget, currents[kFeedback], increments[kFeedback], ramp, 1e-7f);
    kwRampTick(mixTarget, currents[kMix], increments[kMix], ramp, 1e-7f);
}

void KwIcebergDelay::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const float* g = KwDirectFilter::kCutoffGrid;
    const float* rg = KwDirectFilter::kDampingGrid;
    float* lineL = leftLine.data;
    float* lineR = rightLine.data;
    const float fc = columnWeight;
    const int c = column;
    for (int k = 0; k < frames; ++k)
    {
        const float inL = left[k], inR = right[k];
        for (int lane = 0; lane < kLaneCount; ++lane)
            currents[lane] += increments[lane];

        // Follower on the wet signal, low-passed (the recursion reaches two frames back).
        const float env = follower.step((tapLeft < tapRight ? tapLeft : tapRight) * currents[kAmount]);
        const float out = followB * (env + prevEnvelope) + followA * followTwoBefore;
        prevEnvelope = env;
        followTwoBefore = followOut;
        followOut = out;

        // Presence of input, and the slow envelope that holds the resonance up for about 100 s after it.
        const float present = presence.step(inL);
        const float gate = present > 0.001f ? gateLevel : 0.0f;
        slow.step(gate);

        // Row position is envelope × 10 × 0.25 × resonance, so resonance 3 with a full envelope
        // gives row 7.5, and resonance 0 pins the row at 0.
        const float v = slow.envelope * 10.0f * resFactor;
        const KwGridSplit rs = kwGridSplit(v, kGrid - 2);
        const int i = rs.index;
        const float fv = rs.weight;
        // Flat index of the top-left cell; the four weights sum to 1, so gc and rc blend the four
        // neighbouring grid entries.
        const int b = kGrid * i + c;
        const float w00 = (1.0f - fv) * (1.0f - fc), w01 = (1.0f - fv) * fc, w10 = fv * (1.0f - fc), w11 = fv * fc;
        const float gc = g[b] * w00 + g[b + 1] * w01 + g[b + kGrid] * w10 + g[b + kGrid + 1] * w11;
        const float rc = rg[b] * w00 + rg[b + 1] * w01 + rg[b + kGrid] * w10 + rg[b + kGrid + 1] * w11;

        auto filter =
            [gc, rc](float u, float typeValue, float& band, float& bandState, float& low, float& lowState, float& high)
        {
            // One filter step: band uses last frame's high, low uses the new band, and high then
            // uses both; the guard keeps the states out of denormals.
            band = bandState + gc * high;
            bandState = band + kDenormalGuard;
            low = gc * bandState + lowState;
            lowState = low + kDenormalGuard;
            high = u - rc * bandState - lowState;
            switch (static_cast<int>(typeValue))
            {
            case 0:
                return low;
            case 1:
                return band;
            case 2:
                return high;
            default:
                return 0.0f;
            }
        };
        // The taps used here were read in the previous frame.
        const float fl = filter(tapLeft, currents[kTypeLeft], bandL, bandStateL, lowL, lowStateL, highL);
        const float fr = filter(tapRight, currents[kTypeRight], bandR, bandStateR, lowR, lowStateR, highR);
        const float xL = inL + fl * currents[kFeedback];
        const float xR = inR + fr * currents[kFeedback];

        auto shape = [this](float x, float& twoBefore, float& prev, float& lp)
        {
            // A one-pole low-pass at 60 Hz; subtracting it from x leaves the DC-blocked y.
            const float next = dcB * (x + prev) + dcA * twoBefore;
            twoBefore = lp;
            lp = next;
            prev = x;
            const float y = x - next;
            const float ay = std::fabs(y);
            // Soft saturation y / (1 + |y|^2.5)^0.4 stays close to y for small |y| and tends to ±1
            // for large |y|; y = 1 gives about 0.758.
            return y / std::pow(1.0f + ay * ay * std::sqrt(ay), 0.4f);
        };
        const float sampleL = shape(xL, dcTwoBeforeL, dcPrevL, dcOutL);
        const float sampleR = shape(xR, dcTwoBeforeR, dcPrevR, dcOutR);

        // Adding lineLength keeps pos non-negative for any delay up to the line length; t drives
        // the 4-point cubic read.
        const float pos = static_cast<float>(writePos) - currents[kDelay] + static_cast<float>(lineLength);
        const auto ip = static_cast<std::int64_t>(kwTruncClamp(static_cast<double>(pos), INT32_MIN + 4, INT32_MAX - 4));
        const float t = pos - static_cast<float>(ip);
        tapLeft = kwReadHermiteMasked(lineL, mask, ip, t);
        tapRight = kwReadHermiteMasked(lineR, mask, ip, t);

        // Written after the read, so the new taps never contain this frame's sample.
        lineL[writePos] = sampleL;
        lineR[writePos] = sampleR;
        writePos = (writePos + 1) & mask;

        // The squared mix feeds a linear crossfade, so mix 0.5 gives 25 % wet.
        const float m = currents[kMix] * currents[kMix];
        left[k] = inL * (1.0f - m) + tapLeft * m;
        right[k] = inR * (1.0f - m) + tapRight * m;
    }
}
