#pragma once

#include "framework/dsp/library/shared/KwLibraryEntry.h"

// The dynamics family: appends one catalog entry per class.
void registerDynamicsLibrary(KwLibraryEntryList& entries);
