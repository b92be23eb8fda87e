#pragma once

#include "plugin/KwUniClient.h"

#include <memory>

// The one way tests reach the plug-in object's private fields: internals(c).field, for c a reference, a pointer
// or a unique_ptr to the object or to a test client derived from it.
struct KwUniClientTestProbe
{
    explicit KwUniClientTestProbe(KwUniClient& c)
        : allRecords(c.allRecords), presetResetRecords(c.presetResetRecords), sectionRecords(c.sectionRecords),
          hostParamRecords(c.hostParamRecords), outputBus(c.outputBus), midiOffsets(c.midiOffsets),
          engineState(c.engineState), audioHandOver(c.audioHandOver), laneEngine(c.laneEngine), makerHost(c.makerHost),
          acidHost(c.acidHost), allNotesOffAfterLoad(c.allNotesOffAfterLoad)
    {
    }

    std::vector<KwParamRecord*>& allRecords;
    std::vector<KwParamRecord*>& presetResetRecords;
    std::vector<KwParamRecord*> (&sectionRecords)[kPresetSectionCount];
    KwParamRecord* (&hostParamRecords)[kHostParamCount];
    KwOutputBus& outputBus;
    float (&midiOffsets)[7];
    std::atomic<int32_t>& engineState;
    KwAudioHandOver& audioHandOver;
    KwStutterFilterLanes& laneEngine;
    uint8_t& makerHost;
    uint8_t& acidHost;
    uint8_t& allNotesOffAfterLoad;
};

inline KwUniClientTestProbe internals(KwUniClient& c)
{
    return KwUniClientTestProbe(c);
}
inline KwUniClientTestProbe internals(KwUniClient* c)
{
    return KwUniClientTestProbe(*c);
}
template <class T> KwUniClientTestProbe internals(const std::unique_ptr<T>& c)
{
    return KwUniClientTestProbe(*c);
}
