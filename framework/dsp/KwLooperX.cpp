#include "framework/dsp/KwLooperX.h"

#include "framework/dsp/KwInputCapture.h"
#include "framework/dsp/KwLaneEffectCommon.h"

#include <cmath>

#include <xmmintrin.h>

using Lane = KwLaneEffectCommon;

KwLooperX::KwLooperX(int typeId, KwSystemInfo* info, KwTimeTableList* tables)
    : KwEffect(typeId, kParameterCount, info, tables != nullptr ? tables : getTimeTableList1())
{
    Lane::describe(*this, "Looper", kParameters);
    capacity = Lane::truncToInt(systemInfo->samplesPerBeat * 4.0);
    loopLength = 0;
    for (AlignedFloatBuffer* b : {&loopLeft, &loopRight, &historyLeft, &historyRight, &tailLeft, &tailRight})
        b->allocate(0, true, true, stateBuffers);
    sizeBuffers();
    joinEffectList();
    tempoChanged();
    clear();
    for (int i = 0; i < 3; ++i)
        setParameter(i, kParameters[i].defaultValue);
}

KwLooperX::~KwLooperX()
{
    leaveEffectList();
    loopLeft.release();
    loopRight.release();
    historyLeft.release();
    historyRight.release();
    tailLeft.release();
    tailRight.release();
}

void KwLooperX::tempoChanged()
{
    const int32_t newCapacity = Lane::truncToInt(systemInfo->samplesPerBeat * 4.0);
    if (newCapacity == capacity)
        return;
    capacity = newCapacity;
    if (capacity <= pendingLength)
        loopLength = capacity - 1;
    if (historyPos >= capacity)
        historyPos = 0;
    const uint64_t frames = capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
    Lane::growBuffer(loopLeft, frames + 1);
    Lane::growBuffer(loopRight, frames + 1);
    Lane::growBuffer(historyLeft, frames);
    Lane::growBuffer(historyRight, frames);
    Lane::growBuffer(tailLeft, frames);
    Lane::growBuffer(tailRight, frames);
    const int32_t length = static_cast<int32_t>(Lane::sizeFrames(*this, values[static_cast<int>(Param::Size)]));
    if (std::abs(length - loopLength) > kSizeThreshold)
        pendingLength = length;
}

// A bar at the slowest tempo: the loop reads at most a bar from the capture's start (and one frame past it), the
// history ring and the tail hold a bar. The capture may run on towards two bars, but nothing past the first bar
// is ever read, so it ends at the block's end. Sized here, no tempo change outgrows the blocks.
void KwLooperX::sizeBuffers()
{
    const uint64_t bar = Lane::slowestFrames(*this, 4.0);
    loopLeft.resizeExact(bar + 1, true);
    loopRight.resizeExact(bar + 1, true);
    historyLeft.resizeExact(bar, true);
    historyRight.resizeExact(bar, true);
    tailLeft.resizeExact(bar, true);
    tailRight.resizeExact(bar, true);
}

void KwLooperX::prepare()
{
    sizeBuffers();
    tempoChanged();
}

// A trigger unrolls a bar of history into the tail at once; the ring itself is written block by block, and the
// loop around its capture and read heads and from its start, where a trigger sets both.
void KwLooperX::touchStatePages()
{
    const uint64_t frames = capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
    for (AlignedFloatBuffer* b : {&historyLeft, &historyRight, &tailLeft, &tailRight})
        b->touchFrames(0, frames);
    for (const double at : {0.0, static_cast<double>(capturePos), static_cast<double>(readPos)})
        Lane::touchAround(loopLeft, loopRight, at, loopLeft.size);
}

void KwLooperX::stateBuffersRefilled(const KwStateBufferList* list)
{
    if (Lane::refilledBy(historyLeft, list) && Lane::refilledBy(historyRight, list))
        historyWritten = 0;
    if (Lane::refilledBy(tailLeft, list) && Lane::refilledBy(tailRight, list))
        tailWritten = 0;
}

void KwLooperX::clear()
{
    // Only two bars of the loop at this tempo are cleared: audio from before may lie past them, and is read once
    // the tempo slows (kept so stored programs render as before).
    const uint64_t frames = capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
    Lane::zero(loopLeft, 2 * frames);
    Lane::zero(loopRight, 2 * frames);
    for (AlignedFloatBuffer* b : {&historyLeft, &historyRight, &tailLeft, &tailRight})
        Lane::zero(*b, b->size);
    capturePos = 0;
    historyPos = 0;
    historyWritten = 0;
    tailWritten = 0;
    crossfadeLength = 0.0f;
    readPos = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        filterLeft[i] = 0.0f;
        filterRight[i] = 0.0f;
    }
    mixStep = 0.0f;
    mixLevel = 0.0f;
    heldLeft = 0.0f;
    heldRight = 0.0f;
    declickCount = 1.0f;
}

