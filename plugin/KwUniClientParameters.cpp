#include "plugin/KwUniClient.h"

#include <array>
#include <cmath>

namespace
{
using Case = KwUniClient::ParamCase;

constexpr std::array<Case, KwUniClient::kEngineIndexCount> makeCaseTable()
{
    std::array<Case, KwUniClient::kEngineIndexCount> table{};
    for (Case& c : table)
        c = Case::Empty;
    auto fill = [&table](int first, int last, Case c)
    {
        for (int i = first; i <= last; ++i)
            table[static_cast<std::size_t>(i)] = c;
    };
    fill(kParamPatternKeys, kParamPatternKeys, Case::PatternKeys);
    fill(kParamMasterLevel, kParamMasterLevel, Case::MasterLevel);
    fill(kParamFirstLaneKnob, kParamLastLaneKnob, Case::LaneKnob);
    fill(kParamFirstSmoothing, kParamLastSmoothing, Case::TableSmoothing);
    fill(kParamGlobalWet, kParamGlobalWet, Case::GlobalWet);
    fill(kParamFirstLaneSwitch, kParamLastLaneSwitch, Case::LaneSwitch);
    fill(kParamSwing, kParamSwing, Case::Swing);
    fill(kParamFirstEnvelope, kParamLastEnvelope, Case::Envelope);
    fill(kParamFirstButton, kParamLastButton, Case::Button);
    fill(kParamFirstModeList, kParamLastModeList, Case::ModeList);
    fill(kParamLearnMenu, kParamFilterVm, Case::PageSwitch);
    fill(kParamPatternOctave, kParamPatternOctave, Case::PatternSwitch);
    fill(kParamXLoopAbSwitch, kParamXLoopAbSwitch, Case::PageSwitch);
    fill(kParamMouseArea, kParamMouseArea, Case::LaneList);
    fill(kParamTempo, kParamTempo, Case::StepLength);
    fill(kParamReverbRow, kParamFilterRow, Case::LaneRow);
    fill(kParamXLoopRow, kParamXLoopRow, Case::LaneRow);
    return table;
}

constexpr std::array<Case, KwUniClient::kEngineIndexCount> kCaseTable = makeCaseTable();
} // namespace

KwUniClient::ParamCase KwUniClient::paramCaseOf(int32_t index)
{
    // Negative indices compare as large unsigned numbers.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kEngineIndexCount))
        return ParamCase::Empty;
    return kCaseTable[static_cast<std::size_t>(index)];
}

namespace
{
// The engine this thread owns (one instance at a time; a thread that holds a second one queues for it), and how
// many of its holds are open.
thread_local const KwUniClient* engineOwner = nullptr;
thread_local int engineOwnerDepth = 0;
// How many of those holds also hold the owner's engine lock (off the audio thread).
thread_local int engineLockDepth = 0;
// An address that tells the threads apart while they live.
thread_local char threadMark = 0;
// The audio thread applies at most this many queued changes at the start of a block; the rest wait for the next.
constexpr int kQueuedChangesPerBlock = 1024;

uintptr_t callingThread()
{
    return reinterpret_cast<uintptr_t>(&threadMark);
}
} // namespace

void KwUniClient::takeEngine(bool offAudio)
{
    if (!engineOwner)
        engineOwner = this;
    if (engineOwner != this)
        return;
    ++engineOwnerDepth;
    if (offAudio)
    {
        engineMutex.lock();
        ++engineLockDepth;
    }
}

void KwUniClient::leaveEngine()
{
    if (engineOwner != this || engineOwnerDepth == 0)
        return;
    if (engineLockDepth > 0)
    {
        --engineLockDepth;
        engineMutex.unlock();
    }
    if (--engineOwnerDepth == 0)
        engineOwner = nullptr;
}

bool KwUniClient::ownsEngine() const
{
    return engineOwner == this;
}

void KwUniClient::applyQueuedParameters(int limit, bool waitForTick)
{
    // The engine's owner: the audio thread at a block's start, or a writer that holds it off.
    KW_ASSERT_THREAD(kwthreads::inAudioBlock() || audioHeld());
    if (waitingEditFlagIndex >= 0)
    {
        if (waitForTick && editFlagRaisedUnseen && ++waitingEditFlagBlocks < kMaxEditFlagWaitBlocks)
            return;
        const int32_t knob = waitingEditFlagIndex;
        waitingEditFlagIndex = -1;
        applyKnobEditFlag(knob, waitingEditFlag);
    }
    int32_t index = 0;
    float value = 0.0f;
    for (int n = 0; n < limit && parameterQueue.pop(index, value); ++n)
    {
        if (KwParameterQueue::editFlagEntry(index))
        {
            const int32_t knob = KwParameterQueue::editFlagIndex(index);
            if (waitForTick && value == 0.0f && editFlagRaisedUnseen)
            {
                waitingEditFlagIndex = knob;
                waitingEditFlag = value;
                waitingEditFlagBlocks = 0;
                return;
            }
            applyKnobEditFlag(knob, value);
            continue;
        }
        applyParameter(index, value);
        parameterQueue.done(index);
    }
}

