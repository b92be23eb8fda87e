#include "plugin/KwLaneKnobRoutes.h"
#include "plugin/KwUniClient.h"

// The floats the editor's displays show beside the parameter values: which derived field each engine index keeps
// is the knob cases' choice (KwUniClientKnobs.cpp), gathered here in one table.

namespace
{
enum class Derived : uint8_t
{
    None,
    Display,
    DisplayIndex,
    Scaled,
    Normalised,
    Quantised,
};

Derived derivedFieldOf(int32_t index)
{
    switch (index)
    {
    case 2:  // XloopSize
    case 7:  // LoopSize
    case 12: // ScratchSize
    case 18: // ReversSize
    case 61: // DelayLeft
        return Derived::DisplayIndex;
    case 10: // LoopDecay
    case 20: // ReverseDecay
    case 34: // TonalLevel
    case 36: // StutterTempo
    case 41: // CrushReduce
    case 46: // FilterPeak
    case 47: // FilterAttack
    case 48: // FilterDecay
    case 51: // PhaserStages
        return Derived::Display;
    case 22: // StretchSpeed
    case 26: // VinylSpeed
    case 30: // TonalTune
    case 31: // TonalFeed
    case 56: // ChorusRate
        return Derived::Scaled;
    case 37: // StutterAttack
    case 38: // StutterDecay
        return Derived::Normalised;
    case 42: // CrushDistort
        return Derived::Quantised;
    default:
        return Derived::None;
    }
}
} // namespace

float* KwUniClient::displayValueFor(int32_t index)
{
    if (const int lane = laneOfEnvelope(index); lane >= 0)
        return (index & 1) ? &lanes[lane].releaseMs : &lanes[lane].attackMs;
    if (index >= 73 && index <= 100)
    {
        for (int lane = 0; lane < kLaneCount; ++lane)
        {
            if (kLaneSpecs[lane].smoothIndexA == index)
                return &tablesOf(lane).side[0].smoothMs;
            if (kLaneSpecs[lane].smoothIndexA + 1 == index)
                return &tablesOf(lane).side[1].smoothMs;
        }
        return nullptr;
    }
    if (index < kFirstLaneKnob || index > kLastLaneKnob)
        return nullptr;
    const int lane = kLaneKnobRoutes[index - kFirstLaneKnob].lane;
    KnobDerived& d = lanes[lane].derived[index - kLaneKnobStart[lane]];
    switch (derivedFieldOf(index))
    {
    case Derived::Display:
        return &d.display;
    case Derived::DisplayIndex:
        return &d.displayIndex;
    case Derived::Scaled:
        return &d.scaled;
    case Derived::Normalised:
        return &d.normalised;
    case Derived::Quantised:
        return &d.quantised;
    case Derived::None:
        break;
    }
    return nullptr;
}

float* KwUniClient::editFlagFor(int32_t index)
{
    if (index < kFirstLaneKnob || index > kLastLaneKnob)
        return nullptr;
    const int lane = kLaneKnobRoutes[index - kFirstLaneKnob].lane;
    return &lanes[lane].knobs[index - kLaneKnobStart[lane]].held;
}
