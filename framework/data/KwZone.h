#pragma once

#include "framework/data/KwChunkableClass.h"
#include "framework/data/KwZoneChangeListener.h"

#include <atomic>
#include <cstdint>
#include <vector>

class KwZone;

// Anything that wants to hear about a zone's range changes (the zone view).
class KwZoneListener
{
  public:
    virtual ~KwZoneListener() = default;
    // UI thread.
    virtual void zoneChanged(KwZone* zone) = 0;
};

class KwZoneInformer
{
  public:
    virtual ~KwZoneInformer() = default;
    virtual void addListener(KwZoneListener* listener);
    virtual void removeListener(KwZoneListener* listener);
    virtual bool hasListener(KwZoneListener* listener) const;

  protected:
    void notifyListeners(KwZone* zone);

    std::vector<KwZoneListener*> listeners;
};

// An inclusive range of step positions during which a lane's effect is on. Positions, inUse and deleted are read
// by other threads (the zone view through the handler's busy handshake), so they are atomic.
class KwZone : public KwChunkableClass, public KwZoneInformer
{
  public:
    static constexpr int32_t kVersion = 0;

    KwZone() = default;
    KwZone(const KwZone&) = delete;
    KwZone& operator=(const KwZone&) = delete;
    ~KwZone() override = default;

    // Words: 0 (version), start, end.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;

    // UI thread. Each setter stores, then tells every listener in list order.
    virtual void setRange(int32_t newStart, int32_t newEnd);
    virtual void setEnd(int32_t newEnd);
    virtual void setStart(int32_t newStart);
    virtual int32_t zoneType() const { return 0; }

    int32_t getStart() const { return start.load(std::memory_order_relaxed); }
    int32_t getEnd() const { return end.load(std::memory_order_relaxed); }
    bool covers(int32_t position) const { return getStart() <= position && position <= getEnd(); }
    bool isInUse() const { return inUse.load() != 0; }
    void setInUse(bool value) { inUse.store(value ? 1 : 0); }
    bool isDeleted() const { return deleted.load() != 0; }
    void setDeleted(bool value) { deleted.store(value ? 1 : 0); }

    std::atomic<int32_t> start{0};
    std::atomic<int32_t> end{0};
    std::atomic<uint8_t> inUse{0};
    std::atomic<uint8_t> deleted{0};

  protected:
    // Stores without telling anyone (the reader's reset to 0..127).
    void storeRangeSilently(int32_t newStart, int32_t newEnd);
    virtual void afterChange();
};

// A zone of a float handler: every change tells the handler, which rebuilds its engine tables.
class KwFloatZone : public KwZone
{
  public:
    explicit KwFloatZone(KwZoneChangeListener* owner) : handler(owner) {}

    KwZoneChangeListener* handler = nullptr;

  protected:
    void afterChange() override;
};
