#include "plugin/KwUniClient.h"

#include "framework/core/KwTruncate.h"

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

void KwUniClient::updateTransportGate()
{
    transport.transportGate =
        laneSwitches.rstMidiSwitch.stateValue.load() != 0.0f ? midi.noteGate() : transport.hostPlaying;
    transport.transportEnable = transport.transportGate * laneSwitches.bypassSwitch.stateValue.load();
    transport.transportRun = transport.transportEnable * transport.retriggerFactor.load();
}

void KwUniClient::readHostTransport(int32_t frames)
{
    transport.songPositionRate = 0.0;
    transport.cycleWrap = 0;
    // Whatever the way out, the block's positions are counted from the song position it leaves.
    struct RunStart
    {
        KwUniClient& c;
        ~RunStart()
        {
            c.transport.runStartPosition = c.transport.songPosition.load();
            c.transport.runStartFrame = 0;
            c.transport.blockFrame = 0;
        }
    } runStart{*this};
    const VstTimeInfo* info = getTimeInfo(static_cast<VstInt32>(kTimeInfoMask));
    if (!info)
    {
        // Song position and run state freeze; no tempo change follows.
        transport.haveTimeInfo = 0;
        transport.tempoAtStart = systemInfo.tempo;
        return;
    }
    transport.haveTimeInfo = 1;
    const double tempo = info->tempo;
    transport.hostTempo = tempo > KwSystemInfo::kMinTempo ? tempo : KwSystemInfo::kMinTempo;
    transport.tempoAtStart = transport.hostTempo;

    const double ppq = info->ppqPos;
    const bool finite = std::isfinite(ppq);
    const bool playing = (info->flags & kVstTransportPlaying) != 0 ? (finite && ppq >= 0.0) : (acidHost != 0 && finite);
    if (!playing)
    {
        transport.songPositionF = 0.0f;
        transport.songPosition.store(0.0);
        if (transport.hostPlaying != 0.0f)
        {
            transport.hostPlaying = 0.0f;
            updateTransportGate();
        }
        return;
    }

    const double cycleEnd = info->cycleEndPos;
    const bool cycleOn = (info->flags & kVstCyclePosValid) != 0 && (info->flags & kVstTransportCycleActive) != 0;
    const bool justPastEnd = cycleOn && ppq > cycleEnd && ppq - cycleEnd < kJustPastEndBeats;
    if (std::fabs(transport.songPosition.load() - ppq) > kResyncBeats && !justPastEnd && ppq >= 0.0)
    {
        transport.songPosition.store(ppq);
        transport.songPositionF = static_cast<float>(ppq);
    }

    const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
    const double nominal = (n / static_cast<double>(systemInfo.samplesPerBeat)) / n;
    const double ppqEnd = ppq + n * nominal;
    if (cycleOn && ppqEnd >= cycleEnd)
    {
        if (justPastEnd)
            transport.songPositionRate = nominal;
        else
        {
            transport.cycleWrap = ppq < cycleEnd ? 1 : 0;
            transport.cycleWrapAt = cycleEnd > ppq ? static_cast<float>(cycleEnd) : 0.0f;
            transport.cycleStart = info->cycleStartPos;
            transport.songPositionRate = (ppqEnd - transport.songPosition.load()) / n;
        }
    }
    else
        transport.songPositionRate = justPastEnd ? nominal : (ppqEnd - transport.songPosition.load()) / n;

    if (transport.hostPlaying == 0.0f)
    {
        transport.hostPlaying = 1.0f;
        updateTransportGate();
    }
}

// The position of a frame is the run's start position plus the frames since, times the rate, in double precision:
// its error stays within a few units in the last place however long the block, where adding the rate frame by
// frame let it grow with every addition and land above or below a step boundary depending on the block size.
void KwUniClient::advanceSongPosition(int32_t frames)
{
    transport.advanceSongPosition(frames);
}

void KwUniClient::applyTempoChange()
{
    const double t = transport.hostTempo > KwSystemInfo::kMinTempo ? transport.hostTempo : KwSystemInfo::kMinTempo;
    if (t < KwSystemInfo::kMaxTempo)
        systemInfo.setTempo(t);
    setParameter(kParamTempo, transport.stepLengthValue().load());
    setParameter(kParamStutterTempo, lanes[kLaneStutter].knobs[kParamStutterTempo - kParamStutterTempo].value.load());
    setParameter(kParamFilterDecay, lanes[kLaneFilter].knobs[kParamFilterDecay - kParamFilterCutoff].value.load());
    for (KwEffect* effect : effects)
        effect->tempoChanged();
    // The Stutter and Filter lanes derive their own timing from the tempo at every tick.
    deriveStepTiming();
}

void KwUniClient::reserveTempoHeadroom()
{
    const double tempo = systemInfo.tempo;
    systemInfo.setTempo(KwSystemInfo::kMinTempo);
    for (KwEffect* effect : effects)
        effect->tempoChanged();
    systemInfo.setTempo(tempo);
    for (KwEffect* effect : effects)
        effect->tempoChanged();
}

