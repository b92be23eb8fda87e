/*
 * Gives the editor pointers to the shared floats it shows beside parameters, or nullptr when an
 * index has none. displayValueFor tries envelope indices first, then smoothing indices by scanning
 * the lane table, then lane knobs through the route table and derivedFieldOf. editFlagFor returns
 * a lane knob's held flag.
 */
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

// Knob indices not listed here get None, so displayValueFor returns nullptr for them.
Derived derivedFieldOf(int32_t index)
{
    switch (index)
    {
    case kParamXloopSize:
    case kParamLoopSize:
    case kParamScratchSize:
    case kParamReversSize:
    case kParamDelayLeft:
        return Derived::DisplayIndex;
    case kParamLoopDecay:
    case kParamReverseDecay:
    case kParamTonalLevel:
    case kParamStutterTempo:
    case kParamCrushReduce:
    case kParamFilterPeak:
    case kParamFilterAttackKnob:
    case kParamFilterDecay:
    case kParamPhaserStages:
        return Derived::Display;
    case kParamStretchSpeed:
    case kParamVinylSpeed:
    case kParamTonalTune:
    case kParamTonalFeed:
    case kParamChorusRate:
        return Derived::Scaled;
    case kParamStutterAttackKnob:
    case kParamStutterDecay:
        return Derived::Normalised;
    case kParamCrushDistort:
        return Derived::Quantised;
    default:
        return Derived::None;
    }
}
} // namespace

KwShared<float>* KwUniClient::displayValueFor(int32_t index)
{
    if (const int lane = laneOfEnvelope(index); lane >= 0)
        return (index & 1) ? &lanes()[lane].releaseMs : &lanes()[lane].attackMs;
    if (index >= kParamFirstSmoothing && index <= kParamLastSmoothing)
    {
        for (int lane = 0; lane < kLaneCount; ++lane)
        {
            // Each lane owns two adjacent smoothing indices, smoothIndexA for side 0 and the next
            // one for side 1. A smoothing index no lane claims yields nullptr.
            if (kLaneDefs[lane].smoothIndexA == index)
                return &tablesOf(lane).side[0].smoothMs;
            if (kLaneDefs[lane].smoothIndexA + 1 == index)
                return &tablesOf(lane).side[1].smoothMs;
        }
        return nullptr;
    }
    if (index < kFirstLaneKnob || index > kLastLaneKnob)
        return nullptr;
    const int lane = kLaneKnobRoutes[index - kFirstLaneKnob].lane;
    // The knob's slot within its lane is its distance from that lane's first knob index.
    KnobDerived& d = lanes()[lane].derived[index - kLaneKnobStart[lane]];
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

// Only lane knobs have a held flag; every other index yields nullptr.
KwShared<float>* KwUniClient::editFlagFor(int32_t index)
{
    if (index < kFirstLaneKnob || index > kLastLaneKnob)
        return nullptr;
    const int lane = kLaneKnobRoutes[index - kFirstLaneKnob].lane;
    return &lanes()[lane].knobs[index - kLaneKnobStart[lane]].held;
}
