#include "framework/dsp/library/reverbs/KwReverbLibrary.h"

#include "framework/dsp/library/reverbs/KwCorpus.h"
#include "framework/dsp/library/reverbs/KwOctaverb.h"
#include "framework/dsp/library/reverbs/KwPianoverb.h"
#include "framework/dsp/library/reverbs/KwReverb.h"
#include "framework/dsp/library/reverbs/KwSpringReverb.h"
#include "framework/dsp/library/reverbs/KwSpringTime.h"
#include "framework/dsp/library/reverbs/KwWhiteVerb.h"
#include "framework/dsp/library/reverbs/RevOlvardoEco.h"
#include "framework/dsp/library/reverbs/RevOlvardoEcoShot.h"

void registerReverbLibrary(KwLibraryEntryList& entries)
{
    // Full-scale DC on both inputs at Size 1 and Strength 1: eight combs of 0.03 / (1 - 0.98) each, all-pass DC gain 1,
    // wet level 3 with no cross-feed: 36. The block entries add 1e-10 to every comb input by design: the combs hold
    // that offset and the wet path carries it to the output.
    entries.push_back(kwCatalogEntry<KwReverb>(
        "KwReverb", "eight damped combs and four all-passes per side, width cross-mix, high-passed wet",
        {.routines = kwRoutineAlternate | kwRoutineSample,
         .joinsEffectList = false,
         .outputBound = 64.0f,
         .silenceFloor = 1e-6f}));
    // Orthogonal mixing and line filters of gain at most 1; sustained full-scale noise and square waves at the longest
    // decay peak below 5. The Householder stage subtracts 1e-18 per frame by design, so an offset of that order keeps
    // circulating on silence.
    entries.push_back(kwCatalogEntry<RevOlvardoEco>(
        "RevOlvardoEco", "eight prime-length lines in two coupled banks, room size glided, decay in seconds",
        {.beforeMix = KwLibraryBeforeMix::Dry, .dryTolerance = 0.0f, .outputBound = 16.0f, .silenceFloor = 1e-12f}));
    // As RevOlvardoEco. As RevOlvardoEco: the 1e-18 of the Householder stage circulates by design.
    entries.push_back(kwCatalogEntry<RevOlvardoEcoShot>(
        "RevOlvardoEcoShot", "the prime-line network with its input switched per block and a mix without ramp",
        {.beforeMix = KwLibraryBeforeMix::Silent, .dryTolerance = 0.0f, .outputBound = 16.0f, .silenceFloor = 1e-12f}));
    // A 15 s decay with the plain tap: sustained full-scale square waves peak near 16. The damping filters add 1e-18 to
    // their state by design; that offset circulates on silence.
    entries.push_back(kwCatalogEntry<KwOctaverb>(
        "KwOctaverb", "eight room-sized lines, half of them through an octave-shifting stage in the feedback",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Dry,
         .dryTolerance = 0.0f,
         .outputBound = 32.0f,
         .silenceFloor = 1e-12f}));
    // Sustained full-scale noise and square waves at the longest decay peak below 5. Two 1e-18 denormal guards (input
    // high-pass and network feed) circulate on silence.
    entries.push_back(kwCatalogEntry<KwWhiteVerb>(
        "KwWhiteVerb", "eight room-sized lines with input high-pass, shelves and frequency-dependent damping",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Dry,
         .dryTolerance = 0.0f,
         .outputBound = 16.0f,
         .silenceFloor = 1e-12f}));
    // Dry and wet gains stay 0 until setMix: both channels are silent. Loop gain below 1 through unity-gain all-passes
    // and one-poles; a sine held on a loop resonance at the longest decay builds up to about 1 / (1 - 0.944). Only the
    // lines are registered; the 128 stage states and the one-pole states keep ringing after a suspend and fall with the
    // decay time. The cascade input and the three one-pole states add 1e-18 per frame by design.
    entries.push_back(kwCatalogEntry<KwSpringTime>(
        "KwSpringTime", "mono spring: prime-length diffusers, 128 stretched all-passes, low and high cut in the loop",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Silent,
         .dryTolerance = 0.0f,
         .outputBound = 64.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
    // Dry until the first update; then the mix ramps to the constructor's 0.8599 whether or not setMix came. Strings of
    // loss below 1 fed at 1/32; a sine held on a string at the longest tail builds up most. Only the lines are
    // registered; the band-pass, tuning, loss and common-part states keep what they hold over a suspend and ring out
    // with the tail. The band-pass adds 1e-18 per frame by design; the strings carry that offset.
    entries.push_back(kwCatalogEntry<KwPianoverb>(
        "KwPianoverb", "four open strings a semitone apart, tuned by Size, rung by a band-passed input",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 64.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
    // Dry until the first update; then the mix moves to the constructor's 1.0 whether or not setMix came. Lane gains
    // below 1 and an input scaled by 1/8 after a shelf of at most +6 dB; a sine held on a lane's pitch at the longest
    // tail builds up most. Only the four lines are registered; the input, shelf and all-pass states and the lane
    // feedback keep ringing after a suspend and fall with the tail. Every lane all-pass adds 1e-18 per frame by design;
    // the ring carries that offset.
    entries.push_back(kwCatalogEntry<KwCorpus>(
        "KwCorpus", "resonating body: four tuned all-pass lanes in a ring, pitch by size, spacing by shape",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 64.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
    // Until setMix the mix glide rests at its construction target 0.000123: a wet gain below 3e-8, not 0. Loop gains
    // below 1 through allpasses; the emphasis adds up to 4.55 times a band of the wet signal. Only the lines are
    // registered; the feedback filters, section memories, junction and emphasis states keep ringing after a suspend and
    // fall with the tail. The emphasis adds 1e-18 per frame by design.
    entries.push_back(kwCatalogEntry<KwSpringReverb>(
        "KwSpringReverb", "two coupled springs of dispersion banks, sections and delays, with a Color emphasis",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 64.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
}
