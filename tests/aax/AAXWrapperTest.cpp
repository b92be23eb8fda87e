/*
 * Single-threaded tests of the AAX adapter as a whole. They cover how it is constructed and
 * registered in the instance table, how Initialize passes the host's rate and transport to the
 * plug-in, and how the parameter list is built and kept in step in both directions. They also
 * cover the answers of the plug-in's host callback, the filling of time information from the
 * transport, and library-global setup. Most tests use TestInstance. The last two call the factory
 * and create() directly, so that they can test release without uninitialising and running with no
 * plug-in at all.
 */
#include "aax/KwLibraryGlobals.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwMessageBox.h"
#include "tests/aax/AAXTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

TEST(AAXInstance, ConstructionPresetsMidiBlockAndGlobals)
{
    // Left uninitialised: the MIDI block and the library globals are set up at construction,
    // before any host call.
    TestInstance instance(false);
    const MidiEventList& m = instance.adapter->getMidiIn();
    EXPECT_EQ(m.capacity, 256u);
    EXPECT_EQ(m.count, 0u);
    for (uint32_t i = 0; i < 256; ++i)
    {
        const VstMidiEvent& e = m.firstEvent[i];
        // Each of the 256 preset events has type 1, byteSize 32, flags 1 and zero delta frames.
        // The block's pointer list must point at these same events in the same order.
        ASSERT_EQ(e.type, 1);
        ASSERT_EQ(e.byteSize, 32);
        ASSERT_EQ(e.flags, 1);
        ASSERT_EQ(e.deltaFrames, 0);
        ASSERT_EQ(reinterpret_cast<const void*>(m.block->list.events[i]), &e);
    }
    EXPECT_STREQ(libraryVersionString(), "1.0.0.000");
    EXPECT_STREQ(libraryProductName(), "Stepweave");
    EXPECT_EQ(kwFormatNumber(), 9);
    // A square wave over 1024 samples: +1 for indices 0 to 511 and -1 from 512 on. Index 1024
    // reads +1 again, which is the start of the next cycle.
    EXPECT_EQ(squareWaveTable[0], 1.0f);
    EXPECT_EQ(squareWaveTable[511], 1.0f);
    EXPECT_EQ(squareWaveTable[512], -1.0f);
    EXPECT_EQ(squareWaveTable[1024], 1.0f);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(squareWaveSlopeTable[i], i == 511 ? -2.0f : (i == 1023 ? 2.0f : 0.0f)) << i;
}

TEST(AAXInstance, TableKeepsCreationOrderAndEmptiesOut)
{
    // Depends on every earlier test having released its instances, because the table is shared
    // across the process.
    ASSERT_EQ(KwInstanceTable::count(), 0);
    auto* first = new TestInstance();
    auto* second = new TestInstance();
    ASSERT_EQ(KwInstanceTable::count(), 2);
    EXPECT_EQ(KwInstanceTable::adapters()[0], first->adapter);
    EXPECT_EQ(KwInstanceTable::adapters()[1], second->adapter);
    EXPECT_EQ(KwInstanceTable::effects()[1], second->adapter->getEffectRecord());
    EXPECT_EQ(KwInstanceTable::findAdapter(second->adapter->getEffectRecord()), second->adapter);

    // Removing the first instance moves the second one to index 0, so the remaining entries keep
    // their relative order.
    delete first;
    ASSERT_EQ(KwInstanceTable::count(), 1);
    EXPECT_EQ(KwInstanceTable::adapters()[0], second->adapter);
    delete second;
    EXPECT_EQ(KwInstanceTable::count(), 0);
    EXPECT_TRUE(KwInstanceTable::adapters().empty());

    KwInstanceTable::remove(nullptr); // absent: no change
    EXPECT_EQ(KwInstanceTable::count(), 0);
}

