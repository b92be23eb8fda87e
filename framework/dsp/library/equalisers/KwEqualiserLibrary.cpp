#include "framework/dsp/library/equalisers/KwEqualiserLibrary.h"

#include "framework/dsp/library/equalisers/KwEQ.h"
#include "framework/dsp/library/equalisers/KwEZQ2.h"
#include "framework/dsp/library/equalisers/KwTone.h"

void registerEqualiserLibrary(KwLibraryEntryList& entries)
{
    // The mix glide rests at 0.000123: 1.5e-8 of the equalised signal is heard before setMix. Two bands of +17.9 dB
    // each. Exact silence from construction; after a burst the unregistered band states fall below 1e-20 within 300 ms
    // but reach zero (flushed only below the normal range) much later.
    entries.push_back(kwCatalogEntry<KwEZQ2>("KwEZQ2",
                                             "two peaking bands on a note scale, -18..+18 dB, widths of 1 to 6 octaves",
                                             {.joinsEffectList = false,
                                              .beforeMix = KwLibraryBeforeMix::Dry,
                                              .outputBound = 64.0f,
                                              .silentAfterSuspendMs = -1.0f}));
    // Each stage's high part peaks above its gain near Nyquist at low rates (c2 = 0.6 at 11050 Hz). The states are not
    // registered; they decay within a few milliseconds of silence. The 1e-10 offset in the low states settles to about
    // 1e-10 / c at the outputs.
    entries.push_back(kwCatalogEntry<KwEQ>("KwEQ", "three bands split by two state-variable stages at 525 and 1050 Hz",
                                           {.parameterRoles = {"low gain", "mid gain", "high gain"},
                                            .routines = kwRoutineAlternate,
                                            .joinsEffectList = false,
                                            .beforeMix = KwLibraryBeforeMix::Unchecked,
                                            .outputBound = 16.0f,
                                            .silentAfterSuspendMs = 50.0f,
                                            .silenceFloor = 1e-7f}));
    // No state is registered; the one-pole decays within 300 ms, its 1e-18 offset reaches the output.
    entries.push_back(
        kwCatalogEntry<KwTone>("KwTone", "one-knob tone: a 1160 Hz split crossfaded from low to high part, gain 1.6",
                               {.joinsEffectList = false,
                                .beforeMix = KwLibraryBeforeMix::Unchecked,
                                .outputBound = 4.0f,
                                .silentAfterSuspendMs = 300.0f,
                                .silenceFloor = 1e-12f}));
}
