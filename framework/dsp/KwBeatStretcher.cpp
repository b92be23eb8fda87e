#include "framework/dsp/KwBeatStretcher.h"

#include "framework/dsp/KwInputCapture.h"
#include "framework/dsp/KwLaneEffectCommon.h"

#include <type_traits>

using Lane = KwLaneEffectCommon;

namespace
{
uint32_t fadeFor(uint32_t length, float crossfade)
{
    return Lane::truncToU32(static_cast<float>(static_cast<int64_t>(length) - 4) * crossfade + 3.0f);
}
} // namespace

KwBeatStretcher::KwBeatStretcher(int typeId, KwSystemInfo* info, KwTimeTableList* tables)
    : KwEffect(typeId, kParameterCount, info, tables != nullptr ? tables : getTimeTableList0())
{
    Lane::describe(*this, "Stretcher", kParameters);
    historyLength = static_cast<uint64_t>(Lane::truncToInt(kHistoryFrames * systemInfo->sampleRateRatio));
    for (AlignedFloatBuffer* b : {&captureLeft, &captureRight, &historyLeft, &historyRight})
        b->allocate(0, true, true, stateBuffers);
    sizeBuffers();
    const uint64_t work = systemInfo->tickFrames > 0 ? static_cast<uint64_t>(systemInfo->tickFrames) : 64;
    workLeft.allocate(work, false, true, stateBuffers);
    workRight.allocate(work, false, true, stateBuffers);
    span = 0;
    tempoChanged();
    for (int i = 0; i < 3; ++i)
        setParameter(i, kParameters[i].defaultValue);
    joinEffectList();
}

KwBeatStretcher::~KwBeatStretcher()
{
    leaveEffectList();
    captureLeft.release();
    captureRight.release();
    historyLeft.release();
    historyRight.release();
    workLeft.release();
    workRight.release();
}

void KwBeatStretcher::tempoChanged()
{
    const int32_t newSpan = Lane::truncToInt(systemInfo->samplesPerBeat * 8.0);
    if (newSpan == span)
        return;
    span = newSpan;
    historyLength = static_cast<uint64_t>(Lane::truncToInt(kHistoryFrames * systemInfo->sampleRateRatio));
    if (static_cast<uint64_t>(historyPos) >= historyLength)
        historyPos = 0;
    const uint64_t spanFrames = span > 0 ? static_cast<uint64_t>(span) : 0;
    Lane::growBuffer(captureLeft, spanFrames + historyLength);
    Lane::growBuffer(captureRight, spanFrames + historyLength);
    Lane::growBuffer(historyLeft, historyLength);
    Lane::growBuffer(historyRight, historyLength);
    startOffset = static_cast<uint32_t>(historyLength);
    captureSpan = static_cast<uint32_t>(spanFrames);
    if (span == 0)
        auxWord = 3;
}

// The history ring (an eighth of a second) and a capture of eight beats at the slowest tempo after it: sized
// here, no tempo change outgrows the capture.
void KwBeatStretcher::sizeBuffers()
{
    const int32_t history = Lane::truncToInt(kHistoryFrames * systemInfo->sampleRateRatio);
    const uint64_t ring = history > 0 ? static_cast<uint64_t>(history) : 0;
    const uint64_t capture = ring + Lane::slowestFrames(*this, 8.0);
    captureLeft.resizeExact(capture, true);
    captureRight.resizeExact(capture, true);
    historyLeft.resizeExact(ring, true);
    historyRight.resizeExact(ring, true);
}

void KwBeatStretcher::prepare()
{
    sizeBuffers();
    tempoChanged();
    Lane::zero(captureLeft, captureLeft.size);
    Lane::zero(captureRight, captureRight.size);
    Lane::zero(historyLeft, historyLeft.size);
    Lane::zero(historyRight, historyRight.size);
}

// A trigger unrolls the history ring into the capture's start at once, and the capture goes on from there; a
// running one from its head.
void KwBeatStretcher::touchStatePages()
{
    for (AlignedFloatBuffer* b : {&historyLeft, &historyRight, &captureLeft, &captureRight})
        b->touchFrames(0, historyLength);
    for (const double at : {static_cast<double>(historyLength), static_cast<double>(capturePos)})
        Lane::touchAround(captureLeft, captureRight, at, captureLeft.size);
}

void KwBeatStretcher::clear()
{
    capturePos = 0;
    historyPos = 0;
    declickCount = 0;
    heldLeft = 0.0f;
    heldRight = 0.0f;
    mixStep = 0.0f;
    mixLevel = 0.0f;
}