TEST(AAXInstance, HostRequestsFromConstructorAndTeardownAreAnsweredZero)
{
    KwTestPlugin::constructorHostAnswer = -1;
    KwTestPlugin::destructorHostAnswer = -1;
    {
        TestInstance instance;
        // A host request made while the plug-in is being constructed gets 0, whereas the finished
        // instance then answers 2.
        EXPECT_EQ(KwTestPlugin::constructorHostAnswer.load(), 0);
        EXPECT_EQ(instance.plugin().askHost(audioMasterVersion), 2);
        KwTestPlugin* plugin = &instance.plugin();
        // Uninitialize deletes the plug-in. Its destructor's host request is answered 0, and the
        // adapter no longer holds a plug-in.
        instance.adapter->Uninitialize();
        EXPECT_EQ(KwTestPlugin::destructorHostAnswer.load(), 0);
        EXPECT_EQ(instance.adapter->getPlugin(), nullptr);
        (void)plugin;
    }
    EXPECT_EQ(KwTestPlugin::liveCount.load(), 0);
}

TEST(AAXInstance, UninitializeClosesAndDeletesThePlugin)
{
    TestInstance instance;
    const int closes = KwTestPlugin::closeCalls.load();
    const int live = KwTestPlugin::liveCount.load();
    EXPECT_EQ(instance.adapter->Uninitialize(), 0);
    EXPECT_EQ(KwTestPlugin::closeCalls.load(), closes + 1);
    EXPECT_EQ(KwTestPlugin::liveCount.load(), live - 1);
    EXPECT_EQ(KwInstanceTable::count(), 0);
    // A second Uninitialize finds no plug-in and still reports success.
    EXPECT_EQ(instance.adapter->Uninitialize(), 0); // again: nothing left to delete
}

TEST(AAXInit, PassesTheHostRateOnceAndFallsBack)
{
    {
        TestInstance instance(false);
        instance.controller.sampleRate = 96000.0;
        instance.transport.tempo = 93.5;
        instance.adapter->Initialize(&instance.controller, &instance.transport);
        // The rate is passed exactly once, and the time information takes both the rate and the
        // transport's tempo.
        EXPECT_EQ(instance.plugin().sampleRateCalls, 1);
        EXPECT_EQ(instance.plugin().getSampleRate(), 96000.0f);
        EXPECT_EQ(instance.adapter->getTimeInfo().sampleRate, 96000.0);
        EXPECT_EQ(instance.adapter->getTimeInfo().tempo, 93.5);
        EXPECT_EQ(instance.adapter->getTimeInfo().barStartPos, 0.0);
    }
    {
        TestInstance instance(false);
        instance.controller.failSampleRate = true;
        instance.transport.fail = true;
        instance.adapter->Initialize(&instance.controller, &instance.transport);
        // When both the controller and the transport fail, the fallbacks are 44100 Hz and 120 BPM.
        EXPECT_EQ(instance.plugin().getSampleRate(), 44100.0f);
        EXPECT_EQ(instance.adapter->getTimeInfo().sampleRate, 44100.0);
        EXPECT_EQ(instance.adapter->getTimeInfo().tempo, 120.0);
    }
    {
        TestInstance instance(false);
        instance.adapter->Initialize(&instance.controller, nullptr);
        EXPECT_EQ(instance.adapter->getTimeInfo().tempo, 120.0);
    }
}

TEST(AAXInit, PacketsCarryTheAdapterAndTheBypass)
{
    TestInstance instance;
    // The effect packet carries the adapter's own address, which the render path later reads back
    // through the context.
    EXPECT_EQ(instance.controller.effectAddress, instance.adapter);
    EXPECT_EQ(instance.controller.bypassWord, 0);
    const char* bypassID = instance.adapter->masterBypassID();
    EXPECT_STREQ(bypassID, cDefaultMasterBypassID);
    instance.adapter->SetParameterNormalizedValue(bypassID, 1.0);
    instance.adapter->GenerateCoefficients();
    // The bypass word follows the master bypass parameter only after GenerateCoefficients posts
    // it.
    EXPECT_EQ(instance.controller.bypassWord, 1);
    instance.adapter->SetParameterNormalizedValue(bypassID, 0.0);
    instance.adapter->GenerateCoefficients();
    EXPECT_EQ(instance.controller.bypassWord, 0);
}

