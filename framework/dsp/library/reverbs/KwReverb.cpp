/*
 * Implements the stereo comb and all-pass reverb. setParameter turns 0..1 values into feedback,
 * wet level, damping, width and the high-pass coefficient, and update derives the cross-mix gains.
 * All three audio entries share the lines, positions and comb memories. The block entries use
 * helpers that advance before use; processSample uses ones that use the slot, flush denormals and
 * then advance. While the dry gain is exactly 1, process hands each block to flush, which zeroes
 * the lines ahead of their positions.
 */
#include "framework/dsp/library/reverbs/KwReverb.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdio>
#include <cstring>

const std::int32_t KwReverb::combLengthsL[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const std::int32_t KwReverb::combLengthsR[kCombs] = {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
const std::int32_t KwReverb::allpassLengthsL[kAllpasses] = {556, 441, 341, 225};
const std::int32_t KwReverb::allpassLengthsR[kAllpasses] = {579, 464, 364, 248};

namespace
{
// The float literal 0.89 is widened to double, so both filters receive the float-rounded value
// rather than the exact double 0.89.
constexpr double kFilterDamping = static_cast<double>(0.89f);

// Zero when every exponent bit is 0 (zero or subnormal).
float flushTiny(float v)
{
    // The mask keeps the eight exponent bits of an IEEE single: both zeros and every subnormal
    // become +0, and every other value passes through unchanged.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return (bits & 0x7F800000u) == 0 ? 0.0f : v;
}

// Block entries: the position moves before the line is used.
inline float combStep(KwReverb::Line& c, float& memory, float x, float feedback, float damping, float complement)
{
    // After a clear, with position 0, the first frame uses slot 1, and slot 0 comes last in each
    // lap of length frames.
    if (++c.position == c.length)
        c.position = 0;
    float* b = c.buffer.data;
    const float y = b[c.position];
    // With Damp 0 the memory is just y, so at Size 1 the line takes 0.98 y + x. With Damp 1 the
    // memory is 0.6 y plus 0.4 of its old value before the feedback scale.
    memory = complement * y + damping * memory;
    b[c.position] = memory * feedback + x;
    return y;
}

// Fixed gain 0.5: an impulse of 1 into an empty line returns -1 at once, then 1, 0.5 and 0.25 on
// later laps.
inline float allpassStep(KwReverb::Line& a, float x)
{
    if (++a.position == a.length)
        a.position = 0;
    float* b = a.buffer.data;
    const float z = b[a.position];
    b[a.position] = 0.5f * z + x;
    return z - x;
}

// The per-frame entry: used first, then moved.
inline float combSample(KwReverb::Line& c, float& memory, float x, float feedback, float damping, float complement)
{
    float* b = c.buffer.data;
    // Both the read value and the new memory are flushed before reuse, so a subnormal never
    // re-enters the line or the damping state.
    const float y = flushTiny(b[c.position]);
    memory = flushTiny(damping * memory + complement * y);
    b[c.position] = memory * feedback + x;
    c.advance();
    return y;
}

inline float allpassSample(KwReverb::Line& a, float x)
{
    float* b = a.buffer.data;
    const float z = flushTiny(b[a.position]);
    b[a.position] = 0.5f * z + x;
    a.advance();
    return z - x;
}
} // namespace

KwReverb::KwReverb(std::uint32_t typeId, KwSystemInfo* info)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, nullptr),
      wetFilterL(kFilterDamping, KwFilterTap::high, info, info != nullptr ? info->stateBuffers : nullptr),
      wetFilterR(kFilterDamping, KwFilterTap::high, info, info != nullptr ? info->stateBuffers : nullptr)
{
    for (int i = 0; i < kCombs; ++i)
    {
        combR[i].allocate(combLengthsR[i], stateBuffers);
        combL[i].allocate(combLengthsL[i], stateBuffers);
    }
    for (int i = 0; i < kAllpasses; ++i)
    {
        allpassL[i].allocate(allpassLengthsL[i], stateBuffers);
        allpassR[i].allocate(allpassLengthsR[i], stateBuffers);
    }
    // The comb memories are sound too: a suspend silences them with the lines.
    registerStateField(stateBuffers, combMemoryL);
    registerStateField(stateBuffers, combMemoryR);
    // Once clear has zeroed everything, update sets the cross-mix for the defaults: width 1 and
    // wet level 1/3 give a direct gain of 1/3 and a cross gain of 0.
    clear();
    update();
    setEffectName(kEffectName);
    flushCountdown = 0;
    declareParameters(kParameters);
}

KwReverb::~KwReverb()
{
    unregisterStateBuffer(stateBuffers, combMemoryL);
    unregisterStateBuffer(stateBuffers, combMemoryR);
    for (int i = 0; i < kCombs; ++i)
    {
        combR[i].buffer.release();
        combL[i].buffer.release();
    }
    for (int i = 0; i < kAllpasses; ++i)
    {
        allpassL[i].buffer.release();
        allpassR[i].buffer.release();
    }
}

void KwReverb::setParameter(int index, float value)
{
    if (!validIndex(index))
    {
        reportUnknownParameter("KwReverb");
        return;
    }
    // Out-of-range values and NaN would reach the feedback and gains: held to 0..1. Cutoff keeps its own rule
    // (a value whose fourth power passes 1, NaN included, leaves the filters alone).
    if (static_cast<Param>(index) != Param::Cutoff)
        value = kwUnit(value);
    // values keeps the clamped value, or Cutoff's raw value even when the filters reject it. Size
    // needs no update because the entries read roomFeedback once per block.
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        // Size 0 gives 0.7 and Size 1 gives 0.98; the field's initial 0.84 equals Size 0.5.
        roomFeedback = 0.28f * value + 0.7f;
        break;
    case Param::Strength:
        wetLevel = 3.0f * value;
        update();
        break;
    case Param::Damp:
        damping = 0.4f * value;
        update();
        break;
    case Param::Width:
        width = value;
        update();
        break;
    case Param::Cutoff:
    {
        // A value of 0.5 gives 0.0625 and a value of 1 gives 1.
        const float c = ((value * value) * value) * value;
        if (c <= 1.0f)
        {
            wetFilterL.coefficient = static_cast<double>(c);
            wetFilterR.coefficient = static_cast<double>(c);
        }
        break;
    }
    default:
        break;
    }
}

