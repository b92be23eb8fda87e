/*
 * Exercises a container that keeps one float zone handler per pattern. It checks the chunk layout
 * of a four-word header followed, for each pattern, by three words plus four per zone. It checks
 * that malformed chunks are refused with 3 and no change, and that reads which change the pattern
 * count keep the handler objects. It also checks the clamp of read zones to the step count, the
 * split between the editor's current pattern and the engine's playing one, copy and paste through
 * the shared patternCopyList, cloning, init and randomize. The fixture clears patternCopyList
 * before and after each test so no copy leaks between tests.
 */
#include "ZoneTestSupport.h"

#include "framework/core/KwRandom.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwZoneHandlerContainer.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>

namespace KW_TEST_FILE_ID
{

namespace
{
// The header words come first, the third being the pattern count and the fourth the current
// pattern. Each of the twelve patterns then gets version 1, the handler's magic and a zone count
// of 0.
std::vector<uint32_t> emptyContainerWords(int64_t current)
{
    std::vector<uint32_t> out = w({512795, 1, 12, current});
    for (int i = 0; i < 12; ++i)
    {
        out.push_back(1);
        out.push_back(520860);
        out.push_back(0);
    }
    return out;
}

class ZoneContainerTest : public ::testing::Test
{
  protected:
    void SetUp() override { patternCopyList.clear(); }
    void TearDown() override { patternCopyList.clear(); }

    KwZoneHandlerContainer lane{nullptr, 1, 12, true};
};
} // namespace

TEST_F(ZoneContainerTest, EmptyContainerWritesFortyWordsAndKeepsItsPatternOnRead)
{
    lane.setCurrentPattern(2);
    const auto words = kwWriteWords(lane);
    EXPECT_EQ(words.size(), 40u);
    EXPECT_EQ(words, emptyContainerWords(2));

    KwZoneHandlerContainer other(nullptr, 1, 12, true);
    other.setCurrentPattern(5);
    const KwReadOutcome r = kwReadWords(other, words);
    EXPECT_EQ(r.result, 1);
    // The read consumes all 40 words yet keeps the reader's own current pattern, 5, rather than
    // the stored 2.
    EXPECT_EQ(r.position, 40u);
    EXPECT_EQ(other.currentPattern.load(), 5u);
}

TEST_F(ZoneContainerTest, RoundTripOfEveryPattern)
{
    for (uint64_t p = 0; p < 12; ++p)
    {
        lane.setCurrentPattern(p);
        addRange(lane, static_cast<int32_t>(p), static_cast<int32_t>(p + 2));
        if (p % 3 == 0)
            addRange(lane, 100, 127);
    }
    const auto words = kwWriteWords(lane);
    KwZoneHandlerContainer other(nullptr, 1, 12, true);
    other.setCurrentPattern(4);
    addRange(other, 60, 61);
    // Reading replaces what a pattern held: the 60..61 zone in pattern 4 is gone after the read.
    EXPECT_EQ(kwReadWords(other, words).result, 1);
    for (uint64_t p = 0; p < 12; ++p)
        EXPECT_EQ(rangesOf(*other.handlerAt(p)), rangesOf(*lane.handlerAt(p))) << p;
    // The current pattern is part of the header, so it must match the writer's last one, 11, for
    // the words to compare equal.
    other.setCurrentPattern(11);
    EXPECT_EQ(kwWriteWords(other), words);
}

TEST_F(ZoneContainerTest, MalformedChunksAnswerThreeAndChangeNothing)
{
    lane.setCurrentPattern(0);
    addRange(lane, 1, 2);
    lane.setCurrentPattern(7);
    addRange(lane, 9, 9);
    const auto before = kwWriteWords(lane);

    auto good = emptyContainerWords(0);
    struct Case
    {
        const char* what;
        std::vector<uint32_t> words;
        uint8_t skip;
    };
    std::vector<Case> cases;
    {
        auto c = good;
        c[2] = 64;
        cases.push_back({"64 patterns", c, 0});
    }
    {
        auto c = good;
        c[2] = static_cast<uint32_t>(-1);
        cases.push_back({"negative count", c, 0});
    }
    {
        // Thirteen well-formed patterns still fail on skip, because the lane holds only twelve.
        auto c = w({512795, 1, 13, 0});
        for (int i = 0; i < 13; ++i)
            for (uint32_t v : w({1, 520860, 0}))
                c.push_back(v);
        cases.push_back({"skip over more patterns than held", c, 1});
    }
    {
        auto c = good;
        // Each pattern takes three words from word 4 on, so pattern 3's magic is word 4 plus 9
        // plus 1.
        c[4 + 3 * 3 + 1] = 77;
        cases.push_back({"wrong magic in pattern 3", c, 0});
    }
    {
        auto c = good;
        // Twenty-seven words keep pattern 7's version and magic but lose its count.
        c.resize(4 + 3 * 7 + 2);
        cases.push_back({"cut inside pattern 7", c, 0});
    }
    {
        auto c = good;
        c[4 + 3 * 5 + 2] = 1;
        // Pattern 5 gets a count of 1 and one zone whose second word, its version, is 1.
        c.insert(c.begin() + 4 + 3 * 5 + 3, {0, 1, 3, 4});
        cases.push_back({"zone version 1 in pattern 5", c, 0});
    }
    {
        auto c = good;
        c[4 + 3 * 11 + 1] = 77;
        cases.push_back({"skip with a wrong magic in the last pattern", c, 1});
    }
    cases.push_back({"header only", w({512795, 1, 12}), 0});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KwChunk check;
        check.borrow(c.words.data(), c.words.size() * 4);
        EXPECT_EQ(lane.checkChunk(check, c.skip), 3);
        EXPECT_EQ(kwReadWords(lane, c.words, c.skip).result, 3);
        EXPECT_EQ(lane.getPatternCount(), 12u);
        // Setting pattern 7 again makes the header match the snapshot, so the comparison tests
        // only the zones.
        lane.setCurrentPattern(7);
        EXPECT_EQ(kwWriteWords(lane), before);
    }
}

