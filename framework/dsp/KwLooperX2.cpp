/*
 * Records the input into one loop buffer from each trigger and replays it as a series of
 * repetitions. Each repetition fades in from the loop's start, plays at readSpeed until playEnd,
 * fades out, and then waits out the loop length. After that, nextRepetition scales the speed by
 * pitchChange and the length by sizeChange. process writes the block's input at the record head
 * before any reading, so a fresh start reads frames written in that same block. readFrame and the
 * inlined steady path share lastReadLeft/lastReadRight, which are held whenever the read head
 * leaves the readable range.
 */
#include "framework/dsp/KwLooperX2.h"

#include "framework/dsp/KwLaneEffectCommon.h"

#include <cmath>

#include <emmintrin.h>

using Lane = KwLaneEffectCommon;

KwLooperX2::KwLooperX2(int typeId, KwSystemInfo* info, KwTimeTableList* tables)
    : KwEffect(typeId, kParameterCount, info, tables != nullptr ? tables : getTimeTableList1())
{
    Lane::describe(*this, "Looper", kParameters);
    // A bar of four beats; the buffers hold one frame more so interpolation can read frame i + 1.
    capacity = Lane::truncToU32(systemInfo->samplesPerBeat * 4.0);
    loopLeft.allocate(0, true, true, stateBuffers);
    loopRight.allocate(0, true, true, stateBuffers);
    sizeBuffers();
    // capacity was just set from the same value, so this returns at its first check; baseLength
    // comes from the Size parameter set below.
    tempoChanged();
    Lane::zero(loopLeft, capacity + 1ull);
    Lane::zero(loopRight, capacity + 1ull);
    mixLevel = 0.0f;
    mixStep = 0.0f;
    for (int i = 0; i < 4; ++i)
        setParameter(i, kParameters[i].defaultValue);
    joinEffectList();
    // started is false here, so this takes the fresh-start path and the first capture begins at
    // once.
    trigger();
}

KwLooperX2::~KwLooperX2()
{
    leaveEffectList();
    loopLeft.release();
    loopRight.release();
}

void KwLooperX2::tempoChanged()
{
    const uint32_t newCapacity = Lane::truncToU32(systemInfo->samplesPerBeat * 4.0);
    if (newCapacity == capacity)
        return;
    // auxWord reads 2 while the change is applied, then 0, or 3 when the new tempo gives no
    // frames.
    auxWord = 2;
    capacity = newCapacity;
    // Keeps a playing loop inside the new bar. For example, capacity 48000 and loopLength 60000
    // give 47999.
    if (loopLength >= capacity)
        loopLength = capacity > 0 ? capacity - 1 : 0;
    if (readPos >= static_cast<float>(loopLength))
        readPos = 0.0f;
    Lane::growBuffer(loopLeft, capacity + 1ull);
    Lane::growBuffer(loopRight, capacity + 1ull);
    // Only baseLength is refreshed; the playing loop takes it at its next start or repetition.
    baseLength = Lane::sizeFrames(*this, values[static_cast<int>(Param::Size)]);
    auxWord = capacity == 0 ? 3 : 0;
}

// A bar at the slowest tempo and one frame: sized here, no tempo change outgrows the loop.
void KwLooperX2::sizeBuffers()
{
    const uint64_t frames = Lane::slowestFrames(*this, 4.0) + 1;
    loopLeft.resizeExact(frames, true);
    loopRight.resizeExact(frames, true);
}

void KwLooperX2::prepare()
{
    sizeBuffers();
    tempoChanged();
    // Zeroed after tempoChanged so the cleared span matches the capacity in force.
    Lane::zero(loopLeft, capacity + 1ull);
    Lane::zero(loopRight, capacity + 1ull);
}

// The record and read heads, and the loop's start where a trigger sets both.
void KwLooperX2::touchStatePages()
{
    const uint64_t length = static_cast<uint64_t>(capacity) + 1;
    for (const double at : {0.0, static_cast<double>(recordPos), static_cast<double>(readPos)})
        Lane::touchAround(loopLeft, loopRight, at, length);
}

