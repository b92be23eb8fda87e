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
    // The filters' denormal guard (1e-10) reaches the output.
    entries.push_back(kwCatalogEntry<KwDelay>(
        "KwDelay", "stereo delay, free, synced or note-tuned time, tape glide, high-passed echoes",
        {.routines = kwRoutineAlternate,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 8.0f,
         .silenceFloor = 1e-6f}));
    // The lines' denormal offset (1e-18) echoes. The feed-gain ramp of a fading mix starts again with every process
    // call.
    entries.push_back(kwCatalogEntry<KwDoubleDelay>(
        "KwDoubleDelay", "two synced times crossing the channels, 32 ms glides between values",
        {.outputBound = 8.0f, .silenceFloor = 1e-12f, .splitInvariant = false}));
    // The lines' denormal offset (1e-18) echoes.
    entries.push_back(kwCatalogEntry<KwDelay16>(
        "KwDelay16", "left and right times in sixteenth steps, saturated feedback",
        {.beforeMix = KwLibraryBeforeMix::Dry, .dryTolerance = 0.0f, .outputBound = 4.0f, .silenceFloor = 1e-12f}));
    // The lines' denormal offset (1e-18) echoes.
    entries.push_back(kwCatalogEntry<KwPitchDelay>(
        "KwPitchDelay", "two windowed heads shifting pitch in an eighth-beat line, band-limited feedback",
        {.beforeMix = KwLibraryBeforeMix::Dry, .outputBound = 4.0f, .silenceFloor = 1e-12f}));
    // The dither rounds to one 1/2048 step even on silence, so the feedback carries a floor of dither noise.
    entries.push_back(kwCatalogEntry<KwGrooveDelay>(
        "KwGrooveDelay", "synced echo with swung groove taps, rotated dithered feedback and a tone shelf",
        {.beforeMix = KwLibraryBeforeMix::Dry,
         .outputBound = 16.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 0.01f}));
    // Hot input stretches the delay by (1 + its envelope) past what a short run has written: silent, and rightly.
    entries.push_back(kwCatalogEntry<KwDynPitchDelay>(
        "KwDynPitchDelay", "synced delay stretched by the input envelope, bending the echoes' pitch",
        {.outputBound = 4.0f, .hotInputHeard = false}));
    entries.push_back(kwCatalogEntry<KwMoxDelay>(
        "KwMoxDelay", "send echo: the mix feeds the lines, saturated feedback, no dry path", {.outputBound = 8.0f}));
    // The rings are not in the state-buffer list: only activate empties them.
    entries.push_back(kwCatalogEntry<KwReverseDelayWhirlcast>(
        "KwReverseDelayWhirlcast",
        "reverse echo over six-beat rings, per-channel time modes, faded segments, ramped mix",
        {.outputBound = 2.0f, .silentAfterSuspendMs = -1.0f}));
    // The direct filter's denormal guard (1e-18) reaches the lines. The direct filter glides its coefficients over each
    // process call.
    entries.push_back(kwCatalogEntry<KwPitchDelayWhirlcast>(
        "KwPitchDelayWhirlcast",
        "two-head pitch shift over four-beat lines, per-channel time modes, filter modes, ramped mix",
        {.outputBound = 8.0f, .silenceFloor = 1e-12f, .splitInvariant = false}));
    // activate triggers: the first slice is being recorded while the input is scaled by "Dry". The repeat gain steps at
    // block starts and a capture ends its block: both follow the process calls.
    entries.push_back(kwCatalogEntry<KwRepeater>(
        "KwRepeater", "gated beat repeater: records one synced slice, repeats it quieter by the feedback",
        {.needs = kwNeedsGate | kwNeedsTrigger,
         .gateParameter = static_cast<int>(KwRepeater::Param::Gate),
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 2.0f,
         .splitInvariant = false}));
    // The name host command lines and scripts give it (the class is KwGatedReverser). Its resting "trig" of 0.5 opens
    // the gate: the dry part then follows the mix law from 0 (silence). The lines are plain blocks outside the
    // state-buffer list. The mix law's steps span each process call.
    entries.push_back(kwCatalogEntry<KwGatedReverser>(
        "KwReverserX2",
        "gated slice reverser: plays the last synced slice backwards with edge crossfades and a fade-out",
        {.needs = kwNeedsGate,
         .gateParameter = static_cast<int>(KwGatedReverser::Param::Trig),
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 2.0f,
         .silentAfterSuspendMs = -1.0f,
         .splitInvariant = false}));
    // The filters' denormal guard (1e-18) reaches the output.
    entries.push_back(kwCatalogEntry<KwFilterDelayVorn>(
        "KwFilterDelayVorn", "synced feedback delay heard through a resonant filter fading from low-pass to high-pass",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Dry,
         .dryTolerance = 0.0f,
         .outputBound = 32.0f,
         .silenceFloor = 1e-12f}));
    // Its own mix target starts at 0.6498. The feedback filters and taps are outside the state-buffer list and ring on
    // into the cleared lines. The filters' denormal guard (1e-18) reaches the output.
    entries.push_back(kwCatalogEntry<KwIcebergDelay>(
        "KwIcebergDelay", "synced delay with follower-swept resonant filters in the feedback, slow-sinking resonance",
        {.beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 4.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
    // The sample tables stay out of the state-buffer list.
    entries.push_back(kwCatalogEntry<KwReverseDelay>(
        "KwReverseDelay",
        "reverse delay over sample tables swapping every segment, follower crossfade and boundary dip",
        {.parameterRoles = {"segment length"}, .outputBound = 2.0f, .silentAfterSuspendMs = -1.0f}));
}
