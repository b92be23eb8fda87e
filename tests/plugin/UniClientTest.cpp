/*
 * Tests the plug-in client: its construction (effect record, parameter record table, section
 * lists, starting values and objects), dispatch of parameter values by engine index, the global
 * and per-lane value mappings, the flag-set, table and broadcast helpers, and the lifecycle of
 * sample-rate changes, suspend, resume and block processing under the audio hold handshake. A
 * recording host callback appends every opcode the client sends to one shared vector, which tests
 * clear before they compare it. The internals() probe reads private state. The settings store and
 * the random seed are process-wide, so tests that depend on them set them first or restore them
 * afterwards.
 */
#include "plugin/KwEngineHelpers.h"
#include "plugin/KwUniClient.h"

#include "framework/core/KwRandom.h"
#include "framework/data/KwSettingsStore.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Shared by every client in the process, so a test must clear it before comparing it with an
// expected opcode list.
std::vector<VstInt32> hostOpcodes;

// Logs the opcode and answers 0 to every request, so the client never receives a host string or
// capability.
VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    hostOpcodes.push_back(opcode);
    return 0;
}

// Built on the heap, so the 32-byte alignment check in the first test applies to what operator new
// returns. Both trailing constructor arguments are zero.
std::unique_ptr<KwUniClient> makeClient()
{
    return std::make_unique<KwUniClient>(recordingHost, 0, 0);
}

// Reaches the program loader's busy word.
struct LoadingClient : KwUniClient
{
    // The using-declaration lifts the protected busy word into public access. This lets a test
    // mark a program load as running without performing one.
    LoadingClient() : KwUniClient(recordingHost, 0, 0) {}
    using KwPluginBase::programLoadBusy;
};

// Counts prepare calls; joins the client's effect list only for the duration of a test.
class PrepareProbe : public KwEffect
{
  public:
    // The client keeps only a raw pointer to this probe in its effect list, so the test must pop
    // it again before the probe goes out of scope.
    explicit PrepareProbe(KwSystemInfo* info) : KwEffect(1, 1, info, nullptr) {}
    void prepare() override { ++prepares; }
    int prepares = 0;
};

// Every bound float and a few engine fields, to see that an ignored index changes nothing.
std::vector<float> snapshot(KwUniClient& c)
{
    // Values are appended in record order, then the global fields, then four values per lane. Two
    // snapshots therefore line up element by element as long as no record gains or loses a float
    // binding between them.
    std::vector<float> v;
    for (int i = 0; i < kParamRecordCount; ++i)
        if (c.records()[i].valuePtr)
            v.push_back(c.records()[i].valuePtr->load());
    for (float f :
         {c.globalMix().masterGainTarget, c.globalMix().wetGain, c.globalMix().dryGain, c.transport().swingAmount(),
          c.transport().swingDelayTicks(), c.patternSelect().patternRow, c.patternSelect().patternDisplay.load(),
          c.patternSelect().currentPattern, c.laneSwitches().laneMenuValue.load()})
        v.push_back(f);
    for (const KwLane& lane : c.lanes())
        for (float f : {lane.laneSwitch.load(), lane.attackMs.load(), lane.releaseMs.load(), lane.rowValue.load()})
            v.push_back(f);
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares bits rather than float values, so a NaN written into a field counts as a change,
    // and so does a sign flip from +0 to -0, even though == would treat those two zeros as equal.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
} // namespace

TEST(UniClient, ConstructedIdentityTickAndTempo)
{
    auto c = makeClient();
    // The client must be 32-byte aligned wherever it is allocated.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.get()) % 32, 0u);
    EXPECT_EQ(internals(c).engineState.load(), 3);
    EXPECT_EQ(c->systemInfo().tickFrames, 64);
    EXPECT_EQ(c->systemInfo().tickFrameCounter.load(), 64u);
    // 0.015625 is 1/64, the reciprocal of the 64-frame tick.
    EXPECT_FLOAT_EQ(c->systemInfo().rampFactor, 0.015625f);
    EXPECT_DOUBLE_EQ(c->systemInfo().tempo, 120.0);

    const AEffect* e = c->getAeffect();
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 128);
    EXPECT_EQ(e->numParams, 117);
    EXPECT_EQ(e->uniqueID, kVstFourCC('k', 'w', 's', 't'));
    EXPECT_NE(e->flags & effFlagsCanReplacing, 0);
    EXPECT_NE(e->flags & effFlagsProgramChunks, 0);
    EXPECT_EQ(e->flags & effFlagsNoSoundInStop, 0);
    // No editor object exists yet, so the record does not claim one.
    EXPECT_EQ(e->flags & effFlagsHasEditor, 0);
    EXPECT_EQ(c->getEditor(), nullptr);
    EXPECT_EQ(c->getSystemInfo(), &c->systemInfo());

    // -1 means no program change is waiting to be loaded.
    EXPECT_EQ(c->loader().pendingProgram.load(), -1);
    EXPECT_EQ(c->ccMap().learnTag(), -1);
    EXPECT_EQ(c->ccMap().companion, -1);
    EXPECT_GE(c->midi().queueCapacity(), 256u);
    // The gain starts at 0 and ramps to the level the re-applied "masterlevel" set.
    EXPECT_FLOAT_EQ(c->globalMix().masterGainTarget, 1.0095f);
    EXPECT_FLOAT_EQ(c->globalMix().masterGain, 0.0f);
    EXPECT_FLOAT_EQ(c->globalMix().masterLevel, 1.0095f);
    EXPECT_FLOAT_EQ(internals(c).midiOffsets[2], -1.0e-7f);
    for (const KwSharedText& name : c->presetFiles().sectionPresetName)
        EXPECT_EQ(name, "default");
    // The history holds one second at the default 44100 Hz. A later test sees it grow to 48000 at
    // 48 kHz.
    EXPECT_EQ(c->transport().stepHistoryLength(), 44100);
    EXPECT_EQ(c->transport().stepHistory().size, 44100u);
}

