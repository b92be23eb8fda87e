/*
 * Keeps a stereo ring that every processed block is written into and, once the trigger gate starts
 * it, mixes the ring back read backwards over the ramped dry signal. Playback runs in passes of
 * passLength frames. Each pass end either jumps the read head forward or resyncs it to the write
 * position, then resets the decay gain if asked. Sizes are in two steps: sizeRings allocates for
 * the slowest tempo and growRings sets ringLength for the current one. setParameter only stores
 * the pending length, which start or a pass end applies.
 */
#include "framework/dsp/KwReverserX.h"
#include "framework/core/KwPercentText.h"

#include "framework/dsp/KwInputCapture.h"
#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

KwReverserX::KwReverserX(int typeId, KwSystemInfo* info, KwTimeTableList* tables)
    : KwReverserX(typeId, info, tables, false)
{
}

KwReverserX::KwReverserX(int typeId, KwSystemInfo* info, KwTimeTableList* tables, bool isTwin)
    : KwEffect(typeId, kParameterCount, info, tables != nullptr ? tables : getTimeTableList1()), twin(isTwin),
      muteFirstPass(isTwin)
{
    Lane::describe(*this, "Reverser", kParameters);
    // No parameter is applied here: the rings get their size, everything else waits for the plug-in.
    ringLeft.allocate(0, true, true, stateBuffers);
    ringRight.allocate(0, true, true, stateBuffers);
    sizeRings();
    growRings();
    joinEffectList();
}

KwReverserX::~KwReverserX()
{
    leaveEffectList();
    ringLeft.release();
    ringRight.release();
}

// A bar at the slowest tempo and one frame: sized here, no tempo change outgrows the rings.
void KwReverserX::sizeRings()
{
    // One bar (4 beats) at the slowest tempo plus one spare frame, so growRings never needs more
    // memory than this.
    const uint64_t frames = Lane::slowestFrames(*this, 4.0) + 1;
    ringLeft.resizeExact(frames, true);
    ringRight.resizeExact(frames, true);
}

void KwReverserX::growRings()
{
    const uint32_t frames = static_cast<uint32_t>(Lane::truncToInt(systemInfo->samplesPerBeat)) * 4u + 1u;
    Lane::growBuffer(ringLeft, frames);
    Lane::growBuffer(ringRight, frames);
    // The spare frame is kept out of the ring, e.g. 22050.7 samples per beat truncates to 22050,
    // giving frames 88201 and ringLength 88200; heads beyond it go back to 0.
    ringLength = frames - 1;
    if (writePos >= ringLength)
        writePos = 0;
    if (readPos >= ringLength)
        readPos = 0;
}

void KwReverserX::tempoChanged()
{
    auxWord = 2;
    growRings();
    auxWord = 0;
    // Re-applying the stored Size converts it against the new tempo, so pendingLength follows the
    // beat length.
    setParameter(static_cast<int>(Param::Size), values[static_cast<int>(Param::Size)]);
}

void KwReverserX::prepare()
{
    sizeRings();
    tempoChanged();
    Lane::zero(ringLeft, ringLeft.size);
    Lane::zero(ringRight, ringRight.size);
}

// The write head and the backward read head.
void KwReverserX::touchStatePages()
{
    for (const uint32_t at : {writePos, readPos})
        Lane::touchAround(ringLeft, ringRight, static_cast<double>(at), ringLength);
}

void KwReverserX::clear()
{
    Lane::zero(ringLeft, ringLeft.size);
    Lane::zero(ringRight, ringRight.size);
    readPos = 0;
    writePos = 0;
    mixStep = 0.0f;
    mixLevel = 0.0f;
}

void KwReverserX::setParameter(int index, float value)
{
    if (index < 0 || index >= kParameterCount)
    {
        reportUnknownParameter("KwReverserX");
        return;
    }
    values[index] = value;
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
    {
        // A new length is only marked pending; the running pass keeps its length until its end or
        // the next start.
        const uint32_t length = Lane::sizeFrames(*this, v);
        if (length != passLength)
        {
            pendingLength = length;
            changed = true;
        }
        break;
    }
    case Param::XFade:
        fadeShare = v;
        break;
    case Param::Decay:
        // Maps the unit value to 0.03..1, so the decay never reaches zero.
        decay = 0.03f + 0.97f * v;
        decayStep = Lane::decayStep(*this, decay);
        break;
    case Param::Trigger:
        Lane::applyGate(*this, lastGate, value, [this] { start(); });
        break;
    default:
        break;
    }
}

void KwReverserX::start()
{
    // A trigger during playback does not jump the heads; it only asks for the gain to reset at the
    // next pass end.
    if (running)
    {
        restartRequest = true;
        return;
    }
    changed = false;
    // The read head starts one frame behind the write head, wrapping to the ring's last frame when
    // the write head is at 0.
    readPos = writePos == 0 ? (ringLength > 0 ? ringLength - 1 : 0) : writePos - 1;
    passPos = 0;
    running = true;
    passShare = fadeShare;
    decayGain = 1.0f;
    decayStep = Lane::decayStep(*this, decay);
    restartRequest = false;
    passLength = pendingLength;
    if (twin)
        muteFirstPass = true;
}

