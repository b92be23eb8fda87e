#include "tests/plugin/KwUniClientTestProbe.h"
#include "tests/plugin/StateTestSupport.h"

#include "framework/data/KwSettingsStore.h"
#include "plugin/KwMidiControl.h"
#include "plugin/KwTagList.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <optional>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace statetest;

namespace
{
// Gives a client's section 0 a tag-list record (number 10000 + list) for the test, and takes it away again.
struct TagListRecord
{
    TagListRecord(KwUniClient& c, int32_t list, int32_t recordNumber = -1) : client(c)
    {
        record.recordNumber = recordNumber >= 0 ? recordNumber : kTagListRecordBase + list;
        record.object = &tags;
        internals(client).sectionRecords[0].push_back(&record);
    }
    ~TagListRecord() { std::erase(internals(client).sectionRecords[0], &record); }
    KwUniClient& client;
    KwTagList tags;
    KwParamRecord record;
};
} // namespace

TEST(MidiControl, LearnTargetsJoinTheirTagList)
{
    auto c = makeClient();
    // The plug-in itself has no tag lists: nothing to append to, and the hold is never left up.
    EXPECT_FALSE(addLearnTarget(c->midiControlHost(), -2, 40));
    EXPECT_FALSE(recordListHasTag(c->midiControlHost(), -2, 40));
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);

    TagListRecord list(*c, -2);
    EXPECT_TRUE(addLearnTarget(c->midiControlHost(), -2, 40));
    EXPECT_TRUE(addLearnTarget(c->midiControlHost(), -2, 7));
    EXPECT_EQ(list.tags.tags, (std::vector<int32_t>{40, 7}));
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
    EXPECT_TRUE(recordListHasTag(c->midiControlHost(), -2, 7));
    EXPECT_FALSE(recordListHasTag(c->midiControlHost(), -2, 8));
    EXPECT_FALSE(recordListHasTag(c->midiControlHost(), -1, 7));
    // List numbers whose record number would leave the int32 range name no record.
    EXPECT_FALSE(addLearnTarget(c->midiControlHost(), INT32_MAX, 1));
    EXPECT_FALSE(recordListHasTag(c->midiControlHost(), INT32_MAX, 1));
}

// A record of that number bound to something other than a tag list is no tag list.
TEST(MidiControl, RecordsOfOtherKindsAreNoTagLists)
{
    auto c = makeClient();
    ASSERT_FALSE(internals(c).sectionRecords[0].empty());
    KwParamRecord* bound = nullptr;
    for (KwParamRecord* r : internals(c).sectionRecords[0])
        if (r->object != nullptr)
            bound = r;
    ASSERT_NE(bound, nullptr);
    const int32_t list = bound->recordNumber - kTagListRecordBase;
    EXPECT_FALSE(addLearnTarget(c->midiControlHost(), list, 3));
    EXPECT_FALSE(recordListHasTag(c->midiControlHost(), list, 3));
}

// An audio thread that never leaves its process: the learn gives up after its bounded wait, changes nothing
// and lowers the hold again.
TEST(MidiControl, LearnGivesUpWhenTheAudioThreadStaysInside)
{
    auto c = makeClient();
    TagListRecord list(*c, -1);
    internals(c).audioHandOver.inProcessFlag.store(1);
    EXPECT_FALSE(addLearnTarget(c->midiControlHost(), -1, 12));
    internals(c).audioHandOver.inProcessFlag.store(0);
    EXPECT_TRUE(list.tags.tags.empty());
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
}

TEST(MidiControl, RecordValueReadsSectionZeroRecords)
{
    auto c = makeClient();
    KwParamRecord* valued = nullptr;
    for (KwParamRecord* r : internals(c).sectionRecords[0])
        if (r->valuePtr != nullptr && r->object == nullptr)
            valued = r;
    ASSERT_NE(valued, nullptr);
    valued->valuePtr->store(0.625f);
    EXPECT_FLOAT_EQ(recordValue(c->midiControlHost(), valued->recordNumber), 0.625f);
    EXPECT_FLOAT_EQ(recordValue(c->midiControlHost(), -12345), 0.0f);
}

