#pragma once

#include "framework/core/KwInitInterface.h"
#include "framework/data/KwChunkableClass.h"
#include "framework/data/KwFloatZoneHandler.h"
#include "framework/data/KwZoneHandlerInterface.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class KwSystemInfo;

// The zone patterns of one lane: to the editor a single zone handler (the current pattern's), to the engine the
// playing pattern's handler, to the store one chunk holding every pattern.
//
// Threads: the UI thread edits; the audio thread calls currentHandler and reads its tables. Handlers are never
// deleted before the container itself, so a handler the engine holds stays valid whatever the editor reads.
class KwZoneHandlerContainer : public KwChunkableClass, public KwZoneHandlerInterface, public KwInitInterface
{
  public:
    static constexpr int32_t kMagic = 512795;
    static constexpr int32_t kVersion = 1;
    static constexpr uint64_t kHandlerSlots = 64;
    static constexpr uint64_t kDefaultStepCount = 128;

    KwZoneHandlerContainer(KwSystemInfo* systemInfo, int64_t initId, uint64_t patternCount, bool unregistered);
    KwZoneHandlerContainer(const KwZoneHandlerContainer&) = delete;
    KwZoneHandlerContainer& operator=(const KwZoneHandlerContainer&) = delete;
    ~KwZoneHandlerContainer() override;

    // Words: 512795, 1, pattern count, current pattern, then every pattern's handler chunk. A malformed chunk
    // answers 3 and changes nothing. With skip the stored zones are not taken, but the patterns the chunk names
    // are still emptied; checkChunk is the read that changes nothing.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    int32_t checkChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;

    virtual void resetWithId(int64_t resetId);
    // Audio thread. Never null: a pattern without a handler answers an empty handler.
    virtual KwFloatZoneHandler* currentHandler();
    // Null for a pattern the container does not hold.
    virtual KwFloatZoneHandler* handlerAt(uint64_t index);

    // Interface: the current pattern's handler.
    KwChunkableClass* owner() override { return this; }
    bool addZone(KwZone* zone) override;
    void removeZone(KwZone* zone) override;
    void removeAllZones(bool deferOnly) override;
    void destroyZone(KwZone* zone) override;
    KwZone* createZone(int32_t type) override;
    const char* name() override;
    KwZone* zoneAt(int32_t position) override;
    const std::vector<KwZone*>* zoneList() override;
    bool freeRangeEnd(int32_t position, int32_t& end) override;
    bool purgeDeletedZones() override;
    bool waitUntilIdle() override;
    uint8_t isBusy() override;
    int32_t zoneCount() override;
    void setBusy(uint8_t value) override;
    void reservedOperation() override;
    bool isActiveZone(uint32_t n) override { return n == activeZoneValue; }
    uint32_t activeZone() override { return static_cast<int32_t>(selectedZone) < 0 ? 0 : selectedZone; }
    void setActiveZone(uint32_t n) override { selectedZone = n; }
    KwZone* zoneByIndex(int32_t index) override;
    int32_t indexOfZone(KwZone* zone) override;
    int32_t zoneNumberAt(int32_t position) override;
    uint64_t patternIndex() override { return currentPattern.load(); }
    void makeCurrent() override;
    void pasteFromCurrent() override {}
    void randomize(int32_t) override {}
    void setStepCount(uint64_t n) override;
    void copyAllInInstance(int64_t from, int64_t to) override;
    void pasteAllInInstance(int64_t from, int64_t to) override;
    void copyPattern(int64_t from, int64_t to) override;
    void pastePattern() override;

    // Init interface.
    void initAll() override;
    void init() override;
    void copy(int64_t from, int64_t to) override { copyPattern(from, to); }
    void paste(int64_t, int64_t) override { pastePattern(); }
    void randomize() override;
    void setId(int64_t newId) override { id = newId; }
    KwInitInterface* clone() override;

    // The plug-in selects the pattern of every lane container together (any thread).
    void setCurrentPattern(uint64_t pattern) { currentPattern.store(pattern); }
    void setPlayingPattern(uint64_t pattern) { playingPattern.store(pattern); }
    uint64_t getPatternCount() const { return patternCount.load(); }
    uint64_t getStepCount() const { return stepCount; }
    bool isClipboardCopy() const { return clipboardCopy; }

    // Raised (under the registry lock) when every pattern or the edited one was cleared; the view on the UI thread
    // takes it without the lock.
    std::atomic<uint8_t> changed{0};
    KwSystemInfo* systemInfo = nullptr;
    std::atomic<uint64_t> patternCount{0};
    std::atomic<uint64_t> currentPattern{0};
    std::atomic<uint64_t> playingPattern{0};
    std::atomic<KwFloatZoneHandler*> handlers[kHandlerSlots] = {};
    uint64_t copiedPattern = static_cast<uint64_t>(-1);
    uint32_t activeZoneValue = static_cast<uint32_t>(-1);
    uint32_t selectedZone = 0;
    uint64_t stepCount = kDefaultStepCount;
    uint8_t resettable = 1;

  private:
    using PatternRecords = std::vector<KwZoneHandler::ZoneRecord>;

    // A clipboard copy is marked before it enters the registry, where other threads read the mark.
    struct ClipboardCopy
    {
    };
    KwZoneHandlerContainer(KwSystemInfo* systemInfo, int64_t initId, uint64_t patternCount, ClipboardCopy);
    // The rest of construction: keys, handlers, then the registry and the init list.
    void setUp(uint64_t count);

    KwFloatZoneHandler* editHandler() { return handlerAt(currentPattern.load()); }
    // The leading words and every pattern's zones, as readChunk would take them; touches nothing. 1 or 3.
    int32_t parsePatterns(KwChunk& chunk, uint8_t skip, std::vector<PatternRecords>& patterns);
    // The registered containers of this instance, clipboard copies left out.
    std::vector<KwZoneHandlerContainer*> containersOfInstance() const;
    // Makes handlers for patterns 0..count-1 and empties those beyond; never deletes one.
    void providePatterns(uint64_t count);

    bool enteredInitList = false;
    bool clipboardCopy = false;
};

// Every live container, clipboard copies included. Instances are built and destroyed on several host threads at
// once: hold lockZoneContainerRegistry() while reading the list or a container found through it; a container
// leaves the list under that lock before it is destroyed. Never take a clipboard's lock while holding it.
std::vector<KwZoneHandlerContainer*>& zoneContainerRegistry();
std::unique_lock<std::recursive_mutex> lockZoneContainerRegistry();
// Set by makeCurrent; nothing reads it. Cleared when that container goes.
extern std::atomic<KwZoneHandlerContainer*> currentZoneContainer;
// Answered by currentHandler for a pattern the container does not hold.
KwFloatZoneHandler* emptyZoneHandler();
