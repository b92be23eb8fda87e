#pragma once

#include "framework/dsp/library/shared/KwLibraryEntry.h"

// The amps family: appends one catalog entry per class.
void registerAmpsLibrary(KwLibraryEntryList& entries);
