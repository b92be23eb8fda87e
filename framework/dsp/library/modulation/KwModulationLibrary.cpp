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
    // The mix target starts at 1: the chorus is heard before any setMix. The tilt filter's state is not in the
    // state-buffer list: it dies away by 0.35 per frame into the line, and the taps hear that tail up to 7.5 ms later.
    // The tilt filter's denormal offset (1e-18) reaches the taps.
    entries.push_back(kwCatalogEntry<KwChorusX>("KwChorusX", "four-tap chorus, left input to a stereo width matrix",
                                                {.beforeMix = KwLibraryBeforeMix::Unchecked,
                                                 .outputBound = 8.0f,
                                                 .silentAfterSuspendMs = 12.0f,
                                                 .silenceFloor = 1e-12f}));
    // As KwChorusX: the tilt filters' tails reach the taps up to 7.5 ms after the refill.
    entries.push_back(kwCatalogEntry<KwChorusXStereo>(
        "KwChorusXStereo", "four-tap chorus on four lines, the left LFO's taps left and the right LFO's right",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 8.0f,
         .silentAfterSuspendMs = 12.0f,
         .silenceFloor = 1e-12f}));
    // The mix target starts at 0.5198. As KwChorusX.
    entries.push_back(kwCatalogEntry<KwChorusYStereo>("KwChorusYStereo",
                                                      "four-tap chorus with a core per channel and a width matrix",
                                                      {.joinsEffectList = false,
                                                       .beforeMix = KwLibraryBeforeMix::Unchecked,
                                                       .outputBound = 8.0f,
                                                       .silentAfterSuspendMs = 12.0f,
                                                       .silenceFloor = 1e-12f}));
    // The base mix of 0.5 is already wet. The wet ramp runs from the previous call's target over each process call.
    entries.push_back(kwCatalogEntry<KwChorus>("KwChorus",
                                               "512-frame stereo chorus, four LFO shapes, free or tempo-synced",
                                               {.routines = kwRoutineAlternate,
                                                .joinsEffectList = false,
                                                .beforeMix = KwLibraryBeforeMix::Unchecked,
                                                .outputBound = 2.0f,
                                                .splitInvariant = false}));
    // Each wet output is clamped to -3 .. 3. The fed-back wet outputs are not in the state-buffer list: their last
    // values re-enter the refilled lines and circulate at up to 0.45 gain per pass. The lines' denormal offset (1e-18)
    // circulates.
    entries.push_back(kwCatalogEntry<KwChorusVorn>(
        "KwChorusVorn", "feedback chorus, high-passed input, beat-relative rounded-triangle LFO, two taps a side",
        {.beforeMix = KwLibraryBeforeMix::Dry,
         .dryTolerance = 0.0f,
         .outputBound = 4.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
    // Before setMix the mix square glides from 0.000123 down to about 1.5e-8 over 22 ms: practically dry, but the first
    // ticks carry about 1e-4 of the combs. Two combs with feedback up to 0.90157 on sums of two inputs: at most 2 / (1
    // - 0.90157) each. The previous tap outputs are not in the state-buffer list; they re-enter the refilled combs. The
    // combs' denormal guard (1e-18) reaches the output.
    entries.push_back(kwCatalogEntry<KwStereoFlanger>(
        "KwStereoFlanger", "mid/side comb flanger tuned to a note, triangle LFO, gliding controls",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Dry,
         .dryTolerance = 5e-3f,
         .outputBound = 24.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
    // Feedback up to 0.97: the comb reaches 1 / 0.03 of a full-scale DC input. The lines' denormal offset (1e-18)
    // circulates.
    entries.push_back(kwCatalogEntry<KwFlangerVorn>(
        "KwFlangerVorn", "feedback flanger, beat-relative rounded-triangle LFO, routed dry-to-tap crossfade",
        {.beforeMix = KwLibraryBeforeMix::Dry, .outputBound = 40.0f, .silenceFloor = 1e-12f}));
    // Feedback up to 0.99: the comb reaches 100 x a full-scale DC input, heard at half the wet gain twice. The previous
    // far-end samples are not in the state-buffer list; they reach the output for one frame. The lines' denormal offset
    // (1e-10) circulates at up to 0.99 feedback.
    entries.push_back(kwCatalogEntry<KwFlanger>(
        "KwFlanger", "256-frame feedback comb flanger, parabolic LFO every 16 frames, free or tempo-synced",
        {.routines = kwRoutineAlternate,
         .joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 128.0f,
         .silentAfterSuspendMs = 1.0f,
         .silenceFloor = 1e-6f}));
    // The all-pass and feedback states are plain fields, not in the state-buffer list. The stages' denormal offsets
    // (1e-18) reach the output.
    entries.push_back(kwCatalogEntry<KwPhaser2>("KwPhaser2",
                                                "mono eight-stage all-pass phaser, LFO and coefficients per tick",
                                                {.joinsEffectList = false,
                                                 .beforeMix = KwLibraryBeforeMix::Silent,
                                                 .outputBound = 16.0f,
                                                 .silentAfterSuspendMs = -1.0f,
                                                 .silenceFloor = 1e-12f}));
    // The dry gain ramps up from 0 over the first tick.
    entries.push_back(kwCatalogEntry<KwStereoPhaser>(
        "KwStereoPhaser", "stereo eight-stage all-pass phaser, slow LFO per sample, 22 ms mix crossfade",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 16.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
    // The loop's all-pass and feedback states are plain fields, not in the state-buffer list.
    entries.push_back(kwCatalogEntry<KwShepherdPhaser>(
        "KwShepherdPhaser", "endless phaser: a Hilbert-pair frequency shifter in a feedback loop, up or down",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Silent,
         .outputBound = 16.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
}
