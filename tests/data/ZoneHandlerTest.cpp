/*
 * Exercises KwFloatZoneHandler and its zones, starting with a zone list kept sorted by start. It
 * checks the tables the engine reads: per step, the 1-based number of the covering zone as a
 * float, with a later zone winning an overlap, and per zone index, the start, the end and the
 * count. It also checks the chunk words and their refusal with 3, and deletion deferred while a
 * zone is in use, queued in pendingZones until a purge. Further tests cover a busy handler that
 * refuses changes after one bounded wait and one message, the 128-zone limit, clamping, seeded
 * randomizing, copy and paste through currentZoneHandler, and the handler registry. The fixture
 * clears currentZoneHandler before each test.
 */
#include "ZoneTestSupport.h"

#include "framework/core/KwRandom.h"
#include "framework/data/KwFloatZoneHandler.h"
#include "framework/data/KwZone.h"
#include "framework/data/KwZoneChangeListener.h"
#include "framework/data/KwZoneHandler.h"
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <chrono>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
// Records each change's start and end, so the order of notifications during a read can be
// compared.
class CountingListener : public KwZoneListener
{
  public:
    void zoneChanged(KwZone* zone) override
    {
        ++calls;
        seen.emplace_back(zone->getStart(), zone->getEnd());
    }
    int calls = 0;
    Ranges seen;
};

std::vector<float> positionTable(const KwFloatZoneHandler& h)
{
    std::vector<float> out;
    for (int p = 0; p < 128; ++p)
        out.push_back(h.positionZoneAt(p));
    return out;
}

class ZoneHandlerTest : public ::testing::Test
{
  protected:
    void SetUp() override { currentZoneHandler.store(nullptr); }
    KwFloatZoneHandler handler{nullptr, -1, true};
};
} // namespace

TEST_F(ZoneHandlerTest, KeepsZonesSortedAndBuildsTheEngineTables)
{
    addRange(handler, 10, 12);
    addRange(handler, 0, 3);
    addRange(handler, 5, 5);
    EXPECT_EQ(rangesOf(handler), (Ranges{{0, 3}, {5, 5}, {10, 12}}));
    std::vector<float> expected(128, 0.0f);
    for (int p = 0; p <= 3; ++p)
        expected[p] = 1.0f;
    expected[5] = 2.0f;
    for (int p = 10; p <= 12; ++p)
        expected[p] = 3.0f;
    // Steps outside every zone read 0, and zone numbers start at 1: steps 0..3 read 1, step 5
    // reads 2, and steps 10..12 read 3.
    EXPECT_EQ(positionTable(handler), expected);
    EXPECT_EQ(handler.zoneCountAsFloat(), 3.0f);
    EXPECT_EQ(handler.zoneStartAt(0), 0.0f);
    EXPECT_EQ(handler.zoneEndAt(0), 3.0f);
    EXPECT_EQ(handler.zoneStartAt(2), 10.0f);
    EXPECT_EQ(handler.zoneEndAt(2), 12.0f);
    EXPECT_EQ(handler.zoneNumberAt(11), 3);
    // zoneNumberAt answers the same 1-based number as an integer, and 0 in a gap.
    EXPECT_EQ(handler.zoneNumberAt(4), 0);
}

TEST_F(ZoneHandlerTest, EqualStartsKeepInsertionOrderAndLaterZoneWinsOverlaps)
{
    KwZone* first = handler.createZone(0);
    first->setRange(4, 8);
    ASSERT_TRUE(handler.addZone(first));
    KwZone* second = handler.createZone(0);
    second->setRange(4, 6);
    ASSERT_TRUE(handler.addZone(second));
    EXPECT_EQ((*handler.zoneList())[0], first);
    EXPECT_EQ((*handler.zoneList())[1], second);
    // Both zones start at 4, and the second, added later, sits after the first. It wins steps 4 to
    // 6, while step 7 is covered by the first alone.
    EXPECT_EQ(handler.positionZoneAt(5), 2.0f);
    EXPECT_EQ(handler.positionZoneAt(7), 1.0f);
}

