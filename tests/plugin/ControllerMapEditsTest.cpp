#include "tests/plugin/KwUniClientTestProbe.h"
#include "tests/plugin/StateTestSupport.h"

#include "framework/data/KwChunk.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwControllerMapEdits.h"
#include "plugin/KwControllerMapFile.h"
#include "plugin/KwMidiControl.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace statetest;

namespace
{
using Pairs = std::vector<std::pair<int, int>>;

Pairs pairsOf(const std::vector<CcAssignment>& list)
{
    Pairs out;
    for (const CcAssignment& a : list)
        out.emplace_back(a.tag, a.sub);
    return out;
}

void put(std::vector<CcAssignment>& list, std::initializer_list<std::pair<int, int>> entries)
{
    for (const auto& [tag, sub] : entries)
        list.push_back(CcAssignment{static_cast<int16_t>(tag), static_cast<int16_t>(sub)});
}
} // namespace

// Removing one pair takes every copy of it from every list, duplicates included, and keeps all other entries in
// their order.
TEST(ControllerMapEdits, RemovingAPairTakesEveryCopyAndKeepsTheRest)
{
    auto c = makeClient();
    CcMap& map = c->ccMap();
    put(map.slots[1], {{67, 0}, {12, 0}});
    put(map.slots[7], {{67, 0}, {5, 0}, {67, 0}, {67, 1}, {6, 0}});
    put(map.slots[64], {{8, 0}, {67, 0}});
    put(map.extra, {{67, 0}});
    c->ccMap().setLearnTarget(30, 2);
    ASSERT_TRUE(removeCcAssignment(c->ccMapHost(), 67, 0));
    EXPECT_EQ(pairsOf(map.slots[1]), (Pairs{{12, 0}}));
    EXPECT_EQ(pairsOf(map.slots[7]), (Pairs{{5, 0}, {67, 1}, {6, 0}}));
    EXPECT_EQ(pairsOf(map.slots[64]), (Pairs{{8, 0}}));
    EXPECT_EQ(pairsOf(map.extra), (Pairs{{67, 0}})) << "pressure entries stay";
    EXPECT_EQ(map.learnTag(), 30) << "the learn target stays";
    EXPECT_FALSE(c->audioHeld());
    EXPECT_EQ(c->ccMapEditFlag().load(), 0);

    ASSERT_TRUE(removeCcAssignmentsOfTag(c->ccMapHost(), 67));
    EXPECT_EQ(pairsOf(map.slots[7]), (Pairs{{5, 0}, {6, 0}}));
    EXPECT_EQ(pairsOf(map.extra), (Pairs{{67, 0}}));
}

// Entries are 16-bit and compared with the 32-bit arguments after sign extension.
TEST(ControllerMapEdits, EntriesMatchAfterSignExtension)
{
    const struct
    {
        const char* what;
        int entryTag, entrySub, tag, sub;
        bool matches;
    } cases[] = {
        {"same pair", 67, 3, 67, 3, true},          {"other sub-index", 67, 3, 67, 4, false},
        {"other tag", 67, 3, 68, 3, false},         {"tag 70000 is not its low half", 4464, 0, 70000, 0, false},
        {"negative entry tag", -1, 0, -1, 0, true}, {"-32768 is not 32768", -32768, 0, 32768, 0, false},
        {"negative sub-index", 5, -1, 5, -1, true},
    };
    for (const auto& k : cases)
    {
        CcMap map;
        put(map.slots[9], {{k.entryTag, k.entrySub}});
        EXPECT_EQ(firstCcController(map, k.tag, k.sub), k.matches ? 9 : -1) << k.what;
        eraseCcPair(map, k.tag, k.sub);
        EXPECT_EQ(map.slots[9].empty(), k.matches) << k.what;
    }
}

// The learn menu names the lowest controller bound to exactly the pair.
TEST(ControllerMapEdits, LookupFindsTheLowestControllerOfThePair)
{
    auto c = makeClient();
    EXPECT_EQ(findCcController(c->ccMapHost(), 67, 0), -1);
    put(c->ccMap().slots[7], {{67, 0}});
    EXPECT_EQ(findCcController(c->ccMapHost(), 67, 0), 7);
    put(c->ccMap().slots[3], {{12, 0}, {67, 0}});
    EXPECT_EQ(findCcController(c->ccMapHost(), 67, 0), 3);
    put(c->ccMap().slots[1], {{67, 2}});
    EXPECT_EQ(findCcController(c->ccMapHost(), 67, 0), 3) << "another sub-index does not count";
    EXPECT_EQ(findCcController(c->ccMapHost(), 67, 2), 1);
    put(c->ccMap().extra, {{44, 0}});
    EXPECT_EQ(findCcController(c->ccMapHost(), 44, 0), -1) << "pressure entries are not controllers";
    EXPECT_FALSE(c->audioHeld());
}