// Skipping takes none of the stored zones but still empties the patterns the chunk names, so a dry run must not
// skip: checkChunk is the read that changes nothing.
TEST_F(ZoneContainerTest, SkipEmptiesTheNamedPatternsAndCheckChangesNothing)
{
    for (uint64_t p : {0u, 2u, 7u})
    {
        lane.setCurrentPattern(p);
        addRange(lane, 4, 8);
    }
    KwZoneHandlerContainer source(nullptr, 1, 3, true);
    addRange(source, 1, 1);
    auto words = kwWriteWords(source);
    words.push_back(0xdeadbeef);
    const auto before = kwWriteWords(lane);

    for (uint8_t skip : {0, 1})
    {
        SCOPED_TRACE(static_cast<int>(skip));
        KwChunk chunk;
        chunk.borrow(words.data(), words.size() * 4);
        EXPECT_EQ(lane.checkChunk(chunk, skip), 1);
        // For both skip values the position stops before the trailing word, and the lane's words
        // are unchanged.
        EXPECT_EQ(chunk.position, words.size() - 1);
        EXPECT_EQ(kwWriteWords(lane), before);
    }

    const KwReadOutcome r = kwReadWords(lane, words, 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.position, words.size() - 1);
    // Skipping keeps the count at 12 rather than the chunk's 3 and drops the 4..8 zones of
    // patterns 0 and 2, which the chunk names. Pattern 7 keeps its zone, and none of the source's
    // 1..1 zone is taken.
    EXPECT_EQ(lane.getPatternCount(), 12u);
    for (uint64_t p = 0; p < 12; ++p)
        EXPECT_EQ(rangesOf(*lane.handlerAt(p)), p == 7 ? (Ranges{{4, 8}}) : Ranges{}) << p;
}

