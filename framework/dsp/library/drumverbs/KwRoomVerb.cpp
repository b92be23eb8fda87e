/*
 * A small stereo room reverb: the mono input passes a fixed low shelf and a one-pole damping
 * filter into three parallel feedback combs, whose average feeds one allpass chain per channel and
 * a negative feed-forward. setParameter turns size, tail and threshold into room size, decay and
 * damping coefficients. update, once per control tick, turns those into comb delays and gains,
 * chain lengths and gain steps, so a parameter change reaches process only after an update.
 * prepare sizes every line from the sample rate.
 */
#include "framework/dsp/library/drumverbs/KwRoomVerb.h"

#include "framework/dsp/library/shared/KwDelayRead.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstring>

namespace
{
std::uint32_t lineFrames(float rateRatio)
{
    // 22000 frames at a rate ratio of 1, 44000 at 2, and never fewer than 4.
    return static_cast<std::uint32_t>(kwTruncClamp(static_cast<double>(rateRatio * 22000.0f), 4, 1 << 30));
}

void clearWhole(AlignedFloatBuffer& b)
{
    // The whole capacity is zeroed, not just the used length; a buffer with no data is skipped.
    if (b.data != nullptr)
        std::memset(b.data, 0, static_cast<std::size_t>(b.capacity) * sizeof(float));
}

void prepareLine(KwDrumverbBody::Line& l, std::uint32_t n)
{
    l.length = n;
    l.buffer.resize(n);
    clearWhole(l.buffer);
    // A write index past a shortened line restarts at 0, so writes stay inside the line.
    if (l.write >= n)
        l.write = 0;
}
} // namespace

KwRoomVerb::KwRoomVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    for (Comb& c : combs)
    {
        c.line.buffer.allocate(22000, true, true, stateBuffers);
        c.line.length = 22000;
    }
    for (Chain& c : chains)
    {
        c.preDelay.buffer.allocate(22000, true, true, stateBuffers);
        c.preDelay.length = 22000;
        c.modulation.buffer.allocate(22000, true, true, stateBuffers);
        c.modulation.size = 22000;
        c.inner.buffer.allocate(22000, true, true, stateBuffers);
        c.inner.length = 22000;
    }
    KwRoomVerb::prepare();
    declareParameters(kParameters, true);
}

KwRoomVerb::~KwRoomVerb()
{
    for (int side = 1; side >= 0; --side)
    {
        chains[side].inner.buffer.release();
        chains[side].modulation.buffer.release();
        chains[side].preDelay.buffer.release();
    }
    for (int i = 2; i >= 0; --i)
        combs[i].line.buffer.release();
}

void KwRoomVerb::prepareMasked(MaskedLine& m, float ratioToBase)
{
    const auto n = static_cast<std::uint32_t>(kwTruncClamp(static_cast<double>(ratioToBase * 22000.0f), 1, 1 << 30));
    // Rounds up to a power of two so the mask can wrap indices: a ratio of 1 gives 22000 frames, a
    // size of 32768 and a mask of 32767.
    std::uint32_t p = 1;
    while (p < n)
        p <<= 1;
    m.size = p;
    m.mask = p - 1;
    // Only a grown block starts zeroed; within the capacity the contents stay.
    m.buffer.resize(p);
    m.write &= m.mask;
}

