#include "framework/dsp/KwTapeFingerX.h"

#include <cmath>
#include <cstdio>
#include <new>

#include <xmmintrin.h>

#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

KwTapeFingerX::KwTapeFingerX(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables != nullptr ? timeTables : getTimeTableList1())
{
    setEffectName("Tapefinger");
    declareParameters(kParameters);
    sizeTapes();
    tempoChanged();
    setParameter(static_cast<int>(Param::Time), kParameters[static_cast<int>(Param::Time)].defaultValue);
    setParameter(static_cast<int>(Param::Slope), kParameters[static_cast<int>(Param::Slope)].defaultValue);
    mixStep = mixLevel = blendStep = blendGain = fadeStep = 0.0f;
    writePos = 0;
    readPos = 0.0f;
    start();
    wetGain = 0.0f;
    joinEffectList();
}

KwTapeFingerX::~KwTapeFingerX()
{
    leaveEffectList();
    tapeLeft.release();
    tapeRight.release();
}

uint32_t KwTapeFingerX::tapeFrames() const
{
    // The longest stop is the table's longest entry at the slowest tempo. A stop writes only while it runs, one
    // tick at a time, so it never writes more than that and the tick it ends in: the tape never wraps within a
    // stop, whatever its length beyond that.
    const int64_t tick = systemInfo->tickFrames > 0 ? systemInfo->tickFrames : 1;
    const uint64_t frames = Lane::slowestFrames(*this, Lane::longestBeats(*this)) + 4 * tick + 1;
    return frames < (1u << 28) ? static_cast<uint32_t>(frames) : (1u << 28);
}

void KwTapeFingerX::tempoChanged()
{
    // The tape only depends on the rate: a tempo change re-applies "Time" and never touches the tapes.
    if (writePos >= tapeLength)
        writePos = 0;
    setParameter(static_cast<int>(Param::Time), timeValue);
}

void KwTapeFingerX::sizeTapes()
{
    tapeLength = tapeFrames();
    // A failed allocation leaves the tapes empty and process passes the audio through.
    try
    {
        for (AlignedFloatBuffer* tape : {&tapeLeft, &tapeRight})
        {
            if (tape->capacity == 0)
                tape->allocate(tapeLength, true, true, stateBuffers);
            else
                tape->resizeExact(tapeLength, false);
        }
    }
    catch (const std::bad_alloc&)
    {
        tapeLeft.release();
        tapeRight.release();
    }
    if (writePos >= tapeLength)
        writePos = 0;
}

void KwTapeFingerX::prepare()
{
    sizeTapes();
    tempoChanged();
    tapeLeft.clearContents();
    tapeRight.clearContents();
}

// The write and read heads, and the tape's start, where a stop sets both.
void KwTapeFingerX::touchStatePages()
{
    for (const double at : {0.0, static_cast<double>(writePos), static_cast<double>(readPos)})
        Lane::touchAround(tapeLeft, tapeRight, at, tapeLength);
}

void KwTapeFingerX::start()
{
    writePos = 0;
    readPos = 0.0f;
    tickCount = 0;
    curvePos = 0.0f;
    curveValue = 0.0f;
    filters[0] = FilterState{};
    filters[1] = FilterState{};
    if (!running)
    {
        blendGain = 0.0f;
        heldLeft = heldRight = 0.0f;
    }
    else
    {
        // Blend from the held output over 4 / rampFactor frames (256 with the plug-in's 64-frame tick).
        blendGain = 1.0f;
        blendStep = -0.25f * systemInfo->rampFactor;
    }
    fadeGain = 1.0f;
    stopped = false;
    running = true;
}

void KwTapeFingerX::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Time:
    {
        timeValue = value;
        const KwTimeTable* table = selectedTimeTable();
        if (table == nullptr || table->count == 0)
            break;
        const double samples = table->beatsAt(table->pickIndex(value)) * systemInfo->samplesPerBeatExact;
        stopMs = static_cast<float>(samples / static_cast<double>(systemInfo->sampleRate * 0.001f));
        stopTicks = stopMs * systemInfo->ticksPerMs + 1e-18f;
        break;
    }
    case Param::Slope:
    {
        float s = value <= 0.5f ? 0.636f * value : 0.682f * value + 0.318f;
        curveExponent = 2.2f * s + 0.3f;
        break;
    }
    case Param::Gate:
        switch (KwLaneEffectCommon::gateChange(lastGate, value))
        {
        case KwLaneEffectCommon::GateAction::trigger:
            start();
            break;
        case KwLaneEffectCommon::GateAction::release:
            release();
            break;
        case KwLaneEffectCommon::GateAction::none:
            break;
        }
        break;
    default:
        break;
    }
}

void KwTapeFingerX::setOption(int which, int value)
{
    if (which == 0)
        afterStop = static_cast<float>(value);
}

int KwTapeFingerX::getOption(int which)
{
    if (which == 0)
        return afterStop != 0.0f ? 1 : 0;
    return -1;
}

void KwTapeFingerX::update()
{
    const float ramp = systemInfo->rampFactor;
    kwRampTowards(wetGain, mixLevel, mixStep, ramp, -1e-7f, 1e-7f);
    if (blendGain <= 1e-7f)
    {
        blendGain = 0.0f;
        blendStep = 0.0f;
    }
    if (!stopped)
    {
        tickCount += 1;
        if (static_cast<float>(tickCount) < stopTicks)
        {
            curvePos = static_cast<float>(tickCount) / stopTicks;
            curveValue = std::pow(curvePos, curveExponent);
        }
        else
            stopped = true;
        float t = (1.0f - curveValue) * 3.0f;
        if (t >= 1.0f)
        {
            fadeGain = 1.0f;
            fadeStep = 0.0f;
        }
        else
            kwRampTowards(t, fadeGain, fadeStep, ramp, -1e-7f, 1e-7f);
    }
}