void KwLooperX::setParameter(int index, float value)
{
    if (index < 0 || index >= kParameterCount)
        return;
    values[index] = value;
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
    {
        const int32_t length = static_cast<int32_t>(Lane::sizeFrames(*this, v));
        if (std::abs(length - loopLength) > kSizeThreshold)
            pendingLength = length;
        break;
    }
    case Param::Direction:
        readSpeed = v;
        break;
    case Param::XFade:
        crossfade = v;
        break;
    case Param::Decay:
        decay = 0.03f + 0.97f * v;
        decayStep = Lane::decayStep(*this, decay);
        break;
    case Param::Gate:
        Lane::applyGate(*this, lastGate, value, [this] { trigger(); });
        break;
    default:
        break;
    }
}

void KwLooperX::update()
{
    Lane::smoothMix(*this, mixLevel, mixStep, Lane::kSnapLowAsymmetric, Lane::kSnapHighAsymmetric);
}

void KwLooperX::setMix(float m)
{
    Lane::setMixTarget(*this, m);
}

int KwLooperX::activate()
{
    return trigger();
}

void KwLooperX::release()
{
    running = false;
}

int KwLooperX::trigger()
{
    readPos = 0.0f;
    capturing = 1;
    capturePos = 0;

    // The tail ends with the frame just before the trigger, so a pass end can run into the capture's start.
    const uint64_t ring = Lane::usableFrames(historyLeft, historyRight);
    const uint64_t tail = Lane::usableFrames(tailLeft, tailRight);
    uint64_t length = capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
    if (length > ring)
        length = ring;
    if (length > tail)
        length = tail;
    tailWritten =
        KwInputCapture::unrollWrittenRing(historyLeft.data, historyRight.data, static_cast<int64_t>(length), historyPos,
                                          historyWritten, tailLeft.data, tailRight.data, tailWritten);

    if (!running)
    {
        loopLength = pendingLength;
        for (int i = 0; i < 3; ++i)
        {
            filterLeft[i] = 0.0f;
            filterRight[i] = 0.0f;
        }
        crossfadeLength = static_cast<float>(pendingLength - 1) * crossfade;
        declickCount = 0.0f;
        decayGain = 1.0f;
        decayStep = Lane::decayStep(*this, decay);
    }
    else
    {
        declickCount = kBlendFrames;
    }
    running = true;
    return 1;
}

void KwLooperX::recordInput(float* left, float* right, int frames)
{
    const int32_t ring = KwInputCapture::ringFrames(capacity, KwInputCapture::of(historyLeft, historyRight));
    if (ring > 0)
        historyWritten = KwInputCapture::ringWrittenEnd(historyWritten, ring, historyPos, frames);
    KwInputCapture::recordLooper(left, right, frames, KwInputCapture::of(loopLeft, loopRight),
                                 KwInputCapture::of(historyLeft, historyRight), capacity, historyPos, capturePos,
                                 capturing);
}

