#include "framework/data/KwZoneHandlerContainer.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwCopyHelper.h"

#include <algorithm>

std::atomic<KwZoneHandlerContainer*> currentZoneContainer{nullptr};

namespace
{
struct ContainerRegistry
{
    std::recursive_mutex mutex;
    std::vector<KwZoneHandlerContainer*> containers;
};

ContainerRegistry& containerRegistry()
{
    // Never destroyed: clipboard copies leave it from their destructors at process exit.
    static auto* registry = new ContainerRegistry();
    return *registry;
}
} // namespace

std::vector<KwZoneHandlerContainer*>& zoneContainerRegistry()
{
    return containerRegistry().containers;
}

std::unique_lock<std::recursive_mutex> lockZoneContainerRegistry()
{
    return std::unique_lock<std::recursive_mutex>(containerRegistry().mutex);
}

KwFloatZoneHandler* emptyZoneHandler()
{
    static auto* handler = new KwFloatZoneHandler(nullptr, -1, true);
    return handler;
}

namespace
{
bool isRegistered(const KwZoneHandlerContainer* container)
{
    const auto lock = lockZoneContainerRegistry();
    const auto& registry = zoneContainerRegistry();
    return std::find(registry.begin(), registry.end(), container) != registry.end();
}
} // namespace

KwZoneHandlerContainer::KwZoneHandlerContainer(KwSystemInfo* info, int64_t initId, uint64_t count,
                                               bool unregisteredFlag)
    : systemInfo(info)
{
    id = initId;
    unregistered = unregisteredFlag;
    setUp(count);
}

KwZoneHandlerContainer::KwZoneHandlerContainer(KwSystemInfo* info, int64_t initId, uint64_t count, ClipboardCopy)
    : systemInfo(info), clipboardCopy(true)
{
    id = initId;
    unregistered = true;
    setUp(count);
}

void KwZoneHandlerContainer::setUp(uint64_t count)
{
    rowCopyKey = -1;
    copyKey = -1;
    copyStart = 0;
    copyEnd = 0;
    // Made here so that the audio thread never constructs it.
    emptyZoneHandler();
    patternCount.store(count);
    if (count > 0 && count < kHandlerSlots)
        providePatterns(count);
    {
        const auto lock = lockZoneContainerRegistry();
        zoneContainerRegistry().push_back(this);
    }
    if (systemInfo && !unregistered)
    {
        kwAddInitInterface(systemInfo, this);
        enteredInitList = true;
    }
}

KwZoneHandlerContainer::~KwZoneHandlerContainer()
{
    {
        const auto lock = lockZoneContainerRegistry();
        auto& registry = zoneContainerRegistry();
        auto it = std::find(registry.begin(), registry.end(), this);
        if (it != registry.end())
            registry.erase(it);
        KwZoneHandlerContainer* self = this;
        currentZoneContainer.compare_exchange_strong(self, nullptr);
    }
    for (auto& slot : handlers)
        delete slot.exchange(nullptr);
    if (enteredInitList)
        kwRemoveInitInterface(systemInfo, this);
}

void KwZoneHandlerContainer::providePatterns(uint64_t count)
{
    for (uint64_t i = 0; i < kHandlerSlots; ++i)
    {
        KwFloatZoneHandler* handler = handlers[i].load();
        if (i < count)
        {
            if (!handler)
                handlers[i].store(new KwFloatZoneHandler(systemInfo, -1, unregistered));
        }
        else if (handler)
        {
            handler->removeAllZones(false);
        }
    }
}

KwFloatZoneHandler* KwZoneHandlerContainer::handlerAt(uint64_t index)
{
    if (index >= kHandlerSlots || index >= patternCount.load())
        return nullptr;
    return handlers[index].load();
}

KwFloatZoneHandler* KwZoneHandlerContainer::currentHandler()
{
    KwFloatZoneHandler* handler = handlerAt(playingPattern.load());
    return handler ? handler : emptyZoneHandler();
}

void KwZoneHandlerContainer::resetWithId(int64_t resetId)
{
    if (KwFloatZoneHandler* handler = editHandler())
        handler->resetWithId(resetId);
}

int32_t KwZoneHandlerContainer::parsePatterns(KwChunk& chunk, uint8_t skip, std::vector<PatternRecords>& patterns)
{
    // Magic, version and the stored pattern are not tested; the pattern selection belongs to the plug-in.
    chunk.readInt();
    chunk.readInt();
    const int32_t count = chunk.readInt();
    chunk.readInt();
    if (chunk.hasFailed() || count < 0 || static_cast<uint64_t>(count) >= kHandlerSlots)
        return 3;
    const uint64_t n = static_cast<uint64_t>(count);
    // Skipping never changes the pattern count, so it cannot reach patterns the container does not hold.
    if (skip && n > patternCount.load())
        return 3;
    patterns.assign(n, {});
    // A zone keeps at least one of the lane's steps once its ends are held to them (start below 0 to 0, end beyond
    // the steps to the last one): one that starts beyond the steps, ends before the first or starts after its end
    // is no zone the editor makes, and the chunk is refused rather than saved back as it came.
    const int64_t last = static_cast<int64_t>(stepCount) - 1;
    for (uint64_t i = 0; i < n; ++i)
    {
        if (KwZoneHandler::parseChunk(chunk, patterns[i]) != 1)
            return 3;
        for (const KwZoneHandler::ZoneRecord& record : patterns[i])
            if (std::max<int64_t>(record.start, 0) > std::min<int64_t>(record.end, last))
                return 3;
    }
    return 1;
}

