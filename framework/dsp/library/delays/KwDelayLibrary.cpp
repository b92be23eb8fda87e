#include "framework/dsp/library/delays/KwDelayLibrary.h"

#include "framework/dsp/library/delays/KwDelay.h"
#include "framework/dsp/library/delays/KwDelay16.h"
#include "framework/dsp/library/delays/KwDoubleDelay.h"
#include "framework/dsp/library/delays/KwDynPitchDelay.h"
#include "framework/dsp/library/delays/KwFilterDelayVorn.h"
#include "framework/dsp/library/delays/KwGatedReverser.h"
#include "framework/dsp/library/delays/KwGrooveDelay.h"
#include "framework/dsp/library/delays/KwIcebergDelay.h"
#include "framework/dsp/library/delays/KwMoxDelay.h"
#include "framework/dsp/library/delays/KwPitchDelay.h"
#include "framework/dsp/library/delays/KwPitchDelayWhirlcast.h"
#include "framework/dsp/library/delays/KwRepeater.h"
#include "framework/dsp/library/delays/KwReverseDelay.h"
#include "framework/dsp/library/delays/KwReverseDelayWhirlcast.h"
#include "framework/dsp/library/delays/KwTimeModes.h"

#include <iterator>

namespace
{
const std::vector<std::string> kGrooveLengthNames(std::begin(KwGrooveDelay::kLengthNames),
                                                  std::end(KwGrooveDelay::kLengthNames));
const std::vector<std::string> kGrooveRatioNames(std::begin(KwGrooveDelay::kRatioNames),
                                                 std::end(KwGrooveDelay::kRatioNames));
} // namespace