void KwUniClient::stepClockTick()
{
    // 1. Tempo.
    if (transport.haveTimeInfo && systemInfo.tempo != transport.tempoAtStart)
        applyTempoChange();

    // 2. Loop range: the first zone of the loop-range lane.
    if (transport.loopRange)
    {
        const KwFloatZoneHandler* range = transport.loopRange->currentHandler();
        transport.loopStart = range->zoneStartAt(0);
        transport.loopEnd = range->zoneEndAt(0);
    }
    const float loopLength = transport.loopEnd + 1.0f - transport.loopStart;

    // The clock's own state below is stored as single words: a host's save reads it beside this thread.

    // 3. Reset pulse: an edge of the no-notes input, held for one millisecond.
    float pulse = 0.0f;
    if (midi.noteGateOff() == transport.resetInputLast.load())
    {
        if (transport.resetCountdown.load() > 0.0f)
        {
            transport.resetCountdown.store(transport.resetCountdown.load() - transport.resetCountdownStep.load());
            if (transport.resetCountdown.load() < 0.0f)
                transport.resetPulse.store(0.0f);
        }
        pulse = transport.resetPulse.load();
    }
    else
    {
        transport.resetInputLast.store(midi.noteGateOff());
        if (transport.resetInputLast.load() == 0.0f)
        {
            transport.resetCountdown.store(transport.resetCountdown.load() - transport.resetCountdownStep.load());
            transport.resetPulse.store(transport.resetCountdown.load() < 0.0f ? 0.0f : 1.0f);
            pulse = transport.resetPulse.load();
        }
        else
        {
            transport.resetPulse.store(1.0f);
            transport.resetCountdown.store(1.0f);
            transport.resetCountdownStep.store(1.0f / (systemInfo.ticksPerMs + 1e-18f));
            pulse = 1.0f;
        }
    }

    // 4. Free-running counter (MIDI restart mode).
    float next = transport.freeStepCounter.load() + transport.freeRunStepsPerTick;
    if (static_cast<double>(next) >= static_cast<double>(loopLength) || !(next == next))
        next = 0.0f;
    if (pulse != transport.resetPulseLast.load())
    {
        transport.resetPulseLast.store(pulse);
        next = 0.0f;
    }
    transport.freeStepCounter.store(next);

    // 5. Undelayed position. A loop range shorter than one step (or unreadable) counts as one step, so the
    // modulo never divides by zero.
    const int64_t wholeLength = trunc64(static_cast<double>(loopLength));
    const uint32_t length =
        wholeLength >= 1 ? static_cast<uint32_t>(wholeLength > UINT32_MAX ? UINT32_MAX : wholeLength) : 1u;
    float position = 0.0f;
    if (laneSwitches.rstMidiSwitch.stateValue.load() != 0.0f)
        position = transport.loopStart +
                   static_cast<float>(truncClamp(transport.freeStepCounter.load(), INT32_MIN, INT32_MAX));
    else
    {
        // A position a rounding error short of a step boundary is on it: the host's block positions and the
        // rate carry errors of a few units in the last place, which would otherwise open a step one tick late at
        // some block sizes and not at others. The allowance, 2^-40 of the step count, is far below a frame.
        const double steps = transport.songPosition.load() * static_cast<double>(transport.stepsPerBeat);
        const double onBoundary = steps + std::fabs(steps) * kStepRoundingAllowance;
        const auto whole = static_cast<uint32_t>(static_cast<uint64_t>(trunc64(onBoundary)));
        position = transport.loopStart + static_cast<float>(whole % length);
    }

    // 6. Swing: odd steps come from the history, swingDelayTicks ticks back (interpolated).
    float delayed = position;
    const int32_t lineLength = transport.stepHistoryLength;
    if (lineLength >= 2 && transport.stepHistory.data &&
        static_cast<uint64_t>(lineLength) <= transport.stepHistory.size)
    {
        if (transport.stepHistoryWrite.load() < 0 || transport.stepHistoryWrite.load() >= lineLength)
            transport.stepHistoryWrite.store(0);
        float* line = transport.stepHistory.data;
        const int32_t index = transport.stepHistoryWrite.load();
        transport.storeStepHistoryWord(index, position);
        const float d = transport.swingDelayTicks.load();
        // Held inside the line: a delay of more ticks than the line holds would read outside it.
        const int32_t k = truncClamp(d, 0, lineLength - 2);
        int32_t i0 = index - k;
        int32_t i1 = index - k - 1;
        if (i0 < 0)
            i0 += lineLength;
        if (i1 < 0)
            i1 += lineLength;
        delayed = (static_cast<float>(k) + 1.0f - d) * (line[i0] - line[i1]) + line[i1];
        transport.stepHistoryWrite.store(index + 1 >= lineLength ? 0 : index + 1);
    }
    transport.currentStep = (trunc64(static_cast<double>(position)) & 1) == 0 ? position : delayed;

    // 7. Loop-start retrigger: every arrival at the loop start nudges the transport gate.
    const float input = (position == transport.loopStart && transport.previousPosition.load() != transport.loopStart)
                            ? laneSwitches.retriggerSwitch.stateValue.load()
                            : 0.0f;
    transport.previousPosition.store(position);
    if (input != transport.retriggerLast.load())
    {
        transport.retriggerLast.store(input);
        if (input > 0.0f)
        {
            transport.retriggerFactor.store(
                transport.retriggerFactor.load() == kRetriggerFactorLow ? kRetriggerFactorHigh : kRetriggerFactorLow);
            transport.transportRun = transport.retriggerFactor.load() * transport.transportEnable;
        }
    }

    // 8. Output stage.
    globalMix.masterGainTarget = globalMix.masterLevel;
}