void KwLooperX2::clear()
{
    // Only the buffers, the read head and the mix are reset; the phase flags and the record head
    // keep running.
    Lane::zero(loopLeft, capacity + 1ull);
    Lane::zero(loopRight, capacity + 1ull);
    readPos = 0.0f;
    mixStep = 0.0f;
    mixLevel = 0.0f;
}

void KwLooperX2::setParameter(int index, float value)
{
    if (index < 0 || index >= kParameterCount)
        return;
    values[index] = value;
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        baseLength = Lane::sizeFrames(*this, v);
        break;
    case Param::Env:
        // The envelope is 0.1 to just under 1 and scales how much of each repetition sounds before
        // its fade-out.
        envelope = 0.1f + 0.899999f * v;
        break;
    case Param::SizeChange:
        // There is a dead zone of ±0.01 around the centre that gives exactly 1, so the length
        // stays at baseLength. Outside it the factor runs from 0.5 to 1.5 and compounds with each
        // repetition.
        sizeChange = std::fabs(v - 0.5f) < 0.01f ? 1.0f : v + 0.5f;
        break;
    case Param::PitchChange:
        // A per-repetition speed factor from 0.85 to 1.15, compounding in nextRepetition until it
        // reaches kMinSpeed or kMaxSpeed.
        pitchChange = 1.0f + 0.3f * (v - 0.5f);
        break;
    case Param::Gate:
        Lane::applyGate(*this, lastGate, value, [this] { trigger(); });
        break;
    case Param::Count:
        break;
    }
}

void KwLooperX2::update()
{
    Lane::smoothMix(*this, mixLevel, mixStep, Lane::kSnapLowAsymmetric, Lane::kSnapHighAsymmetric);
}

void KwLooperX2::setMix(float m)
{
    Lane::setMixTarget(*this, m);
}

int KwLooperX2::activate()
{
    trigger();
    return 1;
}

void KwLooperX2::release()
{
    // process never reads started, so playback goes on; only the next trigger is affected, taking
    // the fresh-start path.
    started = false;
}

void KwLooperX2::startLength()
{
    // baseLength is clamped to kMinLoop..capacity, but the capacity wins when baseLength exceeds
    // it, even below kMinLoop.
    loopLength = baseLength > capacity ? capacity : (baseLength > kMinLoop ? baseLength : kMinLoop);
    // The first 40 frames always sound and the rest is scaled by the envelope. For example,
    // loopLength 1000 with envelope 0.5 gives 960 × 0.5 + 40 = 520.
    const int end = Lane::truncToInt(static_cast<float>(static_cast<int64_t>(loopLength) - 40) * envelope) + 40;
    playEnd = end > 40 ? static_cast<uint32_t>(end) : 40u;
}

int KwLooperX2::trigger()
{
    if (!started)
    {
        readPos = 0.0f;
        recordPos = 0;
        fadingIn = false;
        fadingOut = false;
        waiting = false;
        restartPending = false;
        playing = true;
        started = true;
        recording = 1;
        repeatCounter = 0;
        readSpeed = 1.0f;
        startLength();
        return 1;
    }
    // A retrigger always restarts the capture at frame 0, whatever phase playback is in.
    recording = 1;
    recordPos = 0;
    // The loop is silent between repetitions, so a fresh one fades in at once.
    if (waiting)
    {
        fadingOut = false;
        playing = false;
        waiting = false;
        fadeInGain = 0.0f;
        readPos = 0.0f;
        repeatCounter = 0;
        fadingIn = true;
        readSpeed = 1.0f;
        startLength();
        return 1;
    }
    fadingIn = false;
    playing = false;
    // A fade-out already running keeps its current gain instead of jumping back to kFadeOutStart.
    if (!fadingOut)
        fadeOutGain = kFadeOutStart;
    fadingOut = true;
    // restartMark and the frame counter, which advances on each fading-out frame, together measure
    // how far the new capture has run when the fade ends.
    restartMark = repeatCounter;
    restartPending = true;
    return 1;
}

