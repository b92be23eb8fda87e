#include "framework/data/KwSettingsStore.h"
#include "tests/aax/AAXChunkVerdict.h"
#include "tests/aax/AAXTestSupport.h"
#include "tests/common/KwWaitFor.h"
#include "tests/presets/PresetTestFiles.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

// What the host's parameters show against what the plug-in holds: after creation, rebuilds, state and program
// loads, editor edits.
namespace
{
// The first host parameter that does not show the plug-in's value (a switch shows on from 0.5), or empty.
std::string firstMismatch(KwAAXWrapperParameters& adapter)
{
    AudioEffectX& plugin = *adapter.getPlugin();
    for (int i = 0; i < adapter.getEffectRecord()->numParams; ++i)
    {
        const std::string id = std::to_string(i);
        const float held = plugin.getParameter(i);
        const double unit = held >= 0.0f ? (held <= 1.0f ? held : 1.0) : 0.0;
        const double expected = adapter.Parameters().GetParameterByID(id.c_str())->IsBool() ? (unit >= 0.5) : unit;
        double shown = -1.0;
        if (adapter.GetParameterNormalizedValue(id.c_str(), &shown) != AAX_SUCCESS ||
            std::fabs(shown - expected) > 1e-7)
        {
            char text[128];
            std::snprintf(text, sizeof text, "parameter %d shows %.9g, the plug-in holds %.9g", i, shown,
                          static_cast<double>(held));
            return text;
        }
    }
    return {};
}

// New values for every parameter of the test plug-in, as a program load leaves them.
void loadOtherValues(KwTestPlugin& p, int seed)
{
    for (int i = 0; i < KwTestPlugin::kParams; ++i)
        p.values[i] = KwTestPlugin::isSwitch(i) ? static_cast<float>((i + seed + 1) % 2)
                                                : static_cast<float>((i * 7 + seed) % 128) / 127.0f;
}

double shownValue(KwAAXWrapperParameters& adapter, const char* id)
{
    double value = -1.0;
    adapter.GetParameterNormalizedValue(id, &value);
    return value;
}

std::vector<uint8_t> chunkOf(KwAAXWrapperParameters& adapter)
{
    uint32_t size = 0;
    adapter.GetChunkSize(kKwChunkID, &size);
    std::vector<char> storage(AAX_SPlugInChunk::BytesFor(size));
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    adapter.GetChunk(kKwChunkID, chunk);
    return std::vector<uint8_t>(chunk->fData, chunk->fData + chunk->fSize);
}

void setChunkOf(KwAAXWrapperParameters& adapter, const std::vector<uint8_t>& bytes)
{
    std::vector<char> storage(AAX_SPlugInChunk::BytesFor(bytes.size()));
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    chunk->fSize = static_cast<int32_t>(bytes.size());
    std::memcpy(chunk->fData, bytes.data(), bytes.size());
    ASSERT_EQ(adapter.SetChunk(kKwChunkID, chunk), AAX_SUCCESS);
}
} // namespace

// The list starts at the plug-in's values, and a rebuild starts at the values of that moment; the master bypass
// is the host's and survives a rebuild.
TEST(AAXParameterValues, TheListStartsAtThePluginsValuesAndARebuildKeepsTheBypass)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    EXPECT_EQ(firstMismatch(*instance.adapter), "");

    instance.adapter->UpdateParameterNormalizedValue(instance.adapter->masterBypassID(), 1.0,
                                                     AAX_eUpdateSource_Parameter);
    loadOtherValues(p, 3);
    p.setParameterLog.clear();
    instance.adapter->rebuildParameterList();
    EXPECT_EQ(firstMismatch(*instance.adapter), "");
    EXPECT_TRUE(p.setParameterLog.empty());
    EXPECT_EQ(shownValue(*instance.adapter, instance.adapter->masterBypassID()), 1.0);
    instance.controller.bypassWord = 0;
    instance.adapter->GenerateCoefficients();
    EXPECT_EQ(instance.controller.bypassWord, 1);
}

