#pragma once

// The programs the demo tool writes, applied to an instance directly: the demo program (several lanes opening at
// different steps of the bar) and the every-lane program (all fourteen lanes open over the whole loop). The
// benchmarks and the render-identity tests build the same programs through these.
#include "framework/data/KwZoneHandlerContainer.h"
#include "plugin/KwLaneTable.h"
#include "plugin/KwUniClient.h"

struct KwDemoZone
{
    int lane;
    int firstStep;
    int lastStep;
};

// One bar of sixteen steps: a stutter fill, a reversed beat, a filter sweep, an echo and a tape stop.
inline constexpr KwDemoZone kDemoZones[] = {
    {kLaneStutter, 2, 3}, {kLaneReverse, 6, 7}, {kLaneFilter, 8, 11},
    {kLaneDelay, 12, 13}, {kLaneVinyl, 14, 15}, {kLaneCrush, 4, 5},
};

// Adds a zone over the zone's steps to the playing pattern of its lane; false when the lane refused it.
inline bool placeDemoZone(KwUniClient& client, const KwDemoZone& demo)
{
    KwZoneHandlerContainer* steps = client.laneSteps(demo.lane);
    if (!steps)
        return false;
    KwFloatZoneHandler* handler = steps->currentHandler();
    KwZone* zone = handler->createZone(0);
    zone->setRange(demo.firstStep, demo.lastStep);
    if (handler->addZone(zone))
        return true;
    delete zone;
    return false;
}

// Follow the host's song position rather than MIDI notes, with every lane switched on and the tape stop rather
// than the vinyl wobble on the Vinyl lane.
inline void applyDemoSwitches(KwUniClient& client)
{
    client.setParameter(kParamRstMidi, 0.0f);
    for (int lane = 0; lane < kLaneCount; ++lane)
        client.setParameter(laneSwitchIndex(lane), 1.0f);
    client.setParameter(kParamVinylMode, 1.0f);
}

// The lane of the first zone that could not be placed, or -1 when the whole program is in place.
inline int applyDemoProgram(KwUniClient& client)
{
    applyDemoSwitches(client);
    for (const KwDemoZone& demo : kDemoZones)
        if (!placeDemoZone(client, demo))
            return demo.lane;
    return -1;
}

// Every lane open on every step a lane has.
inline int applyEveryLaneProgram(KwUniClient& client)
{
    applyDemoSwitches(client);
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (!placeDemoZone(client, KwDemoZone{lane, 0, 31}))
            return lane;
    return -1;
}
