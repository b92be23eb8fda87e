/*
 * Maps a Rate value to a sync row, a row to a period in frames, and a value to a row name.
 */
#include "framework/dsp/library/modulation/KwSyncDivisions.h"

#include "framework/core/KwCopyText.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstring>

int KwSyncDivisions::row(float v)
{
    // v 0.5 gives 8.0, row 8, "1/2 T".
    return kwTruncClamp(static_cast<double>(15.0f * v + 0.5f), 0, kCount - 1);
}

int KwSyncDivisions::periodFrames(int row, float samplesPerBeat)
{
    if (row <= 0 || row >= kCount)
        return 0;
    return kwTruncClamp(static_cast<double>(samplesPerBeat * kBeats[row]), 1, 1 << 30);
}

void formatSyncListEntry(float value, char* text)
{
    const float x = 15.0f * value + 0.5f;
    // The negation also turns NaN away.
    if (!(x > -1.0f) || x >= 16.0f)
        return;
    const char* name = KwSyncDivisions::kNames[static_cast<int>(x)];
    kwCopyText(text, 8, name);
}
