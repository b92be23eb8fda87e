#pragma once

#include "framework/dsp/library/shared/KwLibraryEntry.h"

// The lo-fi family (degraders, crushers, the beat looper, the pitch shifter): appends one catalog entry per class.
void registerLofiLibrary(KwLibraryEntryList& entries);