TEST_F(ZoneHandlerTest, TablesFollowZoneSettersAndKeepStaleEntriesBeyondTheCount)
{
    addRange(handler, 2, 4);
    addRange(handler, 8, 9);
    KwZone* zone = handler.zoneAt(8);
    zone->setEnd(11);
    // The setter reaches the tables at once: step 11 now reads zone 2.
    EXPECT_EQ(handler.positionZoneAt(11), 2.0f);
    handler.removeZone(handler.zoneAt(2));
    EXPECT_EQ(handler.zoneCountAsFloat(), 1.0f);
    EXPECT_EQ(handler.positionZoneAt(3), 0.0f);
    // After the 2..4 zone goes, the remaining zone is renumbered to 1.
    EXPECT_EQ(handler.positionZoneAt(9), 1.0f);
    // Entry 1 keeps the last values it had: the loop range relies on this.
    EXPECT_EQ(handler.zoneStartAt(1), 8.0f);
    EXPECT_EQ(handler.zoneEndAt(1), 11.0f);
}

TEST_F(ZoneHandlerTest, WritesTheDocumentedWordsAndReadsThemBack)
{
    addRange(handler, 10, 12);
    addRange(handler, 0, 3);
    addRange(handler, 5, 5);
    const auto words = kwWriteWords(handler);
    // The words are version 1, the magic and the count, then for each zone a 0 word followed by
    // the zone's own three words: version 0, start and end. Zones are written in list order, so
    // 0..3 comes first though it was added second.
    EXPECT_EQ(words, w({1, 520860, 3, 0, 0, 0, 3, 0, 0, 5, 5, 0, 0, 10, 12}));

    KwFloatZoneHandler copy(nullptr, -1, true);
    const KwReadOutcome r = kwReadWords(copy, words);
    EXPECT_EQ(r.result, 1);
    // A good read consumes every word and writes back the same words.
    EXPECT_EQ(r.position, words.size());
    EXPECT_EQ(rangesOf(copy), rangesOf(handler));
    EXPECT_EQ(positionTable(copy), positionTable(handler));
    EXPECT_EQ(kwWriteWords(copy), words);
}

TEST_F(ZoneHandlerTest, ReadsVersionZeroWithoutMagicAndAddsToPresentZones)
{
    addRange(handler, 20, 21);
    // Version 0 has no magic: the count follows the version directly, and the zones read join the
    // 20..21 zone already held.
    EXPECT_EQ(kwReadWords(handler, w({0, 2, 0, 0, 1, 2, 0, 0, 4, 6})).result, 1);
    EXPECT_EQ(rangesOf(handler), (Ranges{{1, 2}, {4, 6}, {20, 21}}));
    // A count below 1 reads nothing and succeeds.
    EXPECT_EQ(kwReadWords(handler, w({1, 520860, 0})).result, 1);
    EXPECT_EQ(kwReadWords(handler, w({1, 520860, -5})).result, 1);
    EXPECT_EQ(handler.zoneCount(), 3);
}

TEST_F(ZoneHandlerTest, MalformedChunksAnswerThreeAndLeaveTheZones)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> words;
    };
    // Each of these chunks fails before anything is kept, whether read or skipped. A count of 129
    // fails on its own, being above the 128 table entries.
    const Case cases[] = {
        {"wrong magic", w({1, 520861, 1, 0, 0, 1, 2})},
        {"zone version 1", w({1, 520860, 2, 0, 0, 1, 2, 0, 1, 4, 5})},
        {"truncated zone", w({1, 520860, 2, 0, 0, 1, 2, 0, 0, 4})},
        {"count past the data", w({1, 520860, 3, 0, 0, 1, 2})},
        {"count above the table size", w({1, 520860, 129})},
        {"huge count", w({1, 520860, 0x7fffffff})},
        {"no words", w({})},
        {"only a version", w({1})},
    };
    addRange(handler, 30, 31);
    const auto before = positionTable(handler);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kwReadWords(handler, c.words).result, 3);
        EXPECT_EQ(kwReadWords(handler, c.words, 1).result, 3);
        EXPECT_EQ(rangesOf(handler), (Ranges{{30, 31}}));
        EXPECT_EQ(positionTable(handler), before);
    }
}

