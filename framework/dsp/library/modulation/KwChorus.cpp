/*
 * Runs a stereo chorus: each frame goes into a 512-frame line per channel and is read back at an
 * LFO- and depth-driven offset with linear interpolation. setParameter turns the parameters into
 * the LFO increment, depth, shape and right-channel phase offset; readFrame advances the shared
 * phase and write position and does both reads; process feeds the lines and blends wet and dry
 * with a ramp from the last block's wet gain.
 */
#include "framework/dsp/library/modulation/KwChorus.h"

#include "framework/dsp/library/modulation/KwSyncDivisions.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kCubeRootExponent = 0.333333f;

float signOf(float y)
{
    return y < 0.0f ? -1.0f : 1.0f;
}
} // namespace

float lfoShapeSine(float p)
{
    return std::sin(p);
}

float lfoShapeTriangle(float p)
{
    // Piecewise linear through the sine's turning points: 0 at 0, 1 at pi/2, 0 at pi, -1 at 3pi/2.
    if (p < kHalfPi)
        return p / kHalfPi;
    if (static_cast<double>(p) < 3.141592653589793)
        return 1.0f - (p - kHalfPi) / kHalfPi;
    if (p < 3.0f * kHalfPi)
        return (p - kPi) / -kHalfPi;
    return (p - kPi - kHalfPi) / kHalfPi - 1.0f;
}

float lfoShapeCubic(float p)
{
    const float t = lfoShapeTriangle(p);
    return t * t * t;
}

float lfoShapeCubic1(float p)
{
    // Shifted a quarter cycle so that u rises 0..1 while q < pi and falls back after: the result
    // is 1 at pi/2, -1 at 3pi/2 and -0.75 at 0.
    float q = p + kHalfPi;
    if (q > kTwoPi)
        q = p - 3.0f * kHalfPi;
    const float u = q < kPi ? q / kPi : (kTwoPi - q) / kPi;
    return 2.0f * u * u * u - 1.0f;
}

KwChorus::KwChorus(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr)
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    clear();
    // prepare recomputes this factor, but an increment already set keeps the old one until Rate is
    // set again.
    freeRateFactor = kTwoPi / (systemInfo->sampleRate * systemInfo->tickLength);
    registerStateField(stateBuffers, lineLeft);
    registerStateField(stateBuffers, lineRight);
}

KwChorus::~KwChorus()
{
    unregisterStateBuffer(stateBuffers, lineLeft);
    unregisterStateBuffer(stateBuffers, lineRight);
}

void KwChorus::prepare()
{
    freeRateFactor = kTwoPi / (systemInfo->sampleRate * systemInfo->tickLength);
}

void KwChorus::setOption(int which, int value)
{
    // Stored as given; only the value 1 selects synced rows, and it takes effect at the next Rate
    // value.
    if (which == 0)
        syncFlag = value;
}

void KwChorus::clear()
{
    std::memset(lineLeft, 0, sizeof(lineLeft));
    std::memset(lineRight, 0, sizeof(lineRight));
    // The shape, the sync flag and the last wet gain are kept.
    phase = increment = 0.0f;
    depth = depthStep = 0.0f;
    width = widthStep = 0.0f;
    writePosition = 0;
}

int KwChorus::activate()
{
    // The LFO keeps its phase. Returns 1.
    writePosition = 0;
    std::memset(lineLeft, 0, sizeof(lineLeft));
    std::memset(lineRight, 0, sizeof(lineRight));
    return 1;
}

void KwChorus::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Rate:
        if (syncFlag != 1)
        {
            // 40 v^3 Hz: free-rate factor x the tick length is 2 pi / sample rate.
            increment = v * v * v * 4.0f * freeRateFactor * (10.0f * systemInfo->tickLength);
        }
        else
        {
            // One LFO cycle per row period; a period of zero or less stops the LFO.
            const int frames = KwSyncDivisions::periodFrames(KwSyncDivisions::row(v), systemInfo->samplesPerBeat);
            increment = frames > 0 ? kTwoPi / static_cast<float>(frames) : 0.0f;
        }
        break;
    case Param::Depth:
        depth = v;
        break;
    case Param::LfoType:
    {
        const KwLfoShape next = v > 0.75f   ? lfoShapeCubic1
                                : v > 0.5f  ? lfoShapeCubic
                                : v > 0.25f ? lfoShapeTriangle
                                            : lfoShapeSine;
        if (next == currentShape)
            break;
        // Held to the shapes' range: a rounding step above 1 would make asin NaN.
        const float y = std::fmin(1.0f, std::fmax(-1.0f, currentShape(phase)));
        // Quadrant 0..3 of the current phase; the new phase is placed in the same quadrant, so the
        // LFO keeps rising or falling as before.
        const int k = kwTruncClamp(static_cast<double>(phase / kTwoPi * 3.99999f), 0, 3);
        float p = phase;
        // Inverts the triangle within quadrant k: c 0.5 in quadrant 1 gives 3pi/4, where the
        // triangle is 0.5 again. The cubic passes the cube root of y, so y 0.125 gives c 0.5.
        auto fromLinear = [k](float c)
        {
            switch (k)
            {
            case 0:
                return c * kHalfPi;
            case 1:
                return kPi - c * kHalfPi;
            case 2:
                return kPi + std::fabs(c) * kHalfPi;
            default:
                return kTwoPi - std::fabs(c) * kHalfPi;
            }
        };
        if (next == lfoShapeSine)
        {
            // Example: triangle phase pi/4 gives y 0.5 and k 0, so the sine phase becomes
            // asin(0.5) = pi/6.
            const float s = std::asin(y);
            p = k == 0 ? s : k == 1 ? kPi - s : k == 2 ? kPi + std::fabs(s) : kTwoPi + s;
        }
        else if (next == lfoShapeTriangle)
            p = fromLinear(y);
        else if (next == lfoShapeCubic)
            p = fromLinear(signOf(y) * std::pow(std::fabs(y), kCubeRootExponent));
        else
        {
            // Cubic1 is 2u^3 - 1, so u is the cube root of (y + 1) / 2; quadrants 3 and 0 lie on
            // its rising half (q = pi u), 1 and 2 on the falling half, and the quarter-cycle shift
            // is then taken off.
            const float y1 = (y + 1.0f) * 0.5f;
            const float u = signOf(y1) * std::pow(std::fabs(y1), kCubeRootExponent);
            p = (k == 0 || k == 3) ? kPi * u : kTwoPi - kPi * u;
            p -= kHalfPi;
            if (p < 0.0f)
                p += kTwoPi;
        }
        phase = p;
        currentShape = next;
        break;
    }
    case Param::Width:
        width = v;
        break;
    default:
        break;
    }
}

