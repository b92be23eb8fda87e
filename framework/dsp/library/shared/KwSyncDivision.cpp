/*
 * Turns a 0..1 time value into the name of its sync division.
 */
#include "framework/dsp/library/shared/KwSyncDivision.h"

#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstring>

namespace
{
const char* const kSyncDivisionNames[15] = {"1/128", "1/64 T", "1/64", "1/32 T", "1/32", "1/16 T", "1/16", "1/8 T",
                                            "1/8",   "1/4 T",  "1/4",  "1/2 T",  "1/2",  "1/1",    "1/1"};
}

void formatSyncDivision(float value, char* text)
{
    // For example, 0.5 gives trunc(7.5) = 7, which names "1/8 T". The clamp keeps the index within
    // the 15 names.
    const std::int32_t step = kwTruncClamp(static_cast<double>(kwUnit(value) * 14.0f + 0.5f), 0, 14);
    std::strcpy(text, kSyncDivisionNames[step]);
}