TEST_F(ZoneHandlerTest, SkipConsumesTheWordsAndChangesNothing)
{
    KwFloatZoneHandler source(nullptr, -1, true);
    addRange(source, 1, 2);
    addRange(source, 7, 9);
    auto words = kwWriteWords(source);
    words.push_back(0xdeadbeef);
    addRange(handler, 40, 41);
    const KwReadOutcome r = kwReadWords(handler, words, 1);
    EXPECT_EQ(r.result, 1);
    // Skip consumes exactly the source's words, stopping before the trailing one, and adds
    // nothing.
    EXPECT_EQ(r.position, words.size() - 1);
    EXPECT_EQ(rangesOf(handler), (Ranges{{40, 41}}));
}

TEST_F(ZoneHandlerTest, ZoneChunkWordsVersionGateAndNotifications)
{
    KwZone zone;
    zone.setRange(3, 9);
    // A zone writes version 0, its start and its end.
    EXPECT_EQ(kwWriteWords(zone), w({0, 3, 9}));

    CountingListener listener;
    KwZone target;
    target.addListener(&listener);
    EXPECT_TRUE(target.hasListener(&listener));
    EXPECT_EQ(kwReadWords(target, w({0, 3, 9})).result, 1);
    EXPECT_EQ(target.getStart(), 3);
    EXPECT_EQ(target.getEnd(), 9);
    // setStart and setEnd each notify; the reset to 0..127 does not.
    EXPECT_EQ(listener.seen, (Ranges{{3, 127}, {3, 9}}));

    const KwReadOutcome newer = kwReadWords(target, w({1, 5, 6}));
    EXPECT_EQ(newer.result, 4);
    // A newer zone version answers 4 after reading only the version word, and a zone cut short
    // answers 3. A skip reads the words but leaves the start at 3.
    EXPECT_EQ(newer.position, 1u);
    EXPECT_EQ(kwReadWords(target, w({0, 5})).result, 3);
    EXPECT_EQ(target.getStart(), 3);
    EXPECT_EQ(kwReadWords(target, w({0, 5, 6}), 1).result, 1);
    EXPECT_EQ(target.getStart(), 3);
    target.removeListener(&listener);
    EXPECT_FALSE(target.hasListener(&listener));
}

TEST_F(ZoneHandlerTest, FreeRangeEnd)
{
    addRange(handler, 0, 3);
    addRange(handler, 6, 9);
    int32_t end = -1;
    EXPECT_TRUE(handler.freeRangeEnd(4, end));
    // The free range from 4 ends at 5, the step before the zone at 6. From inside a zone there is
    // none, and past the last zone, or in an empty handler, it runs to 127.
    EXPECT_EQ(end, 5);
    EXPECT_FALSE(handler.freeRangeEnd(7, end));
    EXPECT_TRUE(handler.freeRangeEnd(20, end));
    EXPECT_EQ(end, 127);
    KwFloatZoneHandler empty(nullptr, -1, true);
    EXPECT_TRUE(empty.freeRangeEnd(0, end));
    EXPECT_EQ(end, 127);
}