// Every phase reads through here: at or beyond the capacity the previous frame is held, so that a fade running
// past a full-length repetition (or a read head left behind by a tempo change) stays inside the buffers.
inline void KwLooperX2::readFrame(float& l, float& r)
{
    const uint64_t frames = Lane::usableFrames(loopLeft, loopRight);
    // The limit is the last frame that still has a successor inside the buffers, or the capacity
    // if that is smaller.
    const float limit = static_cast<float>(frames > 0 && frames - 1 < capacity ? frames - 1 : capacity);
    if (readPos >= 0.0f && readPos < limit)
    {
        const uint32_t i = static_cast<uint32_t>(readPos);
        const float frac = readPos - static_cast<float>(i);
        const float* a = loopLeft.data;
        const float* b = loopRight.data;
        // Linear interpolation between frames i and i + 1. For example, readPos 10.25 gives a[10]
        // + 0.25 × (a[11] − a[10]).
        lastReadLeft = a[i] + frac * (a[i + 1] - a[i]);
        lastReadRight = b[i] + frac * (b[i + 1] - b[i]);
    }
    l = lastReadLeft;
    r = lastReadRight;
}

void KwLooperX2::nextRepetition()
{
    float speed = readSpeed * pitchChange;
    // The speed is clamped to kMinSpeed..kMaxSpeed.
    readSpeed = speed < kMinSpeed ? kMinSpeed : (speed > kMaxSpeed ? kMaxSpeed : speed);
    fadeInGain = 0.0f;
    readPos = 0.0f;
    fadingIn = true;
    waiting = false;

    uint32_t length;
    if (sizeChange == 1.0f)
        length = baseLength;
    else if (sizeChange < 1.0f && loopLength < kSoftShrinkBelow)
    {
        const float shrink = 1.0f - sizeChange;
        // A soft shrink for loops below kSoftShrinkBelow. For example, sizeChange 0.8 gives shrink
        // 0.2 and factor 1 − 0.04 = 0.96 instead of 0.8.
        length = Lane::truncToU32(static_cast<float>(loopLength) * (1.0f - shrink * shrink));
    }
    else
        length = Lane::truncToU32(static_cast<float>(loopLength) * sizeChange);
    if (length > capacity)
        length = capacity;
    // Unlike startLength, kMinLoop wins here even over a smaller capacity.
    loopLength = length > kMinLoop ? length : kMinLoop;

    // This is the frames a read at this speed takes to cross the loop. For example, loopLength
    // 1000 at speed 2 gives 500 − 1 = 499.
    const int played = Lane::truncToInt(static_cast<float>(loopLength) / readSpeed) - 1;
    repeatCounter = 0;
    // This continues the example: 459 × 0.5 + 80 = 309 with envelope 0.5. The extra 40 over
    // startLength covers the fade-in frames added to the counter in one step.
    const int end = Lane::truncToInt(static_cast<float>(played - 40) * envelope) + 80;
    playEnd = end > 40 ? static_cast<uint32_t>(end) : 40u;
}

