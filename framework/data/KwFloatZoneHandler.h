#pragma once

#include "framework/data/KwZoneHandler.h"

#include <atomic>
#include <cstdint>

// A zone handler whose zones are KwFloatZones and which keeps float tables that the audio engine reads at every
// step without a lock. The UI thread rebuilds them after every change; each entry is a relaxed atomic, stored
// only when its value changes, so the engine never sees a torn float nor a passing 0 where a zone stays.
class KwFloatZoneHandler : public KwZoneHandler, public KwZoneChangeListener
{
  public:
    static constexpr int32_t kTableSize = 128;

    KwFloatZoneHandler(KwSystemInfo* systemInfo, int64_t initId, bool unregistered);
    ~KwFloatZoneHandler() override;

    KwZone* createZone(int32_t type) override;
    bool isActiveZone(uint32_t n) override { return n == activeZoneValue; }
    uint32_t activeZone() override { return static_cast<int32_t>(selectedZone) < 0 ? 0 : selectedZone; }
    void setActiveZone(uint32_t n) override { selectedZone = n; }
    int32_t zoneNumberAt(int32_t position) override;

    // UI thread.
    void rebuildTables();
    void zoneChanged() override { rebuildTables(); }

    // Audio thread. Positions outside 0..127 read as 0 (no zone).
    float positionZoneAt(int32_t position) const
    {
        if (position < 0 || position >= kTableSize)
            return 0.0f;
        return positionZone[position].load(std::memory_order_relaxed);
    }
    float zoneStartAt(int32_t index) const
    {
        return (index < 0 || index >= kTableSize) ? 0.0f : zoneStarts[index].load(std::memory_order_relaxed);
    }
    float zoneEndAt(int32_t index) const
    {
        return (index < 0 || index >= kTableSize) ? 0.0f : zoneEnds[index].load(std::memory_order_relaxed);
    }
    float zoneCountAsFloat() const { return zoneCountValue.load(std::memory_order_relaxed); }

    std::atomic<float> zoneStarts[kTableSize] = {};
    std::atomic<float> zoneEnds[kTableSize] = {};
    std::atomic<float> positionZone[kTableSize] = {};
    std::atomic<float> zoneCountValue{0.0f};
    uint32_t activeZoneValue = 0;
    uint32_t selectedZone = 0;

  protected:
    void zonesChanged() override { rebuildTables(); }
};