TEST_F(ZoneContainerTest, AnotherPatternCountKeepsTheHandlersTheEngineHolds)
{
    KwFloatZoneHandler* first = lane.handlerAt(0);
    lane.setCurrentPattern(6);
    addRange(lane, 3, 3);
    // Three patterns of one zone each, zone i running from i to i+1.
    auto words = w({512795, 1, 3, 0});
    for (int i = 0; i < 3; ++i)
        for (uint32_t v : w({1, 520860, 1, 0, 0, i, i + 1}))
            words.push_back(v);
    EXPECT_EQ(kwReadWords(lane, words).result, 1);
    EXPECT_EQ(lane.getPatternCount(), 3u);
    // Shrinking to three patterns keeps the same handler object at index 0 and leaves index 3
    // without one.
    EXPECT_EQ(lane.handlerAt(0), first);
    EXPECT_EQ(rangesOf(*lane.handlerAt(2)), (Ranges{{2, 3}}));
    EXPECT_EQ(lane.handlerAt(3), nullptr);
    // Pattern 6 is gone: the editor's view is empty and the engine reads an empty handler.
    EXPECT_EQ(lane.zoneCount(), 0);
    EXPECT_EQ(lane.zoneList(), nullptr);
    EXPECT_FALSE(lane.addZone(nullptr));
    lane.setPlayingPattern(6);
    KwFloatZoneHandler* playing = lane.currentHandler();
    ASSERT_NE(playing, nullptr);
    // A playing pattern past the count reads the shared empty handler, which reports 0 at step 3.
    EXPECT_EQ(playing, emptyZoneHandler());
    EXPECT_EQ(playing->positionZoneAt(3), 0.0f);
    lane.setPlayingPattern(1);
    EXPECT_EQ(lane.currentHandler()->positionZoneAt(1), 1.0f);
    // After the header come three patterns of three words plus one four-word zone each: 25 words
    // in all.
    EXPECT_EQ(kwWriteWords(lane).size(), 4u + 3 * 7);

    // Growing again brings back twelve patterns, the new ones empty.
    EXPECT_EQ(kwReadWords(lane, emptyContainerWords(0)).result, 1);
    EXPECT_EQ(lane.getPatternCount(), 12u);
    EXPECT_EQ(lane.handlerAt(0), first);
    lane.setCurrentPattern(6);
    EXPECT_EQ(lane.zoneCount(), 0);
}

// A zone read from a chunk is held to the steps: a start below 0 reads as 0, an end beyond the steps as the last
// step. A zone that keeps no step then (starting beyond the steps, ending before 0, or starting after its end)
// refuses the chunk, and the container keeps what it held.
TEST_F(ZoneContainerTest, ZonesReadAreHeldToTheStepCountOrRefused)
{
    // Steps default to 128 here, so -4..200 becomes 0..127 and 100..400 becomes 100..127; the
    // later zone wins step 127, which reads 3.
    auto words = w({512795, 1, 1, 0, 1, 520860, 3, 0, 0, -4, 200, 0, 0, 5, 9, 0, 0, 100, 400});
    KwZoneHandlerContainer single(nullptr, 1, 1, true);
    EXPECT_EQ(kwReadWords(single, words).result, 1);
    EXPECT_EQ(rangesOf(single), (Ranges{{0, 127}, {5, 9}, {100, 127}}));
    EXPECT_EQ(single.currentHandler()->positionZoneAt(127), 3.0f);
    EXPECT_EQ(single.currentHandler()->zoneStartAt(2), 100.0f);
    EXPECT_EQ(single.currentHandler()->zoneEndAt(2), 127.0f);
    single.setStepCount(8);
    EXPECT_EQ(kwReadWords(single, w({512795, 1, 1, 0, 1, 520860, 2, 0, 0, -4, 200, 0, 0, 5, 9})).result, 1);
    // With 8 steps, ends past 7 drop to 7: -4..200 gives 0..7 and 5..9 gives 5..7.
    EXPECT_EQ(rangesOf(single), (Ranges{{0, 7}, {5, 7}}));

    // The list takes the order of the stored starts, as if every zone had been added before the clamp.
    EXPECT_EQ(kwReadWords(single, w({512795, 1, 1, 0, 1, 520860, 2, 0, 0, 6, 7, 0, 0, -9, 3})).result, 1);
    EXPECT_EQ(rangesOf(single), (Ranges{{0, 3}, {6, 7}}));

    struct Refused
    {
        const char* what;
        int32_t start, end;
    };
    const Refused refused[] = {
        {"start beyond the steps", 8, 9}, {"start far beyond", 2139095040, 3}, {"end before 0", -9, -4},
        {"start after the end", 5, 2},    {"both beyond", 130, 140},
    };
    for (const Refused& k : refused)
    {
        SCOPED_TRACE(k.what);
        // The first zone, 1..2, is valid; the second alone makes the read fail, and none of the
        // chunk is kept.
        EXPECT_EQ(kwReadWords(single, w({512795, 1, 1, 0, 1, 520860, 2, 0, 0, 1, 2, 0, 0, k.start, k.end})).result, 3);
        EXPECT_EQ(rangesOf(single), (Ranges{{0, 3}, {6, 7}}));
    }

    single.setStepCount(100000);
    // The step count is held to the range 1..128.
    EXPECT_EQ(single.getStepCount(), 128u);
    single.setStepCount(0);
    EXPECT_EQ(single.getStepCount(), 1u);
}

