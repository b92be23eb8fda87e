#include "framework/dsp/library/modulation/KwModulationLibrary.h"

#include "framework/dsp/library/modulation/KwChorus.h"
#include "framework/dsp/library/modulation/KwChorusVorn.h"
#include "framework/dsp/library/modulation/KwChorusX.h"
#include "framework/dsp/library/modulation/KwChorusXStereo.h"
#include "framework/dsp/library/modulation/KwChorusYStereo.h"
#include "framework/dsp/library/modulation/KwFlanger.h"
#include "framework/dsp/library/modulation/KwFlangerVorn.h"
#include "framework/dsp/library/modulation/KwPhaser2.h"
#include "framework/dsp/library/modulation/KwShepherdPhaser.h"
#include "framework/dsp/library/modulation/KwStereoFlanger.h"
#include "framework/dsp/library/modulation/KwStereoPhaser.h"

void registerModulationLibrary(KwLibraryEntryList& entries)
{
    entries.push_back(kwCatalogEntry<KwChorusX>({
        .name = "KwChorusX",
        .summary = "four-tap chorus, left input to a stereo width matrix",
        // The mix target starts at 1: the chorus is heard before any setMix.
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 8.0f,
        // The tilt filter's state is not in the state-buffer list: it dies away by 0.35 per frame into the line,
        // and the taps hear that tail up to 7.5 ms later.
        .silentAfterSuspendMs = 12.0f,
        // The tilt filter's denormal offset (1e-18) reaches the taps.
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwChorusXStereo>({
        .name = "KwChorusXStereo",
        .summary = "four-tap chorus on four lines, the left LFO's taps left and the right LFO's right",
        .joinsEffectList = false,
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 8.0f,
        // As KwChorusX: the tilt filters' tails reach the taps up to 7.5 ms after the refill.
        .silentAfterSuspendMs = 12.0f,
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwChorusYStereo>({
        .name = "KwChorusYStereo",
        .summary = "four-tap chorus with a core per channel and a width matrix",
        .joinsEffectList = false,
        // The mix target starts at 0.5198.
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 8.0f,
        // As KwChorusX.
        .silentAfterSuspendMs = 12.0f,
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwChorus>({
        .name = "KwChorus",
        .summary = "512-frame stereo chorus, four LFO shapes, free or tempo-synced",
        .routines = kwRoutineAlternate,
        .joinsEffectList = false,
        // The base mix of 0.5 is already wet.
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 2.0f,
        // The wet ramp runs from the previous call's target over each process call.
        .splitInvariant = false,
    }));
    entries.push_back(kwCatalogEntry<KwChorusVorn>({
        .name = "KwChorusVorn",
        .summary = "feedback chorus, high-passed input, beat-relative rounded-triangle LFO, two taps a side",
        .beforeMix = KwLibraryBeforeMix::Dry,
        // Each wet output is clamped to -3 .. 3.
        .outputBound = 4.0f,
        // The fed-back wet outputs are not in the state-buffer list: their last values re-enter the refilled lines
        // and circulate at up to 0.45 gain per pass.
        .silentAfterSuspendMs = -1.0f,
        // The lines' denormal offset (1e-18) circulates.
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwStereoFlanger>({
        .name = "KwStereoFlanger",
        .summary = "mid/side comb flanger tuned to a note, triangle LFO, gliding controls",
        .joinsEffectList = false,
        // Before setMix the mix square glides from 0.000123 down to about 1.5e-8 over 22 ms: practically dry, but
        // the first ticks carry about 1e-4 of the combs.
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        // Two combs with feedback up to 0.90157 on sums of two inputs: at most 2 / (1 - 0.90157) each.
        .outputBound = 24.0f,
        // The previous tap outputs are not in the state-buffer list; they re-enter the refilled combs.
        .silentAfterSuspendMs = -1.0f,
        // The combs' denormal guard (1e-18) reaches the output.
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwFlangerVorn>({
        .name = "KwFlangerVorn",
        .summary = "feedback flanger, beat-relative rounded-triangle LFO, routed dry-to-tap crossfade",
        .beforeMix = KwLibraryBeforeMix::Dry,
        // Feedback up to 0.97: the comb reaches 1 / 0.03 of a full-scale DC input.
        .outputBound = 40.0f,
        // The lines' denormal offset (1e-18) circulates.
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwFlanger>({
        .name = "KwFlanger",
        .summary = "256-frame feedback comb flanger, parabolic LFO every 16 frames, free or tempo-synced",
        .routines = kwRoutineAlternate,
        .joinsEffectList = false,
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        // Feedback up to 0.99: the comb reaches 100 x a full-scale DC input, heard at half the wet gain twice.
        .outputBound = 128.0f,
        // The previous far-end samples are not in the state-buffer list; they reach the output for one frame.
        .silentAfterSuspendMs = 1.0f,
        // The lines' denormal offset (1e-10) circulates at up to 0.99 feedback.
        .silenceFloor = 1e-6f,
    }));
    entries.push_back(kwCatalogEntry<KwPhaser2>({
        .name = "KwPhaser2",
        .summary = "mono eight-stage all-pass phaser, LFO and coefficients per tick",
        .joinsEffectList = false,
        .beforeMix = KwLibraryBeforeMix::Silent,
        .outputBound = 16.0f,
        // The all-pass and feedback states are plain fields, not in the state-buffer list.
        .silentAfterSuspendMs = -1.0f,
        // The stages' denormal offsets (1e-18) reach the output.
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwStereoPhaser>({
        .name = "KwStereoPhaser",
        .summary = "stereo eight-stage all-pass phaser, slow LFO per sample, 22 ms mix crossfade",
        .joinsEffectList = false,
        // The dry gain ramps up from 0 over the first tick.
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 16.0f,
        .silentAfterSuspendMs = -1.0f,
        .silenceFloor = 1e-12f,
    }));
    entries.push_back(kwCatalogEntry<KwShepherdPhaser>({
        .name = "KwShepherdPhaser",
        .summary = "endless phaser: a Hilbert-pair frequency shifter in a feedback loop, up or down",
        .joinsEffectList = false,
        .beforeMix = KwLibraryBeforeMix::Silent,
        .outputBound = 16.0f,
        // The loop's all-pass and feedback states are plain fields, not in the state-buffer list.
        .silentAfterSuspendMs = -1.0f,
        .silenceFloor = 1e-12f,
    }));
}