TEST(AAXParameters, ListHoldsBypassThenEveryPluginParameter)
{
    TestInstance instance;
    const AAX_CParameterManager& list = instance.adapter->Parameters();
    // 118 entries: the master bypass at index 0, then the 117 plug-in parameters at indices 1 to
    // 117.
    ASSERT_EQ(list.NumParameters(), 118);
    const AAX_IParameter* bypass = list.GetParameter(0);
    EXPECT_STREQ(bypass->Identifier(), instance.adapter->masterBypassID());
    EXPECT_STREQ(bypass->Name(), "Master Bypass");
    EXPECT_TRUE(bypass->IsBool());
    EXPECT_EQ(bypass->GetNumberOfSteps(), 2u);
    EXPECT_EQ(bypass->GetType(), AAX_eParameterType_Discrete);
    AAX_CString text;
    bypass->GetValueString(&text);
    EXPECT_STREQ(text.Get(), "bypass");

    for (int i = 0; i < 117; ++i)
    {
        const AAX_IParameter* p = list.GetParameter(i + 1);
        // Plug-in parameter i has the decimal string of i as its identifier, and sits at list
        // position i + 1.
        ASSERT_EQ(std::string(p->Identifier()), std::to_string(i));
        ASSERT_EQ(std::string(p->Name()), "Param " + std::to_string(i));
        ASSERT_TRUE(p->Automatable());
        ASSERT_EQ(p->IsBool(), KwTestPlugin::isSwitch(i)) << i;
        // The plug-in's value is both the default and where the parameter starts.
        const float pluginValue = instance.plugin().values[i];
        if (p->IsBool())
        {
            ASSERT_EQ(p->GetNumberOfSteps(), 2u);
            // A switch parameter rounds at 0.5: a plug-in value of 0.5 or more starts as 1.0 and
            // shows On, anything lower starts as 0.0 and shows Off.
            ASSERT_EQ(p->GetNormalizedDefaultValue(), pluginValue >= 0.5f ? 1.0 : 0.0);
            ASSERT_EQ(p->GetNormalizedValue(), pluginValue >= 0.5f ? 1.0 : 0.0);
            p->GetValueString(&text);
            ASSERT_STREQ(text.Get(), pluginValue >= 0.5f ? "On" : "Off");
        }
        else
        {
            // A continuous parameter reports the largest int32 value as its step count, and takes
            // the plug-in's float value unchanged.
            ASSERT_EQ(p->GetNumberOfSteps(), 2147483647u);
            ASSERT_NEAR(p->GetNormalizedDefaultValue(), pluginValue, 1e-7) << i;
            ASSERT_NEAR(p->GetNormalizedValue(), pluginValue, 1e-7) << i;
        }
    }
    instance.adapter->UpdateParameterNormalizedValue("37", 0.25, AAX_eUpdateSource_Parameter);
    list.GetParameterByID("37")->GetValueString(&text);
    EXPECT_STREQ(text.Get(), "25.00%");
    instance.adapter->UpdateParameterNormalizedValue("13", 0.0, AAX_eUpdateSource_Parameter);
    list.GetParameterByID("13")->GetValueString(&text);
    EXPECT_STREQ(text.Get(), "Off");
}

TEST(AAXParameters, HostChangesReachThePluginButTheBypassDoesNot)
{
    TestInstance instance;
    auto& log = instance.plugin().setParameterLog;
    log.clear();
    EXPECT_EQ(instance.adapter->UpdateParameterNormalizedValue("37", 0.25, AAX_eUpdateSource_Parameter), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, 37);
    EXPECT_EQ(log[0].second, 0.25f);
    // 116 is the last valid plug-in index.
    EXPECT_EQ(instance.adapter->UpdateParameterNormalizedValue("116", 0.5, AAX_eUpdateSource_Parameter), 0);
    EXPECT_EQ(log.size(), 2u);

    log.clear();
    instance.adapter->UpdateParameterNormalizedValue(instance.adapter->masterBypassID(), 1.0,
                                                     AAX_eUpdateSource_Parameter);
    // The bypass changes only the adapter's own state and never reaches the plug-in's
    // setParameter.
    EXPECT_TRUE(log.empty());
    // Identifiers that are no host parameter's reach no plug-in parameter (index 0 least of all).
    for (const char* id : {"abc", "", "117", "-1", "12x", "99999999999"})
        instance.adapter->UpdateParameterNormalizedValue(id, 0.75, AAX_eUpdateSource_Parameter);
    EXPECT_TRUE(log.empty());
}

