/*
 * Records every block into two circular lines four beats long and, while the gate is open, reads
 * them backwards one slice at a time. The constructor and prepare reserve capacity for the slowest
 * tempo; tempoChanged then only sets the used length and re-derives the slice from the stored size
 * value. Raising trig from zero starts a muted first slice that lets one slice of input build up.
 * Each slice end then moves the reader to the newest frame, so every slice plays the one just
 * recorded. process applies an equal-power mix whose target update ramps once per tick.
 */
#include "framework/dsp/library/delays/KwGatedReverser.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// A null time-table list falls back to getTimeTableList1(). The lines are reserved before
// tempoChanged so that it has capacity to size them.
KwGatedReverser::KwGatedReverser(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables != nullptr ? timeTables : getTimeTableList1())
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    reserveLines();
    tempoChanged();
    joinEffectList();
}

KwGatedReverser::~KwGatedReverser()
{
    leftLine.release();
    rightLine.release();
    leaveEffectList();
}

void KwGatedReverser::reserveLines()
{
    // Example: a slowest tempo of 22050 samples per beat reserves 88201 frames per line. A line
    // that already exists only grows, keeping its content.
    const std::uint64_t needed =
        4 * static_cast<std::uint64_t>(kwTruncClamp(systemInfo->maxSamplesPerBeat(), 1, INT32_MAX / 8)) + 1;
    for (AlignedFloatBuffer* line : {&leftLine, &rightLine})
    {
        if (line->empty())
            line->allocate(needed, false, false, nullptr);
        else if (needed > line->capacity)
            line->growKeep(needed);
    }
}

void KwGatedReverser::tempoChanged()
{
    bufferState.store(2);
    // Example: 24000 samples per beat gives n = 96001 and a used length of 96000, four beats; n is
    // cut to the reserved capacity if it exceeds it. Positions past the new length restart at 0,
    // and re-applying the stored size turns the same table entry into frames at the new tempo.
    std::uint64_t n = 4 * static_cast<std::uint64_t>(kwTruncClamp(systemInfo->samplesPerBeat, 1, INT32_MAX / 8)) + 1;
    if (n > leftLine.capacity)
        n = leftLine.capacity;
    leftLine.size = n;
    rightLine.size = n;
    lineLength = static_cast<std::uint32_t>(n - 1);
    if (writePos >= lineLength)
        writePos = 0;
    if (readPos >= lineLength)
        readPos = 0;
    bufferState.store(0);
    setParameter(0, values[0]);
}

void KwGatedReverser::prepare()
{
    reserveLines();
    tempoChanged();
    // Zeroing the whole capacity, not just the used length, leaves no old audio behind when a
    // later tempo lengthens the line.
    std::memset(leftLine.data, 0, sizeof(float) * leftLine.capacity);
    std::memset(rightLine.data, 0, sizeof(float) * rightLine.capacity);
}

void KwGatedReverser::clear()
{
    std::memset(leftLine.data, 0, sizeof(float) * leftLine.capacity);
    std::memset(rightLine.data, 0, sizeof(float) * rightLine.capacity);
    writePos = 0;
    readPos = 0;
    // With mixNow at 0 the next playback starts fully dry and ramps toward the wet target.
    mixNow = 0.0f;
    mixIncrement = 0.0f;
}

std::uint32_t KwGatedReverser::sliceFor(float value) const
{
    const KwTimeTable* table = selectedTimeTable();
    // With no usable table the current slice length is returned, so a size change makes nothing
    // pending.
    if (table == nullptr || table->count == 0)
        return sliceSize;
    // Example: one beat at 24000 samples per beat in a 96000-frame line gives a 24000-frame slice.
    const double beats = table->beatsAt(table->pickIndexFromEnd(value));
    // At least one frame, at most the line: the reader steps through one slice of the line.
    return static_cast<std::uint32_t>(kwTruncClamp(beats * static_cast<double>(systemInfo->samplesPerBeat), 1,
                                                   static_cast<std::int32_t>(lineLength > 0 ? lineLength : 1)));
}