// The guarded clear: a pair's controller bindings (every binding of the tag for a negative sub-index), then the
// tag's first pressure binding only; a second clear takes the next one.
TEST(ControllerMapEdits, GuardedClearTakesThePairAndOnePressureEntry)
{
    auto c = makeClient();
    CcMap& map = c->ccMap();
    put(map.slots[2], {{521, 5}, {521, 6}, {99, 0}});
    put(map.slots[70], {{521, 5}});
    put(map.extra, {{99, 0}, {521, 1}, {521, 5}});
    ASSERT_TRUE(removeCcAssignments(c->ccMapHost(), 521, 5));
    EXPECT_EQ(pairsOf(map.slots[2]), (Pairs{{521, 6}, {99, 0}}));
    EXPECT_TRUE(map.slots[70].empty());
    EXPECT_EQ(pairsOf(map.extra), (Pairs{{99, 0}, {521, 5}})) << "the first of the tag, whatever its sub-index";
    ASSERT_TRUE(removeCcAssignments(c->ccMapHost(), 521, 5));
    EXPECT_EQ(pairsOf(map.extra), (Pairs{{99, 0}}));
    EXPECT_EQ(pairsOf(map.slots[2]), (Pairs{{521, 6}, {99, 0}}));

    ASSERT_TRUE(removeCcAssignments(c->ccMapHost(), 521, -1));
    EXPECT_EQ(pairsOf(map.slots[2]), (Pairs{{99, 0}})) << "a negative sub-index clears the whole tag";
    EXPECT_FALSE(c->audioHeld());
    EXPECT_EQ(c->ccMapEditFlag().load(), 0);
}

// Learning clears the pair's controller bindings and sets the pair as one target; the next controller binds it
// as the pair's only controller binding.
TEST(ControllerMapEdits, LearnReplacesThePairsBindings)
{
    auto c = makeClient();
    put(c->ccMap().slots[3], {{67, 0}, {68, 0}});
    put(c->ccMap().slots[9], {{67, 0}});
    ASSERT_TRUE(learnCcAssignment(c->ccMapHost(), 67, 0));
    EXPECT_EQ(c->ccMap().learnTag(), 67);
    EXPECT_EQ(c->ccMap().learnSub(), 0);
    EXPECT_EQ(findCcController(c->ccMapHost(), 67, 0), -1);
    EXPECT_EQ(pairsOf(c->ccMap().slots[3]), (Pairs{{68, 0}}));

    CcAssignment taken;
    ASSERT_TRUE(c->ccMap().takeLearnTarget(taken));
    EXPECT_EQ(taken.tag, 67);
    EXPECT_EQ(taken.sub, 0);
    EXPECT_FALSE(c->ccMap().takeLearnTarget(taken)) << "taken once";
}

// The learn target is one word: tag and sub-index are stored, taken and kept together.
TEST(ControllerMapEdits, LearnTargetIsOnePair)
{
    const struct
    {
        int32_t tag, sub;
    } pairs[] = {{67, 0}, {521, 31}, {0, 0}, {565, -3}, {32767, 32767}};
    for (const auto& p : pairs)
    {
        CcMap map;
        map.setLearnTarget(p.tag, p.sub);
        EXPECT_EQ(map.learnTag(), p.tag);
        EXPECT_EQ(map.learnSub(), p.sub);
        CcAssignment taken;
        ASSERT_TRUE(map.takeLearnTarget(taken)) << p.tag;
        EXPECT_EQ(taken.tag, static_cast<int16_t>(p.tag));
        EXPECT_EQ(taken.sub, static_cast<int16_t>(p.sub));
        EXPECT_EQ(map.learnTag(), -1);
        EXPECT_EQ(map.learnSub(), p.sub) << "the sub-index keeps its value";
    }
    CcMap cleared;
    cleared.setLearnTarget(9, 4);
    cleared.clearLearnTarget();
    EXPECT_EQ(cleared.learnTag(), -1);
    EXPECT_EQ(cleared.learnSub(), 4);
}

// With the audio thread inside its block process past the bound, every edit gives up: nothing changes, false
// (or no controller) is answered, and the hold and the edit flag are down again so the engine plays on.
TEST(ControllerMapEdits, BusyAudioThreadLeavesTheMapAlone)
{
    auto c = makeClient();
    put(c->ccMap().slots[4], {{67, 0}, {67, 1}});
    put(c->ccMap().extra, {{67, 0}});
    c->ccMap().setLearnTarget(12, 0);
    internals(c).audioHandOver.inProcessFlag.store(1);
    EXPECT_FALSE(removeCcAssignment(c->ccMapHost(), 67, 0));
    EXPECT_FALSE(removeCcAssignments(c->ccMapHost(), 67, -1));
    EXPECT_FALSE(learnCcAssignment(c->ccMapHost(), 67, 1));
    EXPECT_EQ(findCcController(c->ccMapHost(), 67, 0), kCcLookupBusy) << "unknown while busy, not unbound";
    internals(c).audioHandOver.inProcessFlag.store(0);
    EXPECT_FALSE(c->audioHeld());
    EXPECT_EQ(c->ccMapEditFlag().load(), 0);
    EXPECT_EQ(pairsOf(c->ccMap().slots[4]), (Pairs{{67, 0}, {67, 1}}));
    EXPECT_EQ(pairsOf(c->ccMap().extra), (Pairs{{67, 0}}));
    EXPECT_EQ(c->ccMap().learnTag(), 12) << "the old target stays";
    EXPECT_EQ(findCcController(c->ccMapHost(), 67, 0), 4);
}