void KwLooperX::process(float* left, float* right, int frames)
{
    if (frames < 1)
        return;
    recordInput(left, right, frames);
    if (!running)
        return;

    Lane::Ramp ramp;
    ramp.begin(mixLevel, mixStep, frames);
    const float f = 0.9f * (readSpeed * readSpeed) + 0.1f;

    const uint64_t loopFrames = Lane::usableFrames(loopLeft, loopRight);
    const uint64_t tailFrames = Lane::usableFrames(tailLeft, tailRight);
    // A tempo change can leave a loop longer than the bar playing; the tail is read only inside what it holds.
    int64_t tailLast = capacity < static_cast<int64_t>(tailFrames) ? capacity : static_cast<int64_t>(tailFrames);
    tailLast -= 1;

    // The per-frame state lives in locals: the output pointers could alias the members otherwise.
    const float* loopL = loopLeft.data;
    const float* loopR = loopRight.data;
    const float* tailL = tailLeft.data;
    const float* tailR = tailRight.data;
    const float speed = readSpeed;
    const float step = decayStep;
    float pos = readPos;
    float gain = decayGain;
    float declick = declickCount;
    // The two channels' filters, held samples and output blend side by side in lanes 0 (left) and 1 (right), the
    // same arithmetic lane by lane.
    __m128 held = _mm_setr_ps(heldLeft, heldRight, 0.0f, 0.0f);
    __m128 band = _mm_setr_ps(filterLeft[1], filterRight[1], 0.0f, 0.0f);
    __m128 low = _mm_setr_ps(filterLeft[2], filterRight[2], 0.0f, 0.0f);
    __m128 high = _mm_setr_ps(filterLeft[0], filterRight[0], 0.0f, 0.0f);
    const __m128 fV = _mm_set1_ps(f);
    const float top = static_cast<float>(capacity);
    // The loop length and its crossfade change only at a pass end: locals too, written back after the block.
    int32_t length = loopLength;
    float fadeLength = crossfadeLength;
    const int32_t pending = pendingLength;
    const float fadeShare = crossfade;

    for (int n = 0; n < frames; ++n)
    {
        int64_t i = (pos < 0.0f || pos > top) ? 0 : static_cast<int64_t>(pos);
        if (static_cast<uint64_t>(i) >= loopFrames)
            i = 0;
        float sl = loopL[i];
        float sr = loopR[i];
        if (speed > 0.0f && fadeLength > 0.0f && static_cast<float>(i) >= static_cast<float>(length) - fadeLength &&
            tailLast >= 0)
        {
            const int64_t k = length - i > 0 ? length - i : 0;
            const float x = (fadeLength - static_cast<float>(k)) / fadeLength;
            int64_t t = capacity - k;
            t = t < 0 ? 0 : (t > tailLast ? tailLast : t);
            sl = loopL[i] * (1.0f - x) + tailL[t] * x;
            sr = loopR[i] * (1.0f - x) + tailR[t] * x;
        }

        const __m128 source = _mm_setr_ps(sl, sr, 0.0f, 0.0f);
        high = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(source, _mm_set1_ps(kDenormalOffset)), _mm_mul_ps(_mm_set1_ps(kDamping), band)), low);
        band = _mm_add_ps(band, _mm_mul_ps(fV, high));
        low = _mm_add_ps(low, _mm_mul_ps(fV, band));
        __m128 result = low;

        if (declick > 0.0f)
        {
            declick -= 1.0f;
            const float a = declick * kBlendStep;
            result = _mm_add_ps(_mm_mul_ps(result, _mm_set1_ps(1.0f - a)), _mm_mul_ps(held, _mm_set1_ps(a)));
            gain = gain + kBlendStep < 1.0f ? gain + kBlendStep : 1.0f;
        }
        else
        {
            held = result;
        }

        const float dry = ramp.nextDry();
        const float wet = ramp.nextWet();
        const __m128 wetFrame = _mm_mul_ps(_mm_mul_ps(result, _mm_set1_ps(gain)), _mm_set1_ps(wet));
        // Frame by frame as before: a caller passing one buffer twice sees the left result in the right input.
        left[n] = left[n] * dry + _mm_cvtss_f32(wetFrame);
        right[n] = right[n] * dry + _mm_cvtss_f32(_mm_shuffle_ps(wetFrame, wetFrame, _MM_SHUFFLE(1, 1, 1, 1)));

        pos += speed;
        if (pos >= static_cast<float>(length))
        {
            pos -= static_cast<float>(length);
            length = pending;
            fadeLength = static_cast<float>(length - 1) * fadeShare;
        }
        const float g = gain + step;
        gain = g > 0.0f ? g : 0.0f;
    }

    loopLength = length;
    crossfadeLength = fadeLength;
    alignas(16) float lanes[4][4];
    _mm_store_ps(lanes[0], high);
    _mm_store_ps(lanes[1], band);
    _mm_store_ps(lanes[2], low);
    _mm_store_ps(lanes[3], held);
    for (int k = 0; k < 3; ++k)
    {
        filterLeft[k] = lanes[k][0];
        filterRight[k] = lanes[k][1];
    }
    heldLeft = lanes[3][0];
    heldRight = lanes[3][1];
    readPos = pos;
    decayGain = gain;
    declickCount = declick;
}

// The size names come from the selected time table.
void KwLooperX::getParameterDisplay(int index, float value, char* text)
{
    if (index == static_cast<int>(Param::Size))
        Lane::formatSizeName(*this, value, text);
    else
        Lane::declaredDisplay(*this, index, value, text);
}

void KwLooperX::getValueNames(int index, std::vector<std::string>& names)
{
    if (index == static_cast<int>(Param::Size))
        Lane::valueNames(*this, names);
}

float KwLooperX::getValueCount(int index)
{
    return index == static_cast<int>(Param::Size) ? Lane::valueCount(*this) : 0.0f;
}