void KwReverb::update()
{
    // Width 0 gives each side half the wet level from both banks, so both sides carry the same
    // sum. Example: wet level 3 and width 0.5 give direct 2.25 and cross 0.75.
    wetDirect = (0.5f * width + 0.5f) * wetLevel;
    wetCross = wetLevel * ((1.0f - width) * 0.5f);
    dampingComplement = 1.0f - damping;
}

void KwReverb::setMix(float m)
{
    // mix holds m cubed, so 0.5 gives 0.125. setMix(0) makes dryGain exactly 1, which sends
    // process into flush.
    mix = m * m * m;
    wetGain = m;
    dryGain = 1.0f - m;
}

void KwReverb::clearDelayLines()
{
    for (int i = 0; i < kCombs; ++i)
    {
        combL[i].clear();
        combR[i].clear();
        combMemoryL[i] = 0.0f;
        combMemoryR[i] = 0.0f;
    }
    for (int i = 0; i < kAllpasses; ++i)
    {
        allpassL[i].clear();
        allpassR[i].clear();
    }
}

void KwReverb::clear()
{
    wetFilterL.reset(0.0);
    wetFilterR.reset(0.0);
    clearDelayLines();
}

void KwReverb::flush(int frames)
{
    // Trace with 512-frame blocks: the first call sets 1617 - 512 = 1105, and the next calls leave
    // 593 and then 81, each zeroing. The fourth call finds 81 - 512 below zero, sets -1 and
    // returns. Every later call returns at once until process resets the countdown.
    if (flushCountdown == 0)
    {
        // A first block of the whole flush length or more zeroes it all at once and finishes with the next block
        // (0 here would start the flush again with every block).
        flushCountdown = kFlushFrames - frames > 0 ? kFlushFrames - frames : -1;
    }
    else
    {
        const std::int32_t c = flushCountdown - frames;
        if (c <= 0)
        {
            flushCountdown = -1;
            return;
        }
        flushCountdown = c;
        wetFilterL.step(0.0f);
        wetFilterR.step(0.0f);
    }
    // Zeroes at most one lap, starting at position + 1: these are the slots the block entries use
    // next. The position then moves by frames. Example: a 225-sample all-pass with frames 512 is
    // zeroed whole and moves by 512 mod 225 = 62.
    auto advanceZeroing = [frames](Line& line)
    {
        const std::int32_t n = line.length;
        const std::int32_t count = frames < n ? frames : n;
        std::int32_t p = line.position;
        for (std::int32_t k = 0; k < count; ++k)
        {
            if (++p == n)
                p = 0;
            line.buffer.data[p] = 0.0f;
        }
        line.position = static_cast<std::int32_t>((static_cast<std::int64_t>(line.position) + frames) % n);
    };
    for (Line& line : combL)
        advanceZeroing(line);
    for (Line& line : allpassL)
        advanceZeroing(line);
    for (Line& line : combR)
        advanceZeroing(line);
    for (Line& line : allpassR)
        advanceZeroing(line);
}

