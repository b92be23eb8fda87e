/*
 * On a gate, copies one slice of input into the left and right lines, then plays that slice back a
 * set number of times. Each pass is scaled by the previous pass's gain times Feedback and added to
 * the input scaled by Dry. setParameter drives it: Gate leaving 0 triggers and returning to 0
 * releases, and trigger reads Size from the selected time table and Repeats at that moment. Lines
 * are reserved when built and in prepare, and tempoChanged follows so the slice and positions fit
 * the current line size.
 */
#include "framework/dsp/library/delays/KwRepeater.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cstring>

KwRepeater::KwRepeater(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables != nullptr ? timeTables : getTimeTableList1())
{
    setEffectName(kEffectName);
    declareParameters(kParameters);
    leftLine.reserve(systemInfo, stateBuffers);
    rightLine.reserve(systemInfo, stateBuffers);
    joinEffectList();
    tempoChanged();
    leftLine.buffer.clearContents();
    rightLine.buffer.clearContents();
    // "Dry" and "Gate" start at 0: a default gate would trigger.
    for (int i = 0; i < static_cast<int>(Param::Dry); ++i)
        setParameter(i, kParameters[i].defaultValue);
}

KwRepeater::~KwRepeater()
{
    leftLine.buffer.release();
    rightLine.buffer.release();
    leaveEffectList();
}

void KwRepeater::tempoChanged()
{
    leftLine.follow(systemInfo->samplesPerBeat);
    rightLine.follow(systemInfo->samplesPerBeat);
    // A shorter line holds a shorter slice.
    const auto size = static_cast<std::uint32_t>(leftLine.buffer.size);
    // e.g. a 30000-frame slice on lines now 20000 long becomes 20000, and positions past it
    // restart at 0.
    if (sliceLength > size)
        sliceLength = size > 0 ? size : 1;
    if (capturePosition >= sliceLength)
        capturePosition = 0;
    if (playback >= sliceLength)
        playback = 0;
}

void KwRepeater::prepare()
{
    leftLine.reserve(systemInfo, stateBuffers);
    rightLine.reserve(systemInfo, stateBuffers);
    tempoChanged();
    std::memset(leftLine.buffer.data, 0, sizeof(float) * leftLine.buffer.capacity);
    std::memset(rightLine.buffer.data, 0, sizeof(float) * rightLine.buffer.capacity);
}

void KwRepeater::clear()
{
    leftLine.buffer.clearContents();
    rightLine.buffer.clearContents();
}

std::uint32_t KwRepeater::repeatsFor(float value)
{
    // Rounds unit value x (kMaxRepeats - 1) to nearest and adds 1, so 0 gives one repeat and 1
    // gives kMaxRepeats.
    const std::int32_t n = kwTruncClamp(static_cast<double>(kwUnit(value)) * (kMaxRepeats - 1) + 1.5, 1,
                                        static_cast<std::int32_t>(kMaxRepeats));
    return static_cast<std::uint32_t>(n);
}

void KwRepeater::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    // Stores the raw value; only dryGain is clamped here.
    KwEffect::setParameter(index, value);
    if (index == static_cast<int>(Param::Dry))
        dryGain = kwUnit(value);
    // Only a change of Gate acts, so resending the same value neither retriggers nor releases.
    if (index != static_cast<int>(Param::Gate) || value == gateValue)
        return;
    if (value != 0.0f)
        trigger();
    else
        release();
    gateValue = value;
}

int KwRepeater::trigger()
{
    // A trigger while running only resets the repeat gain; capture and repeat count carry on.
    if (!isRunning)
    {
        const KwTimeTable* table = selectedTimeTable();
        double beats = 1.0;
        // A missing or empty table gives one beat.
        if (table != nullptr && table->count > 0)
            beats = table->beatsAt(table->pickIndex(values[static_cast<int>(Param::Size)]));
        // The slice fits the four-beat lines and holds at least one frame.
        const double frames = beats * static_cast<double>(systemInfo->samplesPerBeat);
        const auto size = static_cast<std::int32_t>(leftLine.buffer.size);
        // e.g. 0.5 beat at 24000 samples per beat captures 12000 frames.
        sliceLength = static_cast<std::uint32_t>(kwTruncClamp(frames, 1, size > 0 ? size : 1));
        capturePosition = 0;
        isCapturing = true;
        playback = 0;
        repeats = repeatsFor(values[static_cast<int>(Param::Repeats)]);
        dryGain = kwUnit(values[static_cast<int>(Param::Dry)]);
    }
    isRunning = true;
    gainOfRepeat = 1.0f;
    return 1;
}

int KwRepeater::activate()
{
    trigger();
    return 1;
}

void KwRepeater::release()
{
    // Positions are kept, but process passes audio through while stopped, and the next trigger
    // starts a new capture.
    isRunning = false;
}

void KwRepeater::setMix(float m)
{
    wetGain = m;
}

void KwRepeater::getParameterDisplay(int, float, char* text)
{
    // Every parameter shows an empty text.
    if (text != nullptr)
        text[0] = '\0';
}

void KwRepeater::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1 || !isRunning)
        return;
    float* lineL = leftLine.buffer.data;
    float* lineR = rightLine.buffer.data;
    if (isCapturing)
    {
        for (int i = 0; i < frames; ++i)
        {
            lineL[capturePosition] = left[i];
            lineR[capturePosition] = right[i];
            // Capture may end mid-block; the rest of that block stays dry, and playback starts
            // with the next block.
            if (++capturePosition >= sliceLength)
            {
                isCapturing = false;
                break;
            }
        }
        for (int i = 0; i < frames; ++i)
        {
            left[i] *= dryGain;
            right[i] *= dryGain;
        }
        return;
    }
    for (int i = 0; i < frames; ++i)
    {
        left[i] *= dryGain;
        right[i] *= dryGain;
    }
    // With repeats at 0 the effect stays running but outputs only the dry part.
    if (repeats == 0)
        return;
    // Read once per block, so a pass that ends mid-block keeps the old gain until the block ends.
    const float g = gainOfRepeat;
    for (int i = 0; i < frames; ++i)
    {
        left[i] += lineL[playback] * g;
        right[i] += lineR[playback] * g;
        if (++playback >= sliceLength)
        {
            playback = 0;
            // Each completed pass multiplies the gain by Feedback clamped to 0..1: with 0.5 the
            // passes play at 1, 0.5, 0.25.
            gainOfRepeat *= kwUnit(values[static_cast<int>(Param::Feedback)]);
            if (--repeats == 0)
                break;
        }
    }
}