TEST_F(ZoneContainerTest, EditorWorksOnTheCurrentPatternAndTheEngineOnThePlayingOne)
{
    lane.setCurrentPattern(3);
    addRange(lane, 10, 12);
    EXPECT_EQ(lane.handlerAt(3)->zoneCount(), 1);
    EXPECT_EQ(lane.handlerAt(0)->zoneCount(), 0);
    EXPECT_EQ(lane.zoneAt(11)->getStart(), 10);
    EXPECT_EQ(lane.zoneNumberAt(11), 1);
    EXPECT_EQ(lane.patternIndex(), 3u);
    int32_t end = 0;
    // With one zone at 10, a free range from 2 ends at 9, the step before that zone.
    EXPECT_TRUE(lane.freeRangeEnd(2, end));
    EXPECT_EQ(end, 9);
    // The engine reads the playing pattern, still 0, until setPlayingPattern moves it; at pattern
    // 3, step 12 lies in zone 1.
    EXPECT_EQ(lane.currentHandler(), lane.handlerAt(0));
    lane.setPlayingPattern(3);
    EXPECT_EQ(lane.currentHandler()->positionZoneAt(12), 1.0f);
    EXPECT_EQ(lane.activeZone(), 0u);
    EXPECT_FALSE(lane.isActiveZone(0));
    EXPECT_TRUE(lane.isActiveZone(static_cast<uint32_t>(-1)));
    lane.makeCurrent();
    EXPECT_EQ(currentZoneContainer.load(), &lane);
}

TEST_F(ZoneContainerTest, CopyAndPasteAcrossLanes)
{
    auto a = std::make_unique<KwZoneHandlerContainer>(nullptr, 1, 12, true);
    KwZoneHandlerContainer b(nullptr, 1, 12, true);
    KwZoneHandlerContainer c(nullptr, 1, 12, true);
    a->setCurrentPattern(2);
    addRange(*a, 4, 6);
    addRange(*a, 0, 1);
    a->copyPattern(0, 0);
    ASSERT_EQ(patternCopyList.copies.size(), 1u);
    // The copy outlives its source.
    a.reset();
    b.setCurrentPattern(9);
    addRange(b, 50, 60);
    b.pastePattern();
    // Pasting replaces pattern 9's 50..60 with the copied zones sorted by start, so step 5 lies in
    // the second zone and reads 2.
    EXPECT_EQ(rangesOf(b), (Ranges{{0, 1}, {4, 6}}));
    EXPECT_EQ(b.handlerAt(9)->positionZoneAt(5), 2.0f);

    c.setCurrentPattern(0);
    addRange(c, 20, 20);
    c.copy(0, 0);
    // Copying another lane replaces the single clipboard copy, and paste writes it into b's
    // current pattern, 9.
    EXPECT_EQ(patternCopyList.copies.size(), 1u);
    b.paste(0, 0);
    EXPECT_EQ(rangesOf(b), (Ranges{{20, 20}}));
}

TEST_F(ZoneContainerTest, PasteWithNothingCopiedOrAMissingPatternDoesNothing)
{
    addRange(lane, 1, 1);
    // With nothing copied, paste leaves the lane alone.
    lane.pastePattern();
    EXPECT_EQ(rangesOf(lane), (Ranges{{1, 1}}));

    KwZoneHandlerContainer few(nullptr, 1, 2, true);
    few.setCurrentPattern(5);
    // Copying from pattern 5 of a two-pattern lane, which has no handler there, and then pasting
    // leaves the lane alone too.
    few.copyPattern(0, 0);
    lane.pastePattern();
    EXPECT_EQ(rangesOf(lane), (Ranges{{1, 1}}));
}

// The clipboard copy sits in the registry too; copying every lane keeps it alive under the walk.
TEST_F(ZoneContainerTest, CopyAllInInstanceSurvivesItsOwnClipboardCopies)
{
    KwZoneHandlerContainer b(nullptr, 1, 12, true);
    addRange(lane, 2, 3);
    addRange(b, 7, 8);
    lane.copyAllInInstance(0, 0);
    lane.copyAllInInstance(0, 0);
    // Two runs in a row still leave one copy.
    ASSERT_EQ(patternCopyList.copies.size(), 1u);
    KwZoneHandlerContainer target(nullptr, 1, 12, true);
    target.setCurrentPattern(1);
    target.pastePattern();
    EXPECT_FALSE(rangesOf(target).empty());
    lane.pasteAllInInstance(0, 0);
    // Every lane of the instance now holds the pattern copied last.
    EXPECT_EQ(rangesOf(lane), rangesOf(b));
}

