#include "plugin/KwTransport.h"

#include "framework/core/KwShared.h"
#include "framework/core/KwStateBufferList.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/core/KwTruncate.h"
#include "platform/vst/AEffect.h"
#include "plugin/KwGlobalMix.h"
#include "plugin/KwLaneSwitches.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>

namespace
{
constexpr double kJustPastEndBeats = 0.15;
constexpr double kResyncBeats = 0.5;
constexpr double kStepRoundingAllowance = 0x1p-40;

// Whole part of a double, toward zero, as a 64-bit integer; NaN reads 0 and huge values are held.
int64_t trunc64(double v)
{
    return kwTruncHold64(v, -INT64_C(9000000000000000000), INT64_C(9000000000000000000));
}
} // namespace

void KwTransport::createAreas()
{
    loopRange_.emplace(&systemInfo, 0, 12, false);
    tempoChoice_.emplace();
}

void KwTransport::bindTempoArea()
{
    for (int k = 0; k < KwMouseAreaChunk::kValueSlots; ++k)
    {
        tempoAreaValues[k].store(0.0f);
        tempoChoice_->values[k] = &tempoAreaValues[k];
    }
}

void KwTransport::allocateStepHistory(KwStateBufferList& buffers)
{
    const auto historyLength = static_cast<uint64_t>(truncClamp(44100.0f * systemInfo.sampleRateRatio, 1, 196000));
    stepHistory_.allocate(historyLength, true, true, &buffers);
    stepHistoryLength_ = static_cast<int32_t>(historyLength);
    stepHistoryWrite_.store(0);
}

void KwTransport::prepareTickTiming()
{
    const float tick = systemInfo.tickLength;
    secondsPerTick_ = 1.0f / (systemInfo.sampleRate / tick);
    stepHistoryLength_ = truncClamp(44100.0f * systemInfo.sampleRateRatio, 1, INT32_MAX);
    swingTickSpan_ = 2.0f * tick;
    stepHistory_.resize(static_cast<uint64_t>(stepHistoryLength_));
    if (stepHistoryWrite_.load() >= stepHistoryLength_)
        stepHistoryWrite_.store(0);
}

void KwTransport::setSwing(float v)
{
    swingValue_.store(v);
    const float amount = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    swingAmount_ = std::pow(amount, 0.9f);
    swingSamples_ = samplesPerStep_ * swingAmount_;
    swingDelayTicks_.store(swingSamples_ / swingTickSpan_);
}

void KwTransport::setStepLength(float value)
{
    stepLengthValue().store(value);
    stepAreaX().store(value);
    const int32_t n = truncClamp(6.0f * value, 0, 5);
    stepLengthIndex_.store(static_cast<float>(n));
    stepsPerBeat_ = stepsPerBeatTable_[5 - n];
}

void KwTransport::deriveStepTiming()
{
    samplesPerStep_ = systemInfo.samplesPerBeat / stepsPerBeat_;
    stepsPerSecond_ = systemInfo.sampleRate / samplesPerStep_;
    swingSamples_ = samplesPerStep_ * swingAmount_;
    swingDelayTicks_.store(swingSamples_ / swingTickSpan_);
    stepsPerTick_ = secondsPerTick_ * stepsPerSecond_;
    freeRunStepsPerTick_ = stepsPerTick_ * host.noteGate();
}

void KwTransport::updateTransportGate()
{
    transportGate_ = switches.rstMidiSwitch.stateValue.load() != 0.0f ? host.noteGate() : hostPlaying_;
    transportEnable_ = transportGate_ * switches.bypassSwitch.stateValue.load();
    transportRun_ = transportEnable_ * retriggerFactor_.load();
}

void KwTransport::updateTransportEnable()
{
    transportEnable_ = switches.bypassSwitch.stateValue.load() * transportGate_;
    transportRun_ = transportEnable_ * retriggerFactor_.load();
}

