#pragma once

#include "framework/dsp/library/shared/KwLibraryEntry.h"

// The drum-reverb family: appends one catalog entry per class.
void registerDrumverbLibrary(KwLibraryEntryList& entries);
