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

void registerDelayLibrary(KwLibraryEntryList& entries)
{
    entries.push_back(kwCatalogEntry<KwDelay>({
        .name = "KwDelay",
        .summary = "stereo delay, free, synced or note-tuned time, tape glide, high-passed echoes",
        .routines = kwRoutineAlternate,
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 8.0f,
        // The filters' denormal guard (1e-10) reaches the output.
        .silenceFloor = 1e-6f,
    }));
    entries.push_back(kwCatalogEntry<KwDoubleDelay>({
        .name = "KwDoubleDelay",
        .summary = "two synced times crossing the channels, 32 ms glides between values",
        .outputBound = 8.0f,
        // The lines' denormal offset (1e-18) echoes.
        .silenceFloor = 1e-12f,
        // The feed-gain ramp of a fading mix starts again with every process call.
        .splitInvariant = false,
    }));
    entries.push_back(kwCatalogEntry<KwDelay16>({
        .name = "KwDelay16",
        .summary = "left and right times in sixteenth steps, saturated feedback",
        .beforeMix = KwLibraryBeforeMix::Dry,
        .outputBound = 4.0f,
        // The lines' denormal offset (1e-18) echoes.
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwPitchDelay>({
        .name = "KwPitchDelay",
        .summary = "two windowed heads shifting pitch in an eighth-beat line, band-limited feedback",
        .beforeMix = KwLibraryBeforeMix::Dry,
        .outputBound = 4.0f,
        // The lines' denormal offset (1e-18) echoes.
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwGrooveDelay>({
        .name = "KwGrooveDelay",
        .summary = "synced echo with swung groove taps, rotated dithered feedback and a tone shelf",
        .beforeMix = KwLibraryBeforeMix::Dry,
        .outputBound = 16.0f,
        // The dither rounds to one 1/2048 step even on silence, so the feedback carries a floor of dither noise.
        .silentAfterSuspendMs = -1.0f,
        .silenceFloor = 0.01f,
    }));
    entries.push_back(kwCatalogEntry<KwDynPitchDelay>({
        .name = "KwDynPitchDelay",
        .summary = "synced delay stretched by the input envelope, bending the echoes' pitch",
        .outputBound = 4.0f,
    }));
    entries.push_back(kwCatalogEntry<KwMoxDelay>({
        .name = "KwMoxDelay",
        .summary = "send echo: the mix feeds the lines, saturated feedback, no dry path",
        .outputBound = 8.0f,
    }));
    entries.push_back(kwCatalogEntry<KwReverseDelayWhirlcast>({
        .name = "KwReverseDelayWhirlcast",
        .summary = "reverse echo over six-beat rings, per-channel time modes, faded segments, ramped mix",
        .outputBound = 2.0f,
        // The rings are not in the state-buffer list: only activate empties them.
        .silentAfterSuspendMs = -1.0f,
    }));
    entries.push_back(kwCatalogEntry<KwPitchDelayWhirlcast>({
        .name = "KwPitchDelayWhirlcast",
        .summary = "two-head pitch shift over four-beat lines, per-channel time modes, filter modes, ramped mix",
        .outputBound = 8.0f,
        // The direct filter's denormal guard (1e-18) reaches the lines.
        .silenceFloor = 1e-12f,
        // The direct filter glides its coefficients over each process call.
        .splitInvariant = false,
    }));
    entries.push_back(kwCatalogEntry<KwRepeater>({
        .name = "KwRepeater",
        .summary = "gated beat repeater: records one synced slice, repeats it quieter by the feedback",
        .needs = kwNeedsGate | kwNeedsTrigger,
        .gateParameter = static_cast<int>(KwRepeater::Param::Gate),
        // activate triggers: the first slice is being recorded while the input is scaled by "Dry".
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 2.0f,
        // The repeat gain steps at block starts and a capture ends its block: both follow the process calls.
        .splitInvariant = false,
    }));
    entries.push_back(kwCatalogEntry<KwGatedReverser>({
        // The name host command lines and scripts give it (the class is KwGatedReverser).
        .name = "KwReverserX2",
        .summary = "gated slice reverser: plays the last synced slice backwards with edge crossfades and a fade-out",
        .needs = kwNeedsGate,
        .gateParameter = static_cast<int>(KwGatedReverser::Param::Trig),
        // Its resting "trig" of 0.5 opens the gate: the dry part then follows the mix law from 0 (silence).
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 2.0f,
        // The lines are plain blocks outside the state-buffer list.
        .silentAfterSuspendMs = -1.0f,
        // The mix law's steps span each process call.
        .splitInvariant = false,
    }));
    entries.push_back(kwCatalogEntry<KwFilterDelayVorn>({
        .name = "KwFilterDelayVorn",
        .summary = "synced feedback delay heard through a resonant filter fading from low-pass to high-pass",
        .joinsEffectList = false,
        .beforeMix = KwLibraryBeforeMix::Dry,
        .outputBound = 32.0f,
        // The filters' denormal guard (1e-18) reaches the output.
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwIcebergDelay>({
        .name = "KwIcebergDelay",
        .summary = "synced delay with follower-swept resonant filters in the feedback, slow-sinking resonance",
        // Its own mix target starts at 0.6498.
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 4.0f,
        // The feedback filters and taps are outside the state-buffer list and ring on into the cleared lines.
        .silentAfterSuspendMs = -1.0f,
        // The filters' denormal guard (1e-18) reaches the output.
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwReverseDelay>({
        .name = "KwReverseDelay",
        .summary = "reverse delay over sample tables swapping every segment, follower crossfade and boundary dip",
        .parameterRoles = {"segment length"},
        .outputBound = 2.0f,
        // The sample tables stay out of the state-buffer list.
        .silentAfterSuspendMs = -1.0f,
    }));
}