void KwTransport::readHostTransport(int32_t frames)
{
    songPositionRate_ = 0.0;
    cycleWrap_ = 0;
    // Whatever the way out, the block's positions are counted from the song position it leaves.
    struct RunStart
    {
        KwTransport& t;
        ~RunStart()
        {
            t.runStartPosition = t.songPosition_.load();
            t.runStartFrame = 0;
            t.blockFrame = 0;
        }
    } runStart{*this};
    const bool restored = restoredHistoryWords.load() >= 0;
    restoredHistoryWords.store(-1);
    const VstTimeInfo* info = host.hostTimeInfo();
    if (!info)
    {
        // Song position and run state freeze; no tempo change follows.
        haveTimeInfo = 0;
        tempoAtStart = systemInfo.tempo;
        return;
    }
    haveTimeInfo = 1;
    const double tempo = info->tempo;
    hostTempo = tempo > KwSystemInfo::kMinTempo ? tempo : KwSystemInfo::kMinTempo;
    tempoAtStart = hostTempo;
    // A restored clock goes on from the saver's tick phase, so this block may end before any tick: the host's tempo
    // applies before the block's rate is taken from it, as it did for the run that saved the clock.
    if (restored && systemInfo.tempo != tempoAtStart)
        applyTempoChange();

    const double ppq = info->ppqPos;
    const bool finite = std::isfinite(ppq);
    const bool playing =
        (info->flags & kVstTransportPlaying) != 0 ? (finite && ppq >= 0.0) : (host.playsWithoutFlag() && finite);
    if (!playing)
    {
        songPositionF_ = 0.0f;
        songPosition_.store(0.0);
        if (hostPlaying_ != 0.0f)
        {
            hostPlaying_ = 0.0f;
            updateTransportGate();
        }
        return;
    }

    const double cycleEnd = info->cycleEndPos;
    const bool cycleOn = (info->flags & kVstCyclePosValid) != 0 && (info->flags & kVstTransportCycleActive) != 0;
    const bool justPastEnd = cycleOn && ppq > cycleEnd && ppq - cycleEnd < kJustPastEndBeats;
    if (std::fabs(songPosition_.load() - ppq) > kResyncBeats && !justPastEnd && ppq >= 0.0)
    {
        songPosition_.store(ppq);
        songPositionF_ = static_cast<float>(ppq);
    }

    const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
    const double nominal = (n / static_cast<double>(systemInfo.samplesPerBeat)) / n;
    const double ppqEnd = ppq + n * nominal;
    if (cycleOn && ppqEnd >= cycleEnd)
    {
        if (justPastEnd)
            songPositionRate_ = nominal;
        else
        {
            cycleWrap_ = ppq < cycleEnd ? 1 : 0;
            cycleWrapAt = cycleEnd > ppq ? static_cast<float>(cycleEnd) : 0.0f;
            cycleStart = info->cycleStartPos;
            songPositionRate_ = (ppqEnd - songPosition_.load()) / n;
        }
    }
    else
        songPositionRate_ = justPastEnd ? nominal : (ppqEnd - songPosition_.load()) / n;

    if (hostPlaying_ == 0.0f)
    {
        hostPlaying_ = 1.0f;
        updateTransportGate();
    }
}

// The position of a frame is the run's start position plus the frames since, times the rate, in double precision:
// its error stays within a few units in the last place however long the block, where adding the rate frame by
// frame let it grow with every addition and land above or below a step boundary depending on the block size.
void KwTransport::advanceSongPosition(int32_t frames)
{
    const double rate = songPositionRate_;
    auto positionAt = [this, rate](int32_t frame)
    { return runStartPosition + static_cast<double>(frame - runStartFrame) * rate; };
    if (cycleWrap_)
    {
        for (int32_t j = 0; j < frames; ++j)
        {
            ++blockFrame;
            // The remainder past the cycle end is dropped: the frame that reaches it starts again at the cycle
            // start.
            if (static_cast<float>(positionAt(blockFrame)) >= cycleWrapAt)
            {
                runStartPosition = cycleStart;
                runStartFrame = blockFrame;
            }
        }
    }
    else
        blockFrame += frames;
    // A host's save reads the position beside this thread.
    songPosition_.store(positionAt(blockFrame));
    songPositionF_ = static_cast<float>(songPosition_.load());
}

void KwTransport::applyTempoChange()
{
    const double t = hostTempo > KwSystemInfo::kMinTempo ? hostTempo : KwSystemInfo::kMinTempo;
    if (t < KwSystemInfo::kMaxTempo)
        systemInfo.setTempo(t);
    host.tempoChanged();
    // The Stutter and Filter lanes derive their own timing from the tempo at every tick.
    deriveStepTiming();
}

