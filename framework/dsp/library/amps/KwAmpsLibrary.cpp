#include "framework/dsp/library/amps/KwAmpsLibrary.h"

#include "framework/dsp/library/amps/KwAmp.h"
#include "framework/dsp/library/amps/KwMetalAmp.h"
#include "framework/dsp/library/amps/KwModelAmpA.h"

void registerAmpsLibrary(KwLibraryEntryList& entries)
{
    entries.push_back(kwCatalogEntry<KwModelAmpA>({
        .name = "KwModelAmpA",
        .summary = "one-knob amp: table-tuned filters, 4x oversampled asymmetric saturation (mono)",
        .joinsEffectList = false,
        // The saturation reaches about -2.6 on its negative side before it settles towards -1.
        .outputBound = 6.0f,
        // The filters' denormal offsets (1e-18) reach the output, scaled by the drive.
        .silentAfterSuspendMs = -1.0f,
        .silenceFloor = 1e-6f,
    }));
    entries.push_back(kwCatalogEntry<KwMetalAmp>({
        .name = "KwMetalAmp",
        .summary = "high-gain amp: drive, mid band, treble shelf, soft clipper, presence, low band (mono)",
        .joinsEffectList = false,
        // The clipper holds |u| below 1; the low band's +18 dB and the output level come after it.
        .outputBound = 24.0f,
        // The band sections' denormal offsets (1e-18) reach the output; no state is registered.
        .silentAfterSuspendMs = -1.0f,
        .silenceFloor = 1e-6f,
    }));
    entries.push_back(kwCatalogEntry<KwAmp>({
        .name = "KwAmp",
        .summary = "ramped gain, equal-power pan and a level-driven gate, over the dry signal",
        .needs = kwNeedsLevelSource,
        .joinsEffectList = false,
        // 2 sqrt(2) x wet x gain on one side at full pan, plus the dry gain.
        .outputBound = 4.0f,
    }));
}
