#pragma once

#include "framework/dsp/library/shared/KwLibraryEntry.h"

// The filters family (wahs and filters): appends one catalog entry per class.
void registerFilterLibrary(KwLibraryEntryList& entries);
