#pragma once

#include <cstdint>

// What the adapter hands the library set-up.
struct KwLibraryInfo
{
    const char* versionString = "";
    int32_t formatNumber = 0;
    const char* productName = "";
};

// Square wave of one cycle and its per-step slope, read by the graph views.
constexpr int kSquareWaveLength = 1024;
extern float squareWaveTable[kSquareWaveLength + 1];
extern float squareWaveSlopeTable[kSquareWaveLength];

// host thread: version string, format number, product name, the square-wave tables and the shared random seed
void initLibraryGlobals(const KwLibraryInfo& info);
// The same after checking the library and GUI kit versions the caller was built against (both 1).
void initLibraryGlobalsChecked(const KwLibraryInfo& info, int libraryVersion, int guiVersion);
