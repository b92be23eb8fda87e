#pragma once

#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwParameterTable.h"
#include "framework/dsp/KwTempoDivisions.h"

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// What a library effect needs from its owner beyond the ordinary calls (bits of KwLibraryEntry::needs).
enum KwLibraryNeed : std::uint32_t
{
    kwNeedsNothing = 0,
    kwNeedsGate = 1u << 0,          // a parameter or activate/release pair acts as a gate
    kwNeedsTrigger = 1u << 1,       // trigger() starts the effect's work
    kwNeedsRecordedInput = 1u << 2, // plays back audio recorded beforehand
    kwNeedsLevelSource = 1u << 3,   // follows an external level
};

// Process routines a class has besides process (bits of KwLibraryEntry::routines).
enum KwLibraryRoutine : std::uint32_t
{
    kwRoutineBlockOnly = 0,
    kwRoutineAlternate = 1u << 0, // processAlternate, a block in place
    kwRoutineSample = 1u << 1,    // processSample, one frame in place
};

// What the effect writes before the owner ever calls setMix.
enum class KwLibraryBeforeMix
{
    Dry,      // the input, unchanged
    Silent,   // zeros
    Unchecked // nothing promised
};

struct KwLibraryOption
{
    int which = 0;                  // setOption's first argument
    int count = 1;                  // values 0..count-1 are meaningful
    std::vector<std::string> names; // value names: the class's own list, else what its description calls them
    std::string label{};            // what the option selects, for listings
};

// One library class: how to build it and what an owner (the harness, the benchmarks, the host's effect verb, an
// editor) may know of it without constructing one.
struct KwLibraryEntry
{
    // Catalog name: the class name ("KwDelay"); unique in the catalog.
    std::string name{};
    // The family folder ("delays"); the catalog sets it from its family table.
    std::string family{};
    // One line for listings.
    std::string summary{};
    // Builds the class over the context with the given type id and time-table list (the class decides what it
    // does with a null list).
    KwEffect* (*create)(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables) = nullptr;
    // The effect's own effectName.
    std::string effectName{};
    // The class's own parameter table (the one its constructor declares); the catalog fills parameterNames and
    // defaults from it, so an entry with a table names neither.
    KwParameterTable parameters{};
    std::vector<std::string> parameterNames{};
    // What each parameter does, for a class that leaves its parameters unnamed ("no name set"); empty otherwise.
    std::vector<std::string> parameterRoles{};
    // getDefaultValue by index (the values the constructor applies, or 0.5 when it applies none).
    std::vector<float> defaults{};
    std::vector<KwLibraryOption> options{};
    // KwLibraryNeed bits.
    std::uint32_t needs = kwNeedsNothing;
    // The parameter that acts as the gate (a value other than 0 opens it, 0 closes it), or -1. An effect with
    // kwNeedsTrigger and no gate parameter is fired by activate.
    int gateParameter = -1;
    // KwLibraryRoutine bits.
    std::uint32_t routines = kwRoutineBlockOnly;
    // The constructor appends the effect to the context's effect list.
    bool joinsEffectList = true;
    KwLibraryBeforeMix beforeMix = KwLibraryBeforeMix::Unchecked;
    // Allowed |output - expected| for beforeMix.
    float dryTolerance = 1e-6f;
    // Largest |output| for any input at most full scale and any parameter, option and mix value; for hotter
    // input, that times the input's peak.
    float outputBound = 8.0f;
    // After suspend refills the state-buffer list, silent input gives silent output from this many ms on;
    // negative: suspend does not silence every state of the class.
    float silentAfterSuspendMs = 0.0f;
    // Largest |output| while the input has been silent since construction.
    float silenceFloor = 0.0f;
    // Splitting a block in two process calls gives the same output.
    bool splitInvariant = true;
    // Two instances fed the same input give the same output (false: process-wide random state).
    bool deterministic = true;
    // Input past full scale is heard wherever the same shapes at full scale are (false: the input's level itself
    // moves the output out of reach, as a delay stretched by the input's envelope).
    bool hotInputHeard = true;
};

using KwLibraryEntryList = std::vector<KwLibraryEntry>;

// The entry of class Effect: its catalog name, its summary and what it promises an owner where that differs from
// the defaults above (the other fields of promises), completed with what the class declares of itself, so that
// none of it is typed twice: its factory, kEffectName, kParameters and kOptions.
template <typename Effect>
KwLibraryEntry kwCatalogEntry(const char* name, const char* summary, KwLibraryEntry promises = {})
{
    KwLibraryEntry entry = std::move(promises);
    entry.name = name;
    entry.summary = summary;
    entry.create = [](std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables) -> KwEffect*
    {
        if constexpr (std::is_constructible_v<Effect, std::uint32_t, KwSystemInfo*, KwTimeTableList*>)
            return new Effect(typeId, info, timeTables);
        else
            return new Effect(typeId, info);
    };
    entry.effectName = Effect::kEffectName;
    entry.parameters = Effect::kParameters;
    for (const KwOptionInfo& option : Effect::kOptions)
        entry.options.push_back({option.which, static_cast<int>(option.valueNames.size()),
                                 std::vector<std::string>(option.valueNames.begin(), option.valueNames.end()),
                                 option.label});
    return entry;
}

// Each family's registration: appends one entry per class of the family.
using KwLibraryFamilyRegistration = void (*)(KwLibraryEntryList& entries);
