#include "framework/dsp/library/drumverbs/KwDrumverbLibrary.h"

#include "framework/dsp/library/drumverbs/KwDrumverb.h"
#include "framework/dsp/library/drumverbs/KwFilterVerb.h"
#include "framework/dsp/library/drumverbs/KwFlangeVerb.h"
#include "framework/dsp/library/drumverbs/KwGatedVerb.h"
#include "framework/dsp/library/drumverbs/KwGrainFreeze.h"
#include "framework/dsp/library/drumverbs/KwMoxVerb.h"
#include "framework/dsp/library/drumverbs/KwPumpVerb.h"
#include "framework/dsp/library/drumverbs/KwRoomVerb.h"
#include "framework/dsp/library/drumverbs/KwScratchVerb.h"

namespace
{
// What every member shares: silent until the first setMix (both gains start at 0), never in the effect list.
// The denormal guards (1e-18, 2e-18) circulate in the lines and reach the output scaled, far below 1e-12.
template <typename Member> KwLibraryEntry familyEntry(const char* name, const char* summary)
{
    KwLibraryEntry e = kwCatalogEntry<Member>(name, summary);
    e.joinsEffectList = false;
    e.beforeMix = KwLibraryBeforeMix::Silent;
    e.dryTolerance = 0.0f;
    e.outputBound = 8.0f;
    e.silenceFloor = 1e-12f;
    // Suspend refills the 21 lines (and the flanger's two); the stage memories, filter and damping states and the
    // tank feedback outside them keep what they held, and the tanks recirculate that residue with the reverb's
    // own decay (seconds at the longest tails).
    e.silentAfterSuspendMs = -1.0f;
    return e;
}
} // namespace

void registerDrumverbLibrary(KwLibraryEntryList& entries)
{
    entries.push_back(
        familyEntry<KwDrumverb>("KwDrumverb", "short dense stereo room: allpass diffusers into two damped tanks"));
    entries.push_back(
        familyEntry<KwPumpVerb>("KwPumpVerb", "drum room whose tail ducks under every hit and swells between"));
    entries.push_back(
        familyEntry<KwGatedVerb>("KwGatedVerb", "drum room heard only while a hit's envelope holds the gate open"));
    // Its capture rings are part of the object and not registered either: suspend leaves the recording.
    entries.push_back(familyEntry<KwScratchVerb>(
        "KwScratchVerb", "drum room recorded from every hit and played back at an envelope speed"));
    entries.push_back(familyEntry<KwFilterVerb>("KwFilterVerb", "drum room through a band-pass swept by every hit"));
    entries.push_back(
        familyEntry<KwFlangeVerb>("KwFlangeVerb", "drum room mixed with 0 to 3 ms delayed copies of itself"));
    // Dry until the first update; the mix then ramps towards its stored target (0.5999) without a setMix. 16 windowed
    // grains at 0.33 each. The capture is not registered, but it is heard only while frozen: a freeze holds 200 ms,
    // then the cloud fades once the release (at most 56 ms at the default "dec") has taken the gate below one half.
    entries.push_back(kwCatalogEntry<KwGrainFreeze>(
        "KwGrainFreeze", "captures 116 ms after a -12 dB peak and replays it as 16 jittered looping grains",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 8.0f,
         .silentAfterSuspendMs = 500.0f,
         .silenceFloor = 0.0f}));
    // The send starts at 0 and ramps to its stored 1.0 at the first update, with or without setMix. Suspend refills the
    // fourteen lines; the shelf states and allpass memories outside them recirculate. The denormal guards (1e-18)
    // circulate.
    entries.push_back(kwCatalogEntry<KwMoxVerb>(
        "KwMoxVerb", "send reverb: short allpass chains into two modulated tanks, early fading to late with the tail",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Unchecked,
         .outputBound = 8.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
    // Both gains start at 0 and follow their targets only once setMix has set them. Suspend refills the nine lines; the
    // shelf, tone, comb-damping and allpass states outside them keep a residue that the combs recirculate. The denormal
    // guards (1e-18) circulate.
    entries.push_back(kwCatalogEntry<KwRoomVerb>(
        "KwRoomVerb", "small room: three damped combs into two nested allpass chains, one per channel",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Silent,
         .outputBound = 8.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1e-12f}));
}
