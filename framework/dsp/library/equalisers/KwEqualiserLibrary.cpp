#include "framework/dsp/library/equalisers/KwEqualiserLibrary.h"

#include "framework/dsp/library/equalisers/KwEQ.h"
#include "framework/dsp/library/equalisers/KwEZQ2.h"
#include "framework/dsp/library/equalisers/KwTone.h"

void registerEqualiserLibrary(KwLibraryEntryList& entries)
{
    entries.push_back(kwCatalogEntry<KwEZQ2>({
        .name = "KwEZQ2",
        .summary = "two peaking bands on a note scale, -18..+18 dB, widths of 1 to 6 octaves",
        .joinsEffectList = false,
        // The mix glide rests at 0.000123: 1.5e-8 of the equalised signal is heard before setMix.
        .beforeMix = KwLibraryBeforeMix::Dry,
        // Two bands of +17.9 dB each.
        .outputBound = 64.0f,
        // Exact silence from construction; after a burst the unregistered band states fall below 1e-20 within
        // 300 ms but reach zero (flushed only below the normal range) much later.
        .silentAfterSuspendMs = -1.0f,
    }));
    entries.push_back(kwCatalogEntry<KwEQ>({
        .name = "KwEQ",
        .summary = "three bands split by two state-variable stages at 525 and 1050 Hz",
        .parameterRoles = {"low gain", "mid gain", "high gain"},
        .routines = kwRoutineAlternate,
        .joinsEffectList = false,
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        // Each stage's high part peaks above its gain near Nyquist at low rates (c2 = 0.6 at 11050 Hz).
        .outputBound = 16.0f,
        // The states are not registered; they decay within a few milliseconds of silence.
        .silentAfterSuspendMs = 50.0f,
        // The 1e-10 offset in the low states settles to about 1e-10 / c at the outputs.
        .silenceFloor = 1e-7f,
    }));
    entries.push_back(kwCatalogEntry<KwTone>({
        .name = "KwTone",
        .summary = "one-knob tone: a 1160 Hz split crossfaded from low to high part, gain 1.6",
        .joinsEffectList = false,
        .beforeMix = KwLibraryBeforeMix::Unchecked,
        .outputBound = 4.0f,
        // No state is registered; the one-pole decays within 300 ms, its 1e-18 offset reaches the output.
        .silentAfterSuspendMs = 300.0f,
        .silenceFloor = 1e-12f,
    }));
}