TEST(UniClient, RecordTableOnTheObject)
{
    auto c = makeClient();
    // allRecords holds more entries than the loop below visits. Its first kParamRecordCount
    // entries must be the addresses of the parameter records themselves, in the same order.
    ASSERT_EQ(internals(c).allRecords.size(), 274u);
    std::set<int> numbers, engines;
    std::set<const KwShared<float>*> boundFloats;
    int internal = 0, switches = 0;
    for (int i = 0; i < kParamRecordCount; ++i)
    {
        const KwParamRecord& r = c->records()[i];
        EXPECT_EQ(internals(c).allRecords[i], &r);
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.recordNumber, kParamDefs[i].recordNumber);
        // Engine indices are unique across records. Record numbers are unique only among records
        // that have one.
        EXPECT_TRUE(engines.insert(r.engineIndex).second) << r.engineIndex;
        // A record number of -1 marks an internal record with no number; the count below expects
        // 29 of these.
        if (r.recordNumber == -1)
        {
            ++internal;
        }
        else
        {
            EXPECT_TRUE(numbers.insert(r.recordNumber).second) << r.recordNumber;
        }
        // Exactly one binding per record, and no float shared by two records.
        EXPECT_NE(r.valuePtr == nullptr, r.object == nullptr) << r.name;
        if (r.valuePtr)
        {
            EXPECT_TRUE(boundFloats.insert(r.valuePtr).second) << r.name;
        }
        switches += r.isSwitch();
        const bool switchIndex = (r.engineIndex >= kParamFirstLaneSwitch && r.engineIndex <= kParamLastLaneSwitch) ||
                                 (r.engineIndex >= kParamReverbRandomiseA && r.engineIndex <= kParamLastButton);
        // isSwitch() must agree with the two engine-index ranges that hold the lane switches and
        // the buttons.
        EXPECT_EQ(r.isSwitch(), switchIndex) << r.engineIndex;
    }
    EXPECT_EQ(internal, 29);
    EXPECT_EQ(switches, 50);
    // Every number from 1 to 246 is used exactly once except 239. That gives 245 numbered records,
    // which is 274 − 29.
    for (int n = 1; n <= 246; ++n)
        EXPECT_EQ(numbers.count(n), n == 239 ? 0u : 1u) << n;

    // For host-visible parameters, host index k and engine index k name the same record.
    for (int k = 0; k < kHostParamCount; ++k)
    {
        ASSERT_NE(internals(c).hostParamRecords[k], nullptr) << k;
        EXPECT_EQ(internals(c).hostParamRecords[k]->engineIndex, k);
    }
    EXPECT_EQ(internals(c).hostParamRecords[kParamReverbRoom]->name, "ReverbRoom");
    EXPECT_EQ(internals(c).hostParamRecords[kParamReverbRoom]->recordNumber, 3);
    EXPECT_FLOAT_EQ(internals(c).hostParamRecords[kParamReverbRoom]->valuePtr->load(), 0.7198f);
    EXPECT_EQ(internals(c).hostParamRecords[kParamPatternKeys]->object, &*c->patternSelect().patternChoice);
    EXPECT_EQ(c->recordFor(kParamTempo)->object, c->transport().tempoChoice());
    EXPECT_EQ(c->recordFor(kParamLoopBar)->object, c->transport().loopRange());
    EXPECT_EQ(c->recordFor(kParamMouseArea)->object, c->laneSelection().listArea());
    EXPECT_EQ(c->recordFor(kParamEventTableXY)->object, &*c->lanes()[kLaneStutter].eventTables[1]);
    EXPECT_EQ(c->recordFor(kParamEventTableXYC)->object, &*c->lanes()[kLaneStutter].eventTables[0]);
    EXPECT_EQ(c->recordFor(kParamReverbKnobTableA)->object, &*c->tablesOf(kLaneReverb).side[0].table);
    EXPECT_EQ(c->recordFor(kParamXLoopKnobTableB)->object, &*c->tablesOf(kLaneXLoop).side[1].table);
    EXPECT_EQ(c->recordFor(kParamVinylRow)->object, c->laneSteps(kLaneVinyl));
    // The two records named "StutterAttack" and "FilterAttack" are different parameters.
    EXPECT_NE(c->recordFor(kParamStutterAttackKnob)->valuePtr, c->recordFor(kParamStutterAttack)->valuePtr);
    EXPECT_NE(c->recordFor(kParamFilterAttackKnob)->valuePtr, c->recordFor(kParamFilterAttack)->valuePtr);
    // These two indices have a dispatch case (the learn menu is a page switch) but no record.
    EXPECT_EQ(c->recordFor(kParamLaneSelect), nullptr);
    EXPECT_EQ(c->recordFor(kParamLearnMenu), nullptr);

    // The three records reset on a preset load. For each one, the reset value equals the default
    // and the section is 0.
    ASSERT_EQ(internals(c).presetResetRecords.size(), 3u);
    const int resetIndices[3] = {kParamPowerLaw, kParamRetrigger, kParamGlobalWet};
    const float resetValues[3] = {0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(internals(c).presetResetRecords[i]->engineIndex, resetIndices[i]);
        EXPECT_FLOAT_EQ(internals(c).presetResetRecords[i]->resetValue, resetValues[i]);
        EXPECT_FLOAT_EQ(internals(c).presetResetRecords[i]->defaultValue, resetValues[i]);
        EXPECT_EQ(internals(c).presetResetRecords[i]->resetSection, 0);
    }
}

TEST(UniClient, SectionListsAndDescriptors)
{
    // The client that meets the settings first sets up the section folders; a test run earlier in this process may
    // have put those settings back to unset, so this client is made the first one again.
    writeSettingInt("firstuse", 0);
    // The client must be built after the write, because the first-use set-up runs during
    // construction.
    auto c = makeClient();
    const auto& all = internals(c).sectionRecords[0];
    // Section 0 holds all 245 numbered records, and none of the internal ones. It starts at record
    // 3 and ends at record 237, so it follows table order rather than numeric order.
    ASSERT_EQ(all.size(), 245u);
    EXPECT_EQ(all.front()->recordNumber, 3);
    EXPECT_EQ(all.back()->recordNumber, 237);
    for (const KwParamRecord* r : all)
        EXPECT_NE(r->recordNumber, -1);

    auto numbers = [&](int id)
    {
        std::vector<int> n;
        for (const KwParamRecord* r : internals(c).sectionRecords[id])
            n.push_back(r->recordNumber);
        return n;
    };
    // The lists are not sorted (207 and 208 come before 206), so a list's order is the order in
    // which its records appear in the table.
    EXPECT_EQ(numbers(9), (std::vector<int>{198, 199, 200, 201, 202, 203, 207, 208, 206, 204, 205}));
    EXPECT_EQ(numbers(7), (std::vector<int>{102, 103, 104, 106, 107, 108, 109, 101, 105}));
    // In section 7, the first seven records are bound to floats and the last two to objects.
    for (int i = 0; i < 7; ++i)
        EXPECT_NE(internals(c).sectionRecords[7][i]->valuePtr, nullptr);
    EXPECT_NE(internals(c).sectionRecords[7][7]->object, nullptr);
    EXPECT_NE(internals(c).sectionRecords[7][8]->object, nullptr);
    EXPECT_EQ(numbers(14), (std::vector<int>{225, 226, 227, 228, 229, 230, 231}));
    EXPECT_EQ(numbers(5), (std::vector<int>{166, 167, 168, 169, 170, 171, 242}));
    EXPECT_EQ(numbers(13), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 241}));

    ASSERT_EQ(c->presetFiles().presetSections.size(), 15u);
    // The display order differs from the section ids. Id 14 comes second and is the X-Loop
    // section, as the name check below confirms.
    const uint32_t ids[15] = {0, 14, 1, 3, 4, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int i = 0; i < 15; ++i)
    {
        const PresetSection& s = c->presetFiles().presetSections[i];
        EXPECT_EQ(s.id, ids[i]);
        EXPECT_EQ(s.name, kPresetSectionDefs[i].name);
        EXPECT_EQ(s.fileTypeLabel, "Preset File");
        // Only the first section uses a user save folder.
        EXPECT_EQ(s.userSaveFolder, i == 0 ? 1 : 0);
        EXPECT_EQ(s.hasOwnKey, 0);
        EXPECT_EQ(s.spareFlag, 1);
        EXPECT_TRUE(s.key.empty());
    }
    EXPECT_EQ(c->presetFiles().presetSections[1].name, "X-Loop");
    // The first-use set-up stored the folders under the section ids.
    char text[kSettingStringSize] = {};
    // Folder settings are keyed "presetsavepath" plus the section id, not the display position.
    // That is why X-Loop, shown second, is stored under 14.
    ASSERT_TRUE(readRegistryString("presetsavepath0", text));
    EXPECT_NE(std::string(text).find("Presets"), std::string::npos);
    EXPECT_NE(std::string(text).find("User"), std::string::npos);
    ASSERT_TRUE(readRegistryString("presetsavepath14", text));
    EXPECT_NE(std::string(text).find("X-Loop"), std::string::npos);
}

