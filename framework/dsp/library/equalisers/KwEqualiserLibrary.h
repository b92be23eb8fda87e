#pragma once

#include "framework/dsp/library/shared/KwLibraryEntry.h"

// The equalisers family (equalisers and the tone control): appends one catalog entry per class.
void registerEqualiserLibrary(KwLibraryEntryList& entries);
