/*
 * Runs the vinyl warp. setParameter turns "speed" into an LFO rate from the selected tempo table,
 * "size" into a depth target and "slope" into a curve exponent. update glides these over 15 ms and
 * ramps the current values; process steps them once per frame. Each frame, a tabled sine raised to
 * the slope power and scaled by the depth sets how far behind the write head the circular lines
 * are read. The result is crossfaded with the dry input. prepare sizes the lines for the sample
 * rate; if that fails, process does nothing.
 */
#include "framework/dsp/KwVinyl.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

namespace
{
// One cycle of sin(2 pi k / 1024) with a guard entry for the interpolation.
struct SineTable
{
    float v[KwVinyl::kSineSize + 1];
    SineTable()
    {
        for (int k = 0; k <= KwVinyl::kSineSize; ++k)
            v[k] = std::sin(6.2831855f * static_cast<float>(k % KwVinyl::kSineSize) /
                            static_cast<float>(KwVinyl::kSineSize));
    }
};
const SineTable kSine;

// Per-tick glide toward a goal over a given number of ticks (15 ms here).
void glideTowards(float target, float& goal, float& glided, float& step, int32_t& ticks, float ticksPerMs)
{
    if (target != goal)
    {
        goal = target;
        // A new target restarts the glide. For example, 0.5 ticks per ms gives 7 ticks, and the
        // step covers the remaining distance in that many updates.
        ticks = Lane::truncClamp(ticksPerMs * 15.0f, 0, 1 << 20);
        step = (target - glided) / static_cast<float>(ticks);
    }
    if (glided != goal)
    {
        glided += step;
        ticks -= 1;
        if (ticks < 1)
        {
            // The last update lands exactly on the goal, so rounding in the steps leaves no
            // residue.
            glided = goal;
            step = 0.0f;
        }
    }
}
} // namespace

KwVinyl::KwVinyl(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables != nullptr ? timeTables : getTimeTableList1())
{
    setEffectName("vinyl");
    maxDepth = 0.175f * systemInfo->sampleRate;
    lineLength = 8000;
    lineLeft.allocate(lineLength, true, true, stateBuffers);
    lineRight.allocate(lineLength, true, true, stateBuffers);
    // prepare() sets lineLength from the rate and grows the lines only if 8000 frames are too few.
    prepare();
    declareParameters(kParameters, true);
    wetGain = 0.0f;
    joinEffectList();
}

KwVinyl::~KwVinyl()
{
    leaveEffectList();
    lineLeft.release();
    lineRight.release();
}

void KwVinyl::tempoChanged()
{
    // Speed is stored as a table position in beats; re-applying it turns those beats into a rate
    // at the new tempo.
    setParameter(static_cast<int>(Param::Speed), values[static_cast<int>(Param::Speed)]);
}

void KwVinyl::prepare()
{
    maxDepth = 0.175f * systemInfo->sampleRate;
    // Example: a ratio of 2 gives 16000 frames.
    lineLength = Lane::truncClampU(systemInfo->sampleRateRatio * 8000.0f, 1u << 26);
    if (lineLength < 2)
        lineLength = 2;
    try
    {
        if (lineLeft.capacity < lineLength)
            lineLeft.allocate(lineLength, true, true, stateBuffers);
        if (lineRight.capacity < lineLength)
            lineRight.allocate(lineLength, true, true, stateBuffers);
    }
    catch (const std::bad_alloc&)
    {
        // Both lines are released, so linesUsable() is false and process returns at once.
        lineLeft.release();
        lineRight.release();
    }
    lineLeft.size = lineLeft.capacity >= lineLength ? lineLength : lineLeft.size;
    lineRight.size = lineRight.capacity >= lineLength ? lineLength : lineRight.size;
    lineLeft.clearContents();
    lineRight.clearContents();
    // A position past a shrunken line restarts at 0, so process never writes outside it.
    if (writePos >= lineLength)
        writePos = 0;
    // The depth follows the new rate at once: the stored "size" scaled to the new maximum.
    depthTarget = maxDepth * kwUnit(values[static_cast<int>(Param::Size)]);
    tempoChanged();
}

// The line is short (0.18 s) and the modulated read head sweeps most of it: all of it.
void KwVinyl::touchStatePages()
{
    lineLeft.touchFrames(0, lineLength);
    lineRight.touchFrames(0, lineLength);
}

void KwVinyl::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Speed:
    {
        const KwTimeTable* table = selectedTimeTable();
        if (table == nullptr || table->count == 0)
            break;
        // The cycle length in frames. Example: 1 beat at 22050 frames per beat gives 44100 / 22050
        // = 2 cycles per second.
        float cycle = static_cast<float>(table->beatsAt(table->pickIndex(value)) * systemInfo->samplesPerBeatExact);
        float rate = systemInfo->sampleRate / cycle;
        // An "Off" entry (0 beats) would give an infinite rate.
        lfoRate = std::isfinite(rate) ? rate : 0.0f;
        break;
    }
    case Param::Size:
        depthTarget = maxDepth * kwUnit(value);
        break;
    case Param::Slope:
        // Values 0..1 map to exponents 0.5..4.
        slopeTarget = 3.5f * value + 0.5f;
        break;
    case Param::Gate:
        // Values below 0.9 mark the gate closed (-1). The next positive value restarts the LFO at
        // phase 0.25, the sine's peak, where the delay reaches the full depth.
        if (gateState < 0.0f && value > 0.0f)
            lfoPhase = 0.25f;
        gateState = value < 0.9f ? -1.0f : value;
        break;
    default:
        break;
    }
}