TEST(UniClient, InitialValuesAndObjects)
{
    auto c = makeClient();
    // Every bound value holds its default after the whole construction, re-application included, except
    // "XloopMix": the X-Loop B list selects it and hands it table B's first output.
    for (int i = 0; i < kParamRecordCount; ++i)
    {
        // Engine index 6 ("XloopMix") is skipped because its value comes from table B's first
        // output, not from its default.
        if (c->records()[i].valuePtr && kParamDefs[i].engineIndex != 6)
        {
            EXPECT_FLOAT_EQ(c->records()[i].valuePtr->load(), kParamDefs[i].defaultValue) << kParamDefs[i].name;
        }
    }
    EXPECT_FLOAT_EQ(internals(c).hostParamRecords[kParamMasterLevel]->valuePtr->load(), 0.50475f);
    // The lane switch records store 0.5, which is at the threshold and so sets each lane's switch
    // state to 1.
    for (int k = kParamFirstLaneSwitch; k <= kParamLastLaneSwitch; ++k)
    {
        EXPECT_FLOAT_EQ(internals(c).hostParamRecords[k]->valuePtr->load(), 0.5f);
        EXPECT_FLOAT_EQ(c->lanes()[k - kParamFirstLaneSwitch].laneSwitch.load(), 1.0f);
    }
    // With the wet default of 1, the whole signal is wet and no dry signal remains.
    EXPECT_FLOAT_EQ(c->globalMix().wetGain, 1.0f);
    EXPECT_FLOAT_EQ(c->globalMix().dryGain, 0.0f);
    // Attack time is the lane minimum plus 1000 ms times the cube of the value. Here 12 + 1000 ×
    // 0.2897³ ≈ 12 + 24.31 = 36.31 ms.
    EXPECT_FLOAT_EQ(c->lanes()[kLaneTonalDelay].attackMs.load(), 12.0f + 1000.0f * 0.2897f * 0.2897f * 0.2897f);

    // Loop bar zones: one in pattern 0, three in 6, two in 10; nothing anywhere else.
    for (uint64_t p = 0; p < 12; ++p)
    {
        // Only the loop-bar container has zones, spread over patterns 0, 6 and 10. Every lane step
        // container starts with no zones.
        const int expected = p == 0 ? 1 : p == 6 ? 3 : p == 10 ? 2 : 0;
        EXPECT_EQ(c->transport().loopRange()->handlerAt(p)->zoneCount(), expected) << p;
        for (int lane = 0; lane < kLaneCount; ++lane)
            EXPECT_EQ(c->laneSteps(lane)->handlerAt(p)->zoneCount(), 0);
    }
    EXPECT_EQ(c->transport().loopRange()->getStepCount(), 32u);
    EXPECT_EQ(c->transport().loopRange()->resettable, 0);
    EXPECT_EQ(c->transport().loopRange()->copyKey, 49);

    // Tags, rows and start options of the step sequences and tables.
    const int64_t tags[kLaneCount] = {1217, 1280, 1340, 1400, 1463, 1533, 1601,
                                      1639, 1737, 1780, 1975, 2015, 2056, 2099};
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        // Each lane's step container carries its own copy tag, while the loop range has copy key
        // 49 and cannot be reset.
        EXPECT_EQ(c->laneSteps(lane)->copyKey, tags[lane]);
        EXPECT_EQ(c->laneSteps(lane)->getStepCount(), 32u);
        EXPECT_EQ(c->laneSteps(lane)->resettable, 1);
        KwKnobTableBlock& t = c->tablesOf(lane);
        for (KwTableXY* table : {&*t.side[0].table, &*t.side[1].table})
        {
            // There are twelve rows, one per pattern, and each row holds 32 steps. The mask drops
            // the two lowest flag bits before comparing.
            EXPECT_EQ(table->getRowCount(), 12u);
            EXPECT_EQ(table->getCurrentRowIndex(), 0u);
            EXPECT_EQ(table->rowCopyKey, 1);
            EXPECT_EQ(table->getFlags() & ~3u, 0x20200u);
            EXPECT_EQ(table->size(), 32u);
        }
        EXPECT_EQ(t.side[0].table->copyKey, kLaneDefs[lane].tableTagA);
        EXPECT_EQ(t.side[1].table->copyKey, kLaneDefs[lane].tableTagB);
        EXPECT_EQ(t.slotCount, kLaneDefs[lane].slotCount);
        // Slot pointers beyond the lane's slot count stay null, so a list never points past the
        // slots it actually has.
        for (int k = 0; k < kMaxTargetOptions; ++k)
            EXPECT_EQ(t.side[0].slotPointers[k], k < t.slotCount ? &t.side[0].targetSlots[k] : nullptr);
        // The mode lists' re-application took the first look at every slot.
        EXPECT_FLOAT_EQ(t.merges[0].seenA.load(), t.side[0].targetSlots[1].load());
        EXPECT_FLOAT_EQ(t.side[0].tableOutput.load(), 0.000321f);
    }
    // The starting list selection differs from lane to lane and from side A to side B.
    EXPECT_EQ(c->tablesOf(kLaneXLoop).side[0].targetSelectInt, 5);
    EXPECT_EQ(c->tablesOf(kLaneXLoop).side[1].targetSelectInt, 1);
    EXPECT_EQ(c->tablesOf(kLaneReverse).side[0].targetSelectInt, 4);
    EXPECT_EQ(c->tablesOf(kLaneScratchLoop).side[0].targetSelectInt, 2);
    EXPECT_EQ(c->tablesOf(kLaneLoop).side[0].targetSelectInt, 0);

    // Preset rows; every table is back on row 0.
    KwLane& stutter = c->lanes()[kLaneStutter];
    // Preset rows written during construction. The two stutter event tables have their own copy
    // tags and flags, and only a single row each.
    EXPECT_FLOAT_EQ(stutter.eventTables[0]->getValueAt(1, 0), 0.59375f);
    EXPECT_FLOAT_EQ(stutter.eventTables[1]->getValueAt(2, 0), 0.5625f);
    EXPECT_EQ(stutter.eventTables[0]->copyKey, 1698);
    EXPECT_EQ(stutter.eventTables[1]->copyKey, 1702);
    EXPECT_EQ(stutter.eventTables[0]->getFlags() & ~3u, 0x60700u);
    EXPECT_EQ(stutter.eventTables[1]->getFlags() & ~3u, 0x60300u);
    EXPECT_EQ(stutter.eventTables[0]->getRowCount(), 1u);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneStutter).side[0].table->getValueAt(8, 0), 0.96f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneStutter).side[1].table->getValueAt(0, 0), 0.764706f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneLoop).side[0].table->getValueAt(5, 2), 0.9149f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneStretch).side[0].table->getValueAt(31, 2), 0.04f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneXLoop).side[1].table->getValueAt(5, 4), 0.02f);
    // Tables whose lists start on a knob start at that knob's value; preset rows are written over it.
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneXLoop).side[1].table->getValueAt(5, 0), 1.0f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneXLoop).side[1].table->getValueAt(4, 4), 0.0f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneXLoop).side[1].table->getValueAt(31, 4), 1.0f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneXLoop).side[0].table->getValueAt(17, 11), 0.5f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneScratchLoop).side[0].table->getValueAt(0, 6), 0.7f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneReverse).side[0].table->getValueAt(31, 0), 1.0f);
    EXPECT_FLOAT_EQ(c->tablesOf(kLaneReverse).side[1].table->getValueAt(31, 0), 0.0f);

    // Page switches: the lane selector shows pages 14, 1, 3, 4, 2, 5, ... by chain position.
    const int pages[kLaneCount] = {14, 1, 3, 4, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int s = 0; s < kLaneCount; ++s)
    {
        // Each chain position's state page has exactly one bit set, for the page it shows.
        FlagSet128 expected;
        expected.assign(pages[s], 1);
        EXPECT_EQ(c->laneSwitches().lanePageSwitch.statePages[s], expected) << s;
        // Control bits are offset by one: chain position s is controlled through bit s + 1.
        EXPECT_EQ(c->laneSwitches().lanePageSwitch.controlledPages.test(s + 1), 1);
    }
    EXPECT_EQ(c->patternSelect().patternSwitch.statePages[1].test(45), 1);
    EXPECT_EQ(c->patternSelect().patternSwitch.statePages[0], FlagSet128{});
    EXPECT_EQ(c->tablesOf(kLaneReverb).abSwitch.statePages[1].test(43), 1);
    EXPECT_FLOAT_EQ(c->laneSwitches().filterTypeSelector.value.load(), 0.75f);
    // A static lookup that needs no instance.
    EXPECT_EQ(KwUniClient::pageSwitchParentPage(kParamFilterVm), 9);
}