void KwBeatStretcher::setParameter(int index, float value)
{
    if (index < 0 || index >= kParameterCount)
    {
        reportUnknownParameter("KwBeatStretcher");
        return;
    }
    values[index] = value;
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Amount:
        amount = v;
        break;
    case Param::Grainsize:
    {
        const float range = static_cast<float>(static_cast<int64_t>(historyLength) - kMinGrain);
        const int32_t size = Lane::truncToInt(range * v) + kMinGrain;
        grainSize = size > 1 ? static_cast<uint32_t>(size) : 1u;
        break;
    }
    case Param::XFade:
        crossfade = 0.1f + 0.9f * v;
        break;
    case Param::Gate:
        Lane::applyGate(*this, lastGate, value, [this] { trigger(); });
        break;
    default:
        break;
    }
}

void KwBeatStretcher::update()
{
    Lane::smoothMix(*this, mixLevel, mixStep, -Lane::kSnapSymmetric, Lane::kSnapSymmetric);
}

void KwBeatStretcher::setMix(float m)
{
    Lane::setMixTarget(*this, m);
}

int KwBeatStretcher::activate()
{
    trigger();
    return 1;
}

void KwBeatStretcher::release()
{
    active = false;
}

void KwBeatStretcher::startGrains(uint32_t from)
{
    grainPos = 0;
    grainStart = from;
    grainLength = grainSize;
    grainAmount = amount;
    grainFade = fadeFor(grainLength, crossfade);
    nextGrainStart = Lane::truncToU32(static_cast<float>(from) + static_cast<float>(grainLength) * grainAmount);
}

int KwBeatStretcher::trigger()
{
    startGrains(static_cast<uint32_t>(historyLength));

    // The capture opens with the ring's eighth of a second, oldest first.
    uint64_t h = historyLength;
    const uint64_t ring = Lane::usableFrames(historyLeft, historyRight);
    const uint64_t room = Lane::usableFrames(captureLeft, captureRight);
    h = h < ring ? h : ring;
    h = h < room ? h : room;
    KwInputCapture::unrollRing(historyLeft.data, historyRight.data, static_cast<int64_t>(h), historyPos,
                               captureLeft.data, captureRight.data);
    capturePos = static_cast<int32_t>(historyLength);
    capturing = 1;

    declickCount = active ? kRetriggerBlend : 0;
    active = true;
    return 1;
}

void KwBeatStretcher::recordInput(float* left, float* right, int frames)
{
    KwInputCapture::recordStretcher(left, right, frames, KwInputCapture::of(captureLeft, captureRight),
                                    KwInputCapture::of(historyLeft, historyRight), static_cast<int32_t>(historyLength),
                                    span, historyPos, capturePos, capturing);
}

// Grain reads stay inside the captured span: the crossfade source of a grain near the span's end (or of a player
// left behind by a tempo change) would otherwise run past it.
namespace
{
// The captured sample at index, held to 0..last; nothing when last is negative.
inline float heldSample(const float* data, int64_t index, int64_t last)
{
    if (last < 0)
        return 0.0f;
    index = index < 0 ? 0 : (index > last ? last : index);
    return data[index];
}
} // namespace

int64_t KwBeatStretcher::captureLast() const
{
    int64_t last = static_cast<int64_t>(startOffset) + static_cast<int64_t>(captureSpan) - 1;
    const int64_t held = static_cast<int64_t>(Lane::usableFrames(captureLeft, captureRight)) - 1;
    return last < held ? last : held;
}

float KwBeatStretcher::captureAt(const AlignedFloatBuffer& buffer, int64_t index) const
{
    return heldSample(buffer.data, index, captureLast());
}

