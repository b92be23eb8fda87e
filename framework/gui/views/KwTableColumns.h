#pragma once

#include "framework/gui/views/KwGraphBuffer.h"

class KwTable;

// The step-table columns with glide: each of the table's n values owns w div n columns of the buffer, and the
// first trunc(span x glide) of them glide from the previous value to it (the previous value starts at 0); the
// columns after the last span keep the last value. `glideCopy` takes the bound glide (0 when unbound). Plotted
// as an area around the centre when the table's flag bit 0x400 is set, else as a curve. An empty table or a
// buffer without columns leaves everything as it was. UI thread.
void kwTableGlideColumns(KwGraphBuffer& buffer, KwTable& table, const float* glideSource, float& glideCopy);
