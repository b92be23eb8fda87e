#include "aax/KwLibraryGlobals.h"

#include "framework/core/KwRandom.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwMessageBox.h"

#include <cstdlib>
#include <mutex>
#include <string>

float squareWaveTable[kSquareWaveLength + 1];
float squareWaveSlopeTable[kSquareWaveLength];

namespace
{
void setStrings(const KwLibraryInfo& info)
{
    setLibraryVersionString(info.versionString ? info.versionString : "");
    setKwFormatNumber(info.formatNumber);
    setLibraryProductName(info.productName ? info.productName : "");
}

// Instances are created on several host threads at once: the set-up runs one at a time, and the tables, whose
// values never change, are written once so that a graph view reading them never races a new instance.
std::mutex setupMutex;
std::once_flag tablesFilled;

void fillTablesAndSeed()
{
    std::call_once(tablesFilled,
                   []
                   {
                       for (int i = 0; i < kSquareWaveLength; ++i)
                           squareWaveTable[i] = i < kSquareWaveLength / 2 ? 1.0f : -1.0f;
                       squareWaveTable[kSquareWaveLength] = squareWaveTable[0];
                       for (int i = 0; i < kSquareWaveLength; ++i)
                           squareWaveSlopeTable[i] = squareWaveTable[i + 1] - squareWaveTable[i];
                   });
    KwRandom::setSeed(std::rand());
}
} // namespace

void initLibraryGlobals(const KwLibraryInfo& info)
{
    std::lock_guard<std::mutex> lock(setupMutex);
    setStrings(info);
    fillTablesAndSeed();
}

void initLibraryGlobalsChecked(const KwLibraryInfo& info, int libraryVersion, int guiVersion)
{
    std::lock_guard<std::mutex> lock(setupMutex);
    setStrings(info);
    if (libraryVersion != 1 && !messageBoxOpen.load())
        showMessageBox("compiled lib version does not match!");
    if (guiVersion != 1 && !messageBoxOpen.load())
        showMessageBox("vstgui mismatch compiled %d , init %d  ", 1, guiVersion);
    fillTablesAndSeed();
}