void KwLooperX2::process(float* left, float* right, int frames)
{
    if (frames < 1)
        return;
    // With the mix fully off nothing is recorded and no phase advances; the block passes through
    // untouched.
    if (mixLevel == 0.0f && mixStep == 0.0f)
        return;

    if (recording != 0)
    {
        const uint64_t frameRoom = Lane::usableFrames(loopLeft, loopRight);
        // Recording stops at the capacity or the buffer's end, whichever comes first.
        const uint32_t limit = frameRoom < capacity ? static_cast<uint32_t>(frameRoom) : capacity;
        if (recordPos >= limit)
        {
            recording = 0;
        }
        else
        {
            uint32_t count = static_cast<uint32_t>(frames);
            // A block that fills the room exactly also ends the capture.
            if (count >= limit - recordPos)
            {
                count = limit - recordPos;
                recording = 0;
            }
            for (uint32_t i = 0; i < count; ++i)
            {
                loopLeft.data[recordPos + i] = left[i];
                loopRight.data[recordPos + i] = right[i];
            }
            recordPos += count;
        }
    }

    Lane::Ramp ramp;
    ramp.begin(mixLevel, mixStep, frames);

    for (int i = 0; i < frames; ++i)
    {
        // This path runs the playing phase until its fade-out or the end of the block. It then
        // either leaves the loop or switches to fading out and continues with the next frame.
        if (!fadingIn && playing)
        {
            // The steady part of a repetition runs on locals until it reaches its fade-out (the host buffers could
            // alias the members as far as the compiler knows): the same steps as the playing branch below.
            const uint64_t usable = Lane::usableFrames(loopLeft, loopRight);
            const float limit = static_cast<float>(usable > 0 && usable - 1 < capacity ? usable - 1 : capacity);
            const float* a = loopLeft.data;
            const float* b = loopRight.data;
            const float speed = readSpeed;
            // fadeAt equals the threshold the playing branch below tests against.
            const uint32_t fadeAt = playEnd - kFadeFrames;
            float pos = readPos;
            uint32_t counter = repeatCounter;
            float lastL = lastReadLeft, lastR = lastReadRight;
            bool ends = false;
            // Four frames side by side while all four read inside the loop and none reaches the fade-out: the
            // positions and the ramps step one by one as below, the reads and the mix go lane by lane.
            const bool groups = limit < 2147483648.0f;
            // A group is taken only if all four frames end before the fade-out frame, so the
            // scalar loop alone detects the switch.
            while (groups && frames - i >= 4 && static_cast<uint64_t>(counter) + 4 < fadeAt)
            {
                float at[4], drys[4], wets[4];
                bool inside = true;
                float p = pos;
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k)
                {
                    at[k] = p;
                    inside = inside && p >= 0.0f && p < limit;
                    p += speed;
                }
                if (!inside)
                    break;
#pragma GCC unroll 4
                // The ramps are stepped dry then wet for each frame in turn, matching the scalar
                // order, so both paths give the same ramp values.
                for (int k = 0; k < 4; ++k)
                {
                    drys[k] = ramp.nextDry();
                    wets[k] = ramp.nextWet();
                }
                pos = p;
                counter += 4;
                const __m128 positions = _mm_setr_ps(at[0], at[1], at[2], at[3]);
                const __m128i index = _mm_cvttps_epi32(positions);
                const __m128 frac = _mm_sub_ps(positions, _mm_cvtepi32_ps(index));
                alignas(16) int32_t k[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(k), index);
                const __m128 a0 = _mm_setr_ps(a[k[0]], a[k[1]], a[k[2]], a[k[3]]);
                const __m128 a1 = _mm_setr_ps(a[k[0] + 1], a[k[1] + 1], a[k[2] + 1], a[k[3] + 1]);
                const __m128 b0 = _mm_setr_ps(b[k[0]], b[k[1]], b[k[2]], b[k[3]]);
                const __m128 b1 = _mm_setr_ps(b[k[0] + 1], b[k[1] + 1], b[k[2] + 1], b[k[3] + 1]);
                const __m128 readL = _mm_add_ps(a0, _mm_mul_ps(frac, _mm_sub_ps(a1, a0)));
                const __m128 readR = _mm_add_ps(b0, _mm_mul_ps(frac, _mm_sub_ps(b1, b0)));
                const __m128 dryV = _mm_setr_ps(drys[0], drys[1], drys[2], drys[3]);
                const __m128 wetV = _mm_setr_ps(wets[0], wets[1], wets[2], wets[3]);
                // Both inputs are read before either output is written, as frame by frame.
                const __m128 inL = _mm_loadu_ps(left + i);
                const __m128 inR = _mm_loadu_ps(right + i);
                _mm_storeu_ps(left + i, _mm_add_ps(_mm_mul_ps(inL, dryV), _mm_mul_ps(readL, wetV)));
                _mm_storeu_ps(right + i, _mm_add_ps(_mm_mul_ps(inR, dryV), _mm_mul_ps(readR, wetV)));
                // Lane 3 is the group's last frame, so a later read outside the range holds the
                // newest value, as frame by frame.
                lastL = _mm_cvtss_f32(_mm_shuffle_ps(readL, readL, _MM_SHUFFLE(3, 3, 3, 3)));
                lastR = _mm_cvtss_f32(_mm_shuffle_ps(readR, readR, _MM_SHUFFLE(3, 3, 3, 3)));
                i += 4;
            }
            for (; i < frames; ++i)
            {
                const float dry = ramp.nextDry();
                float outL = left[i] * dry;
                float outR = right[i] * dry;
                const float w = ramp.nextWet();
                if (pos >= 0.0f && pos < limit)
                {
                    const uint32_t k = static_cast<uint32_t>(pos);
                    const float frac = pos - static_cast<float>(k);
                    lastL = a[k] + frac * (a[k + 1] - a[k]);
                    lastR = b[k] + frac * (b[k + 1] - b[k]);
                }
                outL += lastL * w;
                outR += lastR * w;
                ++counter;
                pos += speed;
                left[i] = outL;
                right[i] = outR;
                // The loop breaks before its increment; the outer continue then moves past the
                // frame already written.
                if (counter >= fadeAt)
                {
                    ends = true;
                    break;
                }
            }
            readPos = pos;
            repeatCounter = counter;
            lastReadLeft = lastL;
            lastReadRight = lastR;
            if (!ends)
                break;
            playing = false;
            fadingOut = true;
            fadeOutGain = kFadeOutStart;
            continue;
        }
        const float dry = ramp.nextDry();
        float outL = left[i] * dry;
        float outR = right[i] * dry;
        float sl;
        float sr;
        if (fadingIn)
        {
            const float w = ramp.nextWet();
            readFrame(sl, sr);
            outL += sl * fadeInGain * w;
            outR += sr * fadeInGain * w;
            fadeInGain += kFadeStep;
            readPos += readSpeed;
            // The counter does not advance during the fade-in; kFadeFrames is added once when it
            // completes.
            if (fadeInGain >= 1.0f)
            {
                fadingIn = false;
                playing = true;
                repeatCounter += kFadeFrames;
            }
        }
        else if (playing)
        {
            const float w = ramp.nextWet();
            readFrame(sl, sr);
            outL += sl * w;
            outR += sr * w;
            ++repeatCounter;
            readPos += readSpeed;
            if (repeatCounter >= playEnd - kFadeFrames)
            {
                playing = false;
                fadingOut = true;
                fadeOutGain = kFadeOutStart;
            }
        }
        else if (fadingOut)
        {
            const float w = ramp.nextWet();
            readFrame(sl, sr);
            outL += sl * fadeOutGain * w;
            outR += sr * fadeOutGain * w;
            fadeOutGain -= kFadeStep;
            readPos += readSpeed;
            ++repeatCounter;
            if (fadeOutGain <= kFadeOutEnd)
            {
                fadingOut = false;
                // A pending retrigger skips the wait. readPos jumps to the frames counted since
                // the trigger, so the loop resumes where the new capture stands, at speed 1.
                if (restartPending)
                {
                    restartPending = false;
                    repeatCounter = repeatCounter >= restartMark ? repeatCounter - restartMark : 0;
                    readPos = static_cast<float>(repeatCounter);
                    readSpeed = 1.0f;
                    startLength();
                    fadeInGain = 0.0f;
                    fadingIn = true;
                }
                else
                {
                    // The waiting phase outputs only the dry signal.
                    waiting = true;
                }
            }
        }
        else if (waiting)
        {
            ++repeatCounter;
            // The wait ends one frame before the counter reaches the loop length, then the next
            // repetition starts.
            if (repeatCounter + 1 >= loopLength)
                nextRepetition();
        }
        left[i] = outL;
        right[i] = outR;
    }
}

// The size names come from the selected time table.
void KwLooperX2::getParameterDisplay(int index, float value, char* text)
{
    // The other parameters use the display declared in kParameters.
    if (index == static_cast<int>(Param::Size))
        Lane::formatSizeName(*this, value, text);
    else
        Lane::declaredDisplay(*this, index, value, text);
}

void KwLooperX2::getValueNames(int index, std::vector<std::string>& names)
{
    // Only the Size parameter has value names; for any other index the list is left as it is.
    if (index == static_cast<int>(Param::Size))
        Lane::valueNames(*this, names);
}

float KwLooperX2::getValueCount(int index)
{
    // Only Size counts steps; every other index reports 0.
    return index == static_cast<int>(Param::Size) ? Lane::valueCount(*this) : 0.0f;
}