TEST_F(ZoneHandlerTest, DeletedZonesAreHiddenFromIndexButCounted)
{
    addRange(handler, 0, 1);
    addRange(handler, 4, 5);
    addRange(handler, 8, 9);
    KwZone* middle = handler.zoneAt(4);
    middle->setInUse(true);
    handler.removeZone(middle);
    EXPECT_TRUE(middle->isDeleted());
    // A zone deleted while in use stays in the list and in zoneCount, but zoneAt and zoneByIndex
    // skip it: index 1 now reaches the 8..9 zone and index 2 reaches nothing.
    EXPECT_EQ(handler.zoneCount(), 3);
    EXPECT_EQ(handler.zoneAt(4), nullptr);
    EXPECT_EQ(handler.zoneByIndex(1)->getStart(), 8);
    EXPECT_EQ(handler.zoneByIndex(2), nullptr);
    EXPECT_EQ(handler.zoneByIndex(-1), nullptr);
    EXPECT_EQ(handler.indexOfZone(handler.zoneByIndex(1)), 1);
    EXPECT_EQ(handler.indexOfZone(nullptr), -1);
    EXPECT_EQ(handler.pendingZones().size(), 1u);
    // The engine still sees it until it is purged.
    EXPECT_EQ(handler.positionZoneAt(4), 2.0f);

    middle->setInUse(false);
    // Once the zone is out of use, a purge removes it and answers true; with nothing left to purge
    // it answers false.
    EXPECT_TRUE(handler.purgeDeletedZones());
    EXPECT_EQ(rangesOf(handler), (Ranges{{0, 1}, {8, 9}}));
    EXPECT_TRUE(handler.pendingZones().empty());
    EXPECT_FALSE(handler.purgeDeletedZones());
}

// A zone deferred while in use and later removed for good leaves the queue when it is deleted.
TEST_F(ZoneHandlerTest, RemovedZoneLeavesTheDeletionQueue)
{
    addRange(handler, 2, 3);
    KwZone* zone = handler.zoneAt(2);
    zone->setInUse(true);
    handler.removeZone(zone);
    zone->setInUse(false);
    // The second removal, with the zone out of use, deletes it at once.
    handler.removeZone(zone);
    EXPECT_EQ(handler.zoneCount(), 0);
    EXPECT_TRUE(handler.pendingZones().empty());
    EXPECT_FALSE(handler.purgeDeletedZones());
}

// A purge that meets a zone still in use clears `changing` on return, so the zones stay visible.
TEST_F(ZoneHandlerTest, PurgeStoppedByAZoneInUseClearsChanging)
{
    addRange(handler, 0, 0);
    addRange(handler, 2, 2);
    KwZone* a = handler.zoneAt(0);
    KwZone* b = handler.zoneAt(2);
    b->setInUse(true);
    // With true, both zones are queued, the one not in use as well.
    handler.removeAllZones(true);
    EXPECT_EQ(handler.pendingZones().size(), 2u);
    // The purge removes a but stops at b, which is still in use, and answers true; b alone remains
    // listed.
    EXPECT_TRUE(handler.purgeDeletedZones());
    EXPECT_FALSE(handler.isChanging());
    EXPECT_EQ(handler.zoneList()->size(), 1u);
    EXPECT_EQ(handler.zoneList()->front(), b);
    (void)a;
    b->setInUse(false);
    EXPECT_TRUE(handler.purgeDeletedZones());
    EXPECT_EQ(handler.zoneCount(), 0);
}

TEST_F(ZoneHandlerTest, RemoveAllDefersZonesInUse)
{
    addRange(handler, 0, 1);
    addRange(handler, 3, 4);
    KwZone* held = handler.zoneAt(3);
    held->setInUse(true);
    handler.removeAllZones(false);
    // With false, the zone not in use goes at once and only the held one is queued; it still
    // counts but is hidden from zoneByIndex.
    EXPECT_EQ(handler.zoneCount(), 1);
    EXPECT_EQ(handler.zoneByIndex(0), nullptr);
    EXPECT_FALSE(handler.isChanging());
    EXPECT_EQ(handler.pendingZones().size(), 1u);
}