TEST(MidiControl, MidiOptionsReachSettingsAndPlugin)
{
    auto c = makeClient();

    struct Case
    {
        uint32_t option;
        int32_t value;
        bool store;
        float ignore, isolate;       // the plug-in's two option values afterwards
        uint32_t setting0, setting1; // the two DWORDs afterwards
    } cases[] = {
        {0, 1, true, 1.0f, 0.0f, 1, 0},  {1, 1, false, 1.0f, 1.0f, 1, 0}, {1, 0, true, 1.0f, 0.0f, 1, 0},
        {0, 0, false, 0.0f, 0.0f, 1, 0}, {2, 1, true, 0.0f, 0.0f, 1, 0},  {0, 0, true, 0.0f, 0.0f, 0, 0},
    };
    writeSettingInt("ignorePrgChange", 0);
    writeSettingInt("CC Map Recall isolate", 0);
    c->ignoreProgramChangeValue().store(0.0f);
    c->ccMapRecallIsolateValue().store(0.0f);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "option " << k.option << " value " << k.value << " store " << k.store);
        setMidiOption(c->midiControlHost(), k.option, k.value, k.store);
        EXPECT_EQ(c->ignoreProgramChangeValue().load(), k.ignore);
        EXPECT_EQ(c->ccMapRecallIsolateValue().load(), k.isolate);
        EXPECT_EQ(readSettingInt("ignorePrgChange"), k.setting0);
        EXPECT_EQ(readSettingInt("CC Map Recall isolate"), k.setting1);
    }
    writeSettingInt("ignorePrgChange", 0);
    writeSettingInt("CC Map Recall isolate", 0);
}

// The held-note ring with write position 3 of 6 slots: the fallback looks below the write position first,
// nearest first, then from the ring's end down to the write position.
TEST(MidiControl, HeldNoteFallbackPicksTheLatestHeldNote)
{
    auto c = makeClient();
    constexpr int kSlots = 6;
    float numbers[kSlots] = {60, 61, 62, 63, 64, 65};
    struct Case
    {
        const char* name;
        float velocities[kSlots];
        float note, velocity, pressure;
    } cases[] = {
        {"before and after the write position", {0, 0.5f, 0, 0, 0.25f, 0}, 61, 0.5f, 0.75f},
        {"nearest before it", {0.1f, 0.2f, 0.3f, 0.4f, 0, 0}, 62, 0.3f, 0.75f},
        {"after it only: the ring's last", {0, 0, 0, 0.4f, 0.6f, 0}, 64, 0.6f, 0.75f},
        {"at the write position only", {0, 0, 0, 0.4f, 0, 0}, 63, 0.4f, 0.75f},
        {"empty ring", {0, 0, 0, 0, 0, 0}, 99, 0.0f, 0.0f},
    };
    float* savedNumbers = c->systemInfo().slotArrays[2];
    float* savedVelocities = c->systemInfo().slotArrays[4];
    const float savedCount = c->systemInfo().voiceCount;
    for (Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        c->systemInfo().slotArrays[2] = numbers;
        c->systemInfo().slotArrays[4] = k.velocities;
        c->systemInfo().voiceCount = kSlots;
        c->midi().setNoteWritePosition(3);
        c->systemInfo().currentNote = 99;
        c->systemInfo().currentVelocity = 0.9f;
        c->systemInfo().channelPressureValue = 0.75f;
        c->systemInfo().firstNoteFlag = 1.0f;
        c->midi().selectLatestHeldNote();
        EXPECT_EQ(c->systemInfo().currentNote, k.note);
        EXPECT_EQ(c->systemInfo().currentVelocity, k.velocity);
        EXPECT_EQ(c->systemInfo().channelPressureValue, k.pressure);
        EXPECT_EQ(c->systemInfo().firstNoteFlag, 0.0f);
    }
    c->systemInfo().slotArrays[2] = savedNumbers;
    c->systemInfo().slotArrays[4] = savedVelocities;
    c->systemInfo().voiceCount = savedCount;
}

// A write position beyond the ring (a damaged value) reads no slot outside it.
TEST(MidiControl, HeldNoteFallbackStaysInsideTheRing)
{
    auto c = makeClient();
    c->systemInfo().slotArrays[4][0] = 0.5f;
    c->systemInfo().slotArrays[2][0] = 70.0f;
    for (int32_t position : {-5, 0, 1, 2, 1000})
    {
        c->midi().setNoteWritePosition(position);
        c->systemInfo().currentNote = 0.0f;
        c->midi().selectLatestHeldNote();
        EXPECT_EQ(c->systemInfo().currentNote, 70.0f) << position;
    }
}

} // namespace KW_TEST_FILE_ID