void KwBeatStretcher::process(float* left, float* right, int frames)
{
    if (frames < 1)
        return;
    recordInput(left, right, frames);
    if (!active)
        return;

    // A closed lane (mix at 0 and not moving) hears nothing of the grains, but the gate never releases it: the
    // grains keep moving, and each chunk's last frame is still read so that the held frame a retrigger blends
    // from is the one it would be.
    const bool closed = mixLevel == 0.0f && mixStep == 0.0f;
    Lane::Ramp ramp;
    ramp.begin(mixLevel, mixStep, frames);
    const bool fullyWet = mixLevel >= 1.0f && mixStep == 0.0f;
    const int chunkFrames = static_cast<int>(Lane::usableFrames(workLeft, workRight));
    if (chunkFrames < 1)
        return;
    float* workL = workLeft.data;
    float* workR = workRight.data;
    const uint32_t end = startOffset + captureSpan;
    // Grain restarts leave the capture span and buffers alone: its last readable index holds for the block.
    const int64_t last = captureLast();
    const float* capL = captureLeft.data;
    const float* capR = captureRight.data;

    // The work buffers hold one control tick; a longer block runs through them one tick at a time.
    for (int done = 0; done < frames;)
    {
        const int count = frames - done < chunkFrames ? frames - done : chunkFrames;
        // Closed, only the chunk's last frame is read.
        auto readGrains = [&](auto closedTag)
        {
            // The grain state runs on locals: the work buffers could alias the grain amount as far as the compiler
            // knows. The restart is startGrains' steps.
            uint32_t start = grainStart, next = nextGrainStart, pos = grainPos, length = grainLength;
            uint32_t fade = grainFade;
            float share = grainAmount;
            for (int i = 0; i < count; ++i)
            {
                if constexpr (decltype(closedTag)::value)
                {
                    // Closed: frames before the chunk's last that neither restart nor end a grain only move the
                    // grain on, so they go in one step.
                    const uint32_t at = start + pos;
                    if (at < end && pos < length)
                    {
                        int64_t k = static_cast<int64_t>(end) - at;
                        const int64_t inGrain = static_cast<int64_t>(length) - pos - 1;
                        const int64_t beforeLast = static_cast<int64_t>(count) - 1 - i;
                        k = k < inGrain ? k : inGrain;
                        k = k < beforeLast ? k : beforeLast;
                        if (k > 0)
                        {
                            pos += static_cast<uint32_t>(k);
                            i += static_cast<int>(k);
                        }
                    }
                }
                uint32_t p = start + pos;
                if (p >= end)
                {
                    pos = 0;
                    start = startOffset;
                    length = grainSize;
                    share = amount;
                    fade = fadeFor(length, crossfade);
                    next = Lane::truncToU32(static_cast<float>(startOffset) + static_cast<float>(length) * share);
                    p = startOffset;
                }
                if (!decltype(closedTag)::value || i + 1 == count)
                {
                    float sl = heldSample(capL, p, last);
                    float sr = heldSample(capR, p, last);
                    if (fade > 0 && pos + fade >= length)
                    {
                        const uint32_t r = length - pos;
                        const float x = static_cast<float>(static_cast<int64_t>(fade) - r) / static_cast<float>(fade);
                        const int64_t from = static_cast<int64_t>(next) - r;
                        sl = sl * (1.0f - x) + heldSample(capL, from, last) * x;
                        sr = sr * (1.0f - x) + heldSample(capR, from, last) * x;
                    }
                    workL[i] = sl;
                    workR[i] = sr;
                }
                if (++pos >= length)
                {
                    pos = 0;
                    start = next;
                    share = amount;
                    length = grainSize;
                    fade = fadeFor(length, crossfade);
                    next = Lane::truncToU32(static_cast<float>(next) + static_cast<float>(length) * share);
                }
            }
            grainStart = start;
            nextGrainStart = next;
            grainPos = pos;
            grainLength = length;
            grainFade = fade;
            grainAmount = share;
        };
        if (closed)
            readGrains(std::true_type{});
        else
            readGrains(std::false_type{});

        if (closed)
        {
            // The declick only counts down: its output is not heard.
            if (declickCount > 0)
                declickCount = declickCount > count ? declickCount - count : 0;
            else
            {
                heldLeft = workL[count - 1];
                heldRight = workR[count - 1];
            }
            done += count;
            continue;
        }
        if (declickCount > 0)
        {
            for (int i = 0; i < count && declickCount > 0; ++i)
            {
                --declickCount;
                const float a = static_cast<float>(declickCount) / 100.0f;
                workL[i] = workL[i] * (1.0f - a) + heldLeft * a;
                workR[i] = workR[i] * (1.0f - a) + heldRight * a;
            }
        }
        else
        {
            heldLeft = workL[count - 1];
            heldRight = workR[count - 1];
        }

        for (int i = 0; i < count; ++i)
        {
            const float dry = ramp.nextDry();
            const float wet = ramp.nextWet();
            float wl = workL[i];
            float wr = workR[i];
            if (!fullyWet)
            {
                wl *= wet;
                wr *= wet;
            }
            left[done + i] = left[done + i] * dry + wl;
            right[done + i] = right[done + i] * dry + wr;
        }
        done += count;
    }
}

// The gate shows nothing: the text stays as it is.
void KwBeatStretcher::getParameterDisplay(int index, float value, char* text)
{
    Lane::declaredDisplay(*this, index, value, text);
}