void KwTransport::stepClockTick()
{
    // 1. Tempo.
    if (haveTimeInfo && systemInfo.tempo != tempoAtStart)
        applyTempoChange();

    // 2. Loop range: the first zone of the loop-range lane.
    if (loopRange_)
    {
        const KwFloatZoneHandler* range = loopRange_->currentHandler();
        loopStart_ = range->zoneStartAt(0);
        loopEnd = range->zoneEndAt(0);
    }
    const float loopLength = loopEnd + 1.0f - loopStart_;

    // The clock's own state below is stored as single words: a host's save reads it beside this thread.

    // 3. Reset pulse: an edge of the no-notes input, held for one millisecond.
    const float noteGateOff = host.noteGateOff();
    float pulse = 0.0f;
    if (noteGateOff == resetInputLast.load())
    {
        if (resetCountdown.load() > 0.0f)
        {
            resetCountdown.store(resetCountdown.load() - resetCountdownStep.load());
            if (resetCountdown.load() < 0.0f)
                resetPulse.store(0.0f);
        }
        pulse = resetPulse.load();
    }
    else
    {
        resetInputLast.store(noteGateOff);
        if (resetInputLast.load() == 0.0f)
        {
            resetCountdown.store(resetCountdown.load() - resetCountdownStep.load());
            resetPulse.store(resetCountdown.load() < 0.0f ? 0.0f : 1.0f);
            pulse = resetPulse.load();
        }
        else
        {
            resetPulse.store(1.0f);
            resetCountdown.store(1.0f);
            resetCountdownStep.store(1.0f / (systemInfo.ticksPerMs + 1e-18f));
            pulse = 1.0f;
        }
    }

    // 4. Free-running counter (MIDI restart mode).
    float next = freeStepCounter_.load() + freeRunStepsPerTick_;
    if (static_cast<double>(next) >= static_cast<double>(loopLength) || !(next == next))
        next = 0.0f;
    if (pulse != resetPulseLast.load())
    {
        resetPulseLast.store(pulse);
        next = 0.0f;
    }
    freeStepCounter_.store(next);

    // 5. Undelayed position. A loop range shorter than one step (or unreadable) counts as one step, so the
    // modulo never divides by zero.
    const int64_t wholeLength = trunc64(static_cast<double>(loopLength));
    const uint32_t length =
        wholeLength >= 1 ? static_cast<uint32_t>(wholeLength > UINT32_MAX ? UINT32_MAX : wholeLength) : 1u;
    float position = 0.0f;
    if (switches.rstMidiSwitch.stateValue.load() != 0.0f)
        position = loopStart_ + static_cast<float>(truncClamp(freeStepCounter_.load(), INT32_MIN, INT32_MAX));
    else
    {
        // A position a rounding error short of a step boundary is on it: the host's block positions and the
        // rate carry errors of a few units in the last place, which would otherwise open a step one tick late at
        // some block sizes and not at others. The allowance, 2^-40 of the step count, is far below a frame.
        const double steps = songPosition_.load() * static_cast<double>(stepsPerBeat_);
        const double onBoundary = steps + std::fabs(steps) * kStepRoundingAllowance;
        const auto whole = static_cast<uint32_t>(static_cast<uint64_t>(trunc64(onBoundary)));
        position = loopStart_ + static_cast<float>(whole % length);
    }

    // 6. Swing: odd steps come from the history, swingDelayTicks ticks back (interpolated).
    float delayed = position;
    const int32_t lineLength = stepHistoryLength_;
    if (lineLength >= 2 && stepHistory_.data && static_cast<uint64_t>(lineLength) <= stepHistory_.size)
    {
        if (stepHistoryWrite_.load() < 0 || stepHistoryWrite_.load() >= lineLength)
            stepHistoryWrite_.store(0);
        float* line = stepHistory_.data;
        const int32_t index = stepHistoryWrite_.load();
        storeStepHistoryWord(index, position);
        const float d = swingDelayTicks_.load();
        // Held inside the line: a delay of more ticks than the line holds would read outside it.
        const int32_t k = truncClamp(d, 0, lineLength - 2);
        int32_t i0 = index - k;
        int32_t i1 = index - k - 1;
        if (i0 < 0)
            i0 += lineLength;
        if (i1 < 0)
            i1 += lineLength;
        delayed = (static_cast<float>(k) + 1.0f - d) * (line[i0] - line[i1]) + line[i1];
        stepHistoryWrite_.store(index + 1 >= lineLength ? 0 : index + 1);
    }
    currentStep_ = (trunc64(static_cast<double>(position)) & 1) == 0 ? position : delayed;

    // 7. Loop-start retrigger: every arrival at the loop start nudges the transport gate.
    const float input = (position == loopStart_ && previousPosition_.load() != loopStart_)
                            ? switches.retriggerSwitch.stateValue.load()
                            : 0.0f;
    previousPosition_.store(position);
    if (input != retriggerLast.load())
    {
        retriggerLast.store(input);
        if (input > 0.0f)
        {
            retriggerFactor_.store(retriggerFactor_.load() == kRetriggerFactorLow ? kRetriggerFactorHigh
                                                                                  : kRetriggerFactorLow);
            transportRun_ = retriggerFactor_.load() * transportEnable_;
        }
    }

    // 8. Output stage.
    globalMix.masterGainTarget = globalMix.masterLevel;
}

