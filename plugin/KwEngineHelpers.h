#pragma once

#include <cstdint>

class KwSystemInfo;
class KwTableXY;

// Fills the current row of a step table with random values from the process-wide generator: one draw per step
// (two when the table has a rest probability), mapped through the audio context's random range. A table without
// value storage is left as it is.
void randomizeTableValues(KwTableXY& table);

// Broadcasts to every registered init interface whose id equals `id`, in registration order; each then sets the
// audio context's redraw flag, also when nothing is registered. Equal first and last mean all steps.
void copyInitInterfaces(KwSystemInfo& info, uint32_t id, int first, int last);
void pasteInitInterfaces(KwSystemInfo& info, uint32_t id, int first, int last);
void randomiseInitInterfaces(KwSystemInfo& info, uint32_t id);