void KwGatedReverser::recomputeFadeStep()
{
    // The fade gain falls from 1 to 0 over 1500 x dec milliseconds.
    fadeIncrement = decay >= 0.99f ? 0.0f : -1.0f / (systemInfo->samplesPerMs * decay * 1500.0f);
}

void KwGatedReverser::setParameter(int index, float value)
{
    if (!validIndex(index))
    {
        // Deferred to the UI side: never a modal box on the audio thread.
        reportUnknownParameter("KwGatedReverser");
        return;
    }
    KwEffect::setParameter(index, value);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
    {
        const std::uint32_t size = sliceFor(value);
        // A new size is only held as pending; process adopts it at the next slice boundary, where
        // the reader also jumps back to the writer.
        if (size != sliceSize)
        {
            pendingSize = size;
            hasPending = true;
        }
        break;
    }
    case Param::XFade:
        // Held to 0..1: the crossfade is a share of the slice.
        crossfadeValue = kwUnit(value);
        break;
    case Param::Decay:
        // Maps 0..1 to 0.03..1, so values above about 0.99 reach 0.99 and turn the fade off.
        decay = 0.97f * kwUnit(value) + 0.03f;
        recomputeFadeStep();
        break;
    case Param::Trig:
        // Repeated equal values are ignored, so only changes of the gate act.
        if (value == trigValue)
            break;
        trigValue = value;
        if (value == 0.0f)
        {
            release();
        }
        else if (isRunning)
        {
            retrigger = true;
        }
        else
        {
            hasPending = false;
            // Starting: the reader sits on the newest written frame, the pending size becomes
            // current and the first slice is muted. The line gathers one slice of input before the
            // slice end in process places the reader and unmutes it.
            readPos = writePos == 0 ? lineLength - 1 : writePos - 1;
            positionInSlice = 0;
            isRunning = true;
            sliceCrossfade = crossfadeValue;
            fade = 1.0f;
            recomputeFadeStep();
            retrigger = false;
            sliceSize = pendingSize;
            isMuted = true;
        }
        break;
    default:
        break;
    }
}

void KwGatedReverser::release()
{
    isRunning = false;
}

void KwGatedReverser::setMix(float m)
{
    // Outside 0..1 the law's square roots would be NaN.
    wetGain = kwUnit(m);
}

void KwGatedReverser::update()
{
    // Moves mixNow toward the wet target; process multiplies the increment left here by the block
    // length.
    kwRampTick(wetGain, mixNow, mixIncrement, systemInfo->rampFactor, 1e-7f);
}

