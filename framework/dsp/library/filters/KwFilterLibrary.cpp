#include "framework/dsp/library/filters/KwFilterLibrary.h"

#include "framework/dsp/library/filters/Kw3StateFilter.h"
#include "framework/dsp/library/filters/KwAnalogFilter.h"
#include "framework/dsp/library/filters/KwAutoWah.h"
#include "framework/dsp/library/filters/KwFollowFilter.h"
#include "framework/dsp/library/filters/KwPedalWah.h"
#include "framework/dsp/library/filters/KwPhaseWah.h"
#include "framework/dsp/library/filters/KwShatter.h"
#include "framework/dsp/library/filters/KwStereoFilter.h"

void registerFilterLibrary(KwLibraryEntryList& entries)
{
    // No state is registered: after a burst the filters decay to the floor within 300 ms of silence. The all-passes'
    // 1e-18 offsets reach the output.
    entries.push_back(kwCatalogEntry<KwPhaseWah>(
        "KwPhaseWah", "four-stage all-pass phaser swept by the input's attacks, left input on both channels",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Silent,
         .dryTolerance = 0.0f,
         .outputBound = 8.0f,
         .silentAfterSuspendMs = 300.0f,
         .silenceFloor = 1e-12f}));
    // No state is registered; the ladder decays within 300 ms, its 1e-18 offsets reach the output.
    entries.push_back(kwCatalogEntry<KwAutoWah>(
        "KwAutoWah", "oversampled ladder band-pass swept from its base to 2700 Hz by the input's attacks",
        {.beforeMix = KwLibraryBeforeMix::Silent,
         .outputBound = 8.0f,
         .silentAfterSuspendMs = 300.0f,
         .silenceFloor = 1e-12f}));
    // The gain at the centre is g 2^(2 - v) / (2 w), w = pi f / rate: about 5 at 44100 Hz and pedal 0, 22 at 196000 Hz
    // (the resonator's gain is not scaled with the rate). No state is registered; the resonator rings down within 300
    // ms, its 1e-18 offset at its own gain.
    entries.push_back(kwCatalogEntry<KwPedalWah>(
        "KwPedalWah", "one-knob pedal wah: resonator from 450 to 2216 Hz on the differentiated left input",
        {.beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 32.0f,
         .silentAfterSuspendMs = 300.0f,
         .silenceFloor = 1e-12f}));
    // Any value but 2 is the quadratic scale. The damping is at least 0.01: a tone at the cutoff may ring up to about 1
    // / 0.01 of its level. The 1e-10 input offset passes the band and low outputs.
    entries.push_back(kwCatalogEntry<Kw3StateFilter>(
        "Kw3StateFilter", "double-precision state-variable filter morphing low, band and high pass",
        {.routines = kwRoutineAlternate,
         .joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 128.0f,
         .silenceFloor = 1e-7f}));
    // No state is registered; the filters decay within 300 ms, their 1e-18 offsets reach the output.
    entries.push_back(kwCatalogEntry<KwFollowFilter>(
        "KwFollowFilter", "envelope-following state-variable filter at twice the rate, soft-saturated band",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Dry,
         .dryTolerance = 1e-3f,
         .outputBound = 8.0f,
         .silentAfterSuspendMs = 300.0f,
         .silenceFloor = 1e-12f}));
    // No state is registered; the filters decay within 300 ms, their 1e-18 offsets reach the output.
    entries.push_back(kwCatalogEntry<KwStereoFilter>(
        "KwStereoFilter", "state-variable filter at twice the rate with the cutoff spread across the channels",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 8.0f,
         .silentAfterSuspendMs = 300.0f,
         .silenceFloor = 1e-12f}));
    // Stages clip at 1; the 30 Hz high-pass and the make-up gain (at most 1.377 x 4) follow. Exact silence from
    // construction; after a burst the unregistered states fall below 1e-16 within 300 ms but reach zero (they are
    // flushed only below the normal range) much later.
    entries.push_back(kwCatalogEntry<KwAnalogFilter>(
        "KwAnalogFilter", "clipped four-stage ladder lowpass, one chain per channel",
        {.beforeMix = KwLibraryBeforeMix::Unchecked, .outputBound = 16.0f, .silentAfterSuspendMs = -1.0f}));
    // No state is registered; detectors and filters decay within 300 ms, their 1e-18 offsets reach the output.
    entries.push_back(kwCatalogEntry<KwShatter>(
        "KwShatter", "LFO-gated envelope low-pass whose damping falls with the energy in the filter",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Silent,
         .dryTolerance = 0.0f,
         .outputBound = 8.0f,
         .silentAfterSuspendMs = 300.0f,
         .silenceFloor = 1e-12f}));
}