// A state load and a display update (what the plug-in asks for after a program load) put the plug-in's values
// into the host's parameters through the host's set-value requests, for the parameters that changed; the host's
// answers do not reach the plug-in again.
TEST(AAXParameterValues, StateLoadsAndDisplayUpdatesShowThePluginsValuesWithoutFeedingThemBack)
{
    TestInstance source;
    loadOtherValues(source.plugin(), 5);
    const std::vector<uint8_t> state = chunkOf(*source.adapter);

    struct Case
    {
        const char* what;
        void (*load)(TestInstance&, const std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"state load", [](TestInstance& t, const std::vector<uint8_t>& bytes) { setChunkOf(*t.adapter, bytes); }},
        {"display update",
         [](TestInstance& t, const std::vector<uint8_t>&)
         {
             loadOtherValues(t.plugin(), 5);
             EXPECT_EQ(t.plugin().askHost(audioMasterUpdateDisplay), 0);
             EXPECT_TRUE(t.adapter->isRebuildRequested()); // names and defaults follow on the view's timer
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestInstance instance;
        KwTestPlugin& p = instance.plugin();
        const std::vector<float> before(p.values, p.values + KwTestPlugin::kParams);
        p.setParameterLog.clear();
        c.load(instance, state);
        EXPECT_EQ(firstMismatch(*instance.adapter), "");
        EXPECT_TRUE(p.setParameterLog.empty());
        std::size_t changed = 0;
        for (int i = 0; i < KwTestPlugin::kParams; ++i)
            changed += p.values[i] != before[static_cast<std::size_t>(i)] ? 1 : 0;
        ASSERT_GT(changed, 0u);
        EXPECT_EQ(instance.controller.setRequests.size(), changed);
        for (const auto& request : instance.controller.setRequests)
            EXPECT_EQ(request.second, static_cast<double>(p.getParameter(std::stoi(request.first)))) << request.first;
    }
}

// An editor edit: the plug-in has applied the value (setParameterAutomated) before it tells the host, so the
// host's answer is not applied a second time; a value the plug-in does not hold still reaches it.
TEST(AAXParameterValues, AnEditorEditReachesThePluginOnce)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    p.setParameterLog.clear();
    p.setParameter(12, 0.75f);
    EXPECT_EQ(p.askHost(audioMasterAutomate, 12, 0, nullptr, 0.75f), 0);
    EXPECT_EQ(shownValue(*instance.adapter, "12"), 0.75);
    EXPECT_EQ(p.setParameterLog, (std::vector<std::pair<int, float>>{{12, 0.75f}}));

    EXPECT_EQ(p.askHost(audioMasterAutomate, 12, 0, nullptr, 0.5f), 0);
    EXPECT_EQ(p.setParameterLog.back(), std::make_pair(12, 0.5f));
}

// A host that does not answer at once: its own later changes still reach the plug-in, whatever was asked before.
TEST(AAXParameterValues, HostChangesAfterAnUnansweredRequestStillReachThePlugin)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    instance.controller.effect = nullptr; // records the requests, answers none
    p.values[5] = 0.875f;
    p.askHost(audioMasterUpdateDisplay);
    ASSERT_EQ(instance.controller.setRequests.size(), 1u);
    EXPECT_EQ(instance.controller.setRequests[0], std::make_pair(std::string("5"), 0.875));
    p.setParameterLog.clear();
    instance.adapter->UpdateParameterNormalizedValue("5", 0.25, AAX_eUpdateSource_Parameter);
    instance.adapter->UpdateParameterNormalizedValue("5", 0.875, AAX_eUpdateSource_Parameter);
    EXPECT_EQ(p.setParameterLog, (std::vector<std::pair<int, float>>{{5, 0.25f}, {5, 0.875f}}));
}

// A request the host refused leaves no mark behind: a later host change to the value that was asked for reaches the
// plug-in, whether the request came from a display update or from an editor edit.
TEST(AAXParameterValues, ARefusedRequestSwallowsNoLaterHostChange)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    instance.controller.refuseSetValue = true;
    p.values[5] = 0.875f;
    p.askHost(audioMasterUpdateDisplay);
    p.setParameter(12, 0.75f);
    p.askHost(audioMasterAutomate, 12, 0, nullptr, 0.75f);
    ASSERT_EQ(instance.controller.setRequests.size(), 2u);
    // The plug-in moves on by itself (its own program change, say) without telling the host.
    p.values[5] = 0.25f;
    p.values[12] = 0.5f;
    p.setParameterLog.clear();
    instance.controller.refuseSetValue = false;
    instance.adapter->UpdateParameterNormalizedValue("5", 0.875, AAX_eUpdateSource_Parameter);
    instance.adapter->UpdateParameterNormalizedValue("12", 0.75, AAX_eUpdateSource_Parameter);
    EXPECT_EQ(p.setParameterLog, (std::vector<std::pair<int, float>>{{5, 0.875f}, {12, 0.75f}}));
}