TEST_F(ZoneHandlerTest, BusyHandlerRefusesChangesAfterOneBoundedWait)
{
    KwRecordingMessageSink sink;
    addRange(handler, 0, 1);
    addRange(handler, 3, 4);
    addRange(handler, 6, 7);
    handler.setBusy(1);
    const auto t0 = std::chrono::steady_clock::now();
    handler.removeAllZones(false);
    const auto waited = std::chrono::steady_clock::now() - t0;
    // One wait of a second (1000 pauses of 1 ms, longer on a loaded machine) for the whole walk, not one per zone:
    // each wait that runs out says so, and the message comes once.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_EQ(sink.texts()[0], "Can't delete Zone. Reduce CPU Usage and try again.");
    // The walk gives up without removing anything: all three zones stay counted and queued, and
    // the purge refuses while the handler is busy.
    EXPECT_EQ(handler.zoneCount(), 3);
    EXPECT_EQ(handler.pendingZones().size(), 3u);
    EXPECT_FALSE(handler.isChanging());
    EXPECT_FALSE(handler.purgeDeletedZones());

    KwZone* extra = handler.createZone(0);
    // addZone is refused while busy, so the zone stays the caller's and destroyZone frees it.
    EXPECT_FALSE(handler.addZone(extra));
    handler.destroyZone(extra);

    handler.setBusy(0);
    // Once the handler is not busy, the queued zones purge and both counts fall to 0.
    EXPECT_TRUE(handler.purgeDeletedZones());
    EXPECT_EQ(handler.zoneCount(), 0);
    EXPECT_EQ(handler.zoneCountAsFloat(), 0.0f);
}

TEST_F(ZoneHandlerTest, BusyReadAnswersThreeAndKeepsTheZones)
{
    KwRecordingMessageSink sink;
    messageBoxOpen.store(true);
    addRange(handler, 0, 1);
    handler.setBusy(1);
    // A busy read answers 3 without touching the 0..1 zone.
    EXPECT_EQ(kwReadWords(handler, w({1, 520860, 1, 0, 0, 5, 6})).result, 3);
    handler.setBusy(0);
    messageBoxOpen.store(false);
    // No second box over an open one.
    EXPECT_EQ(sink.count(), 0u);
    EXPECT_EQ(rangesOf(handler), (Ranges{{0, 1}}));
}

TEST_F(ZoneHandlerTest, RefusesTheSameZoneTwiceAndMoreZonesThanTheTables)
{
    KwZone* zone = handler.createZone(0);
    zone->setRange(0, 0);
    ASSERT_TRUE(handler.addZone(zone));
    // The same zone added again and a null zone are both refused.
    EXPECT_FALSE(handler.addZone(zone));
    EXPECT_FALSE(handler.addZone(nullptr));
    for (int i = 1; i < 128; ++i)
        addRange(handler, i % 128, i % 128);
    KwZone* extra = handler.createZone(0);
    EXPECT_FALSE(handler.addZone(extra));
    delete extra;
    EXPECT_EQ(handler.zoneCount(), 128);
    EXPECT_EQ(handler.zoneCountAsFloat(), 128.0f);
    // A chunk that would pass the limit is refused whole.
    EXPECT_EQ(kwReadWords(handler, w({1, 520860, 1, 0, 0, 5, 6})).result, 3);
    EXPECT_EQ(handler.zoneCount(), 128);
}

// Zones from data may reach past 0..127; the tables only take the positions they have.
TEST_F(ZoneHandlerTest, OutOfRangeZonesNeverWritePastTheTables)
{
    EXPECT_EQ(kwReadWords(handler, w({1, 520860, 3, 0, 0, -3, 2, 0, 0, 120, 128, 0, 0, 200, 0x7fffffff})).result, 1);
    // Step 0 reads the -3..2 zone and step 127 the 120..128 zone. Step 128, step -1 and a zone
    // number at 500 all read 0.
    EXPECT_EQ(handler.positionZoneAt(0), 1.0f);
    EXPECT_EQ(handler.positionZoneAt(127), 2.0f);
    EXPECT_EQ(handler.positionZoneAt(128), 0.0f);
    EXPECT_EQ(handler.positionZoneAt(-1), 0.0f);
    EXPECT_EQ(handler.zoneNumberAt(500), 0);
}