void KwReverserX::update()
{
    Lane::smoothMix(*this, mixLevel, mixStep, -Lane::kSnapSymmetric, Lane::kSnapSymmetric);
}

void KwReverserX::setMix(float m)
{
    Lane::setMixTarget(*this, m);
}

void KwReverserX::release()
{
    running = false;
}

void KwReverserX::process(float* left, float* right, int frames)
{
    // Uses the smaller of the allocated usable frames and ringLength, so a ring not yet grown is
    // never read past its data.
    const uint32_t ring = static_cast<uint32_t>(Lane::usableFrames(ringLeft, ringRight)) > ringLength
                              ? ringLength
                              : static_cast<uint32_t>(Lane::usableFrames(ringLeft, ringRight));
    if (frames < 1 || ring == 0)
        return;
    if (writePos >= ring)
        writePos = 0;
    const uint32_t blockStart = writePos;
    // The input is recorded even when not running, so a start always has the last bar to read
    // from.
    writePos = static_cast<uint32_t>(
        KwInputCapture::writeRing(left, right, frames, ringLeft.data, ringRight.data, ring, writePos));
    if (!running)
        return;

    Lane::Ramp ramp;
    ramp.begin(mixLevel, mixStep, frames);
    // Example: passLength 1000 and share 0.5 give fadeLength 250, fadeStart 750 and fadeInEnd 250,
    // so pass 100 and pass 900 both get 0.4 of the wet level; share 0 gives fadeLength 0,
    // fadeStart 1000 and fadeInEnd 0, so neither branch runs and nothing divides by zero.
    float fadeLength = static_cast<float>(passLength) * 0.5f * passShare;
    uint32_t fadeStart = Lane::truncToU32(static_cast<float>(passLength) - fadeLength);
    if (readPos >= ring)
        readPos = 0;

    // Locals over the block: the host buffers could alias the decay gain as far as the compiler knows, and its
    // recurrence would go through memory.
    uint32_t read = readPos;
    uint32_t pass = passPos;
    uint32_t passFrames = passLength;
    float gain = decayGain;
    const float step = decayStep;
    const uint32_t fadeInEnd = Lane::truncToU32(fadeLength);
    const float* ringL = ringLeft.data;
    const float* ringR = ringRight.data;
    for (int i = 0; i < frames; ++i)
    {
        // The head steps back before reading, wrapping from 0 to ring - 1.
        read = read == 0 ? ring - 1 : read - 1;
        const float dry = ramp.nextDry();
        float outL = left[i] * dry;
        float outR = right[i] * dry;
        if (!(twin && muteFirstPass))
        {
            const float wet = ramp.nextWet();
            float e = wet;
            if (pass > fadeStart)
                e = wet * (1.0f - static_cast<float>(pass - fadeStart) / fadeLength);
            else if (pass < fadeInEnd)
                e = wet * static_cast<float>(pass) / fadeLength;
            outL += ringL[read] * e * gain;
            outR += ringR[read] * e * gain;
        }
        left[i] = outL;
        right[i] = outR;

        if (++pass >= passFrames)
        {
            pass = 0;
            if (changed || (twin && muteFirstPass))
            {
                passFrames = pendingLength;
                // Resync: the next pass reads back from the slot this frame was written to.
                read = static_cast<uint32_t>((static_cast<uint64_t>(blockStart) + static_cast<uint64_t>(i)) % ring);
                changed = false;
                muteFirstPass = false;
            }
            else
            {
                // After a pass the head has moved back passFrames; adding twice that lands
                // passFrames past the pass start, so the next pass plays the audio that arrived
                // during this one.
                read = static_cast<uint32_t>((static_cast<uint64_t>(read) + 2ull * passFrames) % ring);
            }
            // The twin resets the decay every pass; the plain reverser only after a trigger during
            // playback.
            if (restartRequest || twin)
                gain = 1.0f;
            restartRequest = false;
            passShare = fadeShare;
        }
        const float g = gain + step;
        // The gain is held at 0 or above.
        gain = g > 0.0f ? g : 0.0f;
    }
    // The locals are written back so the next block continues mid-pass.
    readPos = read;
    passPos = pass;
    passLength = passFrames;
    decayGain = gain;
}

// The size names come from the selected time table.
void KwReverserX::getParameterDisplay(int index, float value, char* text)
{
    if (index == static_cast<int>(Param::Size))
        Lane::formatSizeName(*this, value, text);
    else
        Lane::declaredDisplay(*this, index, value, text);
}

void KwReverserX::showXFade(float value, char* text)
{
    kwFormatPercentFixed(value, text, Lane::kDisplayBytes);
}

void KwReverserX::getValueNames(int index, std::vector<std::string>& names)
{
    if (index == static_cast<int>(Param::Size))
        Lane::valueNames(*this, names);
}

float KwReverserX::getValueCount(int index)
{
    return index == static_cast<int>(Param::Size) ? Lane::valueCount(*this) : 0.0f;
}

// The same reverser with the twin flag set, which also mutes its first pass.
KwReverserX2::KwReverserX2(int typeId, KwSystemInfo* info, KwTimeTableList* tables)
    : KwReverserX(typeId, info, tables, true)
{
}