void KwGatedReverser::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1 || lineLength == 0)
        return;
    const auto n = static_cast<std::uint32_t>(frames);
    float* lineL = leftLine.data;
    float* lineR = rightLine.data;
    for (std::uint32_t i = 0, w = writePos; i < n; ++i)
    {
        lineL[w] = left[i];
        lineR[w] = right[i];
        if (++w >= lineLength)
            w = 0;
    }
    const std::uint32_t blockStartWrite = writePos;
    // The sum is taken in 64 bits so the wrap cannot overflow. The whole block is already in the
    // line before any reading starts.
    writePos = static_cast<std::uint32_t>((static_cast<std::uint64_t>(writePos) + n) % lineLength);
    // With the gate closed the input passes through unscaled and the mix ramp does not advance.
    if (!isRunning)
        return;

    // Equal-power law: wet gain sqrt(m), dry gain sqrt(1 - m), each moving to its end value over n
    // + 1 steps. Example: m going from 0 to 1 over 64 frames raises the wet gain by 1/65 per
    // unmuted frame.
    float a = std::sqrt(mixNow);
    const float b = std::sqrt(1.0f - mixNow);
    float m2 = mixNow + static_cast<float>(n) * mixIncrement;
    float wetStep = 0.0f, dryStep = 0.0f;
    if (m2 != std::sqrt(mixNow))
    {
        m2 = m2 > 0.0f ? (m2 < 1.0f ? m2 : 1.0f) : 0.0f;
        wetStep = (std::sqrt(m2) - a) / static_cast<float>(n + 1);
        dryStep = (std::sqrt(1.0f - m2) - b) / static_cast<float>(n + 1);
    }
    mixNow = m2;
    for (std::uint32_t k = 1; k <= n; ++k)
    {
        const float g = b + static_cast<float>(k) * dryStep;
        left[k - 1] *= g;
        right[k - 1] *= g;
    }
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // The reader moves one frame back for each output frame, which is what plays the slice in
        // reverse.
        readPos = readPos == 0 ? lineLength - 1 : readPos - 1;
        if (!isMuted)
        {
            a += wetStep;
            const float s = static_cast<float>(sliceSize);
            // Ramps of x frames sit at each end of the slice. Example: a 12000-frame slice with
            // crossfade 0.5 ramps up over frames 0..3000, holds, then ramps down after frame 9000.
            // With crossfade 0 neither branch is taken, so x is never used as a divisor.
            const float x = s * 0.5f * sliceCrossfade;
            const auto e = static_cast<std::int64_t>(s - x);
            const auto p = static_cast<float>(positionInSlice);
            float shape = a;
            if (static_cast<std::int64_t>(positionInSlice) > e)
                shape = a * (1.0f - (p - static_cast<float>(e)) / x);
            else if (static_cast<std::int64_t>(positionInSlice) < static_cast<std::int64_t>(x))
                shape = a * p / x;
            const float g = shape * fade;
            left[i] += lineL[readPos] * g;
            right[i] += lineR[readPos] * g;
        }
        if (++positionInSlice >= sliceSize)
        {
            positionInSlice = 0;
            // During a slice the reader went back sliceSize frames while the writer went forward
            // as many. Adding twice the slice therefore puts the reader on the newest frame again,
            // ready to play the slice just recorded.
            if (!hasPending && !isMuted)
            {
                readPos =
                    static_cast<std::uint32_t>((static_cast<std::uint64_t>(readPos) + 2ull * sliceSize) % lineLength);
            }
            else
            {
                sliceSize = pendingSize;
                // After a muted slice or a size change, the reader restarts from the frame written
                // at this output frame and uses the new size.
                readPos = static_cast<std::uint32_t>((static_cast<std::uint64_t>(blockStartWrite) + i) % lineLength);
                hasPending = false;
            }
            // Every slice restarts at full fade and takes the current crossfade setting.
            fade = 1.0f;
            isMuted = false;
            sliceCrossfade = crossfadeValue;
        }
        fade += fadeIncrement;
        if (fade < 0.0f)
            fade = 0.0f;
    }
}

void KwGatedReverser::getParameterDisplay(int index, float value, char* text)
{
    // The size's text follows the selected time table; "dec" and "trig" show none, an index outside the table an
    // empty text.
    if (static_cast<Param>(index) == Param::Size)
    {
        const KwTimeTable* table = selectedTimeTable();
        if (table != nullptr && table->count > 0)
            std::snprintf(text, kDisplayTextSize, "%s", table->nameAt(table->pickIndexFromEnd(value)));
    }
    else if (static_cast<Param>(index) == Param::XFade || !validIndex(index))
        KwEffect::getParameterDisplay(index, value, text);
}

void KwGatedReverser::getValueNames(int index, KwStringList& names)
{
    const KwTimeTable* table = selectedTimeTable();
    if (static_cast<Param>(index) != Param::Size || table == nullptr)
        return;
    // Names run from the table's last entry to its first, matching the index that sliceFor picks
    // from the end.
    for (std::uint32_t k = table->count; k > 0; --k)
        names.emplace_back(table->nameAt(k - 1));
}

float KwGatedReverser::getValueCount(int)
{
    const KwTimeTable* table = selectedTimeTable();
    // The same count is returned for every index.
    return table != nullptr ? table->countAsFloat : 0.0f;
}