TEST(UniClient, ConstructionRegistersEffectsAndInitInterfacesInOrder)
{
    auto c = makeClient();
    std::vector<uint32_t> types;
    for (KwEffect* e : c->effects())
        types.push_back(e->typeId);
    // The tempo-following lane effects, in chain order.
    EXPECT_EQ(types, (std::vector<uint32_t>{182, 176, 184, 181, 177, 190, 180, 160, 185, 189}));

    // Containers and tables (the zone handlers inside the containers register too, and are left out here).
    std::vector<KwInitInterface*> items;
    // The interface list also holds the zone handlers inside each container. The dynamic_cast
    // filter keeps only containers and tables.
    for (KwInitInterface* item : c->systemInfo().initInterfaces)
        if (dynamic_cast<KwZoneHandlerContainer*>(item) || dynamic_cast<KwTableXY*>(item))
            items.push_back(item);
    // 1 loop range + 14 lane step containers + 2 stutter event tables + 28 knob tables (14 lanes ×
    // 2 sides) = 45.
    ASSERT_EQ(items.size(), 1u + 14u + 2u + 28u);
    EXPECT_EQ(items[0], static_cast<KwInitInterface*>(c->transport().loopRange()));
    EXPECT_EQ(items[1], static_cast<KwInitInterface*>(c->laneSteps(kLaneXLoop)));
    // The loop range is item 0 and lane containers start at item 1. The two stutter event tables
    // sit at items 9 and 10, so eight lane containers precede them and six follow, up to item 16.
    // The knob tables then start at 1 + 8 + 2 + 6 = 17.
    EXPECT_EQ(items[9], static_cast<KwInitInterface*>(&*c->lanes()[kLaneStutter].eventTables[0]));
    EXPECT_EQ(items[17], static_cast<KwInitInterface*>(&*c->knobTables().block(0).side[0].table));
    EXPECT_EQ(items.back(), static_cast<KwInitInterface*>(&*c->knobTables().block(13).side[1].table));
    int id0 = 0, id1 = 0;
    for (const KwInitInterface* item : items)
        (item->id == 0 ? id0 : id1) += 1;
    EXPECT_EQ(id0, 3);
    EXPECT_EQ(id1, 42);
}