TEST_F(ZoneContainerTest, CloneCopiesEveryPatternAndStaysOutOfTheInitList)
{
    lane.copyKey = -1;
    lane.rowCopyKey = 4;
    for (uint64_t p = 0; p < 12; p += 4)
    {
        lane.setCurrentPattern(p);
        addRange(lane, static_cast<int32_t>(p), static_cast<int32_t>(p + 1));
    }
    lane.setStepCount(32);
    std::unique_ptr<KwInitInterface> copy(lane.clone());
    auto* clone = dynamic_cast<KwZoneHandlerContainer*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->unregistered);
    EXPECT_TRUE(clone->isClipboardCopy());
    EXPECT_EQ(clone->id, 1);
    EXPECT_EQ(clone->rowCopyKey, 4);
    // The clone starts on pattern 0, not the lane's 8, and at 128 steps, not the lane's 32. Its
    // handlers are new objects holding the same zones.
    EXPECT_EQ(clone->currentPattern.load(), 0u);
    EXPECT_EQ(clone->getStepCount(), 128u);
    for (uint64_t p = 0; p < 12; ++p)
        EXPECT_EQ(rangesOf(*clone->handlerAt(p)), rangesOf(*lane.handlerAt(p)));
    EXPECT_NE(clone->handlerAt(0), lane.handlerAt(0));
}

TEST_F(ZoneContainerTest, InitEmptiesPatternsOnlyWhenResettable)
{
    for (uint64_t p = 0; p < 12; ++p)
    {
        lane.setCurrentPattern(p);
        addRange(lane, 1, 2);
    }
    lane.setCurrentPattern(4);
    lane.init();
    // init empties only the current pattern, 4, and sets changed.
    EXPECT_EQ(lane.changed.load(), 1);
    EXPECT_EQ(lane.handlerAt(4)->zoneCount(), 0);
    EXPECT_EQ(lane.handlerAt(5)->zoneCount(), 1);
    lane.changed.store(0);
    lane.resettable = 0;
    lane.init();
    lane.initAll();
    EXPECT_EQ(lane.handlerAt(5)->zoneCount(), 1);
    // With resettable at 0, init and initAll keep every zone but still set changed.
    EXPECT_EQ(lane.changed.load(), 1);
    lane.resettable = 1;
    lane.initAll();
    for (uint64_t p = 0; p < 12; ++p)
        EXPECT_EQ(lane.handlerAt(p)->zoneCount(), 0);
}

TEST_F(ZoneContainerTest, RandomizeCoversTheStepCount)
{
    lane.setCurrentPattern(2);
    lane.setStepCount(16);
    KwRandom::setSeed(4242);
    lane.randomize();
    int32_t expected = 4242;
    for (int i = 0; i < 17; ++i)
        expected = KwRandom::step(expected);
    // For sixteen steps randomize advances the seed seventeen times, one more than the step count,
    // and it touches only the current pattern, 2.
    EXPECT_EQ(KwRandom::seed(), expected);
    for (const auto& [s, e] : rangesOf(lane))
        EXPECT_LT(e, 16);
    EXPECT_EQ(lane.handlerAt(0)->zoneCount(), 0);
}

TEST_F(ZoneContainerTest, ContainerWithoutPatterns)
{
    KwZoneHandlerContainer none(nullptr, 0, 0, true);
    EXPECT_EQ(none.currentHandler(), emptyZoneHandler());
    // With no patterns the chunk is a four-word header with a count of 0, and the engine reads the
    // empty handler.
    EXPECT_EQ(kwWriteWords(none), w({512795, 1, 0, 0}));
    EXPECT_EQ(kwReadWords(none, w({512795, 1, 0, 0})).result, 1);
    none.init();
    none.randomize();
    none.pastePattern();
    KwZoneHandlerContainer tooMany(nullptr, 0, 64, true);
    // A count of 64 builds no handlers, the same count for which a chunk is refused.
    EXPECT_EQ(tooMany.handlerAt(0), nullptr);
}

} // namespace KW_TEST_FILE_ID