void KwUniClient::holdAudioWithoutWaiting()
{
    audioHandOver.holdWithoutWaiting();
    takeEngine(true);
    applyQueuedParameters();
}

void KwUniClient::markAudioBlockStart()
{
    KW_ASSERT_AUDIO_THREAD();
    lastAudioThread.store(callingThread(), std::memory_order_relaxed);
    takeEngine(false);
    applyQueuedParameters(kQueuedChangesPerBlock, true);
}

void KwUniClient::setParameter(VstInt32 index, float v)
{
    if (paramCaseOf(index) == ParamCase::Empty)
        return;
    routeChange(index, v, false);
}

void KwUniClient::setKnobEditFlag(int32_t index, float held)
{
    if (paramCaseOf(index) != ParamCase::LaneKnob)
        return;
    routeChange(index, held, true);
}

void KwUniClient::applyChange(int32_t index, float value, bool editFlag)
{
    if (editFlag)
        applyKnobEditFlag(index, value);
    else
        applyParameter(index, value);
}

void KwUniClient::routeChange(int32_t index, float v, bool editFlag)
{
    if (ownsEngine())
    {
        applyChange(index, v, editFlag);
        return;
    }
    // Between blocks the thread that renders takes the engine for the change, unless a block has just started on
    // another thread; so does any thread before the first block. Holding without waiting never stalls it.
    const uintptr_t audio = lastAudioThread.load(std::memory_order_relaxed);
    if (audio == 0 || audio == callingThread())
    {
        audioHandOver.holdWithoutWaiting();
        // Another writer that owns the engine now (a load, a full queue's drain) leaves the change to the queue.
        if (audioHandOver.inProcessFlag.load() == 0 && engineMutex.try_lock())
        {
            takeEngine(false);
            applyQueuedParameters();
            applyChange(index, v, editFlag);
            leaveEngine();
            engineMutex.unlock();
            audioHandOver.release();
            return;
        }
        audioHandOver.release();
    }
    while (!(editFlag ? parameterQueue.pushEditFlag(index, v) : parameterQueue.push(index, v)))
    {
        // The queue is full: the audio thread has not come by for a long while. Hold it off and apply here.
        if (holdAudio())
        {
            applyChange(index, v, editFlag);
            releaseAudio();
            return;
        }
    }
}

void KwUniClient::applyParameter(VstInt32 index, float v)
{
    switch (paramCaseOf(index))
    {
    case ParamCase::Empty:
        return;
    case ParamCase::PatternKeys:
        patternSelect().setKeys(v);
        applyPatternRow();
        return;
    case ParamCase::MasterLevel:
        globalMix().setMasterLevel(v);
        return;
    case ParamCase::LaneKnob:
        applyLaneKnob(index, v);
        return;
    case ParamCase::TableSmoothing:
        applyTableSmoothing(index, v);
        return;
    case ParamCase::GlobalWet:
        globalMix().setGlobalWet(v, laneSwitches().powerLawSwitch.stateValue.load() != 0.0f);
        return;
    case ParamCase::LaneSwitch:
        lanes()[index - kParamFirstLaneSwitch].setLaneSwitch(v);
        return;
    case ParamCase::Swing:
        transport().setSwing(v);
        return;
    case ParamCase::Envelope:
    {
        const int lane = laneOfEnvelope(index);
        if (index & 1)
            lanes()[lane].setRelease(v, kLaneDefs[lane].releaseMinMs);
        else
            lanes()[lane].setAttack(v, kLaneDefs[lane].attackMinMs);
        return;
    }
    case ParamCase::Button:
        applyLaneButton(index, v);
        return;
    case ParamCase::ModeList:
        applyModeList(index, v);
        return;
    case ParamCase::PageSwitch:
        applyPageSwitch(index, v);
        return;
    case ParamCase::PatternSwitch:
        applyPatternSwitch(v);
        return;
    case ParamCase::LaneList:
        applyLaneList(v);
        return;
    case ParamCase::StepLength:
        applyStepLength(v);
        return;
    case ParamCase::LaneRow:
        applyLaneRow(index, v);
        return;
    }
}

void KwUniClient::applyPatternRow()
{
    laneSelection().applyPatternRow();
}

void KwUniClient::applyPatternRowToLanes()
{
    laneSelection().applyPatternRowToLanes();
}
