/*
 * Forwards every host-interface call to the owning KwUniClient, or to its state codec or system
 * info, and keeps no state beyond that owner reference. The only logic of its own is
 * waitForProgramLoad, which polls the owner's program-load flag until it clears or a time bound
 * passes. Because each call goes straight through, these methods run on whatever thread the caller
 * uses and rely on the owner's own locking.
 */
#include "plugin/KwUniClientServices.h"

#include "plugin/KwUniClient.h"

#include <chrono>
#include <thread>

bool KwUniClientServices::holdAudio(int timeoutMs)
{
    return owner.holdAudio(timeoutMs);
}

bool KwUniClientServices::holdAudio()
{
    return owner.holdAudio();
}

void KwUniClientServices::releaseAudio()
{
    owner.releaseAudio();
}

void KwUniClientServices::updateDisplay()
{
    owner.updateDisplay();
}

AudioEffect* KwUniClientServices::dialogOwner()
{
    return &owner;
}

KwSectionPresetState& KwUniClientServices::presetFiles()
{
    return owner.presetFiles();
}

void KwUniClientServices::writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description)
{
    owner.writePresetFile(chunk, section, description);
}

bool KwUniClientServices::applyPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait,
                                           bool updateFolders)
{
    return owner.applyPresetChunk(chunk, section, fromHost, quiet, noWait, updateFolders);
}

bool KwUniClientServices::programLoadInProgress()
{
    return owner.programLoadInProgress();
}

bool KwUniClientServices::waitForProgramLoad()
{
    // A program load reads one file and applies it: it takes milliseconds, far below the bound.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Polls once per millisecond. It returns true at once if no load is running, and false if one
    // is still running three seconds after the call; the load itself is not stopped either way.
    while (owner.programLoadInProgress())
    {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void KwUniClientServices::setProgramBankPosition(int64_t position)
{
    // The bank position goes to the owner's state codec rather than to the owner, so it is stored
    // where chunk reads and writes use it.
    owner.stateCodec().setProgramBankPosition(position);
}

void KwUniClientServices::setProgramNumber(int32_t program)
{
    owner.setProgramNumber(program);
}

CcMap& KwUniClientServices::ccMap()
{
    return owner.ccMap();
}

std::atomic<uint8_t>& KwUniClientServices::ccMapEditFlag()
{
    return owner.ccMapEditFlag();
}

const std::vector<KwParamRecord*>& KwUniClientServices::sectionRecordList(int section)
{
    return owner.sectionRecordList(section);
}

KwShared<float>& KwUniClientServices::ignoreProgramChangeValue()
{
    return owner.ignoreProgramChangeValue();
}

KwShared<float>& KwUniClientServices::ccMapRecallIsolateValue()
{
    return owner.ccMapRecallIsolateValue();
}

void KwUniClientServices::setTempo(double beatsPerMinute)
{
    // Writes the tempo field of the system info in place; nothing here tells the engine or the
    // host that it changed.
    owner.systemInfo().tempo = beatsPerMinute;
}

const KwParamRecord* KwUniClientServices::hostParamRecord(int32_t index)
{
    return owner.hostParamRecord(index);
}

float KwUniClientServices::getParameter(int32_t index)
{
    return owner.getParameter(index);
}

void KwUniClientServices::setParameter(int32_t index, float value)
{
    owner.setParameter(index, value);
}

KwUndoManager& KwUniClientServices::undoManager()
{
    return owner.undoManager();
}

int32_t KwUniClientServices::getProgram()
{
    return owner.getProgram();
}

void KwUniClientServices::setProgram(int32_t program)
{
    owner.setProgram(program);
}