// A switch the plug-in holds at 0.5 shows on, as the host's switch stores it: a display update sends it once, and
// the next pass, which finds the host showing what it can, sends nothing.
TEST(AAXParameterValues, ASwitchHeldAtOneHalfIsSentOnce)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    ASSERT_TRUE(KwTestPlugin::isSwitch(3));
    p.values[3] = 0.0f;
    p.askHost(audioMasterUpdateDisplay);
    instance.controller.setRequests.clear();
    p.values[3] = 0.5f;
    p.askHost(audioMasterUpdateDisplay);
    EXPECT_EQ(instance.controller.setRequests, (std::vector<std::pair<std::string, double>>{{"3", 0.5}}));
    EXPECT_EQ(shownValue(*instance.adapter, "3"), 1.0);
    for (int pass = 0; pass < 2; ++pass)
        p.askHost(audioMasterUpdateDisplay);
    EXPECT_EQ(instance.controller.setRequests.size(), 1u) << "the switch was sent again";
    EXPECT_EQ(firstMismatch(*instance.adapter), "");
}

// The real plug-in behind the adapter: a fresh instance, a host change, a state saved after changes loaded into
// another instance and into a fresh one; every host parameter shows what the plug-in holds.
TEST(AAXParameterValues, TheRealPluginsValuesAfterCreationChangesAndStateLoads)
{
    UniClientInstance first;
    EXPECT_EQ(firstMismatch(*first.adapter), "") << "fresh";
    first.adapter->UpdateParameterNormalizedValue("1", 0.3, AAX_eUpdateSource_Parameter);
    EXPECT_EQ(firstMismatch(*first.adapter), "") << "after a host change";

    UniClientInstance source;
    uint32_t r = 2024;
    for (int i = 0; i < 117; ++i)
    {
        r = r * 1664525u + 1013904223u;
        source.adapter->UpdateParameterNormalizedValue(std::to_string(i).c_str(), (r >> 9) / 8388607.0,
                                                       AAX_eUpdateSource_Parameter);
    }
    const std::vector<uint8_t> state = source.save();
    ASSERT_FALSE(state.empty());
    first.load(state);
    EXPECT_EQ(firstMismatch(*first.adapter), "") << "after a state load";
    UniClientInstance fresh;
    fresh.load(state);
    EXPECT_EQ(firstMismatch(*fresh.adapter), "") << "after a state load into a fresh instance";
}

// Program loads the plug-in makes itself, a MIDI program change on its loader thread and a program the host
// selects, reach the host's parameters.
TEST(AAXParameterValues, TheRealPluginsProgramLoadsReachTheHost)
{
    auto programWith = [](uint32_t seed)
    {
        auto source = std::make_unique<KwUniClient>(nullptr, 0, 0);
        for (int i = 0; i < 117; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            source->setParameter(i, static_cast<float>(seed >> 9) / 8388607.0f);
        }
        void* data = nullptr;
        const VstInt32 size = source->getChunk(&data, false);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    };
    const auto root = freshTestFolder("aax-program-values");
    writeBytesTo(root / "Midi Programs" / "first.kwe", programWith(11));
    writeBytesTo(root / "Midi Programs" / "second.kwe", programWith(22));
    UniClientInstance instance;
    auto& client = *static_cast<KwUniClient*>(instance.adapter->getPlugin());
    client.ignoreProgramChangeValue().store(0.0f);
    writeRegistryValue("presetpath0", folderText(root).c_str());
    client.buildMidiProgramList();
    const std::vector<uint8_t> fresh = instance.save();

    VstMidiEvent event;
    event.midiData[0] = static_cast<char>(0xC0);
    event.midiData[1] = 0;
    VstEvents list;
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&event);
    client.processEvents(&list);
    ASSERT_TRUE(waitFor([&] { return client.programLoaderIdle(); }));
    EXPECT_EQ(client.presetFiles().sectionPresetName[0], "first");
    EXPECT_NE(instance.save(), fresh);
    EXPECT_EQ(firstMismatch(*instance.adapter), "") << "after a MIDI program change";

    AEffect* effect = instance.adapter->getEffectRecord();
    effect->dispatcher(effect, effSetProgram, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(client.presetFiles().sectionPresetName[0], "second");
    EXPECT_EQ(firstMismatch(*instance.adapter), "") << "after the host's program change";
    writeRegistryValue("presetpath0", "");
}

} // namespace KW_TEST_FILE_ID