void registerDelayLibrary(KwLibraryEntryList& entries)
{
    entries.push_back({
        .name = "KwDelay",
        .family = "delays",
        .summary = "stereo delay, free, synced or note-tuned time, tape glide, high-passed echoes",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList*) -> KwEffect*
        { return new KwDelay(id, info); },
        .effectName = "Delay",
        .parameters = KwDelay::kParameters,
        .options = {{KwDelay::kOptionTimeMode, 3, {"free", "synced", "note"}, "time mode"},
                    {KwDelay::kOptionGlide, 2, {"jump", "glide"}, "time changes"}},
        .routines = kwRoutineAlternate,
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 8.0f,
        // The filters' denormal guard (1e-10) reaches the output.
        .silenceFloor = 1e-6f,
    });
    entries.push_back({
        .name = "KwDoubleDelay",
        .family = "delays",
        .summary = "two synced times crossing the channels, 32 ms glides between values",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwDoubleDelay(id, info, tables); },
        .effectName = "Doubledelay",
        .parameters = KwDoubleDelay::kParameters,
        .outputBound = 8.0f,
        // The lines' denormal offset (1e-18) echoes.
        .silenceFloor = 1e-12f,
        // The feed-gain ramp of a fading mix starts again with every process call.
        .splitInvariant = false,
    });
    entries.push_back({
        .name = "KwDelay16",
        .family = "delays",
        .summary = "left and right times in sixteenth steps, saturated feedback",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwDelay16(id, info, tables); },
        .effectName = "Delay16",
        .parameters = KwDelay16::kParameters,
        .beforeMix = KwLibraryBeforeMix::Dry,
        .outputBound = 4.0f,
        // The lines' denormal offset (1e-18) echoes.
        .silenceFloor = 1e-12f,
    });
    entries.push_back({
        .name = "KwPitchDelay",
        .family = "delays",
        .summary = "two windowed heads shifting pitch in an eighth-beat line, band-limited feedback",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwPitchDelay(id, info, tables); },
        .effectName = "Delay16",
        .parameters = KwPitchDelay::kParameters,
        .beforeMix = KwLibraryBeforeMix::Dry,
        .outputBound = 4.0f,
        // The lines' denormal offset (1e-18) echoes.
        .silenceFloor = 1e-12f,
    });
    entries.push_back({
        .name = "KwGrooveDelay",
        .family = "delays",
        .summary = "synced echo with swung groove taps, rotated dithered feedback and a tone shelf",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwGrooveDelay(id, info, tables); },
        .effectName = "Macro",
        .parameters = KwGrooveDelay::kParameters,
        .options = {{0, KwGrooveDelay::kLengthCount, kGrooveLengthNames, "left length"},
                    {1, KwGrooveDelay::kLengthCount, kGrooveLengthNames, "right length"},
                    {2, KwGrooveDelay::kRatioCount, kGrooveRatioNames, "left groove ratio"},
                    {3, KwGrooveDelay::kRatioCount, kGrooveRatioNames, "right groove ratio"}},
        .beforeMix = KwLibraryBeforeMix::Dry,
        .outputBound = 16.0f,
        // The dither rounds to one 1/2048 step even on silence, so the feedback carries a floor of dither noise.
        .silentAfterSuspendMs = -1.0f,
        .silenceFloor = 0.01f,
    });
    entries.push_back({
        .name = "KwDynPitchDelay",
        .family = "delays",
        .summary = "synced delay stretched by the input envelope, bending the echoes' pitch",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwDynPitchDelay(id, info, tables); },
        .effectName = "Dyn_Pitch_Delay",
        .parameters = KwDynPitchDelay::kParameters,
        .outputBound = 4.0f,
    });
    entries.push_back({
        .name = "KwMoxDelay",
        .family = "delays",
        .summary = "send echo: the mix feeds the lines, saturated feedback, no dry path",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwMoxDelay(id, info, tables); },
        .effectName = "Macro",
        .parameters = KwMoxDelay::kParameters,
        .outputBound = 8.0f,
    });
    entries.push_back({
        .name = "KwReverseDelayWhirlcast",
        .family = "delays",
        .summary = "reverse echo over six-beat rings, per-channel time modes, faded segments, ramped mix",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwReverseDelayWhirlcast(id, info, tables); },
        .effectName = "Reverse Delay",
        .parameters = KwReverseDelayWhirlcast::kParameters,
        .options = {{0, 3, {kTimeModeNames[0], kTimeModeNames[1], kTimeModeNames[2]}},
                    {1, 3, {kTimeModeNames[0], kTimeModeNames[1], kTimeModeNames[2]}}},
        .outputBound = 2.0f,
        // The rings are not in the state-buffer list: only activate empties them.
        .silentAfterSuspendMs = -1.0f,
    });
    entries.push_back({
        .name = "KwPitchDelayWhirlcast",
        .family = "delays",
        .summary = "two-head pitch shift over four-beat lines, per-channel time modes, filter modes, ramped mix",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwPitchDelayWhirlcast(id, info, tables); },
        .effectName = "PitchDelay",
        .parameters = KwPitchDelayWhirlcast::kParameters,
        .options = {{KwPitchDelayWhirlcast::kOptionLeftTimeMode,
                     3,
                     {kTimeModeNames[0], kTimeModeNames[1], kTimeModeNames[2]}},
                    {KwPitchDelayWhirlcast::kOptionRightTimeMode,
                     3,
                     {kTimeModeNames[0], kTimeModeNames[1], kTimeModeNames[2]}},
                    {KwPitchDelayWhirlcast::kOptionFilterMode, KwPitchDelayWhirlcast::kFilterModeCount,
                     std::vector<std::string>(std::begin(KwPitchDelayWhirlcast::kFilterModeNames),
                                              std::end(KwPitchDelayWhirlcast::kFilterModeNames))}},
        .outputBound = 8.0f,
        // The direct filter's denormal guard (1e-18) reaches the lines.
        .silenceFloor = 1e-12f,
        // The direct filter glides its coefficients over each process call.
        .splitInvariant = false,
    });
    entries.push_back({
        .name = "KwRepeater",
        .family = "delays",
        .summary = "gated beat repeater: records one synced slice, repeats it quieter by the feedback",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwRepeater(id, info, tables); },
        .effectName = "KwRepeater",
        .parameters = KwRepeater::kParameters,
        .needs = kwNeedsGate | kwNeedsTrigger,
        .gateParameter = static_cast<int>(KwRepeater::Param::Gate),
        // activate triggers: the first slice is being recorded while the input is scaled by "Dry".
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 2.0f,
        // The repeat gain steps at block starts and a capture ends its block: both follow the process calls.
        .splitInvariant = false,
    });
    entries.push_back({
        // The name host command lines and scripts give it (the class is KwGatedReverser).
        .name = "KwReverserX2",
        .family = "delays",
        .summary = "gated slice reverser: plays the last synced slice backwards with edge crossfades and a fade-out",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwGatedReverser(id, info, tables); },
        .effectName = "Reverser",
        .parameters = KwGatedReverser::kParameters,
        .needs = kwNeedsGate,
        .gateParameter = static_cast<int>(KwGatedReverser::Param::Trig),
        // Its resting "trig" of 0.5 opens the gate: the dry part then follows the mix law from 0 (silence).
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 2.0f,
        // The lines are plain blocks outside the state-buffer list.
        .silentAfterSuspendMs = -1.0f,
        // The mix law's steps span each process call.
        .splitInvariant = false,
    });
    entries.push_back({
        .name = "KwFilterDelayVorn",
        .family = "delays",
        .summary = "synced feedback delay heard through a resonant filter fading from low-pass to high-pass",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwFilterDelayVorn(id, info, tables); },
        .effectName = "filterdelay",
        .parameters = KwFilterDelayVorn::kParameters,
        .joinsEffectList = false,
        .beforeMix = KwLibraryBeforeMix::Dry,
        .outputBound = 32.0f,
        // The filters' denormal guard (1e-18) reaches the output.
        .silenceFloor = 1e-12f,
    });
    entries.push_back({
        .name = "KwIcebergDelay",
        .family = "delays",
        .summary = "synced delay with follower-swept resonant filters in the feedback, slow-sinking resonance",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList* tables) -> KwEffect*
        { return new KwIcebergDelay(id, info, tables); },
        .effectName = "Iceberg_Delay",
        .parameters = KwIcebergDelay::kParameters,
        .options = {{KwIcebergDelay::kOptionResonance, 4, {"Min", "Low", "Med", "Max"}},
                    {KwIcebergDelay::kOptionFilterType, 3, {"LP", "BP", "HP"}}},
        // Its own mix target starts at 0.6498.
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 4.0f,
        // The feedback filters and taps are outside the state-buffer list and ring on into the cleared lines.
        .silentAfterSuspendMs = -1.0f,
        // The filters' denormal guard (1e-18) reaches the output.
        .silenceFloor = 1e-12f,
    });
    entries.push_back({
        .name = "KwReverseDelay",
        .family = "delays",
        .summary = "reverse delay over sample tables swapping every segment, follower crossfade and boundary dip",
        .create = [](std::uint32_t id, KwSystemInfo* info, KwTimeTableList*) -> KwEffect*
        { return new KwReverseDelay(id, info); },
        .effectName = "KwEffect unspecified",
        .parameters = KwReverseDelay::kParameters,
        .parameterRoles = {"segment length"},
        .outputBound = 2.0f,
        // The sample tables stay out of the state-buffer list.
        .silentAfterSuspendMs = -1.0f,
    });
}