void KwChorus::readFrame(float& wetL, float& wetR)
{
    phase += increment;
    writePosition = (writePosition + 1) & kMask;
    if (phase > kTwoPi)
        phase -= kTwoPi;
    // Width 1 sets the right LFO half a cycle ahead of the left, shown by showWidth as 180.
    float phaseR = phase + width * kPi;
    if (phaseR > kTwoPi)
        phaseR -= kTwoPi;
    const float d = depth * 256.0f;
    // The offset swings between 0.1 d and 1.9 d: at depth 1, 25.6 to 486.4 frames.
    const float dl = (currentShape(phase) * 0.9f + 1.0f) * d;
    const float dr = (currentShape(phaseR) * 0.9f + 1.0f) * d;
    // writePosition has already moved past the newest frame, so reading delay frames ahead of it
    // lands 511 - delay frames behind that frame; the mask keeps both neighbours inside the line.
    auto read = [this](const float* line, float delay)
    {
        const float position = static_cast<float>(writePosition) + delay;
        const auto n = static_cast<std::int32_t>(position);
        const float f = delay - std::trunc(delay);
        return (1.0f - f) * line[n & kMask] + f * line[(n + 1) & kMask];
    };
    wetL = read(lineLeft, dl);
    wetR = read(lineRight, dr);
}

float KwChorus::leftReadDelay() const
{
    const float d = depth * 256.0f;
    // Example: depth 0.5 at LFO value 0 gives 511 - 128 = 383 frames.
    return 511.0f - (currentShape(phase) * 0.9f + 1.0f) * d;
}

void KwChorus::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    // An empty block must not move the wet ramp on.
    if (frames < 1)
        return;
    const float target = wetGain;
    float step = (target - previousWet) * systemInfo->rampFactor;
    float current = previousWet;
    // Wet off and settled: silence goes into the lines, the LFO phase holds, and the block passes
    // through dry.
    if (target == 0.0f && step == 0.0f)
    {
        for (int i = 0; i < frames; ++i)
        {
            lineLeft[writePosition] = 0.0f;
            lineRight[writePosition] = 0.0f;
            writePosition = (writePosition + 1) & kMask;
        }
        return;
    }
    if (step > -1e-10f && step < 1e-10f)
    {
        step = 0.0f;
        current = target;
    }
    previousWet = target;
    float fade = 1.0f, fadeStep = 0.0f;
    // Rising from zero wet, the input written to the lines fades in from 0; falling to zero, it
    // fades out, by rampFactor per frame.
    if (current == 0.0f)
    {
        fade = 0.0f;
        fadeStep = systemInfo->rampFactor;
    }
    else if (target == 0.0f)
        fadeStep = -systemInfo->rampFactor;
    for (int i = 0; i < frames; ++i)
    {
        fade += fadeStep;
        lineLeft[writePosition] = left[i] * fade;
        lineRight[writePosition] = right[i] * fade;
        float wetL, wetR;
        readFrame(wetL, wetR);
        current += step;
        // Only the ramped wet gain sets the blend; the base dry gain is not read.
        left[i] = wetL * current + left[i] * (1.0f - current);
        right[i] = wetR * current + right[i] * (1.0f - current);
    }
}

void KwChorus::processAlternate(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int i = 0; i < frames; ++i)
    {
        lineLeft[writePosition] = left[i];
        lineRight[writePosition] = right[i];
        float wetL, wetR;
        readFrame(wetL, wetR);
        left[i] = wetL;
        right[i] = wetR;
    }
}

// A synced rate shows its division.
void KwChorus::getParameterDisplay(int index, float value, char* text)
{
    if (index != static_cast<int>(Param::Rate))
    {
        KwEffect::getParameterDisplay(index, value, text);
        return;
    }
    // The free rate shows the raw value x 100, not hertz.
    if (syncFlag == 1)
        formatSyncListEntry(value, text);
    else
        showNumber(value, text);
}

void KwChorus::showNumber(float value, char* text)
{
    std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(value * 100.0f));
}

void KwChorus::showLfoType(float value, char* text)
{
    std::strcpy(text, value > 0.75f ? "CUBIC1" : value > 0.5f ? "CUBIC" : value > 0.25f ? "TRI" : "SINE");
}

void KwChorus::showWidth(float value, char* text)
{
    std::snprintf(text, kDisplayTextSize, "%f", static_cast<double>(value * 180.0f));
}
