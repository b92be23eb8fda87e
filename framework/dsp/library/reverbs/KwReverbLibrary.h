#pragma once

#include "framework/dsp/library/shared/KwLibraryEntry.h"

// The reverbs family: appends one catalog entry per class.
void registerReverbLibrary(KwLibraryEntryList& entries);