TEST(AAXParameters, RebuildWaitsWhileTheRateIsPassed)
{
    TestInstance instance(false);
    KwAAXWrapperParameters* adapter = instance.adapter;
    int countDuring = -1;
    // Runs inside Initialize while the rate is being passed on. The display update asks for a
    // rebuild, and a rebuild attempted at that point must leave the list alone.
    KwTestPlugin::onSetSampleRate = [&](KwTestPlugin& p)
    {
        p.askHost(audioMasterUpdateDisplay);
        adapter->rebuildParameterList();
        countDuring = adapter->Parameters().NumParameters();
    };
    adapter->Initialize(&instance.controller, &instance.transport);
    KwTestPlugin::onSetSampleRate = nullptr;
    EXPECT_EQ(countDuring, 118); // the list of EffectInit, untouched
    EXPECT_TRUE(adapter->isRebuildRequested());
    // The deferred rebuild happens once the rate has been passed on, and doing it clears the
    // request.
    adapter->rebuildParameterList();
    EXPECT_FALSE(adapter->isRebuildRequested());
}

TEST(AAXHostCallback, AnswersTheTable)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    char text[64];
    // The 0x55 fill lets the test check that the terminating zero after the string was actually
    // written.
    std::memset(text, 0x55, sizeof text);
    EXPECT_EQ(p.askHost(audioMasterGetVendorString, 0, 0, text), 1);
    EXPECT_EQ(std::memcmp(text, "KwAAX\0", 6), 0);
    std::memset(text, 0x55, sizeof text);
    EXPECT_EQ(p.askHost(audioMasterGetProductString, 0, 0, text), 1);
    EXPECT_EQ(std::memcmp(text, "KwAAX\0", 6), 0);

    struct Case
    {
        const char* text;
        VstIntPtr answer;
    };
    // Matching is exact: a longer string with the same prefix, or an empty string, gets 0.
    for (const Case& c : {Case{"sendVstMidiEvent", 1}, Case{"receiveVstMidiEvent", 1}, Case{"sizeWindow", 1},
                          Case{"sendVstEvents", 0}, Case{"sendVstMidiEventX", 0}, Case{"", 0}})
        EXPECT_EQ(p.askHost(audioMasterCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << c.text;
    EXPECT_EQ(p.askHost(audioMasterCanDo, 0, 0, nullptr), 0);

    EXPECT_EQ(p.askHost(audioMasterVersion), 2);
    EXPECT_EQ(p.askHost(audioMasterWantMidi, 0, 1), 0);
    EXPECT_EQ(p.askHost(audioMasterOpenFileSelector), 0);
    EXPECT_EQ(p.askHost(audioMasterCloseFileSelector), 0);
    EXPECT_EQ(p.askHost(1234567), 0);
    EXPECT_EQ(p.askHost(-1), 0);
    EXPECT_EQ(p.askHost(audioMasterGetSampleRate), 48000);
    instance.controller.failSampleRate = true;
    // The rate comes from initialisation, so a controller that now fails has no effect on the
    // answer.
    EXPECT_EQ(p.askHost(audioMasterGetSampleRate), 48000);    // the rate of initialisation
    EXPECT_EQ(p.askHost(audioMasterSizeWindow, 770, 525), 0); // no view open

    VstEvents events;
    VstMidiEvent midi;
    VstEvent sysex;
    sysex.type = kVstSysExType;
    events.numEvents = 1;
    events.events[0] = &sysex;
    EXPECT_EQ(p.askHost(audioMasterProcessEvents, 0, 0, &events), 0);
    events.numEvents = 2;
    events.events[1] = reinterpret_cast<VstEvent*>(&midi);
    // Only a list that contains a MIDI event is accepted. A list holding only a SysEx event gets
    // 0.
    EXPECT_EQ(p.askHost(audioMasterProcessEvents, 0, 0, &events), 1);
    events.numEvents = 100000; // a count beyond the list is bounded
    EXPECT_EQ(p.askHost(audioMasterProcessEvents, 0, 0, &events), 1);

    EXPECT_EQ(p.askHost(audioMasterUpdateDisplay), 0);
    // The request is only recorded: the list is rebuilt later, not inside the callback.
    EXPECT_TRUE(instance.adapter->isRebuildRequested());

    AEffect stranger;
    // An AEffect that is not in the instance table, or a null one, gets 0 even for the version
    // request.
    EXPECT_EQ(KwAAXWrapperParameters::hostCallback(&stranger, audioMasterVersion, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(KwAAXWrapperParameters::hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 0);
}

TEST(AAXHostCallback, AutomationAndGesturesGoThroughTheHost)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    p.setParameterLog.clear();
    EXPECT_EQ(p.askHost(audioMasterBeginEdit, 12), 0);
    EXPECT_EQ(p.askHost(audioMasterAutomate, 12, 0, nullptr, 0.75f), 0);
    EXPECT_EQ(p.askHost(audioMasterEndEdit, 12), 0);
    double value = 0;
    instance.adapter->GetParameterNormalizedValue("12", &value);
    // Automate goes through the host's set request, and the controller forwards it back to the
    // adapter, so the adapter's value follows at once.
    EXPECT_EQ(value, 0.75);
    EXPECT_EQ(instance.controller.touched, std::vector<std::string>{"12"});
    EXPECT_EQ(instance.controller.released, std::vector<std::string>{"12"});
    ASSERT_EQ(instance.controller.setRequests.size(), 1u);
    EXPECT_EQ(instance.controller.setRequests[0].first, "12");
    ASSERT_EQ(p.setParameterLog.size(), 1u); // the host's answer reaches the plug-in
    EXPECT_EQ(p.setParameterLog[0], std::make_pair(12, 0.75f));
}

TEST(AAXTimeInfo, FollowsTheTransport)
{
    TestInstance instance;
    TestTransport& t = instance.transport;
    KwTestPlugin& p = instance.plugin();

    t.tick = 0;
    t.playing = false;
    auto* info = reinterpret_cast<VstTimeInfo*>(p.askHost(audioMasterGetTime));
    // The callback hands out a pointer to the adapter's own time information, not a copy.
    ASSERT_EQ(info, &instance.adapter->getTimeInfo());
    EXPECT_EQ(info->ppqPos, 0.0);
    EXPECT_EQ(info->flags & kVstTransportPlaying, 0);
    EXPECT_NE(info->flags & kVstCyclePosValid, 0);

    t.playing = true;
    t.tick = 960000 * 6 + 480000;
    t.looping = true;
    t.loopStart = 960000;
    t.loopEnd = 5 * 960000;
    t.tempo = 140.0;
    t.numerator = 7;
    t.denominator = 8;
    info = instance.adapter->fillTimeInfo();
    // 960000 ticks per quarter, so 960000 * 6 + 480000 ticks is 6.5 quarters. The loop points at
    // 960000 and 5 * 960000 ticks become 1.0 and 5.0.
    EXPECT_EQ(info->ppqPos, 6.5);
    EXPECT_EQ(info->cycleStartPos, 1.0);
    EXPECT_EQ(info->cycleEndPos, 5.0);
    EXPECT_EQ(info->tempo, 140.0);
    EXPECT_EQ(info->timeSigNumerator, 7);
    EXPECT_EQ(info->timeSigDenominator, 8);
    // The cycle-valid flag is always set, while the cycle-active and playing flags follow the loop
    // and play state.
    EXPECT_EQ(info->flags, kVstCyclePosValid | kVstTransportCycleActive | kVstTransportPlaying);

    t.playing = false;
    t.looping = false;
    info = instance.adapter->fillTimeInfo();
    EXPECT_EQ(info->flags, kVstCyclePosValid);

    // Without a ticks-per-quarter value the AAX tick rate counts.
    t.ticksPerQuarter = 0;
    t.tick = 960000 * 3;
    // A reported value of 0 falls back to 960000 ticks per quarter, so 2880000 ticks gives 3.0.
    EXPECT_EQ(instance.adapter->fillTimeInfo()->ppqPos, 3.0);

    // A failing transport leaves the defaults.
    t.fail = true;
    info = instance.adapter->fillTimeInfo();
    EXPECT_EQ(info->tempo, 120.0);
    EXPECT_EQ(info->timeSigNumerator, 4);
    EXPECT_EQ(info->ppqPos, 0.0);
}

TEST(AAXTimeInfo, WithoutTransportTheInfoStaysAsItWas)
{
    TestInstance instance(true, false);
    const VstTimeInfo before = instance.adapter->getTimeInfo();
    VstTimeInfo* info = instance.adapter->fillTimeInfo();
    // With no transport, fillTimeInfo changes nothing that initialisation set.
    EXPECT_EQ(info->flags, before.flags);
    EXPECT_EQ(info->tempo, 120.0);
    EXPECT_EQ(info->samplePos, 0.0);
    EXPECT_EQ(info->nanoSeconds, 0.0);
}

namespace
{
// Records each message's text and answers IDOK, so nothing is shown on screen during tests.
struct RecordingSink : KwMessageSink
{
    std::vector<std::string> texts;
    int show(const char*, const char* text, unsigned int) override
    {
        texts.emplace_back(text);
        return IDOK;
    }
};
} // namespace

TEST(AAXInstance, CheckedSetUpReportsVersionMismatches)
{
    RecordingSink sink;
    KwMessageSink* previous = setMessageSink(&sink);
    KwLibraryInfo info;
    info.versionString = "1.0.0.000";
    info.formatNumber = 9;
    info.productName = "Stepweave";
    // The two numbers match here, so nothing is reported.
    initLibraryGlobalsChecked(info, 1, 1);
    EXPECT_TRUE(sink.texts.empty());
    initLibraryGlobalsChecked(info, 2, 3);
    // The previous sink is restored before the ASSERT, so a failed assertion cannot leave the
    // global sink pointing at this stack object.
    setMessageSink(previous);
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[0], "compiled lib version does not match!");
    EXPECT_EQ(sink.texts[1], "vstgui mismatch compiled 1 , init 3  ");
    // A version mismatch produces two messages but still sets up the globals from info.
    EXPECT_EQ(kwFormatNumber(), 9);
}

TEST(AAXInstance, ReleaseWithoutUninitializeLeavesNothingBehind)
{
    setPluginFactory(&createTestPlugin);
    const int live = KwTestPlugin::liveCount.load();
    // create() alone registers the adapter in the table and builds the plug-in, without any
    // Initialize.
    AAX_CEffectParameters* adapter = KwAAXWrapperParameters::create();
    ASSERT_EQ(KwInstanceTable::count(), 1);
    EXPECT_EQ(KwTestPlugin::liveCount.load(), live + 1);
    adapter->Release();
    EXPECT_EQ(KwInstanceTable::count(), 0);
    EXPECT_EQ(KwTestPlugin::liveCount.load(), live);
}

TEST(AAXInstance, WithoutAPluginTheAdapterPassesAudioThrough)
{
    // With a null factory, the adapter is created with no plug-in at all.
    setPluginFactory(nullptr);
    AAX_CEffectParameters* adapter = KwAAXWrapperParameters::create();
    TestController controller;
    controller.effect = adapter;
    EXPECT_EQ(adapter->Initialize(&controller, nullptr), 0);
    adapter->GenerateCoefficients();
    float in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
    float* ins[1] = {in};
    float* outs[1] = {out};
    int32_t frames = 8;
    int32_t bypass = 0;
    // Fields in declaration order: bypass, inputs, outputs, frame count, MIDI node, one further
    // null field, then the effect address that Initialize posted.
    KwAAXContext context{&bypass, ins, outs, &frames, nullptr, nullptr, &controller.effectAddress};
    void* contexts[1] = {&context};
    renderAudioMono(contexts, contexts + 1);
    // With no plug-in, the input is copied to the output unchanged.
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    uint32_t size = 99;
    EXPECT_EQ(adapter->GetChunkSize(kKwChunkID, &size), 0);
    // The 99 sentinel shows that the size was written as 0, not left untouched.
    EXPECT_EQ(size, 0u);
    adapter->Uninitialize();
    adapter->Release();
    // Restores the test factory so that later tests in this process get the test plug-in again.
    setPluginFactory(&createTestPlugin);
}

} // namespace KW_TEST_FILE_ID