void KwReverb::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1)
        return;
    // Only an exact 1 flushes; on this path the buffers keep the input unchanged.
    if (dryGain == 1.0f)
    {
        flush(frames);
        return;
    }
    // Back to idle, so a later fully dry stretch starts a new flush even after one has finished at
    // -1.
    flushCountdown = 0;
    const float fb = roomFeedback, d = damping, dc = dampingComplement;
    for (int i = 0; i < frames; ++i)
    {
        const float x = (left[i] + right[i]) * inputGain + 1e-10f;
        float sL = 0.0f;
        for (int k = 0; k < kCombs; ++k)
            sL += combStep(combL[k], combMemoryL[k], x, fb, d, dc);
        float outL = sL;
        for (int k = 0; k < kAllpasses; ++k)
            outL = allpassStep(allpassL[k], outL);
        float sR = 0.0f;
        for (int k = 0; k < kCombs; ++k)
            sR += combStep(combR[k], combMemoryR[k], x, fb, d, dc);
        float outR = sR;
        for (int k = 0; k < kAllpasses; ++k)
            outR = allpassStep(allpassR[k], outR);
        left[i] = wetFilterL.step(wetDirect * outL + wetCross * outR) * wetGain + left[i] * dryGain;
        right[i] = wetFilterR.step(wetDirect * outR + wetCross * outL) * wetGain + right[i] * dryGain;
    }
}

void KwReverb::processAlternate(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    const float fb = roomFeedback, d = damping, dc = dampingComplement;
    for (int i = 0; i < frames; ++i)
    {
        const float x = (left[i] + right[i]) * inputGain + 1e-10f;
        float sL = 0.0f;
        for (int k = 0; k < kCombs; ++k)
            sL += combStep(combL[k], combMemoryL[k], x, fb, d, dc);
        float outL = sL;
        for (int k = 0; k < kAllpasses; ++k)
            outL = allpassStep(allpassL[k], outL);
        float sR = 0.0f;
        for (int k = 0; k < kCombs; ++k)
            sR += combStep(combR[k], combMemoryR[k], x, fb, d, dc);
        float outR = sR;
        for (int k = 0; k < kAllpasses; ++k)
            outR = allpassStep(allpassR[k], outR);
        const float inL = wetDirect * outL + wetCross * outR;
        const float inR = wetCross * outL + wetDirect * outR;
        // The left coefficient decides for both sides, since setParameter writes both together. At
        // Cutoff 0 neither filter is stepped, and their states stay as they were.
        if (static_cast<float>(wetFilterL.coefficient) == 0.0f)
        {
            left[i] = inL;
            right[i] = inR;
        }
        else
        {
            left[i] = wetFilterL.step(inL);
            right[i] = wetFilterR.step(inR);
        }
    }
}

void KwReverb::processSample(float* left, float* right)
{
    kwTakePlayable(left, right, 1);
    const float x = (*left + *right) * inputGain;
    const float fb = roomFeedback, d = damping, dc = dampingComplement;
    float sL = 0.0f, sR = 0.0f;
    for (int k = 0; k < kCombs; ++k)
    {
        sL += combSample(combL[k], combMemoryL[k], x, fb, d, dc);
        sR += combSample(combR[k], combMemoryR[k], x, fb, d, dc);
    }
    float outL = sL, outR = sR;
    for (int k = 0; k < kAllpasses; ++k)
    {
        outL = allpassSample(allpassL[k], outL);
        outR = allpassSample(allpassR[k], outR);
    }
    // No dryGain is applied here: the wet signal is added onto the input, which stays at full
    // level.
    const float wl = wetFilterL.step(wetDirect * outL + wetCross * outR);
    const float wr = wetFilterR.step(wetDirect * outR + wetCross * outL);
    *left = *left + wetGain * wl;
    *right = *right + wetGain * wr;
}