// The clamp moves a start below the range and an end beyond it, nothing else: zones lying wholly outside stay
// where they are, rather than playing as one-step zones at the nearest edge.
TEST_F(ZoneHandlerTest, ClampMovesOnlyTheEdgesBeyondTheRange)
{
    EXPECT_EQ(kwReadWords(handler, w({1, 520860, 4, 0, 0, -5, 3, 0, 0, 120, 200, 0, 0, 200, 300, 0, 0, -9, -4})).result,
              1);
    handler.clampZones(0, 128);
    // Ends beyond 127 drop to 127 and starts below 0 rise to 0, while the list keeps its order. So
    // -9..-4 becomes 0..-4 ahead of 0..3, and 200..300 becomes 200..127.
    EXPECT_EQ(rangesOf(handler), (Ranges{{0, -4}, {0, 3}, {120, 127}, {200, 127}}));
    for (int32_t p = 0; p < 128; ++p)
        EXPECT_EQ(handler.positionZoneAt(p), p <= 3 ? 2.0f : (p >= 120 ? 3.0f : 0.0f)) << p;
    EXPECT_EQ(handler.zoneCountAsFloat(), 4.0f);
    EXPECT_EQ(handler.zoneStartAt(3), 200.0f);
    EXPECT_EQ(handler.zoneEndAt(3), 127.0f);
    handler.clampZones(0, 16);
    // With 16 steps both upper zones end at 15, before their starts, so step 15 reads 0.
    EXPECT_EQ(rangesOf(handler), (Ranges{{0, -4}, {0, 3}, {120, 15}, {200, 15}}));
    EXPECT_EQ(handler.positionZoneAt(15), 0.0f);
}

TEST_F(ZoneHandlerTest, RandomizeDrawsStepCountPlusOneAndLeavesOrderedZones)
{
    const int32_t seeds[] = {1, 645637, 123456789, -987654321};
    const int32_t lengths[] = {1, 4, 16, 32, 128};
    for (int32_t seed : seeds)
        for (int32_t n : lengths)
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " n " << n);
            KwRandom::setSeed(seed);
            handler.randomize(n);
            int32_t expected = seed;
            for (int32_t i = 0; i < n + 1; ++i)
                expected = KwRandom::step(expected);
            // Each run draws n + 1 values and leaves zones that do not overlap, each inside
            // 0..n-1, with the float count matching the zone count.
            EXPECT_EQ(KwRandom::seed(), expected);
            int32_t previousEnd = -1;
            for (const auto& [s, e] : rangesOf(handler))
            {
                EXPECT_GT(s, previousEnd);
                EXPECT_LE(s, e);
                EXPECT_LT(e, n);
                previousEnd = e;
            }
            EXPECT_EQ(handler.zoneCountAsFloat(), static_cast<float>(handler.zoneCount()));
        }
    // The same seed gives the same zones.
    KwRandom::setSeed(777);
    handler.randomize(64);
    const Ranges first = rangesOf(handler);
    KwRandom::setSeed(777);
    handler.randomize(64);
    EXPECT_EQ(rangesOf(handler), first);
    EXPECT_FALSE(first.empty());
}