void KwVinyl::update()
{
    if (mixLevel == 0.0f && wetGain == 0.0f && mixStep == 0.0f)
        return;
    const float ramp = systemInfo->rampFactor;
    const float ticksPerMs = systemInfo->ticksPerMs;
    kwRampTowards(wetGain, mixLevel, mixStep, ramp, -1e-7f, 1e-7f);

    glideTowards(slopeTarget, slopeGoal, slopeGlided, slopeGlideStep, slopeGlideTicks, ticksPerMs);
    float s = (slopeGlided - slopeCurrent) * ramp;
    // One-sided window: a rising exponent is never snapped.
    if (-1e-7f < s && s < 0.0f)
    {
        slopeStep = 0.0f;
        slopeCurrent = slopeTarget;
    }
    else
        slopeStep = s;

    glideTowards(depthTarget, depthGoal, depthGlided, depthGlideStep, depthGlideTicks, ticksPerMs);
    s = (depthGlided - depthCurrent) * ramp;
    if (-1e-7f < s && s < 1e-7f)
    {
        depthStep = 0.0f;
        depthCurrent = depthTarget;
    }
    else
        depthStep = s;
}

bool KwVinyl::linesUsable() const
{
    return lineLeft.data != nullptr && lineRight.data != nullptr && lineLeft.capacity >= lineLength &&
           lineRight.capacity >= lineLength && lineLength >= 2;
}

void KwVinyl::process(float* left, float* right, int frames)
{
    if (!linesUsable())
        return;
    float* lineL = lineLeft.data;
    float* lineR = lineRight.data;
    const uint32_t length = lineLength;
    if (mixLevel == 0.0f && mixStep == 0.0f)
    {
        // While fully dry, the input is still written, so the line holds recent audio when the mix
        // rises.
        for (int n = 0; n < frames; ++n)
        {
            lineL[writePos] = left[n];
            lineR[writePos] = right[n];
            if (++writePos >= length)
                writePos = 0;
        }
        return;
    }
    const float lengthF = static_cast<float>(length);
    // The glides can still hold a depth from a higher rate: never reach further back than the line holds.
    const float maxDelay = lengthF - 1.0f;
    const float phaseStep = lfoRate * systemInfo->samplePeriod;
    // Locals over the block: the host buffers could alias the members as far as the compiler knows.
    float lfoPh = lfoPhase;
    float lfoV = lfoValue;
    float slope = slopeCurrent;
    const float slopeS = slopeStep;
    float depthC = depthCurrent;
    const float depthS = depthStep;
    uint32_t wp = writePos;
    float mix = mixLevel;
    const float mixS = mixStep;
    float wetL = wetLeft;
    float wetR = wetRight;
    for (int n = 0; n < frames; ++n)
    {
        float phase = lfoPh + phaseStep;
        // One subtraction covers normal steps, floor folds a step above a full cycle, and NaN
        // becomes 0.
        if (phase > 1.0f)
        {
            phase -= 1.0f;
            if (phase > 1.0f)
                phase -= std::floor(phase);
        }
        if (!(phase >= 0.0f && phase <= 1.0f))
            phase = 0.0f;
        lfoPh = phase;
        float x = phase * static_cast<float>(kSineSize);
        int32_t k = Lane::truncClamp(x, 0, kSineSize);
        float fr = x - static_cast<float>(k);
        // Phase 1.0 gives k = 1024, which masks to 0 with fr = 0; k + 1 reaches at most the guard
        // entry.
        k &= kSineSize - 1;
        lfoV = kSine.v[k] + fr * (kSine.v[k + 1] - kSine.v[k]);

        slope += slopeS;
        depthC += depthS;
        // The sine is mapped to 0..1 and raised to the slope. With the LFO at 0 and slope 2 the
        // delay is 0.25 of the depth; slopes above 1 keep the delay short for more of the cycle.
        float d = std::pow((lfoV + 1.0f) * 0.5f, slope) * depthC;
        // The delay is at least one frame, and NaN also becomes 1.
        if (!(d >= 1.0f))
            d = 1.0f;
        if (d > maxDelay)
            d = maxDelay;

        float r = static_cast<float>(wp) - d;
        if (r <= -1.0f)
            r += lengthF;
        lineL[wp] = left[n];
        lineR[wp] = right[n];
        int32_t i = static_cast<int32_t>(r);
        if (i >= static_cast<int32_t>(length))
            i -= static_cast<int32_t>(length);
        int32_t j = i + 1 >= static_cast<int32_t>(length) ? 0 : i + 1;
        float f = r - static_cast<float>(i);
        wetL = lineL[i] + f * (lineL[j] - lineL[i]);
        wetR = lineR[i] + f * (lineR[j] - lineR[i]);
        if (++wp >= length)
            wp = 0;
        mix += mixS;
        // A linear crossfade: mix 0.5 weights dry and wet equally.
        left[n] = left[n] * (1.0f - mix) + wetL * mix;
        right[n] = right[n] * (1.0f - mix) + wetR * mix;
    }
    lfoPhase = lfoPh;
    lfoValue = lfoV;
    slopeCurrent = slope;
    depthCurrent = depthC;
    writePos = wp;
    mixLevel = mix;
    wetLeft = wetL;
    wetRight = wetR;
}