TEST(UniClientDispatch, OneCaseTablePerFamily)
{
    std::map<KwUniClient::ParamCase, int> counts;
    // Every in-range index is classified. The totals here, along with the single-index cases
    // checked below, account for the whole dispatch table.
    for (int i = 0; i < KwUniClient::kEngineIndexCount; ++i)
        ++counts[KwUniClient::paramCaseOf(i)];
    using C = KwUniClient::ParamCase;
    EXPECT_EQ(counts[C::Empty], 214);
    EXPECT_EQ(counts[C::LaneKnob], 71);
    EXPECT_EQ(counts[C::TableSmoothing], 28);
    EXPECT_EQ(counts[C::LaneSwitch], 14);
    EXPECT_EQ(counts[C::Envelope], 28);
    EXPECT_EQ(counts[C::Button], 98);
    EXPECT_EQ(counts[C::ModeList], 28);
    EXPECT_EQ(counts[C::PageSwitch], 19);
    EXPECT_EQ(counts[C::LaneRow], 14);
    // Holes inside the range map to Empty, just like the indices past its end.
    for (int i : {145, 200, 335, 482, 499, 502, 505, 519})
        EXPECT_EQ(KwUniClient::paramCaseOf(i), C::Empty) << i;
    // Out-of-range indices, including both int extremes, return Empty instead of reading past the
    // case table.
    for (int i : {-1, 521, 550, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        EXPECT_EQ(KwUniClient::paramCaseOf(i), C::Empty) << i;
    EXPECT_EQ(KwUniClient::paramCaseOf(kParamPatternOctave), C::PatternSwitch);
    EXPECT_EQ(KwUniClient::paramCaseOf(kParamLearnMenu), C::PageSwitch);
    EXPECT_EQ(KwUniClient::paramCaseOf(kParamMouseArea), C::LaneList);
    EXPECT_EQ(KwUniClient::paramCaseOf(kParamTempo), C::StepLength);
    EXPECT_EQ(KwUniClient::paramCaseOf(kParamXLoopRow), C::LaneRow);
}

TEST(UniClientDispatch, EveryCaseStoresTheRawValueInItsBoundFloat)
{
    auto c = makeClient();
    for (int index = 0; index < KwUniClient::kEngineIndexCount; ++index)
    {
        // Empty cases have no storage and are skipped here; the next test checks that writing them
        // changes nothing.
        if (KwUniClient::paramCaseOf(index) == KwUniClient::ParamCase::Empty)
            continue;
        KwShared<float>* stored = c->storageFor(index);
        ASSERT_NE(stored, nullptr) << index;
        const KwParamRecord* record = c->recordFor(index);
        // Where a record owns a float, dispatch writes that same float rather than a separate
        // copy.
        if (record && record->valuePtr)
        {
            EXPECT_EQ(record->valuePtr, stored) << index;
        }
        c->setParameter(index, 0.3125f);
        // 0.3125 is exactly representable, so exact equality holds however the case later maps the
        // value.
        EXPECT_EQ(stored->load(), 0.3125f) << index;
    }
    EXPECT_EQ(c->patternSelect().patternKeysLastValueCopy, 0.3125f);
}

TEST(UniClientDispatch, IgnoredIndicesChangeNothing)
{
    auto c = makeClient();
    const std::vector<float> before = snapshot(*c);
    // The list mixes in-range Empty indices with values below zero and past the end of the table.
    for (int index : {-1, 521, 533, 550, 1000, 519, 145, 250, 335, 482, 499, 502, 505})
        c->setParameter(index, 0.77f);
    EXPECT_TRUE(sameBits(before, snapshot(*c)));
}

TEST(UniClientGlobals, PatternKeysAndRows)
{
    auto c = makeClient();
    struct Case
    {
        float value;
        float pattern;
    };
    // The pattern is the value times 12, truncated and held to 0..11. For example, 1/12 → 1, 0.5 →
    // 6, 0.999 → 11.99 → 11, 1.0 → 12 → 11, -0.2 → 0, and NaN → 0.
    const Case cases[] = {{0.0f, 0},  {1.0f / 12.0f, 1}, {0.5f, 6},  {0.999f, 11},
                          {1.0f, 11}, {1.5f, 11},        {-0.2f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& k : cases)
    {
        c->setParameter(kParamPatternKeys, k.value);
        EXPECT_EQ(c->patternSelect().patternKeyValue.load(), k.pattern) << k.value;
    }

    // Switch off: the pattern is taken but every lane plays row 0.
    c->patternSelect().patternSwitch.stateValue.store(0.0f);
    c->setParameter(kParamPatternKeys, 0.5f);
    EXPECT_EQ(c->patternSelect().currentPattern, 6.0f);
    EXPECT_EQ(c->patternSelect().patternRow, 0.0f);
    EXPECT_EQ(c->patternSelect().patternDisplay.load(), 0.0f);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        EXPECT_EQ(c->laneSteps(lane)->currentPattern.load(), 0u);
        EXPECT_EQ(c->tablesOf(lane).side[0].table->getCurrentRowIndex(), 0u);
    }

    c->patternSelect().patternSwitch.stateValue.store(1.0f);
    c->setParameter(kParamPatternKeys, 0.5f);
    EXPECT_EQ(c->patternSelect().patternRow, 6.0f);
    // When the switch is on, the display shows the row plus one: row 6 shows 7.
    EXPECT_EQ(c->patternSelect().patternDisplay.load(), 7.0f);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        EXPECT_EQ(c->laneSteps(lane)->currentPattern.load(), 6u);
        EXPECT_EQ(c->laneSteps(lane)->playingPattern.load(), 6u);
        EXPECT_EQ(c->tablesOf(lane).side[0].table->getCurrentRowIndex(), 6u);
        EXPECT_EQ(c->tablesOf(lane).side[1].table->getCurrentRowIndex(), 6u);
    }
    // The loop range and the stutter event table do not follow the pattern keys.
    EXPECT_EQ(c->transport().loopRange()->currentPattern.load(), 0u);
    EXPECT_EQ(c->lanes()[kLaneStutter].eventTables[0]->getCurrentRowIndex(), 0u);

    // A MIDI pattern wins while the keys stay; new keys win again.
    c->patternSelect().midiPattern = 3.0f;
    c->setParameter(kParamPatternKeys, 0.5f);
    EXPECT_EQ(c->patternSelect().currentPattern, 3.0f);
    c->setParameter(kParamPatternKeys, 8.0f / 12.0f);
    EXPECT_EQ(c->patternSelect().currentPattern, 8.0f);

    // A pattern value from outside never indexes past the twelve patterns.
    c->patternSelect().currentPattern = 40.0f;
    c->applyPatternRowToLanes();
    EXPECT_EQ(c->laneSteps(kLaneReverb)->currentPattern.load(), 11u);
    c->patternSelect().currentPattern = std::numeric_limits<float>::quiet_NaN();
    c->applyPatternRowToLanes();
    EXPECT_EQ(c->laneSteps(kLaneReverb)->currentPattern.load(), 0u);
}

TEST(UniClientGlobals, MasterWetSwitchesSwingAndEnvelopes)
{
    auto c = makeClient();
    // The master gain target is twice the value: 0.5 → 1.0, and 1.0 → 2.0.
    c->setParameter(kParamMasterLevel, 0.5f);
    EXPECT_EQ(c->globalMix().masterGainTarget, 1.0f);
    EXPECT_EQ(c->globalMix().masterLevel, 1.0f);
    c->setParameter(kParamMasterLevel, 1.0f);
    EXPECT_EQ(c->globalMix().masterGainTarget, 2.0f);

    // With the power law off, the mix is linear: 0.25 gives a wet gain of 0.25 and a dry gain of
    // 0.75.
    c->laneSwitches().powerLawSwitch.set(0.0f, 0.0f, 0);
    c->setParameter(kParamGlobalWet, 0.25f);
    EXPECT_EQ(c->globalMix().wetGain, 0.25f);
    EXPECT_EQ(c->globalMix().dryGain, 0.75f);
    // With the power law on, both gains are square roots: √0.25 = 0.5 and √0.75 ≈ 0.866. dryLinear
    // keeps the unrooted 0.75.
    c->laneSwitches().powerLawSwitch.set(0.5f, 1.0f, 1);
    c->setParameter(kParamGlobalWet, 0.25f);
    EXPECT_EQ(c->globalMix().wetGain, 0.5f);
    EXPECT_FLOAT_EQ(c->globalMix().dryGain, 0.8660254f);
    EXPECT_EQ(c->globalMix().dryLinear, 0.75f);

    struct SwitchCase
    {
        float value;
        float state;
    };
    // Values of 0.5 or more give state 1, even at 7.0. Values of 0.49 and -0.4 give 0, NaN gives
    // 0, and -1.0 gives -2.
    for (const SwitchCase& k :
         {SwitchCase{0.49f, 0}, SwitchCase{0.5f, 1}, SwitchCase{1.0f, 1}, SwitchCase{7.0f, 1}, SwitchCase{-0.4f, 0},
          SwitchCase{-1.0f, -2}, SwitchCase{std::numeric_limits<float>::quiet_NaN(), 0}})
    {
        for (int index = kParamFirstLaneSwitch; index <= kParamLastLaneSwitch; ++index)
        {
            c->setParameter(index, k.value);
            EXPECT_EQ(c->lanes()[index - kParamFirstLaneSwitch].laneSwitch.load(), k.state) << index << " " << k.value;
        }
    }

    const float samplesPerStep = c->transport().samplesPerStep();
    ASSERT_GT(samplesPerStep, 0.0f);
    c->setParameter(kParamSwing, 1.0f);
    EXPECT_EQ(c->transport().swingAmount(), 1.0f);
    // At full swing the delay is one whole step, and the delay in ticks is that sample count
    // divided by 128.
    EXPECT_EQ(c->transport().swingSamples(), samplesPerStep);
    EXPECT_EQ(c->transport().swingDelayTicks(), samplesPerStep / 128.0f);
    c->setParameter(kParamSwing, 0.0f);
    EXPECT_EQ(c->transport().swingAmount(), 0.0f);
    EXPECT_EQ(c->transport().swingSamples(), 0.0f);
    c->setParameter(kParamSwing, 0.5f);
    // The curve is not linear: a value of 0.5 gives an amount of about 0.536.
    EXPECT_NEAR(c->transport().swingAmount(), 0.536f, 0.0005f);
    // Outside 0..1 the delay stays within one step instead of becoming NaN or running past the history.
    c->setParameter(kParamSwing, -0.5f);
    // A negative value is still stored as written, but the amount derived from it is 0.
    EXPECT_EQ(c->transport().swingValue().load(), -0.5f);
    EXPECT_EQ(c->transport().swingAmount(), 0.0f);
    c->setParameter(kParamSwing, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(c->transport().swingDelayTicks(), 0.0f);
    c->setParameter(kParamSwing, 50.0f);
    EXPECT_EQ(c->transport().swingSamples(), samplesPerStep);

    for (int index = kParamFirstEnvelope; index <= kParamLastEnvelope; ++index)
    {
        const int lane = laneOfEnvelope(index);
        // Envelope indices alternate attack and release, and an odd index means release.
        const bool release = index & 1;
        const float minimum = release ? kLaneDefs[lane].releaseMinMs : kLaneDefs[lane].attackMinMs;
        const KwShared<float>& ms = release ? c->lanes()[lane].releaseMs : c->lanes()[lane].attackMs;
        c->setParameter(index, 0.0f);
        EXPECT_EQ(ms.load(), minimum) << index;
        c->setParameter(index, 1.0f);
        EXPECT_EQ(ms.load(), minimum + 1000.0f) << index;
        c->setParameter(index, 0.5f);
        // The time is the minimum plus 1000 ms times the value cubed. For example, 0.5 gives 0.125
        // × 1000 = 125 ms above the minimum.
        EXPECT_EQ(ms.load(), minimum + 125.0f) << index;
    }
    // The attack minimums are 5 ms for reverb and 12 ms for the tonal delay. The loop and stretch
    // lanes have a release minimum of 10 ms.
    c->setParameter(kParamReverbAttack, 1.0f);
    EXPECT_EQ(c->lanes()[kLaneReverb].attackMs.load(), 1005.0f);
    c->setParameter(kParamTonalAttack, 1.0f);
    EXPECT_EQ(c->lanes()[kLaneTonalDelay].attackMs.load(), 1012.0f);
    c->setParameter(kParamLoopRelease, 0.0f);
    EXPECT_EQ(c->lanes()[kLaneLoop].releaseMs.load(), 10.0f);
    c->setParameter(kParamStretchRelease, 0.0f);
    EXPECT_EQ(c->lanes()[kLaneStretch].releaseMs.load(), 10.0f);
}

TEST(UniClientDispatch, HostileValuesOnEveryIndexAllocateNothing)
{
    auto c = makeClient();
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::infinity(),
                            -1e30f,
                            1e30f,
                            -5.0f,
                            5.0f,
                            0.5f};
    std::size_t allocations = 0;
    {
        // The guard counts heap allocations made by this thread while it is alive. Dispatch must
        // make none, even for NaN, infinities and huge values.
        KwAllocationGuard guard;
        for (float v : values)
            for (int index = -2; index <= 560; ++index)
                c->setParameter(index, v);
        allocations = guard.count();
    }
    EXPECT_EQ(allocations, 0u);
    for (int lane = 0; lane < kLaneCount; ++lane)
        EXPECT_LT(c->laneSteps(lane)->currentPattern.load(), 12u);
    float left[64], right[64];
    float* outs[2] = {left, right};
    float* ins[2] = {left, right};
    // A block must still run after the sweep has left extreme values in every field.
    c->processReplacing(ins, outs, 64);
}

TEST(UniClientHelpers, FlagSet128)
{
    FlagSet128 set;
    set.assign(40, 1);
    // Bit n lives in word n / 32 at position n % 32. So bit 40 is word 1, bit 8 (256), and bit 127
    // is the top bit of word 3.
    EXPECT_EQ(set.words[1], 1u << 8);
    EXPECT_EQ(set.test(40), 1);
    EXPECT_EQ(set.test(41), 0);
    set.clear(40);
    EXPECT_EQ(set.words[1], 0u);
    set.assign(127, 1);
    EXPECT_EQ(set.words[3], 0x80000000u);
    set.assign(0, 1);
    // assign with 0 clears a bit that assign with 1 set.
    set.assign(0, 0);
    EXPECT_EQ(set.words[0], 0u);
}

TEST(UniClientHelpers, TableRowAndRandomiserSequence)
{
    KwSystemInfo info;
    KwTableXY table(&info, 32, 1, 0);
    table.setRowCount(12);
    // With 12 rows, a row index of 12 is out of range and resets the table to row 0 instead of
    // clamping it to 11.
    table.setCurrentRow(12);
    EXPECT_EQ(table.getCurrentRowIndex(), 0u);
    table.setCurrentRow(11);
    EXPECT_EQ(table.getCurrentRowIndex(), 11u);

    // Two fixed steps of the generator pin its sequence, so the value checks below are
    // reproducible.
    EXPECT_EQ(KwRandom::step(645637), -2033680829);
    EXPECT_EQ(KwRandom::step(-2033680829), -723951435);
    const int32_t saved = KwRandom::seed();
    KwRandom::setSeed(645637);
    // Only the current row, 11, is randomised; row 10 stays 0.
    randomizeTableValues(table);
    EXPECT_NEAR(table.getValueAt(0, 11), 0.0265f, 0.00005f);
    EXPECT_NEAR(table.getValueAt(1, 11), 0.3314f, 0.00005f);
    EXPECT_EQ(table.getValueAt(0, 10), 0.0f);
    EXPECT_FALSE(table.isBusy());
    // One draw per step without a rest probability.
    int32_t expected = 645637;
    for (int i = 0; i < 32; ++i)
        expected = KwRandom::step(expected);
    EXPECT_EQ(KwRandom::seed(), expected);

    // A wrapped range: lo 0.8, hi 0.2 spans 0.4 through 1.0.
    info.randomLow = 0.8f;
    info.randomHigh = 0.2f;
    randomizeTableValues(table);
    for (uint64_t i = 0; i < 32; ++i)
    {
        const float v = table.getValueAt(i, 11);
        EXPECT_TRUE((v >= 0.8f && v <= 1.0f) || (v >= 0.0f && v <= 0.2f)) << v;
    }
    // Restoring the seed keeps the generator's state unchanged for the tests that run afterwards.
    KwRandom::setSeed(saved);
}

TEST(UniClientHelpers, BroadcastsReachTheirIdOnly)
{
    auto c = makeClient();
    KwSystemInfo& info = c->systemInfo();
    info.displayDirty.store(0);
    KwTableXY& reverbA = *c->tablesOf(kLaneReverb).side[0].table;
    KwTableXY& event = *c->lanes()[kLaneStutter].eventTables[0];
    const float eventBefore = event.getValueAt(1, 0);
    // Id 1 reaches the reverb knob table and leaves the stutter event table (an id 0 item) alone.
    // Any broadcast also marks the display dirty.
    randomiseInitInterfaces(info, 1);
    EXPECT_EQ(info.displayDirty.load(), 1);
    float sum = 0.0f;
    for (uint64_t i = 0; i < 32; ++i)
        sum += reverbA.getValueAt(i, 0);
    EXPECT_GT(sum, 0.0f);
    EXPECT_EQ(event.getValueAt(1, 0), eventBefore);

    // Copy on id 1, change the row, paste: the copied row comes back.
    const float copied = reverbA.getValueAt(3, 0);
    copyInitInterfaces(info, 1, 0, 0);
    // The value is moved to the other side of 0.5, so it is sure to differ from the copied one
    // before the paste.
    reverbA.setValue(3, copied > 0.5f ? 0.1f : 0.9f);
    pasteInitInterfaces(info, 1, 0, 0);
    EXPECT_EQ(reverbA.getValueAt(3, 0), copied);

    // With nothing registered, the broadcasts reach no items but still mark the display dirty.
    KwSystemInfo empty;
    empty.displayDirty.store(0);
    randomiseInitInterfaces(empty, 1);
    copyInitInterfaces(empty, 0, 0, 0);
    EXPECT_EQ(empty.displayDirty.load(), 1);
}

TEST(UniClientLifecycle, SampleRateInsideAndOutsideTheWindow)
{
    auto c = makeClient();
    PrepareProbe probe(&c->systemInfo());
    // The probe is pushed onto the effect list so that each re-preparation can be counted.
    c->effects().push_back(&probe);

    c->setSampleRate(48000.0f);
    EXPECT_EQ(probe.prepares, 1);
    EXPECT_EQ(c->getSampleRate(), 48000.0f);
    EXPECT_EQ(c->systemInfo().sampleRate, 48000.0f);
    // At 120 BPM, one beat lasts 48000 × 60 / 120 = 24000 samples.
    EXPECT_FLOAT_EQ(c->systemInfo().samplesPerBeat, 24000.0f);
    EXPECT_EQ(c->transport().stepHistoryLength(), 48000);
    EXPECT_GE(c->transport().stepHistory().size, 48000u);
    EXPECT_FLOAT_EQ(c->transport().secondsPerTick(), 64.0f / 48000.0f);
    EXPECT_FLOAT_EQ(c->transport().samplesPerStep(), 24000.0f / c->transport().stepsPerBeat());
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);

    // Setting the same rate a second time does not prepare the effects again.
    c->setSampleRate(48000.0f);
    EXPECT_EQ(probe.prepares, 1);

    // Outside the window only the plug-in's own rate changes, yet the effects are prepared.
    c->setSampleRate(8000.0f);
    EXPECT_EQ(probe.prepares, 2);
    EXPECT_EQ(c->getSampleRate(), 8000.0f);
    EXPECT_EQ(c->systemInfo().sampleRate, 48000.0f);
    EXPECT_EQ(c->transport().stepHistoryLength(), 48000);

    c->setSampleRate(196000.0f);
    EXPECT_EQ(c->systemInfo().sampleRate, 196000.0f);
    // 196000 is the upper edge of the window: 196000.5 is rejected, and so is NaN.
    c->setSampleRate(196000.5f);
    EXPECT_EQ(c->systemInfo().sampleRate, 196000.0f);
    c->setSampleRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(c->systemInfo().sampleRate, 196000.0f);
    // Returning to 44100 brings the history back to 44100 entries and re-applies every stored
    // value.
    c->setSampleRate(44100.0f);
    EXPECT_EQ(c->transport().stepHistoryLength(), 44100);
    // Every stored value survives the re-application ("XloopMix" follows its table slot).
    for (int i = 0; i < kParamRecordCount; ++i)
    {
        if (c->records()[i].valuePtr && kParamDefs[i].engineIndex != 6)
        {
            EXPECT_FLOAT_EQ(c->records()[i].valuePtr->load(), kParamDefs[i].defaultValue) << kParamDefs[i].name;
        }
    }
    // The probe must leave the list before it is destroyed at the end of this scope.
    c->effects().pop_back();
}