int32_t KwZoneHandlerContainer::checkChunk(KwChunk& chunk, uint8_t skip)
{
    std::vector<PatternRecords> patterns;
    return parsePatterns(chunk, skip, patterns);
}

int32_t KwZoneHandlerContainer::readChunk(KwChunk& chunk, uint8_t skip)
{
    const auto lock = lockZoneHandlerRegistry();
    std::vector<PatternRecords> patterns;
    if (parsePatterns(chunk, skip, patterns) != 1)
        return 3;
    const uint64_t n = patterns.size();
    for (uint64_t i = 0; i < n; ++i)
        if (KwFloatZoneHandler* handler = handlers[i].load(); handler && handler->isBusy())
            return 3;

    const int32_t bound = static_cast<int32_t>(stepCount);
    if (skip)
    {
        // The stored zones stay out, but the patterns the chunk names are emptied all the same.
        for (uint64_t i = 0; i < n; ++i)
            if (KwFloatZoneHandler* handler = handlerAt(i))
            {
                handler->removeAllZones(false);
                handler->clampZones(0, bound);
            }
        return 1;
    }

    // The zones are added in the order of their stored starts and then clamped (start below 0 to 0, end beyond
    // the step count to its last step). Clamping first, in that same order, gives the same list without the
    // engine tables ever holding an unclamped zone.
    for (PatternRecords& records : patterns)
    {
        std::stable_sort(records.begin(), records.end(),
                         [](const KwZoneHandler::ZoneRecord& a, const KwZoneHandler::ZoneRecord& b)
                         { return a.start < b.start; });
        for (KwZoneHandler::ZoneRecord& record : records)
        {
            if (record.start < 0)
                record.start = 0;
            if (record.end >= bound)
                record.end = bound - 1;
        }
    }

    if (n != patternCount.load())
    {
        providePatterns(n);
        patternCount.store(n);
    }
    int32_t result = 1;
    for (uint64_t i = 0; i < n; ++i)
    {
        KwFloatZoneHandler* handler = handlers[i].load();
        handler->removeAllZones(false);
        if (!handler->addRecords(patterns[i]))
            result = 3;
        handler->clampZones(0, bound);
    }
    return result;
}

void KwZoneHandlerContainer::writeChunk(KwChunk& chunk)
{
    const auto lock = lockZoneHandlerRegistry();
    const uint64_t n = patternCount.load();
    chunk.writeInt(kMagic);
    chunk.writeInt(kVersion);
    chunk.writeInt(static_cast<int32_t>(n));
    chunk.writeInt(static_cast<int32_t>(currentPattern.load()));
    for (uint64_t i = 0; i < n; ++i)
    {
        if (KwFloatZoneHandler* handler = handlerAt(i))
        {
            handler->writeChunk(chunk);
        }
        else
        {
            chunk.writeInt(KwZoneHandler::kVersion);
            chunk.writeInt(KwZoneHandler::kMagic);
            chunk.writeInt(0);
        }
    }
}

bool KwZoneHandlerContainer::addZone(KwZone* zone)
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->addZone(zone) : false;
}

void KwZoneHandlerContainer::removeZone(KwZone* zone)
{
    if (KwFloatZoneHandler* handler = editHandler())
        handler->removeZone(zone);
}

void KwZoneHandlerContainer::removeAllZones(bool deferOnly)
{
    if (KwFloatZoneHandler* handler = editHandler())
        handler->removeAllZones(deferOnly);
}

void KwZoneHandlerContainer::destroyZone(KwZone* zone)
{
    if (KwFloatZoneHandler* handler = editHandler())
        handler->destroyZone(zone);
    else
        delete zone;
}

KwZone* KwZoneHandlerContainer::createZone(int32_t type)
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->createZone(type) : nullptr;
}

const char* KwZoneHandlerContainer::name()
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->name() : "empty";
}

KwZone* KwZoneHandlerContainer::zoneAt(int32_t position)
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->zoneAt(position) : nullptr;
}

const std::vector<KwZone*>* KwZoneHandlerContainer::zoneList()
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->zoneList() : nullptr;
}

bool KwZoneHandlerContainer::freeRangeEnd(int32_t position, int32_t& end)
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->freeRangeEnd(position, end) : false;
}

