#pragma once

#include "framework/dsp/KwTempoDivisions.h"

#include <cstdint>

// Delay-time modes of the two time-mode delays: a straight division ("1/2" to "1/128", seven entries), a
// straight, triplet or dotted division ("1/2P" to "1/128T", twenty-one entries), or a free time.
enum class KwTimeMode : std::int32_t
{
    Sync = 0,
    SyncTP = 1,
    Free = 2,
};

inline constexpr const char* kTimeModeNames[3] = {"Sync", "SyncTP", "Free"};

// The division table of a synced mode, or null for any other mode.
inline const KwTimeTable* kwTimeModeTable(std::int32_t mode)
{
    if (mode == static_cast<std::int32_t>(KwTimeMode::Sync))
        return &KwTempoDivisions::instance().table(3);
    if (mode == static_cast<std::int32_t>(KwTimeMode::SyncTP))
        return &KwTempoDivisions::instance().table(10);
    return nullptr;
}
