#pragma once

// One table-driven robustness harness over every effect class. Each lane effect's own test file adds its row (the
// library's rows come from its catalog, tests/library/LibraryHarnessTest.cpp):
//
//   static KwEffectRowRegistrar phaserRow{{
//       .name = "Phaser",
//       .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwPhaser(160, info, nullptr); },
//       .parameterNames = {"Rate", "Feedback", "Depth", "Stages", "Sync"},
//       .defaults = {0.2f, 0.5f, 0.5f, 0.5f, 0.0f},
//       .beforeMix = KwBeforeMix::Dry,
//       .joinsEffectList = true,
//       .registeredBlocks = 6,
//   }};
//
// Designated initialisers must follow the declaration order below; leave out what the defaults already say.
// EffectHarnessSuite.h runs every row at 11050, 44100, 48000, 96000 and 196000 Hz, driving the effect the way
// the engine does: per control tick setParameter (changed values), setMix, update, then process on at most one
// tick of frames, in place.

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the effect writes before the engine has ever called setMix.
enum class KwBeforeMix
{
    Dry,      // output equals the input (within dryTolerance)
    Silent,   // output is zero (within dryTolerance)
    Unchecked // nothing promised
};

struct KwEffectOption
{
    int which = 0; // setOption's first argument
    int count = 1; // values 0..count-1 are tried
};

struct KwEffectRow
{
    // Test-name part: letters and digits, unique among all rows (other characters become '_').
    std::string name{};
    // Builds the effect on the given context (type id and time tables are the factory's choice); the harness
    // deletes it through KwEffect*.
    std::function<KwEffect*(KwSystemInfo*)> factory{};
    // Expected parameter names by index; also fixes the parameter count when parameterCount is -1.
    std::vector<std::string> parameterNames{};
    // Expected getDefaultValue by index; the harness also uses them as the resting values of every sweep
    // (missing entries rest at 0.5).
    std::vector<float> defaults{};
    // Expected parameterCount; -1 takes parameterNames.size(), and with no names it is not checked.
    int parameterCount = -1;
    // Expected effectName; empty: not checked.
    std::string effectName{};
    // Output before the first setMix.
    KwBeforeMix beforeMix = KwBeforeMix::Unchecked;
    // Allowed |output - expected| for beforeMix.
    float dryTolerance = 1e-6f;
    // false: the effect only processes left; right is neither fed nor checked.
    bool stereo = true;
    // The constructor appends the effect to the context's effect list.
    bool joinsEffectList = false;
    // State-buffer records right after construction; -1 not checked.
    int registeredBlocks = -1;
    // Largest |output| allowed while the input has been silent since construction (0: exact silence).
    float silenceFloor = 0.0f;
    // Largest |output| allowed for any input at most full scale, any parameter and mix value.
    float outputBound = 8.0f;
    // Options tried with setOption (each value with random parameter changes).
    std::vector<KwEffectOption> options{};
    // Mix used by the silence, denormal and suspend checks (the engine's wet mix; 1 fully wet).
    float mixForChecks = 1.0f;
    // Called after the engine-like set-up (tempo, clear, prepare, activate) and before any audio: gates,
    // trigger, anything that makes the effect produce wet output.
    std::function<void(KwEffect*)> setup{};
    // The engine calls activate in its coefficient set-up for this effect.
    bool activateAtSetup = true;
    // After a loud burst and suspend's refill of the state-buffer list, silent input gives output within
    // silenceFloor from this many milliseconds on; negative: suspend promises no silence for this effect.
    float silentAfterSuspendMs = 0.0f;
    // Two instances fed the same input produce identical output (no process-wide random state).
    bool deterministic = true;
    // Input past full scale is heard wherever the same shapes at full scale are (false: the input's level itself
    // moves the output out of reach, as a delay stretched by the input's envelope).
    bool hotInputHeard = true;
    // Splitting a tick's block into two process calls (no update between) gives the same output.
    bool splitInvariant = true;
    // tempoChanged may allocate (an exception to be noted on the effect's issue); false checks it does not.
    bool tempoChangedAllocates = false;
    // Records of exactly 8 bytes hold one double (the state-variable filter's state words) for the denormal scan.
    bool eightByteBlocksAreDoubles = true;
    // Parameters left at rest in the sweeps (e.g. a gate that would retrigger every tick); indices.
    std::vector<int> unsweptParameters{};
    // The effect takes any input, NaN and absurd magnitudes too, and plays it as silence; false: only the
    // plug-in's input stage feeds it, which does that for it.
    bool takesAnyInput = false;
};

// Every registered row, filled during static initialisation.
inline std::vector<KwEffectRow>& kwEffectRows()
{
    static std::vector<KwEffectRow> rows;
    return rows;
}

struct KwEffectRowRegistrar
{
    explicit KwEffectRowRegistrar(KwEffectRow row) { kwEffectRows().push_back(std::move(row)); }
};
