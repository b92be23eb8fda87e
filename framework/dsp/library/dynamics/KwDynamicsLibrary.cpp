#include "framework/dsp/library/dynamics/KwDynamicsLibrary.h"

#include "framework/dsp/library/dynamics/KwCompMax.h"
#include "framework/dsp/library/dynamics/KwMaxim.h"
#include "framework/dsp/library/dynamics/KwTCompMax.h"

void registerDynamicsLibrary(KwLibraryEntryList& entries)
{
    // Output is the input times gains: the makeup (up to 10^(0.865/2)) times the maximizer's +18 dB on a signal its
    // signed detectors do not see (a negative-only left channel).
    entries.push_back(kwCatalogEntry<KwCompMax>(
        "KwCompMax", "compressor with a tempo-synced release, then a 0 dB soft-knee maximizer, parallel or serial",
        {.outputBound = 24.0f}));
    // Dry and wet gains start at 0 and only ramp towards setMix's targets. The band-split states are not registered:
    // after a suspend they die away through the 500 Hz one-poles (to exact zero within about 35 ms at 196000 Hz).
    entries.push_back(kwCatalogEntry<KwTCompMax>(
        "KwTCompMax", "two bands split at 500 Hz, a soft-knee compressor and a maximizer per band",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Silent,
         .outputBound = 16.0f,
         .silentAfterSuspendMs = 100.0f}));
    // Only the left channel is detected: a loud right channel over a quiet left one takes the full +30 dB.
    entries.push_back(kwCatalogEntry<KwMaxim>(
        "KwMaxim", "left-detected peak maximizer: up to +30 dB, a soft knee, peaks held at 0 dB",
        {.joinsEffectList = false, .outputBound = 32.0f}));
}
