#pragma once

#include "framework/dsp/library/shared/KwLibraryEntry.h"

// The delays family: appends one catalog entry per class.
void registerDelayLibrary(KwLibraryEntryList& entries);