TEST(UniClientLifecycle, SampleRateChangeWaitsForTheAudioThreadAndGivesUpSafely)
{
    auto c = makeClient();
    // An audio thread that never leaves its block: the change is refused and nothing is freed.
    internals(c).audioHandOver.inProcessFlag.store(1);
    // With 20 as its argument, holdAudio gives up while the block flag stays set, and it leaves no
    // hold behind.
    EXPECT_FALSE(c->holdAudio(20));
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
    const float* history = c->transport().stepHistory().data;
    c->setSampleRate(96000.0f);
    EXPECT_EQ(c->getSampleRate(), 96000.0f);
    EXPECT_EQ(c->systemInfo().sampleRate, 44100.0f);
    // The refused change leaves the step history buffer where it was, without freeing or
    // reallocating it.
    EXPECT_EQ(c->transport().stepHistory().data, history);
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
    internals(c).audioHandOver.inProcessFlag.store(0);
    c->setSampleRate(96000.0f);
    EXPECT_EQ(c->systemInfo().sampleRate, 96000.0f);
}

// Writers hold the block process off independently: one that lets go (a no-wait program load among them) never
// ends another's hold.
TEST(UniClientLifecycle, OverlappingHoldsEndOnlyWithTheLastWriter)
{
    auto c = makeClient();
    // This first hold must survive the program load below.
    ASSERT_TRUE(c->holdAudio());
    void* saved = nullptr;
    // Passing false to getChunk asks for the whole program chunk. The bytes are copied because the
    // buffer belongs to the client, and the load that follows may replace it.
    const VstInt32 size = c->getChunk(&saved, false);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(saved), static_cast<uint8_t*>(saved) + size);
    KwChunk chunk;
    chunk.borrow(bytes.data(), bytes.size());
    ASSERT_TRUE(c->applyProgramChunk(chunk, true, true));
    EXPECT_TRUE(c->audioHeld()) << "the load's release ended the first writer's hold";
    // Holds count up, so the audio stays held until every holder has released.
    ASSERT_TRUE(c->holdAudio());
    c->releaseAudio();
    EXPECT_TRUE(c->audioHeld());
    c->releaseAudio();
    EXPECT_FALSE(c->audioHeld());
    // The extra release leaves the count at zero instead of going negative.
    c->releaseAudio();
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0) << "an extra release never goes below none";
}