// any thread: reads single words that the audio thread stores one by one.
void KwTransport::captureClockState(std::vector<float>& words) const
{
    for (const KwShared<float>* field : clockFields(*this))
        words.push_back(field->load());
    // The song position, which the host's clock only pulls along while they are near, as a float and what it
    // leaves.
    const double song = songPosition_.load();
    const float songHigh = static_cast<float>(song);
    words.push_back(songHigh);
    words.push_back(static_cast<float>(song - static_cast<double>(songHigh)));
    words.push_back(static_cast<float>(systemInfo.tickFrameCounter.load()));

    const int32_t length = stepHistoryLength_;
    const int32_t write = stepHistoryWrite_.load();
    int32_t count = 0;
    if (length >= 2 && stepHistory_.data && static_cast<uint64_t>(length) <= stepHistory_.size && write >= 0 &&
        write < length)
    {
        // Until a block has read the host's tempo, the swing's delay is that of the tempo before the load: a save
        // then holds the words the load gave.
        const int32_t restored = restoredHistoryWords.load();
        count = restored >= 0 ? std::min(restored, length) : truncClamp(swingDelayTicks_.load(), 0, length - 2) + 2;
    }
    words.push_back(static_cast<float>(count));
    for (int32_t k = count; k > 0; --k)
        words.push_back(stepHistoryWord((write - k + length) % std::max(length, 1)));
}

// any host thread, with the audio thread held
const float* KwTransport::restoreClockState(const float* words)
{
    for (KwShared<float>* field : clockFields(*this))
        field->store(*words++);
    songPosition_.store(static_cast<double>(words[0]) + static_cast<double>(words[1]));
    songPositionF_ = static_cast<float>(songPosition_.load());
    words += 2;
    transportRun_ = retriggerFactor_.load() * transportEnable_;
    // The next tick falls where the saver's would: a phase beyond the tick length ticks at once.
    systemInfo.tickFrameCounter.store(
        static_cast<uint32_t>(truncClamp(*words++, 0, std::max(systemInfo.tickFrames, 0))));

    // The swing history's newest entries end just before the write position, as they did in the saver's.
    const int32_t count = truncClamp(*words++, 0, INT32_MAX);
    const int32_t length = stepHistoryLength_;
    if (length >= 2 && stepHistory_.data && static_cast<uint64_t>(length) <= stepHistory_.size)
    {
        if (stepHistoryWrite_.load() < 0 || stepHistoryWrite_.load() >= length)
            stepHistoryWrite_.store(0);
        const int32_t kept = std::min(count, length);
        const float* newest = words + count - kept;
        for (int32_t k = 0; k < kept; ++k)
            stepHistory_.data[(stepHistoryWrite_.load() - kept + k + length) % length] = newest[k];
        restoredHistoryWords.store(kept);
    }
    else
        restoredHistoryWords.store(0);
    return words + count;
}
