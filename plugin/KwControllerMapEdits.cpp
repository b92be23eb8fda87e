/*
 * Edits and reads the controller map: plain list helpers act on a CcMap directly, and each
 * host-level operation runs one of them inside a CcMapHold. A hold first raises the edit flag, so
 * the MIDI handler drops messages, and then asks the host to hold the audio thread off. When that
 * wait fails, the flag is lowered again and the operation changes nothing, answering false or
 * kCcLookupBusy. On scope exit the hold lets go of the audio thread before lowering the flag.
 */
#include "plugin/KwControllerMapEdits.h"

#include "plugin/KwMidiControl.h"

#include <algorithm>

namespace
{
bool samePair(const CcAssignment& a, int32_t tag, int32_t sub)
{
    return static_cast<int32_t>(a.tag) == tag && static_cast<int32_t>(a.sub) == sub;
}

// Keeps the MIDI input off the lists (messages arriving meanwhile are dropped) and the block process out of them
// for the scope's life. held() is false when the audio thread did not leave in time; the flags are down again then.
class CcMapHold
{
  public:
    explicit CcMapHold(KwCcMapHost& h) : host(h)
    {
        // exchange answers the previous value, so only the hold that found the flag down owns it;
        // for example an outer hold sees 0 and owns it, while an overlapping inner hold sees 1 and
        // leaves it up on exit.
        raisedEditFlag = host.ccMapEditFlag().exchange(1) == 0;
        // The flag is raised before the audio wait, so MIDI messages that arrive during the wait
        // are already dropped.
        held = host.holdAudio(kCcMapHoldWaitMs);
        if (!held)
            lowerEditFlag();
    }
    ~CcMapHold()
    {
        // A failed hold has already lowered its flag and took no audio hold, so there is nothing
        // to let go of.
        if (!held)
            return;
        host.releaseAudio();
        lowerEditFlag();
    }
    CcMapHold(const CcMapHold&) = delete;
    CcMapHold& operator=(const CcMapHold&) = delete;
    bool isHeld() const { return held; }

  private:
    void lowerEditFlag()
    {
        // A writer that raised the flag before us lowers it itself.
        if (raisedEditFlag)
            host.ccMapEditFlag().store(0);
        // Cleared so that a second call can never store 0 over a flag another writer has since
        // raised.
        raisedEditFlag = false;
    }
    KwCcMapHost& host;
    bool raisedEditFlag = false;
    bool held = false;
};
} // namespace

void eraseCcPair(CcMap& map, int32_t tag, int32_t sub)
{
    for (std::vector<CcAssignment>& list : map.slots)
        list.erase(
            std::remove_if(list.begin(), list.end(), [&](const CcAssignment& a) { return samePair(a, tag, sub); }),
            list.end());
}

void eraseCcTag(CcMap& map, int32_t tag)
{
    for (std::vector<CcAssignment>& list : map.slots)
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const CcAssignment& a) { return static_cast<int32_t>(a.tag) == tag; }),
                   list.end());
}

// Only the extra list is searched, and only its first entry of the tag goes; a tag with two
// pressure entries keeps the second.
bool eraseFirstPressureOfTag(CcMap& map, int32_t tag)
{
    const auto found = std::find_if(map.extra.begin(), map.extra.end(),
                                    [&](const CcAssignment& a) { return static_cast<int32_t>(a.tag) == tag; });
    if (found == map.extra.end())
        return false;
    map.extra.erase(found);
    return true;
}

// Controller numbers are scanned in ascending order, so a pair bound to controllers 7 and 3
// answers 3.
int32_t firstCcController(const CcMap& map, int32_t tag, int32_t sub)
{
    for (int32_t number = 0; number < CcMap::kSlots; ++number)
        for (const CcAssignment& a : map.slots[number])
            if (samePair(a, tag, sub))
                return number;
    return -1;
}

bool removeCcAssignment(KwCcMapHost& host, int32_t tag, int32_t sub)
{
    // The hold lives until the return, so the erase runs while the audio thread and the MIDI
    // handler are kept out.
    CcMapHold hold(host);
    if (!hold.isHeld())
        return false;
    eraseCcPair(host.ccMap(), tag, sub);
    return true;
}

bool removeCcAssignmentsOfTag(KwCcMapHost& host, int32_t tag)
{
    CcMapHold hold(host);
    if (!hold.isHeld())
        return false;
    eraseCcTag(host.ccMap(), tag);
    return true;
}

bool removeCcAssignments(KwCcMapHost& host, int32_t tag, int32_t sub)
{
    CcMapHold hold(host);
    if (!hold.isHeld())
        return false;
    // A negative sub selects the whole-tag erase; the pressure erase's result is ignored, so true
    // is answered even when the tag had no pressure entry.
    if (sub >= 0)
        eraseCcPair(host.ccMap(), tag, sub);
    else
        eraseCcTag(host.ccMap(), tag);
    eraseFirstPressureOfTag(host.ccMap(), tag);
    return true;
}

bool learnCcAssignment(KwCcMapHost& host, int32_t tag, int32_t sub)
{
    CcMapHold hold(host);
    if (!hold.isHeld())
        return false;
    // The old bindings are erased before the target is set, both inside the same hold.
    eraseCcPair(host.ccMap(), tag, sub);
    host.ccMap().setLearnTarget(tag, sub);
    return true;
}

bool copyCcMap(KwCcMapHost& host, CcMap& copy)
{
    CcMapHold hold(host);
    if (!hold.isHeld())
        return false;
    // The assignment happens only inside the hold; on failure copy keeps whatever it held.
    copy = host.ccMap();
    return true;
}

int32_t findCcController(KwCcMapHost& host, int32_t tag, int32_t sub)
{
    CcMapHold hold(host);
    // Busy is -2, so a caller can tell a timed-out read from a pair with no controller (-1).
    return hold.isHeld() ? firstCcController(host.ccMap(), tag, sub) : kCcLookupBusy;
}
