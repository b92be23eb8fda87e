#include "framework/dsp/library/amps/KwAmpsLibrary.h"

#include "framework/dsp/library/amps/KwAmp.h"
#include "framework/dsp/library/amps/KwMetalAmp.h"
#include "framework/dsp/library/amps/KwModelAmpA.h"

void registerAmpsLibrary(KwLibraryEntryList& entries)
{
    // The saturation reaches about -2.6 on its negative side before it settles towards -1. The filters' denormal
    // offsets (1e-18) reach the output, scaled by the drive.
    entries.push_back(kwCatalogEntry<KwModelAmpA>(
        "KwModelAmpA", "one-knob amp: table-tuned filters, 4x oversampled asymmetric saturation (mono)",
        {.joinsEffectList = false, .outputBound = 6.0f, .silentAfterSuspendMs = -1.0f, .silenceFloor = 1e-6f}));
    // The clipper holds |u| below 1; the low band's +18 dB and the output level come after it. The band sections'
    // denormal offsets (1e-18) reach the output; no state is registered.
    entries.push_back(kwCatalogEntry<KwMetalAmp>(
        "KwMetalAmp", "high-gain amp: drive, mid band, treble shelf, soft clipper, presence, low band (mono)",
        {.joinsEffectList = false, .outputBound = 24.0f, .silentAfterSuspendMs = -1.0f, .silenceFloor = 1e-6f}));
    // 2 sqrt(2) x wet x gain on one side at full pan, plus the dry gain.
    entries.push_back(
        kwCatalogEntry<KwAmp>("KwAmp", "ramped gain, equal-power pan and a level-driven gate, over the dry signal",
                              {.needs = kwNeedsLevelSource, .joinsEffectList = false, .outputBound = 4.0f}));
}
