#pragma once

#include <cstdint>
#include <vector>

class KwChunk;
class KwChunkableClass;
class KwZone;

// The editor's and the container's view of a zone handler. The zone view edits a handler or a container only
// through it. All operations run on the UI thread.
class KwZoneHandlerInterface
{
  public:
    virtual ~KwZoneHandlerInterface() = default;
    virtual KwChunkableClass* owner() { return nullptr; }
    // Takes ownership on success; on false the zone stays with the caller.
    virtual bool addZone(KwZone*) { return false; }
    virtual void removeZone(KwZone*) {}
    virtual void removeAllZones(bool /*deferOnly*/) {}
    virtual void destroyZone(KwZone*) {}
    virtual int32_t readChunk(KwChunk&, uint8_t /*skip*/) { return 3; }
    virtual void writeChunk(KwChunk&) {}
    virtual KwZone* createZone(int32_t /*type*/) { return nullptr; }
    virtual const char* name() { return "empty"; }
    virtual KwZone* zoneAt(int32_t /*position*/) { return nullptr; }
    virtual const std::vector<KwZone*>* zoneList() { return nullptr; }
    virtual bool freeRangeEnd(int32_t /*position*/, int32_t& /*end*/) { return false; }
    virtual bool purgeDeletedZones() { return false; }
    virtual bool waitUntilIdle() { return false; }
    virtual uint8_t isBusy() { return 0; }
    virtual int32_t zoneCount() { return 0; }
    virtual void setBusy(uint8_t) {}
    virtual void reservedOperation() {}
    virtual bool isActiveZone(uint32_t) { return false; }
    virtual uint32_t activeZone() { return 0; }
    virtual void setActiveZone(uint32_t) {}
    virtual KwZone* zoneByIndex(int32_t) { return nullptr; }
    virtual int32_t indexOfZone(KwZone*) { return -1; }
    virtual int32_t zoneNumberAt(int32_t) { return -1; }
    virtual uint64_t patternIndex() { return 0; }
    virtual void makeCurrent() {}
    virtual void pasteFromCurrent() {}
    virtual void randomize(int32_t /*stepCount*/) {}
    // Container operations; empty in a handler.
    virtual void setStepCount(uint64_t) {}
    virtual void copyAllInInstance(int64_t, int64_t) {}
    virtual void pasteAllInInstance(int64_t, int64_t) {}
    virtual void copyPattern(int64_t, int64_t) {}
    virtual void pastePattern() {}
};
