#include "ZoneTestSupport.h"

#include "../common/KwAllocationCounter.h"
#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "platform/win/KwMessageBox.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
bool isZoneNumber(float v)
{
    return v >= 0.0f && v <= 128.0f && v == std::floor(v);
}
} // namespace

// The engine reads the playing pattern's tables every step while the editor rewrites zones and another thread
// walks the zone list through the busy handshake. Every value the engine sees must be a whole zone number, the
// walker must never meet a zone being deleted, and the engine must not allocate.
TEST(ZoneThreadsTest, EngineAndListWalkerRunWhileTheEditorEdits)
{
    KwZoneHandlerContainer lane(nullptr, 1, 12, true);
    for (uint64_t p = 0; p < 12; ++p)
    {
        lane.setCurrentPattern(p);
        addRange(lane, 0, static_cast<int32_t>(p));
    }
    const std::vector<uint32_t> stored = kwWriteWords(lane);

    std::atomic<bool> editing{true};
    std::atomic<int> badEngineValues{0};
    std::atomic<int> badWalkValues{0};
    std::atomic<std::size_t> engineAllocations{0};
    std::atomic<long> engineReads{0};
    std::atomic<long> walks{0};

    std::thread engine(
        [&]
        {
            KwAllocationGuard guard;
            int step = 0;
            while (editing.load())
            {
                KwFloatZoneHandler* handler = lane.currentHandler();
                const float number = handler->positionZoneAt(step);
                const float loopStart = handler->zoneStartAt(0);
                const float loopEnd = handler->zoneEndAt(0);
                const float count = handler->zoneCountAsFloat();
                if (!isZoneNumber(number) || !isZoneNumber(count) || loopStart < 0.0f || loopEnd > 127.0f)
                    badEngineValues.fetch_add(1);
                step = (step + 1) % 128;
                engineReads.fetch_add(1, std::memory_order_relaxed);
            }
            engineAllocations.store(guard.count());
        });

    std::thread walker(
        [&]
        {
            while (editing.load())
            {
                KwFloatZoneHandler* handler = lane.handlerAt(lane.patternIndex());
                if (!handler || !handler->beginRead())
                {
                    std::this_thread::yield();
                    continue;
                }
                for (const KwZone* zone : *handler->zoneList())
                    if (zone->getStart() < 0 || zone->getEnd() > 127)
                        badWalkValues.fetch_add(1);
                handler->endRead();
                walks.fetch_add(1, std::memory_order_relaxed);
            }
        });

    // The edits start once both readers run, and go on until both have made progress while the edits ran.
    const bool readersRun = waitFor([&] { return engineReads.load() > 0 && walks.load() > 0; });
    EXPECT_TRUE(readersRun) << "the readers never ran";
    const long readsBefore = engineReads.load();
    const long walksBefore = walks.load();
    auto deadline = std::chrono::steady_clock::time_point::max();
    bool overlapped = true;
    KwRandom::setSeed(31337);
    for (int i = 0; readersRun && (i < 1500 || engineReads.load() == readsBefore || walks.load() == walksBefore); ++i)
    {
        if (i == 1500)
            deadline = std::chrono::steady_clock::now() + kEventBound;
        if (std::chrono::steady_clock::now() > deadline)
        {
            overlapped = false;
            break;
        }
        const uint64_t pattern = static_cast<uint64_t>(i % 12);
        lane.setCurrentPattern(pattern);
        lane.setPlayingPattern(static_cast<uint64_t>((i * 5) % 12));
        switch (i % 6)
        {
        case 0:
            lane.randomize();
            break;
        case 1:
        {
            KwZone* zone = lane.createZone(0);
            zone->setRange(i % 100, i % 100 + 3);
            if (!lane.addZone(zone))
                lane.destroyZone(zone);
            break;
        }
        case 2:
            if (KwZone* zone = lane.zoneByIndex(0))
                lane.removeZone(zone);
            break;
        case 3:
            EXPECT_NE(kwReadWords(lane, stored).result, 4);
            break;
        case 4:
            lane.copyPattern(0, 0);
            lane.setCurrentPattern((pattern + 1) % 12);
            lane.pastePattern();
            break;
        default:
            lane.removeAllZones(false);
            lane.purgeDeletedZones();
            break;
        }
    }
    editing.store(false);
    engine.join();
    walker.join();
    patternCopyList.clear();

    EXPECT_EQ(badEngineValues.load(), 0);
    EXPECT_EQ(badWalkValues.load(), 0);
    EXPECT_EQ(engineAllocations.load(), 0u);
    EXPECT_TRUE(overlapped) << "the readers made no progress while the editor edited";
}

