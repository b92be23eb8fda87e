#pragma once

#include "framework/dsp/library/shared/KwLibraryEntry.h"

// The modulation family: appends one catalog entry per class.
void registerModulationLibrary(KwLibraryEntryList& entries);