TEST(UniClientLifecycle, SuspendLeavesTheBlocksOfAnAudioThreadThatCannotBeHeld)
{
    auto c = makeClient();
    uint8_t block[16];
    std::memset(block, 0xAB, sizeof(block));
    // Registered with a fill of 0, suspend should clear these 16 bytes.
    registerStateBuffer(&c->stateBuffers(), block, sizeof(block), 0.0f);
    // A block process that never leaves: the hold times out.
    internals(c).audioHandOver.inProcessFlag.store(1);
    // The hold times out while the block flag stays set, so suspend returns with the buffers
    // untouched and no hold left behind.
    c->suspend();
    for (uint8_t byte : block)
        EXPECT_EQ(byte, 0xAB) << "cleared under a running block process";
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
    internals(c).audioHandOver.inProcessFlag.store(0);
    c->suspend();
    for (uint8_t byte : block)
        EXPECT_EQ(byte, 0);
    unregisterStateBuffer(&c->stateBuffers(), block);
}

TEST(UniClientLifecycle, SuspendRefillsAndResumeClearsTheBlocker)
{
    auto c = makeClient();
    uint8_t zeroed[10];
    uint8_t filled[10];
    std::memset(zeroed, 0xAB, sizeof(zeroed));
    std::memset(filled, 0xAB, sizeof(filled));
    registerStateBuffer(&c->stateBuffers(), zeroed, 10, 0.0f);
    // A fill of 1.0f is written as whole floats only. The 10-byte buffer takes two floats (8
    // bytes), and its last 2 bytes keep their old content.
    registerStateBuffer(&c->stateBuffers(), filled, 10, 1.0f);
    c->transport().storeStepHistoryWord(5, 3.0f);
    c->suspend();
    for (uint8_t byte : zeroed)
        EXPECT_EQ(byte, 0);
    float words[2];
    std::memcpy(words, filled, sizeof(words));
    EXPECT_EQ(words[0], 1.0f);
    EXPECT_EQ(words[1], 1.0f);
    EXPECT_EQ(filled[8], 0xAB);
    EXPECT_EQ(filled[9], 0xAB);
    // Suspend also clears the step history.
    EXPECT_EQ(c->transport().stepHistory()[5], 0.0f);
    unregisterStateBuffer(&c->stateBuffers(), zeroed);
    unregisterStateBuffer(&c->stateBuffers(), filled);

    internals(c).outputBus.dcBlockerLeft[0] = internals(c).outputBus.dcBlockerRight[1] = 0.5f;
    hostOpcodes.clear();
    // Resume asks the host for MIDI, sends nothing else, and clears the DC blocker state on both
    // channels.
    c->resume();
    EXPECT_EQ(hostOpcodes, std::vector<VstInt32>{audioMasterWantMidi});
    EXPECT_EQ(internals(c).outputBus.dcBlockerLeft[0], 0.0f);
    EXPECT_EQ(internals(c).outputBus.dcBlockerRight[1], 0.0f);
    // Suspend and resume also arrive as the mains-changed request.
    c->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
}