// The display counts "Time" from the end, unlike the parameter itself; its names come from the time table.
void KwTapeFingerX::getParameterDisplay(int index, float value, char* text)
{
    if (index == static_cast<int>(Param::Time))
        KwLaneEffectCommon::formatSizeName(*this, value, text);
    else
        KwLaneEffectCommon::declaredDisplay(*this, index, value, text);
}

void KwTapeFingerX::getValueNames(int index, KwStringList& names)
{
    if (index == static_cast<int>(Param::Time))
        KwLaneEffectCommon::valueNames(*this, names);
}

float KwTapeFingerX::getValueCount(int index)
{
    return index == static_cast<int>(Param::Time) ? KwLaneEffectCommon::valueCount(*this) : 0.0f;
}

bool KwTapeFingerX::tapesUsable() const
{
    return tapeLeft.data != nullptr && tapeRight.data != nullptr && tapeLength >= 2 &&
           tapeLeft.capacity >= tapeLength && tapeRight.capacity >= tapeLength;
}

void KwTapeFingerX::process(float* left, float* right, int frames)
{
    if (wetGain == 0.0f && mixStep == 0.0f)
        return;
    if (!tapesUsable())
        return;
    const float r = 1.0f - curveValue;
    const float f = 0.9f * r * r + 0.1f;
    float* tapeL = tapeLeft.data;
    float* tapeR = tapeRight.data;
    const uint32_t length = tapeLength;
    // Locals over the block: the host buffers could alias the members as far as the compiler knows, and every
    // recurrence would go through memory.
    float mix = mixLevel, fade = fadeGain, blend = blendGain;
    const float mixS = mixStep, fadeS = fadeStep, blendS = blendStep;
    float readAt = readPos;
    uint32_t writeAt = writePos;
    // The two channels' filters and held frames side by side in lanes 0 (left) and 1 (right), the same arithmetic
    // lane by lane.
    __m128 high = _mm_setr_ps(filters[0].high, filters[1].high, 0.0f, 0.0f);
    __m128 band = _mm_setr_ps(filters[0].band, filters[1].band, 0.0f, 0.0f);
    __m128 low = _mm_setr_ps(filters[0].low, filters[1].low, 0.0f, 0.0f);
    __m128 held = _mm_setr_ps(heldLeft, heldRight, 0.0f, 0.0f);
    const __m128 fV = _mm_set1_ps(f);
    const bool running = !stopped;
    const bool silentAfter = afterStop == 0.0f;
    for (int n = 0; n < frames; ++n)
    {
        mix += mixS;
        fade += fadeS;
        blend += blendS;
        const float wet = fade * mix;
        const float dry = 1.0f - mix;
        const float inL = left[n];
        const float inR = right[n];
        if (running)
        {
            tapeL[writeAt] = inL;
            tapeR[writeAt] = inR;
            if (++writeAt >= length)
                writeAt = 0;
            // The read head never passes the write head within one stop, but a stop as long as the tape (or a
            // tape shortened by a rate change) must wrap rather than read past the end.
            uint32_t i = static_cast<uint32_t>(Lane::truncClampU(readAt, 0xffffffffu));
            float fr = readAt - static_cast<float>(i);
            if (i >= length)
                i %= length;
            uint32_t j = i + 1 >= length ? 0 : i + 1;
            const __m128 a = _mm_setr_ps(tapeL[i], tapeR[i], 0.0f, 0.0f);
            const __m128 b = _mm_setr_ps(tapeL[j], tapeR[j], 0.0f, 0.0f);
            const __m128 x = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(fr), _mm_sub_ps(b, a)));
            high =
                _mm_sub_ps(_mm_sub_ps(_mm_add_ps(x, _mm_set1_ps(1e-18f)), _mm_mul_ps(_mm_set1_ps(0.73f), band)), low);
            band = _mm_add_ps(band, _mm_mul_ps(fV, high));
            low = _mm_add_ps(low, _mm_mul_ps(fV, band));
            const __m128 o = _mm_mul_ps(low, _mm_set1_ps(wet));
            held = _mm_add_ps(_mm_mul_ps(o, _mm_set1_ps(1.0f - blend)), _mm_mul_ps(held, _mm_set1_ps(blend)));
            const __m128 out = _mm_add_ps(held, _mm_mul_ps(_mm_setr_ps(inL, inR, 0.0f, 0.0f), _mm_set1_ps(dry)));
            left[n] = _mm_cvtss_f32(out);
            right[n] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
            readAt += r;
        }
        else if (silentAfter)
        {
            left[n] = inL * dry;
            right[n] = inR * dry;
        }
    }
    mixLevel = mix;
    fadeGain = fade;
    blendGain = blend;
    readPos = readAt;
    writePos = writeAt;
    alignas(16) float lanes[4][4];
    _mm_store_ps(lanes[0], high);
    _mm_store_ps(lanes[1], band);
    _mm_store_ps(lanes[2], low);
    _mm_store_ps(lanes[3], held);
    for (int c = 0; c < 2; ++c)
    {
        filters[c].high = lanes[0][c];
        filters[c].band = lanes[1][c];
        filters[c].low = lanes[2][c];
    }
    heldLeft = lanes[3][0];
    heldRight = lanes[3][1];
}