// A writer that already raised the edit flag keeps it raised across an edit.
TEST(ControllerMapEdits, AnEditLeavesAnotherWritersFlagRaised)
{
    auto c = makeClient();
    c->ccMapEditFlag().store(1);
    EXPECT_TRUE(removeCcAssignment(c->ccMapHost(), 1, 0));
    EXPECT_EQ(c->ccMapEditFlag().load(), 1);
    c->ccMapEditFlag().store(0);
}

namespace
{
// A controller-map host without the plug-in: it grants or refuses the hold, notes the edit flag at every hold and
// release, and counts uses of the map outside a hold.
struct RecordingCcMapHost final : KwCcMapHost
{
    CcMap map;
    std::atomic<uint8_t> flag{0};
    bool grant = true;
    bool held = false;
    int unheldMapUses = 0;
    std::vector<std::string> events;

    CcMap& ccMap() override
    {
        unheldMapUses += held ? 0 : 1;
        return map;
    }
    std::atomic<uint8_t>& ccMapEditFlag() override { return flag; }
    bool holdAudio(int timeoutMs) override
    {
        events.push_back(flag.load() ? "hold, flag up" : "hold, flag down");
        EXPECT_EQ(timeoutMs, kCcMapHoldWaitMs);
        held = grant;
        return grant;
    }
    void releaseAudio() override
    {
        events.push_back(flag.load() ? "release, flag up" : "release, flag down");
        EXPECT_TRUE(held) << "let go without a hold";
        held = false;
    }
    AudioEffect* dialogOwner() override { return nullptr; }
};
} // namespace

// Every edit, lookup and body read raises the edit flag before it asks for the hold, touches the map only while the
// audio thread is held, and lowers the flag only after letting go; with the hold refused the flag is down again and
// the map untouched.
TEST(ControllerMapEdits, EveryOperationUsesTheMapInsideTheHoldWithTheFlagUp)
{
    CcMap source;
    put(source.slots[9], {{67, 0}});
    KwChunk body;
    writeCcMap(source, body);
    body.allocateForWriting();
    body.position = 0;
    writeCcMap(source, body);
    const std::string saved = (kwFreshScratch("cc-map-edits") / "saved.kwm").string();
    KwRecordingMessageSink messages; // a refused save says so

    const struct
    {
        const char* name;
        std::function<bool(KwCcMapHost&)> run;
    } cases[] = {
        {"remove pair", [](KwCcMapHost& h) { return removeCcAssignment(h, 67, 0); }},
        {"remove tag", [](KwCcMapHost& h) { return removeCcAssignmentsOfTag(h, 67); }},
        {"clear pair", [](KwCcMapHost& h) { return removeCcAssignments(h, 67, 0); }},
        {"clear tag", [](KwCcMapHost& h) { return removeCcAssignments(h, 67, -1); }},
        {"learn", [](KwCcMapHost& h) { return learnCcAssignment(h, 67, 1); }},
        {"lookup", [](KwCcMapHost& h) { return findCcController(h, 67, 0) != kCcLookupBusy; }},
        {"file save", [&saved](KwCcMapHost& h) { return saveCcMapFile(h, saved.c_str()); }},
        {"body read",
         [&body](KwCcMapHost& h)
         {
             KwChunk reading;
             reading.borrow(body.words, body.byteSize());
             return readCcMap(h, reading) == KwCcMapVerdict::read;
         }},
    };
    for (const auto& k : cases)
        for (const bool grant : {true, false})
        {
            SCOPED_TRACE(std::string(k.name) + (grant ? ", held" : ", refused"));
            RecordingCcMapHost host;
            host.grant = grant;
            put(host.map.slots[3], {{67, 0}, {67, 1}});
            put(host.map.extra, {{67, 0}});
            EXPECT_EQ(k.run(host), grant);
            EXPECT_EQ(host.events, grant ? (std::vector<std::string>{"hold, flag up", "release, flag up"})
                                         : std::vector<std::string>{"hold, flag up"});
            EXPECT_EQ(host.flag.load(), 0);
            EXPECT_EQ(host.unheldMapUses, 0);
            if (!grant)
            {
                EXPECT_EQ(pairsOf(host.map.slots[3]), (Pairs{{67, 0}, {67, 1}}));
                EXPECT_EQ(pairsOf(host.map.extra), (Pairs{{67, 0}}));
                EXPECT_EQ(host.map.learnTag(), -1);
            }
        }
}

} // namespace KW_TEST_FILE_ID