void KwRoomVerb::prepare()
{
    const float sr = systemInfo->sampleRate;
    noteZeroFrequency = systemInfo->noteFrequencyTable[36].value;

    // Low shelf at note 40 + 24 x 0.2 with -18 x 0.2 x 1.8 dB.
    const float x = 0.2f;
    // With x = 0.2 the note is 44.8, about 108.7 Hz; G = exp(-0.746) ≈ 0.474, which is -6.48 dB.
    const float f = 8.17742f * std::pow(1.05946f, 40.0f + (64.0f - 40.0f) * x);
    const float w = f * 6.2831855f / sr;
    const float G = std::exp(-2.0723267f * x * (2.0f - x));
    // The factor 0.3465736 / 0.6931472 is 0.5, so A = sqrt(G) ≈ 0.689 and rootA = sqrt(A) ≈ 0.830.
    const float A = std::exp(std::log(G) / 0.6931472f * 0.3465736f);
    const float rootA = std::exp(std::log(A) / 0.6931472f * 0.3465736f);
    const float s = std::sin(w), c = std::cos(w);
    float zArg = w / s * 0.69314766f;
    if (!(zArg < 1.5707999f))
        zArg = 1.5707999f;
    const float z = 0.99999934f * zArg;
    const float alpha = s * (std::exp(z) - std::exp(-z)) * 0.5f;
    shelf = kwLowShelfBeta(A, c, 2.0f * rootA * alpha);

    // The damping limits scale with the rate: at 48 kHz they are about 22263 Hz and 1.95 Hz.
    dampMax = 0.46382192f * sr;
    dampMin = 4.0690105e-5f * sr;
    piOverRateA = 3.1415927f / sr;
    piOverRateB = 3.14159f / sr;
    const std::uint32_t n = lineFrames(systemInfo->sampleRateRatio);
    for (Comb& comb : combs)
        prepareLine(comb.line, n);
    // sr / 44100: 1 at 44.1 kHz and about 1.088 at 48 kHz, so the chain lengths in update are
    // counted at 44.1 kHz.
    rateRatio = sr * 2.2675737e-5f;
    for (Chain& chain : chains)
    {
        prepareLine(chain.preDelay, n);
        prepareMasked(chain.modulation, systemInfo->sampleRateRatio);
        prepareLine(chain.inner, n);
    }
    halfPi = 1.5707964f;
}

void KwRoomVerb::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    // Held to 0..1: the chain lengths follow the room and must stay inside their lines.
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        // roomSize = 10^((11v + 9.5) / 20), about 2.99 at v = 0 and 10.59 at v = 1. Size and tail
        // both enter decayMagnitude, so each case recomputes it using the other's stored value.
        roomSize = std::exp((11.0f * v + 9.5f) / 20.0f * 2.3025849f);
        decayMagnitude = std::fabs(roomSize * 0.04f * ratio);
        break;
    case Param::Tail:
        ratio = systemInfo->noteFrequency(18.0f * v - 18.0f + 36.0f) / noteZeroFrequency;
        decayMagnitude = std::fabs((roomSize * 0.04f) * ratio);
        break;
    case Param::Threshold:
    {
        // v = 1 gives note 135, about 19.9 kHz; v = 0 gives note 86, about 1175 Hz. The result is
        // then held between dampMin and dampMax.
        const float note = 135.0f + (86.0f - 135.0f) * (1.0f - v);
        const float freq = 8.17742f * std::pow(1.05946f, note);
        dampFreq = freq > dampMax ? dampMax : (freq > dampMin ? freq : dampMin);
        const KwOnePoleCoefficients a = kwOnePoleFromTan(kwTanApprox(piOverRateA * dampFreq));
        const KwOnePoleCoefficients b = kwOnePoleFromTan(kwTanApprox(piOverRateB * dampFreq));
        dampPoleA = a.a;
        dampZeroA = a.b;
        dampPoleB = b.a;
        dampZeroB = b.b;
        break;
    }
    default:
        break;
    }
}

void KwRoomVerb::setMix(float m)
{
    mixValue = kwUnit(m);
    const float squared = mixValue * mixValue;
    // The squared sines of the two arguments sum to 1, an equal-power pair: m = 0.5 gives dry ≈
    // 0.924 and wet ≈ 0.383.
    dryGainTarget = std::sin((1.0f - squared) * halfPi);
    wetGainTarget = std::sin(halfPi * squared);
}

void KwRoomVerb::getParameterDisplay(int, float, char* text)
{
    if (text != nullptr)
        std::strcpy(text, "todo");
}

