// Writes the demo program: a whole-program preset in which several lanes open at different steps of the bar.
// Usage: stepweave-demo-program OUT.kwe

#include "framework/data/KwZoneHandlerContainer.h"
#include "plugin/KwLaneTable.h"
#include "plugin/KwSectionPresets.h"
#include "plugin/KwUniClient.h"

#include <cstdio>
#include <memory>

namespace
{
VstIntPtr quietHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

struct DemoZone
{
    int lane;
    int firstStep;
    int lastStep;
};

// One bar of sixteen steps: a stutter fill, a reversed beat, a filter sweep, an echo and a tape stop.
constexpr DemoZone kDemoZones[] = {
    {kLaneStutter, 2, 3},  {kLaneReverse, 6, 7},  {kLaneFilter, 8, 11},
    {kLaneDelay, 12, 13},  {kLaneVinyl, 14, 15},  {kLaneCrush, 4, 5},
};

bool placeZone(KwUniClient& client, const DemoZone& demo)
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
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-')
    {
        std::fprintf(stderr, "usage: stepweave-demo-program OUT.kwe\n");
        return 2;
    }
    auto client = std::make_unique<KwUniClient>(quietHost, 0, 0);
    // Follow the host's song position rather than MIDI notes, with every lane switched on.
    client->setParameter(417, 0.0f);
    for (int lane = 0; lane < kLaneCount; ++lane)
        client->setParameter(laneSwitchIndex(lane), 1.0f);
    // The tape stop rather than the vinyl wobble on the Vinyl lane.
    client->setParameter(474, 1.0f);
    for (const DemoZone& demo : kDemoZones)
    {
        if (!placeZone(*client, demo))
        {
            std::fprintf(stderr, "stepweave-demo-program: could not place a zone in lane %d\n", demo.lane);
            return 1;
        }
    }
    if (!saveSectionPreset(*client, argv[1], 0, "kwe", nullptr, nullptr))
    {
        std::fprintf(stderr, "stepweave-demo-program: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