TEST(UniClientLifecycle, BlockProcessHandshakes)
{
    auto c = makeClient();
    float left[100], right[100];
    float* outs[2] = {left, right};
    auto fill = [&]
    {
        for (int i = 0; i < 100; ++i)
            left[i] = right[i] = 0.25f;
    };
    fill();
    // The block asks the host for its time information: the recording host must not grow its log meanwhile.
    hostOpcodes.reserve(hostOpcodes.size() + 64);
    {
        KwAllocationGuard guard;
        // The same buffers are passed as input and output, so the block runs in place.
        c->processReplacing(outs, outs, 100);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_TRUE(std::isfinite(left[99]));
    EXPECT_TRUE(std::isfinite(right[0]));
    // The block clears the in-process flag before it returns.
    EXPECT_EQ(internals(c).audioHandOver.inProcessFlag.load(), 0);

    fill();
    // While a hold is active, the block writes silence and still clears the in-process flag.
    internals(c).audioHandOver.audioHoldCount.store(1);
    c->processReplacing(outs, outs, 100);
    EXPECT_EQ(left[50], 0.0f);
    EXPECT_EQ(internals(c).audioHandOver.inProcessFlag.load(), 0);
    internals(c).audioHandOver.audioHoldCount.store(0);

    // Empty blocks and missing buffers are no fault.
    fill();
    // A zero-length block and null buffers leave the output untouched.
    c->processReplacing(outs, outs, 0);
    c->processReplacing(nullptr, nullptr, 100);
    EXPECT_EQ(left[0], 0.25f);

    // While a program loads the block is heard dry and nothing runs.
    auto loading = std::make_unique<LoadingClient>();
    // While a program load is running, the block leaves its buffers unchanged and does not count
    // as a call. The tick counter stays at 64, so no tick passes.
    loading->programLoadBusy.store(1);
    const int32_t calls = internals(loading).audioHandOver.processCallCount.load();
    fill();
    loading->processReplacing(outs, outs, 100);
    EXPECT_EQ(left[10], 0.25f);
    EXPECT_EQ(right[99], 0.25f);
    EXPECT_EQ(internals(loading).audioHandOver.processCallCount.load(), calls);
    EXPECT_EQ(loading->systemInfo().tickFrameCounter.load(), 64u);
    loading->programLoadBusy.store(0);
    fill();
    loading->processReplacing(outs, outs, 100);
    // Once the load has finished, the next block counts as a call again.
    EXPECT_EQ(internals(loading).audioHandOver.processCallCount.load(), calls + 1);
}

TEST(UniClientLifecycle, ManyInstancesAndPersistentWriteBack)
{
    std::vector<std::unique_ptr<KwUniClient>> alive;
    // Twelve clients are created and the oldest is dropped every third round. That leaves eight
    // alive, all of which are then destroyed, so creation and destruction overlap across
    // instances.
    for (int round = 0; round < 12; ++round)
    {
        alive.push_back(makeClient());
        if (round % 3 == 2)
            alive.erase(alive.begin());
    }
    alive.clear();

    // The entry is blanked first, so the read that follows shows whether a client's construction
    // and destruction alone write the value back.
    writeRegistryValue("masterlevel", "");
    {
        auto c = makeClient();
    }
    char text[kSettingStringSize] = {};
    EXPECT_FALSE(readRegistryString("masterlevel", text));
    {
        auto c = makeClient();
        // Only a record marked persist writes its value back. The value is written in six-decimal
        // form, so 0.25 becomes "0.250000".
        c->recordFor(kParamMasterLevel)->persist = 1;
        c->setParameter(kParamMasterLevel, 0.25f);
    }
    ASSERT_TRUE(readRegistryString("masterlevel", text));
    EXPECT_STREQ(text, "0.250000");
    // The blank entry is restored so later tests see the same starting setting.
    writeRegistryValue("masterlevel", "");
}

namespace
{
// These strings are what the scripted host gives for vendor and product. Each case sets them
// before building its client.
const char* scriptedVendor = "";
const char* scriptedProduct = "";

// For the vendor and product requests, the callback copies the scripted string into the client's
// buffer and returns 1. Every other request, and any request with a null buffer, returns 0.
VstIntPtr scriptedHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    hostOpcodes.push_back(opcode);
    const char* answer = opcode == audioMasterGetVendorString    ? scriptedVendor
                         : opcode == audioMasterGetProductString ? scriptedProduct
                                                                 : nullptr;
    if (!answer || !ptr)
        return 0;
    std::strcpy(static_cast<char*>(ptr), answer);
    return 1;
}
} // namespace

TEST(UniClientLifecycle, HostIdentityAndHostRequests)
{
    struct Case
    {
        const char* vendor;
        const char* product;
        uint8_t makerHost;
        uint8_t acidHost;
    };
    // The fourth case uses longer strings that begin with the vendor and product of the first two
    // cases, yet both flags stay 0. So a flag is set only when the whole string matches, not a
    // prefix of it.
    for (const Case& k : {Case{"Kestrelvane", "Anything", 1, 0}, Case{"Steinberg", "Sony ACID Pro", 0, 1},
                          Case{"", "", 0, 0}, Case{"Kestrelvane Audio", "Sony ACID Pro 7", 0, 0}})
    {
        scriptedVendor = k.vendor;
        scriptedProduct = k.product;
        hostOpcodes.clear();
        KwUniClient c(scriptedHost, 0, 0);
        EXPECT_EQ(internals(c).makerHost, k.makerHost) << k.vendor;
        EXPECT_EQ(internals(c).acidHost, k.acidHost) << k.product;
        // Construction asks the host for its vendor and its product, and nothing that needs a registered object.
        EXPECT_EQ(hostOpcodes, (std::vector<VstInt32>{audioMasterGetVendorString, audioMasterGetProductString}));
    }

    // The host's requests arrive through the effect record.
    KwUniClient c(recordingHost, 0, 0);
    AEffect* e = c.getAeffect();
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(c.systemInfo().sampleRate, 48000.0f);
    hostOpcodes.clear();
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(hostOpcodes, std::vector<VstInt32>{audioMasterWantMidi});
    // Host index 1 sets the master level, and the target doubles it: 0.25 → 0.5.
    e->setParameter(e, 1, 0.25f);
    EXPECT_EQ(c.globalMix().masterGainTarget, 0.5f);
    // Only the first sample of each channel is 1; the rest start at 0.
    float left[16] = {1.0f}, right[16] = {1.0f};
    float* io[2] = {left, right};
    e->processReplacing(e, io, io, 16);
    EXPECT_TRUE(std::isfinite(left[0]));
    EXPECT_EQ(internals(c).audioHandOver.processCallCount.load(), 1);
}

TEST(UniClientDispatch, PreparationReappliesEveryStoredParameterOnce)
{
    // There are 230 indices, each re-applied exactly once during preparation, in a fixed order
    // that starts with the reverb A/B switch.
    ASSERT_EQ(KwUniClient::reapplicationCount(), 230);
    std::set<int> seen;
    for (int i = 0; i < KwUniClient::reapplicationCount(); ++i)
        EXPECT_TRUE(seen.insert(KwUniClient::reapplicationIndex(i)).second) << KwUniClient::reapplicationIndex(i);
    EXPECT_EQ(KwUniClient::reapplicationIndex(0), kParamReverbAbSwitch);
    EXPECT_EQ(KwUniClient::reapplicationIndex(229), kParamXloopSmoothB);
    // Positions past the end of the list return -1 instead of reading beyond it.
    EXPECT_EQ(KwUniClient::reapplicationIndex(230), -1);
    // Every parameter 0..144 and every mode list, page switch and selector is among them.
    for (int index = 0; index <= kParamLastEnvelope; ++index)
        EXPECT_EQ(seen.count(index), 1u) << index;
    for (int index = kParamFirstModeList; index <= kParamLastPageSwitch; ++index)
        EXPECT_EQ(seen.count(index), 1u) << index;
    for (int index : {kParamMouseArea, kParamTempo, kParamReverbRow, kParamLoopBar, kParamXLoopRow, kParamReverbRecord,
                      kParamXLoopRecord, kParamStretchSnap, kParamEnvMode, kParamRstMidi, kParamBypass, kParamPowerLaw,
                      kParamRetrigger})
        EXPECT_EQ(seen.count(index), 1u) << index;
}

} // namespace KW_TEST_FILE_ID
