#include "plugin/KwUniClient.h"

#include <algorithm>

// What the MIDI input (KwMidiInput) asks of the plug-in object: the controller map, the program loader, the
// transport gate and the pattern row. Audio thread; nothing here allocates: a learned assignment is appended only
// within the capacity the map reserved at construction.

bool KwUniClient::MidiBridge::controllerMapEditing() const
{
    return owner.ccMapEditFlag().load() != 0;
}

bool KwUniClient::MidiBridge::applyControllerMap(int32_t controller, float value)
{
    // Announce the visit before looking at the edit flag: a state save raises the flag first and then waits for
    // the visit to end, so one of the two always sees the other.
    owner.ccMapVisit.store(1);
    if (owner.ccMapEditFlag().load() != 0)
    {
        owner.ccMapVisit.store(0);
        return false;
    }
    CcMap& map = owner.ccMap();
    std::vector<CcAssignment>& slot = map.slots[controller];
    CcAssignment learned;
    // A list at its reserved capacity takes no learned entry: growing it here would allocate.
    if (map.takeLearnTarget(learned) && slot.size() < slot.capacity())
    {
        slot.push_back(learned);
        map.changeCount.fetch_add(1);
    }
    for (std::size_t k = 0; k < slot.size(); ++k)
        owner.setParameter(slot[k].tag, value);
    owner.ccMapVisit.store(0);
    return true;
}

void KwUniClient::MidiBridge::applyPressureMap(float pressure)
{
    owner.ccMapVisit.store(1); // as in applyControllerMap
    if (owner.ccMapEditFlag().load() == 0)
    {
        CcMap& map = owner.ccMap();
        CcAssignment learned;
        if (map.takeLearnTarget(learned) && map.extra.size() < map.extra.capacity())
            map.extra.push_back(learned);
        for (std::size_t k = 0; k < map.extra.size(); ++k)
            owner.setParameter(map.extra[k].tag, pressure);
    }
    owner.ccMapVisit.store(0);
}

bool KwUniClient::MidiBridge::programChangesIgnored() const
{
    return owner.ignoreProgramChangeValue().load() != 0.0f;
}

void KwUniClient::MidiBridge::requestProgramLoad(int32_t program)
{
    owner.requestProgramLoad(program);
}

void KwUniClient::MidiBridge::deferProgramLoad(int32_t program)
{
    owner.loader().pendingProgram.exchange(program);
}

void KwUniClient::MidiBridge::followNoteGate()
{
    owner.transport().followNoteGate();
    owner.updateTransportGate();
}

void KwUniClient::MidiBridge::applyPatternRow()
{
    owner.applyPatternRow();
}