bool KwZoneHandlerContainer::purgeDeletedZones()
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->purgeDeletedZones() : false;
}

bool KwZoneHandlerContainer::waitUntilIdle()
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->waitUntilIdle() : false;
}

uint8_t KwZoneHandlerContainer::isBusy()
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->isBusy() : 0;
}

int32_t KwZoneHandlerContainer::zoneCount()
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->zoneCount() : 0;
}

void KwZoneHandlerContainer::setBusy(uint8_t value)
{
    if (KwFloatZoneHandler* handler = editHandler())
        handler->setBusy(value);
}

void KwZoneHandlerContainer::reservedOperation()
{
    if (KwFloatZoneHandler* handler = editHandler())
        handler->reservedOperation();
}

KwZone* KwZoneHandlerContainer::zoneByIndex(int32_t index)
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->zoneByIndex(index) : nullptr;
}

int32_t KwZoneHandlerContainer::indexOfZone(KwZone* zone)
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->indexOfZone(zone) : -1;
}

int32_t KwZoneHandlerContainer::zoneNumberAt(int32_t position)
{
    KwFloatZoneHandler* handler = editHandler();
    return handler ? handler->zoneNumberAt(position) : -1;
}

void KwZoneHandlerContainer::makeCurrent()
{
    currentZoneContainer.store(this);
}

void KwZoneHandlerContainer::setStepCount(uint64_t n)
{
    // Positions beyond the 128 table entries would never reach the engine.
    stepCount = std::clamp<uint64_t>(n, 1, KwFloatZoneHandler::kTableSize);
}

std::vector<KwZoneHandlerContainer*> KwZoneHandlerContainer::containersOfInstance() const
{
    // Other instances' containers are only looked at under the lock, which they take before they go. Those of
    // this instance stay while it runs its own command.
    const auto lock = lockZoneContainerRegistry();
    std::vector<KwZoneHandlerContainer*> mine;
    for (KwZoneHandlerContainer* container : zoneContainerRegistry())
        if (!container->clipboardCopy && kwSameInstance(container->systemInfo, systemInfo))
            mine.push_back(container);
    return mine;
}

void KwZoneHandlerContainer::copyAllInInstance(int64_t from, int64_t to)
{
    // The registry lock is let go before copying: a copy takes the clipboard's lock, and the clipboard deletes the
    // copy it replaces, whose container then takes the registry lock.
    for (KwZoneHandlerContainer* container : containersOfInstance())
        if (isRegistered(container))
            container->copyPattern(from, to);
}

void KwZoneHandlerContainer::pasteAllInInstance(int64_t, int64_t)
{
    for (KwZoneHandlerContainer* container : containersOfInstance())
        if (isRegistered(container))
            container->pastePattern();
}

void KwZoneHandlerContainer::copyPattern(int64_t from, int64_t to)
{
    copiedPattern = currentPattern.load();
    patternCopyList.storeCopy(this, from, to);
}

void KwZoneHandlerContainer::pastePattern()
{
    // Another instance may replace the copy meanwhile: the clipboard stays locked while it is read.
    const auto clipboardLock = patternCopyList.lock();
    auto* source = dynamic_cast<KwZoneHandlerContainer*>(patternCopyList.findCopy(copyKey));
    if (!source)
        return;
    KwFloatZoneHandler* from = source->handlerAt(source->copiedPattern);
    KwFloatZoneHandler* target = editHandler();
    if (!from || !target)
        return;
    target->copyZonesFrom(from);
}

void KwZoneHandlerContainer::initAll()
{
    const auto lock = lockZoneHandlerRegistry();
    const uint64_t n = patternCount.load();
    for (uint64_t i = 0; i < n; ++i)
        if (KwFloatZoneHandler* handler = handlerAt(i); handler && resettable)
            handler->removeAllZones(false);
    changed.store(1);
}

void KwZoneHandlerContainer::init()
{
    const auto lock = lockZoneHandlerRegistry();
    if (!resettable)
        return;
    if (KwFloatZoneHandler* handler = editHandler())
        handler->removeAllZones(false);
    changed.store(1);
}

void KwZoneHandlerContainer::randomize()
{
    if (KwFloatZoneHandler* handler = editHandler())
        handler->randomize(static_cast<int32_t>(stepCount));
}

KwInitInterface* KwZoneHandlerContainer::clone()
{
    const uint64_t n = patternCount.load();
    auto* copy = new KwZoneHandlerContainer(systemInfo, id, n, ClipboardCopy{});
    copy->rowCopyKey = rowCopyKey;
    copy->copyKey = copyKey;
    copy->copiedPattern = copiedPattern;
    for (uint64_t i = 0; i < n; ++i)
    {
        KwFloatZoneHandler* target = copy->handlerAt(i);
        KwFloatZoneHandler* source = handlerAt(i);
        if (target && source)
            target->copyZonesFrom(source);
    }
    return copy;
}