void KwRoomVerb::update()
{
    const float fs = systemInfo->sampleRate;
    const float travel = roomSize * 0.002994012f;
    // r scales every comb time so that comb 0 lasts exactly travel seconds and combs 1 and 2 keep
    // their ratios to it.
    const float r = travel / kCombTime[0];
    for (int i = 0; i < 3; ++i)
    {
        const float seconds = kCombTime[i] * r;
        combs[i].delay = fs * seconds;
        const float ratioToDecay = decayMagnitude / seconds;
        // q = -2π × seconds / decayMagnitude; a zero decay magnitude makes q minus infinity and so
        // the gain 0.
        const float q = -6.2831f / (ratioToDecay > 0.0f ? ratioToDecay : 0.0f);
        // A gain below 1e-12 is 0.
        combs[i].gain = q < -27.631f ? 0.0f : (q <= 0.0f ? std::exp(0.99999934f * q) : 1.0f);
    }
    const float offsets[2] = {0.0006f, -0.0006f};
    for (int side = 0; side < 2; ++side)
    {
        Chain& c = chains[side];
        const float scale = ((travel + offsets[side]) / kCombTime[0]) * rateRatio;
        c.preLength = 808.0f * scale;
        c.modLength = 228.0f * scale;
        c.innerLength = 539.0f * scale;
        // Reading size - modLength ahead of the write index, wrapped by the mask, lands modLength
        // samples behind it.
        c.modulation.offset = static_cast<float>(c.modulation.size) - c.modLength;
    }
    // process adds these steps to the gains once per frame.
    kwRampTick(wetGainTarget, gains[0], steps[0], systemInfo->rampFactor, 1e-7f);
    kwRampTick(dryGainTarget, gains[1], steps[1], systemInfo->rampFactor, 1e-7f);
}

void KwRoomVerb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    // A tiny offset added to each written value keeps the recirculating lines off subnormal
    // values.
    constexpr float e = 1e-18f;
    for (int n = 0; n < frames; ++n)
    {
        const float inLeft = left[n], inRight = right[n];
        const float mono = (inLeft + inRight) * 0.5f;
        const float y = shelfState.step(shelf, mono);
        tone = (y + previousShelf) * dampZeroA + tone * dampPoleA;
        previousShelf = y;

        // Taken from the previous frame's comb outputs, before the combs run, so the chains and
        // the feed-forward trail the combs by one frame.
        const float average = (combs[0].output + combs[1].output + combs[2].output) * 0.33333f;
        for (Comb& c : combs)
        {
            const float o = kwdrumverb::writeReadSplit(c.line, tone + c.feedback + e, c.delay);
            c.filtered = (o + c.previousOut) * dampZeroB + c.filtered * dampPoleB;
            c.previousOut = o;
            c.feedback = c.output = c.filtered * c.gain + e;
        }

        float heard[2];
        for (int side = 0; side < 2; ++side)
        {
            Chain& c = chains[side];
            // Each channel hears the y2 left by the previous frame, read before this frame's
            // update.
            heard[side] = c.y2;
            const float o4 = kwdrumverb::writeReadSplit(c.preDelay, average + e, c.preLength);
            MaskedLine& m = c.modulation;
            const float p = static_cast<float>(m.write) + m.offset;
            const auto i = static_cast<std::int64_t>(p);
            const float o5 = kwReadHermiteMasked(m.buffer.data, m.mask, i, p - static_cast<float>(i));
            m.last = o5;
            m.buffer.data[m.write & m.mask] = c.u;
            m.write = (m.write + 1) & m.mask;
            const float o6 = kwdrumverb::writeReadSplit(c.inner, c.v + e, c.innerLength);
            // Two allpass stages per chain, coefficient 0.4746 around the inner line and 0.4623
            // around the modulation line; c.v and c.u are written into those lines on the next
            // frame.
            c.v = 0.4746f * o6 + o5;
            const float y1 = c.previousInner - 0.4746f * c.v;
            c.previousInner = o6;
            c.u = 0.4623f * y1 + o4;
            c.y2 = c.y1 - 0.4623f * c.u;
            c.y1 = y1;
        }

        gains[0] += steps[0];
        gains[1] += steps[1];
        // Each wet side is its chain's output less 0.5922 times the comb average.
        left[n] = (heard[0] - 0.5922f * average) * gains[0] + inLeft * gains[1];
        right[n] = (-0.5922f * average + heard[1]) * gains[0] + inRight * gains[1];
    }
}
