#include "framework/dsp/KwReverb2.h"

#include <cstdio>
#include <cstring>

#include "framework/dsp/KwLaneEffectCommon.h"
#include "platform/win/KwMessageBox.h"

using Lane = KwLaneEffectCommon;

const int32_t KwReverb2::combLengths[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int32_t KwReverb2::allpassLengths[kAllpasses] = {556, 441, 341, 225};

namespace
{
const char* const kNames[6] = {"Size", "Strength", "Damp", "Width", "Cutoff", "Dry"};
const float kDefaults[6] = {0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f};

void allocateLine(KwReverb2::Line& line, int32_t length, KwStateBufferList* list)
{
    line.length = length;
    line.position = 0;
    line.buffer.allocate(static_cast<uint64_t>(length), true, true, list);
}

// A comb output or store whose exponent bits are all zero is a denormal (or zero): taken as 0.
inline float flushDenormal(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : x;
}

// One channel's comb bank: the sum of the comb outputs, each comb feeding back its damped store.
template <bool FlushDenormals>
float combBank(KwReverb2::Line* lines, float* stores, float input, float keep, float d, float fb)
{
    float sum = 0.0f;
    for (int c = 0; c < KwReverb2::kCombs; ++c)
    {
        KwReverb2::Line& l = lines[c];
        if (++l.position >= l.length)
            l.position = 0;
        float* data = l.buffer.data;
        float out = data[l.position];
        float store = out * keep + stores[c] * d;
        if (FlushDenormals)
        {
            out = flushDenormal(out);
            store = flushDenormal(store);
        }
        stores[c] = store;
        data[l.position] = store * fb + input;
        sum += out;
    }
    return sum;
}

// One channel's all-passes in series.
float allpassChain(KwReverb2::Line* lines, float x)
{
    for (int a = 0; a < KwReverb2::kAllpasses; ++a)
    {
        KwReverb2::Line& l = lines[a];
        if (++l.position >= l.length)
            l.position = 0;
        float b = l.buffer.data[l.position];
        l.buffer.data[l.position] = 0.5f * b + x;
        x = b - x;
    }
    return x;
}
// The block path runs each line over a chunk of frames in turn: every line only touches its own buffer, and the
// comb sums still add up comb by comb for each frame, so the figures match the frame-by-frame network.
constexpr int kChunk = 64;

// One channel's comb bank over a chunk: the combs step side by side (their feedback chains overlap), in runs
// between wraps so the common step has no wrap test; each frame's sum adds the comb outputs in comb order.
void combBankRun(KwReverb2::Line* lines, float* stores, const float* input, float* sum, int frames, float keep, float d,
                 float fb)
{
    constexpr int kCombs = KwReverb2::kCombs;
    int32_t pos[kCombs];
    float st[kCombs];
#pragma GCC unroll 8
    for (int c = 0; c < kCombs; ++c)
    {
        pos[c] = lines[c].position;
        st[c] = stores[c];
    }
    int n = 0;
    while (n < frames)
    {
        int run = frames - n;
        float* p[kCombs];
#pragma GCC unroll 8
        for (int c = 0; c < kCombs; ++c)
        {
            if (pos[c] + 1 >= lines[c].length)
                pos[c] = -1;
            const int room = lines[c].length - 1 - pos[c];
            if (room < run)
                run = room;
            p[c] = lines[c].buffer.data + pos[c] + 1;
        }
        for (int k = 0; k < run; ++k)
        {
            const float in = input[n + k];
            float total = 0.0f;
#pragma GCC unroll 8
            for (int c = 0; c < kCombs; ++c)
            {
                const float out = p[c][k];
                st[c] = out * keep + st[c] * d;
                p[c][k] = st[c] * fb + in;
                total += out;
            }
            sum[n + k] = total;
        }
#pragma GCC unroll 8
        for (int c = 0; c < kCombs; ++c)
            pos[c] += run;
        n += run;
    }
#pragma GCC unroll 8
    for (int c = 0; c < kCombs; ++c)
    {
        lines[c].position = pos[c];
        stores[c] = st[c];
    }
}

void allpassRun(KwReverb2::Line& l, float* x, int frames)
{
    float* data = l.buffer.data;
    const int32_t length = l.length;
    int32_t position = l.position;
    int n = 0;
    while (n < frames)
    {
        if (position + 1 >= length)
            position = -1;
        const int room = length - 1 - position;
        const int end = frames - n < room ? frames : n + room;
        for (; n < end; ++n)
        {
            ++position;
            const float b = data[position];
            data[position] = 0.5f * b + x[n];
            x[n] = b - x[n];
        }
    }
    l.position = position;
}
} // namespace

KwReverb2::KwReverb2(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, 6, info, timeTables)
{
    for (int i = 0; i < 6; ++i)
        setDefaultValue(i, kDefaults[i]);
    for (int c = 0; c < kCombs; ++c)
        allocateLine(combLeft[c], combLengths[c], stateBuffers);
    for (int c = 0; c < kCombs; ++c)
        allocateLine(combRight[c], combLengths[c] + kStereoSpread, stateBuffers);
    for (int a = 0; a < kAllpasses; ++a)
        allocateLine(allpassLeft[a], allpassLengths[a], stateBuffers);
    for (int a = 0; a < kAllpasses; ++a)
        allocateLine(allpassRight[a], allpassLengths[a] + kStereoSpread, stateBuffers);
    combFeedback = 0.84f;
    strength = 1.0f / 3.0f;
    damp = 0.2f;
    update();
    widthTarget = 1.0f;
    update();
    damp = 0.0f;
    damp2 = 0.0f;
    inputGain = 0.015f;
    wetCurrent = wetStep = widthCurrent = widthStep = dryStep = 0.0f;
    dryCurrent = 1.0f;
    wetGain = 0.0f;
    highPassLeft = new KwStateVariableFilter(static_cast<double>(0.89f), KwFilterTap::high, info, stateBuffers);
    highPassRight = new KwStateVariableFilter(static_cast<double>(0.89f), KwFilterTap::high, info, stateBuffers);
    silent = 0;
    clear();
    update();
    setEffectName("Reverb");
    for (int i = 0; i < 6; ++i)
        setParameterName(i, kNames[i]);
}

KwReverb2::~KwReverb2()
{
    delete highPassLeft;
    delete highPassRight;
    for (Line& l : combLeft)
        l.buffer.release();
    for (Line& l : combRight)
        l.buffer.release();
    for (Line& l : allpassLeft)
        l.buffer.release();
    for (Line& l : allpassRight)
        l.buffer.release();
}

void KwReverb2::setParameter(int index, float value)
{
    if (index < 0 || index > 5)
    {
        deferMessage("unknown parameter called in KwBreverb");
        return;
    }
    values[index] = value;
    switch (index)
    {
    case 0:
        combFeedback = value * 0.28f + 0.7f;
        break;
    case 1:
        strength = value * 3.0f;
        update();
        break;
    case 2:
        damp = value * 0.4f;
        update();
        break;
    case 3:
        widthTarget = value;
        update();
        break;
    case 4:
    {
        float c = value * value * value * value;
        if (c <= 1.0f)
        {
            highPassLeft->coefficient = c;
            highPassRight->coefficient = c;
        }
        break;
    }
    case 5:
        dryGain = value;
        break;
    }
}

void KwReverb2::update()
{
    wet1 = (0.5f * widthTarget + 0.5f) * strength;
    wet2 = strength * (1.0f - widthTarget) * 0.5f;
    damp2 = 1.0f - damp;
    const float ramp = systemInfo->rampFactor;
    Lane::rampTowards(wetGain, wetCurrent, wetStep, ramp, -1e-7f, 1e-7f);
    Lane::rampTowards(widthTarget, widthCurrent, widthStep, ramp, -1e-7f, 1e-7f);
    Lane::rampTowards(dryGain, dryCurrent, dryStep, ramp, -1e-7f, 1e-7f);
}

void KwReverb2::clearNetwork()
{
    for (int c = 0; c < kCombs; ++c)
    {
        combLeft[c].buffer.clearContents();
        combRight[c].buffer.clearContents();
        combLeft[c].position = combRight[c].position = 0;
        combStoreLeft[c] = combStoreRight[c] = 0.0f;
    }
    for (int a = 0; a < kAllpasses; ++a)
    {
        allpassLeft[a].buffer.clearContents();
        allpassRight[a].buffer.clearContents();
        allpassLeft[a].position = allpassRight[a].position = 0;
    }
}

void KwReverb2::clear()
{
    highPassLeft->reset(0.0);
    highPassRight->reset(0.0);
    clearNetwork();
}

void KwReverb2::getParameterDisplay(int index, float value, char* text)
{
    if (index >= 0 && index <= 5)
        std::snprintf(text, kDisplayTextSize, "%3.2f %%", value * 100.0f);
}

bool KwReverb2::usable() const
{
    for (int c = 0; c < kCombs; ++c)
        if (combLeft[c].buffer.data == nullptr || combRight[c].buffer.data == nullptr)
            return false;
    for (int a = 0; a < kAllpasses; ++a)
        if (allpassLeft[a].buffer.data == nullptr || allpassRight[a].buffer.data == nullptr)
            return false;
    return highPassLeft != nullptr && highPassRight != nullptr;
}

template <bool FlushDenormals> void KwReverb2::frame(float input, float& outL, float& outR, float w1, float w2)
{
    float sumL = combBank<FlushDenormals>(combLeft, combStoreLeft, input, damp2, damp, combFeedback);
    float sumR = combBank<FlushDenormals>(combRight, combStoreRight, input, damp2, damp, combFeedback);
    sumL = allpassChain(allpassLeft, sumL);
    sumR = allpassChain(allpassRight, sumR);
    outL = highPassLeft->step(w1 * sumL + w2 * sumR);
    outR = highPassRight->step(w1 * sumR + w2 * sumL);
}

void KwReverb2::processSample(float* left, float* right)
{
    if (!usable())
        return;
    float input = (*left + *right) * inputGain;
    float outL, outR;
    frame<true>(input, outL, outR, wet1, wet2);
    *left += outL * wetGain;
    *right += outR * wetGain;
}

void KwReverb2::process(float* left, float* right, int frames)
{
    if (!usable())
        return;
    if (wetCurrent == 0.0f && wetStep == 0.0f && dryCurrent == 1.0f && dryStep == 0.0f)
    {
        if (silent)
            return;
        clearNetwork();
        silent = 1;
        return;
    }
    silent = 0;
    const float eps = 1e-10f;
    for (int start = 0; start < frames; start += kChunk)
    {
        const int count = frames - start < kChunk ? frames - start : kChunk;
        float* l = left + start;
        float* r = right + start;
        float input[kChunk], w1s[kChunk], w2s[kChunk], wets[kChunk], drys[kChunk], sumL[kChunk], sumR[kChunk];
        for (int n = 0; n < count; ++n)
        {
            wetCurrent += wetStep;
            widthCurrent += widthStep;
            dryCurrent += dryStep;
            w1s[n] = (0.5f * widthCurrent + 0.5f) * strength;
            w2s[n] = (1.0f - widthCurrent) * 0.5f * strength;
            wets[n] = wetCurrent;
            drys[n] = dryCurrent;
            input[n] = (l[n] + r[n]) * wetCurrent * inputGain + eps;
        }
        combBankRun(combLeft, combStoreLeft, input, sumL, count, damp2, damp, combFeedback);
        combBankRun(combRight, combStoreRight, input, sumR, count, damp2, damp, combFeedback);
        for (int a = 0; a < kAllpasses; ++a)
            allpassRun(allpassLeft[a], sumL, count);
        for (int a = 0; a < kAllpasses; ++a)
            allpassRun(allpassRight[a], sumR, count);
        for (int n = 0; n < count; ++n)
        {
            const float w1 = w1s[n];
            const float w2 = w2s[n];
            const float inL = l[n];
            const float inR = r[n];
            const float outL = highPassLeft->step(w1 * sumL[n] + w2 * sumR[n]);
            const float outR = highPassRight->step(w1 * sumR[n] + w2 * sumL[n]);
            l[n] = outL * wets[n] + inL * drys[n];
            r[n] = outR * wets[n] + inR * drys[n];
        }
        wet1 = w1s[count - 1];
        wet2 = w2s[count - 1];
    }
}