// Zones from an independent single-precision transcription of the randomiser.
TEST_F(ZoneHandlerTest, RandomizeGivesTheKnownZonesForASeed)
{
    struct Case
    {
        int32_t seed;
        int32_t n;
        Ranges zones;
    };
    // One seed gives other zones at another step count, as seed 99 at 8 and at 16 steps shows, and
    // a draw may give no zone at all.
    const Case cases[] = {
        {1, 128, {{22, 23}}},
        {645637, 32, {}},
        {99, 8, {{0, 3}, {5, 7}}},
        {99, 16, {{0, 3}, {6, 8}, {11, 11}, {13, 15}}},
        {123456789, 128, {{14, 14}, {17, 19}, {23, 23}, {37, 37}}},
        {2024,
         128,
         {{42, 43},
          {45, 45},
          {48, 49},
          {54, 54},
          {60, 60},
          {63, 63},
          {65, 65},
          {67, 67},
          {70, 70},
          {74, 75},
          {77, 77},
          {79, 79}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " n " << c.n);
        KwRandom::setSeed(c.seed);
        handler.randomize(c.n);
        EXPECT_EQ(rangesOf(handler), c.zones);
    }
}

TEST_F(ZoneHandlerTest, RandomizeStaysWithinTheTables)
{
    KwRandom::setSeed(99);
    handler.randomize(1000);
    int32_t expected = 99;
    // A step count of 1000 is held to 128: there are 129 draws, and every end is at most 127.
    for (int i = 0; i < 129; ++i)
        expected = KwRandom::step(expected);
    EXPECT_EQ(KwRandom::seed(), expected);
    for (const auto& [s, e] : rangesOf(handler))
        EXPECT_LE(e, 127);
}

TEST_F(ZoneHandlerTest, CopyZonesFrom)
{
    KwFloatZoneHandler source(nullptr, -1, true);
    addRange(source, 9, 11);
    addRange(source, 1, 2);
    addRange(handler, 50, 60);
    handler.copyZonesFrom(&source);
    // The copy replaces the 50..60 zone and keeps the source's sorted order; a copy from an empty
    // source empties the handler.
    EXPECT_EQ(rangesOf(handler), (Ranges{{1, 2}, {9, 11}}));
    EXPECT_EQ(handler.positionZoneAt(10), 2.0f);
    EXPECT_EQ(handler.positionZoneAt(55), 0.0f);

    KwFloatZoneHandler empty(nullptr, -1, true);
    handler.copyZonesFrom(&empty);
    EXPECT_EQ(handler.zoneCount(), 0);
}

// A copy onto itself empties the handler first and so copies nothing; a paste from itself (the user's action)
// keeps the zones.
TEST_F(ZoneHandlerTest, SelfCopyEmptiesWhileSelfPasteKeepsTheZones)
{
    addRange(handler, 3, 5);
    addRange(handler, 8, 8);
    handler.makeCurrent();
    // makeCurrent makes this handler the source that pasteFromCurrent reads.
    handler.pasteFromCurrent();
    EXPECT_EQ(rangesOf(handler), (Ranges{{3, 5}, {8, 8}}));
    handler.copyZonesFrom(&handler);
    EXPECT_EQ(handler.zoneCount(), 0);
    EXPECT_EQ(handler.positionZoneAt(4), 0.0f);
}

// The copy loop counted deleted zones but fetched live ones, running past the end into a null zone.
TEST_F(ZoneHandlerTest, CopyFromAHandlerWithDeletedZonesTakesTheLiveOnes)
{
    KwFloatZoneHandler source(nullptr, -1, true);
    addRange(source, 0, 1);
    addRange(source, 4, 6);
    KwZone* held = source.zoneAt(0);
    held->setInUse(true);
    source.removeZone(held);
    handler.copyZonesFrom(&source);
    // Only the live 4..6 zone is taken. The 0..1 zone, deleted while held, is left out both by a
    // copy and by a paste from the current handler.
    EXPECT_EQ(rangesOf(handler), (Ranges{{4, 6}}));
    source.makeCurrent();
    KwFloatZoneHandler other(nullptr, -1, true);
    other.pasteFromCurrent();
    EXPECT_EQ(rangesOf(other), (Ranges{{4, 6}}));
}

// Destroying the current handler clears the current-handler pointer.
TEST_F(ZoneHandlerTest, PasteFromCurrentAfterTheSourceIsGone)
{
    {
        KwFloatZoneHandler source(nullptr, -1, true);
        addRange(source, 7, 9);
        source.makeCurrent();
        handler.pasteFromCurrent();
        EXPECT_EQ(rangesOf(handler), (Ranges{{7, 9}}));
    }
    EXPECT_EQ(currentZoneHandler.load(), nullptr);
    // With no current handler, the paste leaves the 7..9 zone in place.
    handler.pasteFromCurrent();
    EXPECT_EQ(rangesOf(handler), (Ranges{{7, 9}}));
}

TEST_F(ZoneHandlerTest, DestroyZoneLeavesListedZonesToTheList)
{
    addRange(handler, 6, 7);
    KwZone* listed = handler.zoneAt(6);
    // A listed zone is not freed by destroyZone; it stays in the list with its range, and null is
    // ignored.
    handler.destroyZone(listed);
    handler.destroyZone(nullptr);
    ASSERT_EQ(handler.zoneCount(), 1);
    EXPECT_EQ(handler.zoneAt(7), listed);
    EXPECT_EQ(listed->getEnd(), 7);
}

TEST_F(ZoneHandlerTest, DeferZoneDeleteQueuesOwnZonesOnce)
{
    addRange(handler, 1, 1);
    KwZone* zone = handler.zoneAt(1);
    handler.deferZoneDelete(zone);
    handler.deferZoneDelete(zone);
    // Queuing a zone twice keeps one entry; a zone the handler does not hold and null are not
    // queued.
    EXPECT_EQ(handler.pendingZones().size(), 1u);
    KwZone foreign;
    handler.deferZoneDelete(&foreign);
    handler.deferZoneDelete(nullptr);
    EXPECT_EQ(handler.pendingZones().size(), 1u);
    // Queued but not marked deleted: a purge deletes it.
    EXPECT_TRUE(handler.purgeDeletedZones());
    EXPECT_EQ(handler.zoneCount(), 0);
}

TEST_F(ZoneHandlerTest, ResetWithIdEmptiesEveryHandlerOfThatIdInTheInstance)
{
    KwFloatZoneHandler a(nullptr, 7, true);
    KwFloatZoneHandler b(nullptr, 7, true);
    KwFloatZoneHandler c(nullptr, 8, true);
    addRange(a, 1, 1);
    addRange(b, 2, 2);
    addRange(c, 3, 3);
    // All three handlers share the null context. resetWithId empties every handler with id 7 and
    // leaves the caller, id 8, alone.
    c.resetWithId(7);
    EXPECT_EQ(a.zoneCount(), 0);
    EXPECT_EQ(b.zoneCount(), 0);
    EXPECT_EQ(c.zoneCount(), 1);
}

TEST_F(ZoneHandlerTest, RegistryAndInterfaceDefaults)
{
    auto& registry = zoneHandlerRegistry();
    const std::size_t before = registry.size();
    {
        KwZoneHandler plain(nullptr, 3, true);
        // Constructing a handler appends it to the registry, and destroying it takes it out again.
        EXPECT_EQ(registry.size(), before + 1);
        EXPECT_EQ(registry.back(), &plain);
        // The base handler answers -1 for a zone number, is named "empty" and is its own owner. It
        // makes zones that are not float zones, which it still accepts.
        EXPECT_EQ(plain.zoneNumberAt(0), -1);
        EXPECT_STREQ(plain.name(), "empty");
        EXPECT_EQ(plain.owner(), static_cast<KwChunkableClass*>(&plain));
        EXPECT_EQ(plain.id, 3);
        KwZone* zone = plain.createZone(0);
        EXPECT_EQ(dynamic_cast<KwFloatZone*>(zone), nullptr);
        EXPECT_TRUE(plain.addZone(zone));
    }
    EXPECT_EQ(registry.size(), before);

    KwZone* zone = handler.createZone(5);
    auto* floatZone = dynamic_cast<KwFloatZone*>(zone);
    ASSERT_NE(floatZone, nullptr);
    EXPECT_EQ(floatZone->handler, &handler);
    // The argument to createZone does not set the type: 5 still gives type 0.
    EXPECT_EQ(zone->zoneType(), 0);
    handler.destroyZone(zone);

    handler.setActiveZone(static_cast<uint32_t>(-3));
    // A wrapped -3 is held to 0, while 4 is kept.
    EXPECT_EQ(handler.activeZone(), 0u);
    handler.setActiveZone(4);
    EXPECT_EQ(handler.activeZone(), 4u);
    EXPECT_TRUE(handler.isActiveZone(0));
}

// A float zone tells whatever listens for its changes, once per setter, with no handler behind it.
TEST(FloatZoneTest, EverySetterTellsTheChangeListener)
{
    struct Counter : KwZoneChangeListener
    {
        int32_t calls = 0;
        void zoneChanged() override { ++calls; }
    } counter;
    KwFloatZone zone(&counter);
    zone.setRange(2, 9);
    // setRange counts as one change, not two.
    EXPECT_EQ(counter.calls, 1);
    zone.setStart(3);
    EXPECT_EQ(counter.calls, 2);
    zone.setEnd(7);
    EXPECT_EQ(counter.calls, 3);
}

} // namespace KW_TEST_FILE_ID