// A walker that holds the list makes a change wait; one that finds a change running backs off. The change waits
// for the walker only up to its bound: if this thread had no turn for that long, the zone is queued for deletion
// instead, and the list still never changes under the walker.
TEST(ZoneThreadsTest, BusyHandshakeMakesTheEditorWait)
{
    KwRecordingMessageSink sink;
    KwFloatZoneHandler handler(nullptr, -1, true);
    addRange(handler, 1, 2);
    ASSERT_TRUE(handler.beginRead());
    std::atomic<bool> walkerLetGo{false};
    std::atomic<bool> removed{false};
    std::atomic<bool> removedWhileHeld{false};
    std::thread editor(
        [&]
        {
            handler.removeZone(handler.zoneAt(1));
            removedWhileHeld.store(!walkerLetGo.load());
            removed.store(true);
        });
    EXPECT_TRUE(waitFor([&] { return handler.isChanging() || removed.load(); })) << "the editor never started";
    // While the walker holds the list its zone stays in it, whether the editor still waits or has given up.
    EXPECT_EQ(handler.zoneCount(), 1);
    // A change still running when the list was taken: readers see the stable (empty) list.
    const std::vector<KwZone*>* list = handler.zoneList();
    if (handler.isChanging())
    {
        EXPECT_EQ(list->size(), 0u);
    }
    walkerLetGo.store(true);
    handler.endRead();
    editor.join();
    EXPECT_TRUE(removed.load());
    const bool gaveUp = sink.count() > 0;
    if (gaveUp)
    {
        // The zone waits in the queue, and the next purge with no walker inside deletes it.
        EXPECT_EQ(sink.texts().front(), KwZoneHandler::kBusyMessage);
        EXPECT_EQ(handler.pendingZones().size(), 1u);
        EXPECT_TRUE(handler.purgeDeletedZones());
    }
    else
    {
        EXPECT_FALSE(removedWhileHeld.load());
    }
    EXPECT_EQ(handler.zoneCount(), 0);
    EXPECT_TRUE(handler.beginRead());
    handler.endRead();
}

// Instances on four threads build their lanes, copy and paste every lane through the shared clipboard and release
// them, all at once: the handler and container registries and the clipboard are shared by all of them. A paste
// takes whatever copy is newest, which may be another instance's: every lane ends with one of the patterns.
TEST(ZoneThreadsTest, InstancesBuildCopyPasteAndReleaseLanesOnFourThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<int> arrived{0};
    std::atomic<int> strayPatterns{0};
    std::atomic<int> lateThreads{0};
    auto instance = [&](int thread)
    {
        arrived.fetch_add(1);
        if (!waitFor([&] { return arrived.load() == kThreads; }))
        {
            lateThreads.fetch_add(1);
            return;
        }
        KwSystemInfo context;
        for (int round = 0; round < kRounds; ++round)
        {
            KwZoneHandlerContainer first(&context, 1, 12, false);
            KwZoneHandlerContainer second(&context, 1, 12, false);
            addRange(first, thread, thread + 1);
            addRange(second, thread, thread + 1);
            first.copyAllInInstance(0, 0);
            KwZoneHandlerContainer third(&context, 1, 12, false);
            third.pasteAllInInstance(0, 0);
            for (KwZoneHandlerContainer* lane : {&first, &second, &third})
            {
                const Ranges ranges = rangesOf(*lane);
                if (ranges.size() != 1 || ranges[0].second != ranges[0].first + 1 || ranges[0].first < 0 ||
                    ranges[0].first >= kThreads)
                    strayPatterns.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(instance, t);
    for (std::thread& t : threads)
        t.join();
    patternCopyList.clear();
    EXPECT_EQ(lateThreads.load(), 0) << "the threads never started together";
    EXPECT_EQ(strayPatterns.load(), 0);
}

// The zone view pastes from the current handler while the instance it belongs to is released on another thread.
TEST(ZoneThreadsTest, PasteFromTheCurrentHandlerWhileItGoes)
{
    KwFloatZoneHandler target(nullptr, -1, true);
    std::atomic<int> released{0};
    std::atomic<int> pastes{0};
    std::atomic<bool> stop{false};
    std::thread owner(
        [&]
        {
            while (!stop.load())
            {
                KwFloatZoneHandler current(nullptr, -1, true);
                addRange(current, 2, 3);
                addRange(current, 10, 12);
                current.makeCurrent();
                released.fetch_add(1);
            }
        });
    // Pastes go on until the owner has released many current handlers while they ran.
    const bool overlapped = waitFor(
        [&]
        {
            target.pasteFromCurrent();
            pastes.fetch_add(1);
            return pastes.load() >= 200 && released.load() >= 200;
        });
    stop.store(true);
    owner.join();
    EXPECT_TRUE(overlapped) << "pastes " << pastes.load() << ", handlers released " << released.load();
    const Ranges ranges = rangesOf(target);
    EXPECT_TRUE(ranges.empty() || ranges == (Ranges{{2, 3}, {10, 12}}));
    EXPECT_EQ(currentZoneHandler.load(), nullptr);
}

} // namespace KW_TEST_FILE_ID
