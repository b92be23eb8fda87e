#pragma once

#include <cstdint>

class KwInitInterface;
class KwSystemInfo;

// The few things zones need of the audio context, kept in one place so that the data layer touches only its
// plain fields (the context itself is built with the effects).
void zoneContextAddInitInterface(KwSystemInfo* context, KwInitInterface* entry);
void zoneContextRemoveInitInterface(KwSystemInfo* context, KwInitInterface* entry);
// Two contexts belong to one plug-in instance: the same context, or equal instance numbers.
bool zoneContextSameInstance(const KwSystemInfo* a, const KwSystemInfo* b);
// One draw of the process-wide 16807 generator as a unit number in [0.5, 1).
float zoneRandomUnit();
