/*
 * Drives the client's host-facing calls through a probe client: parameter texts and properties,
 * automation and edit gestures, identity and capability answers, editor page bits, the manual
 * folder lookup, and program changes that walk a bank of preset folders. A file-scope vector
 * records every call the client makes to the host, and makeClient empties it after construction,
 * so each test counts only the calls it caused. The bank tests build a folder tree with
 * makeProbeBank and point the client at it. They then read the shared ProbeLog to see which preset
 * ids were loaded and with which flags.
 */
#include "tests/plugin/KwUniClientTestProbe.h"
#include "tests/plugin/ProbeClient.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// One record per host callback, keeping only the values the tests check.
struct HostCall
{
    VstInt32 opcode;
    VstInt32 index;
    float opt;
};
std::vector<HostCall> hostCalls;

// Answers 1 only to begin and end edit, so the client's beginEdit and endEdit results follow this
// answer; every other opcode gets 0.
VstIntPtr answeringHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt)
{
    hostCalls.push_back({opcode, index, opt});
    return opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit ? 1 : 0;
}

std::unique_ptr<ProbeClient> makeClient(const std::shared_ptr<ProbeLog>& log = std::make_shared<ProbeLog>())
{
    auto c = std::make_unique<ProbeClient>(log, answeringHost);
    // Cleared after construction so that calls made while the client is built are not counted.
    hostCalls.clear();
    return c;
}

// A buffer with a canary behind the first `size` bytes.
struct Guarded
{
    char bytes[256];
    // Every byte starts as 'x', so any byte written past the expected end shows as a broken
    // canary.
    explicit Guarded() { std::memset(bytes, 'x', sizeof(bytes)); }
    // With size 24, bytes 24 to 255 must all still be 'x'.
    bool intactFrom(std::size_t size) const
    {
        for (std::size_t i = size; i < sizeof(bytes); ++i)
            if (bytes[i] != 'x')
                return false;
        return true;
    }
};

constexpr VstInt32 kReverbBypass = kParamBypassReverb;
} // namespace

TEST(HostOperations, ParameterTextsAndValues)
{
    auto c = makeClient();
    c->setParameter(kParamReverbRoom, 0.5f);
    EXPECT_EQ(c->getParameter(kParamReverbRoom), 0.5f);
    char name[kVstMaxLabelLen], label[kVstMaxLabelLen], display[kVstMaxLabelLen];
    c->getParameterName(kParamReverbRoom, name);
    c->getParameterLabel(kParamReverbRoom, label);
    EXPECT_STREQ(name, "ReverbRoom");
    EXPECT_STREQ(label, "ReverbRoom");
    c->getParameterDisplay(kParamReverbRoom, display);
    // The display is the value printed with six decimals, a space, then the record's label.
    EXPECT_EQ(std::string(display), "0.500000 " + internals(c).hostParamRecords[kParamReverbRoom]->label);

    // Indices outside those the client answers, including INT_MIN, give "empty" for every text and
    // 0 for the value.
    for (VstInt32 index : {117, 118, 1000, -1, INT_MIN})
    {
        c->getParameterName(index, name);
        c->getParameterLabel(index, label);
        c->getParameterDisplay(index, display);
        EXPECT_STREQ(name, "empty") << index;
        EXPECT_STREQ(label, "empty") << index;
        EXPECT_STREQ(display, "empty") << index;
        EXPECT_EQ(c->getParameter(index), 0.0f) << index;
    }
}

TEST(HostOperations, TextsStayInsideTheirBuffers)
{
    auto c = makeClient();
    // Texts of 200 characters force every getter to cut its copy short.
    internals(c).hostParamRecords[kParamReverbRoom]->name.assign(200, 'n');
    internals(c).hostParamRecords[kParamReverbRoom]->label.assign(200, 'l');
    c->presetFiles().sectionPresetName[0] = std::string(200, 'p');

    Guarded name, display, program, indexed;
    c->getParameterName(kParamReverbRoom, name.bytes);
    c->getParameterDisplay(kParamReverbRoom, display.bytes);
    c->getProgramName(program.bytes);
    c->getProgramNameIndexed(0, -1, indexed.bytes);
    // Parameter texts are cut to kParamTextBytes - 1 characters plus the terminator, with nothing
    // written past kParamTextBytes.
    EXPECT_EQ(std::strlen(name.bytes), std::size_t(KwUniClient::kParamTextBytes - 1));
    EXPECT_TRUE(name.intactFrom(KwUniClient::kParamTextBytes));
    EXPECT_EQ(std::strlen(display.bytes), std::size_t(KwUniClient::kParamTextBytes - 1));
    EXPECT_TRUE(display.intactFrom(KwUniClient::kParamTextBytes));
    // Program names are cut to 23 characters and their terminator, all inside kVstMaxProgNameLen.
    EXPECT_EQ(std::string(program.bytes), std::string(23, 'p'));
    EXPECT_TRUE(program.intactFrom(kVstMaxProgNameLen));
    EXPECT_EQ(std::string(indexed.bytes), std::string(23, 'p'));
    EXPECT_TRUE(indexed.intactFrom(kVstMaxProgNameLen));

    VstParameterProperties p;
    EXPECT_TRUE(c->getParameterProperties(kParamReverbRoom, &p));
    // The properties label carries the name cut to 63 characters; flags stay 0 for a parameter
    // that is not a switch.
    EXPECT_EQ(std::string(p.label), std::string(63, 'n'));
    EXPECT_EQ(p.flags, 0);
}

TEST(HostOperations, ParameterPropertiesMarkSwitchesAndEmptyIndices)
{
    auto c = makeClient();
    VstParameterProperties p;
    // Preset so that the check below shows only label and flags are written.
    p.stepFloat = 7.0f;
    EXPECT_TRUE(c->getParameterProperties(kReverbBypass, &p));
    EXPECT_STREQ(p.label, "Bypass_Reverb");
    EXPECT_EQ(p.flags, kVstParameterIsSwitch);
    EXPECT_EQ(p.stepFloat, 7.0f); // nothing else is written
    for (VstInt32 index : {117, -1})
    {
        VstParameterProperties q;
        // Preset so that the check shows flags are reset even when the call returns false.
        q.flags = 99;
        EXPECT_FALSE(c->getParameterProperties(index, &q));
        EXPECT_STREQ(q.label, "empty");
        EXPECT_EQ(q.flags, 0);
    }
    EXPECT_FALSE(c->getParameterProperties(kParamPatternKeys, nullptr));
}

TEST(HostOperations, AutomationAndEditGesturesReachTheHostOnlyForHostParameters)
{
    auto c = makeClient();
    // One automate call carries the index and value to the host, and the value is also stored.
    c->setParameterAutomated(kParamXloopPitchChng, 0.25f);
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0].opcode, audioMasterAutomate);
    EXPECT_EQ(hostCalls[0].index, kParamXloopPitchChng);
    EXPECT_EQ(hostCalls[0].opt, 0.25f);
    EXPECT_EQ(c->getParameter(kParamXloopPitchChng), 0.25f);

    hostCalls.clear();
    // kHostParamCount is the first index past the host parameters: automating it neither reaches
    // the host nor changes its storage.
    const float before = c->storageFor(kHostParamCount)->load();
    c->setParameterAutomated(kHostParamCount, 0.75f);
    EXPECT_TRUE(hostCalls.empty());
    EXPECT_EQ(c->storageFor(kHostParamCount)->load(), before);

    EXPECT_TRUE(c->beginEdit(kParamXloopPitchChng));
    EXPECT_TRUE(c->endEdit(kParamXloopPitchChng));
    // Gestures outside the host range return false without a host call, so only the two in-range
    // calls are recorded.
    EXPECT_FALSE(c->beginEdit(kHostParamCount));
    EXPECT_FALSE(c->endEdit(200));
    ASSERT_EQ(hostCalls.size(), 2u);
    EXPECT_EQ(hostCalls[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(hostCalls[1].opcode, audioMasterEndEdit);

    // Without a host callback, both gestures return false.
    ProbeClient orphan(std::make_shared<ProbeLog>(), nullptr);
    EXPECT_FALSE(orphan.beginEdit(kParamXloopPitchChng));
    EXPECT_FALSE(orphan.endEdit(kParamXloopPitchChng));
}

TEST(HostOperations, IdentityPinsCapabilitiesAndTail)
{
    auto c = makeClient();
    char text[kVstMaxVendorStrLen];
    EXPECT_TRUE(c->getEffectName(text));
    EXPECT_STREQ(text, "Stepweave");
    EXPECT_TRUE(c->getProductString(text));
    EXPECT_STREQ(text, "Stepweave");
    EXPECT_TRUE(c->getVendorString(text));
    EXPECT_STREQ(text, "Kestrelvane");
    EXPECT_EQ(c->getVendorVersion(), 1044);
    EXPECT_EQ(c->vendorSpecific(kVstFourCC('P', 'r', 'e', 'S'), kVstFourCC('A', 'e', 'C', 's'), nullptr, 2.0f), 0);
    EXPECT_EQ(c->getNumMidiInputChannels(), 1);
    EXPECT_EQ(c->getPlugCategory(), kPlugCategEffect);

    VstPinProperties pin;
    // Pin 0 is the active stereo pair and pin 1 has its own label.
    EXPECT_TRUE(c->getOutputProperties(0, &pin));
    EXPECT_STREQ(pin.label, "Stepweave 1-2");
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    EXPECT_TRUE(c->getOutputProperties(1, &pin));
    EXPECT_STREQ(pin.label, "Stepweave 2");
    for (VstInt32 index : {2, -1})
    {
        VstPinProperties untouched;
        const VstPinProperties fresh;
        // Out-of-range pins return false and leave the struct as it was constructed.
        EXPECT_FALSE(c->getOutputProperties(index, &untouched));
        EXPECT_EQ(std::memcmp(&untouched, &fresh, sizeof(fresh)), 0);
    }

    // Matching is exact and case-sensitive; unknown queries, the empty string and null all get -1.
    const std::pair<const char*, VstInt32> answers[] = {
        {"receiveVstEvents", 1},   {"receiveVstMidiEvent", 1},
        {"sendVstMidiEvent", 0},   {"sendVstEvent", 0},
        {"receiveVstTimeInfo", 1}, {"hasAboutScreen", 0},
        {"sendVstTimeInfo", -1},   {"ReceiveVstEvents", -1},
        {"receivevstevents", -1},  {"", -1},
    };
    for (const auto& [query, answer] : answers)
    {
        std::string copy = query;
        // Copied into a mutable string because canDo takes a non-const pointer.
        EXPECT_EQ(c->canDo(copy.data()), answer) << query;
    }
    EXPECT_EQ(c->canDo(nullptr), -1);

    c->setSampleRate(48000.0f);
    // The tail is one second of frames at the current rate: 48000 at 48 kHz.
    EXPECT_EQ(c->getTailSize(), 48000);
}

TEST(HostOperations, PageMaskBitsByWord)
{
    // Bit n of 0..127 reads word n / 32 at bit n % 32; numbers outside that range are read in the
    // fourth word, so 130 reads bit 2 there, as 98 does.
    FlagSet128 mask;
    mask.words[0] = 1u << 5;
    mask.words[1] = 1u << 3;
    mask.words[2] = 1u << 31;
    mask.words[3] = (1u << 2) | (1u << 31) | 1u;
    const std::pair<int32_t, bool> cases[] = {
        {5, true},  {37, false}, {35, true},  {3, false}, {95, true}, {63, false},     {130, true},
        {98, true}, {2, false},  {127, true}, {-1, true}, {96, true}, {INT_MIN, true}, {INT_MAX, true},
    };
    for (const auto& [bit, set] : cases)
        EXPECT_EQ(KwUniClient::testPageMaskBit(mask, bit), set) << bit;

    auto c = makeClient();
    EXPECT_EQ(c->editorFlag(), 0);
    EXPECT_EQ(c->testEditorBit(0), 1); // the main page starts shown
    EXPECT_EQ(c->testEditorBit(130), 0);
    // Setting page 98 sets bit 2 of the fourth word, which 130 and -30 then read as well.
    c->setEditorPage(98, true);
    EXPECT_EQ(c->testEditorBit(130), 1); // bit 2 of the fourth word
    EXPECT_EQ(c->testEditorBit(98), 1);
    EXPECT_EQ(c->testEditorBit(2), 0);
    EXPECT_EQ(c->testEditorBit(-30), 1); // any other number lands in the fourth word too
}

TEST(HostOperations, ManualFolderOnlyWhenItExists)
{
    // A folder is returned only when the stored install path holds an existing Manual directory; a
    // trailing slash on the path still yields a single separator.
    const auto root = freshTestFolder("manual");
    writeRegistryValue("installpath", "");
    EXPECT_EQ(KwUniClient::manualFolder(), "");
    writeRegistryValue("installpath", root.c_str());
    EXPECT_EQ(KwUniClient::manualFolder(), "");
    std::filesystem::create_directories(root / "Manual");
    EXPECT_EQ(KwUniClient::manualFolder(), root.string() + "/Manual/");
    writeRegistryValue("installpath", (root.string() + "/").c_str());
    EXPECT_EQ(KwUniClient::manualFolder(), root.string() + "/Manual/");
    // A stored path with shell characters is only ever one argument of the opener; here it names no folder.
    writeRegistryValue("installpath", (root.string() + "/x; touch pwned").c_str());
    EXPECT_EQ(KwUniClient::manualFolder(), "");
    // Reset so that later tests find an empty install path.
    writeRegistryValue("installpath", "");
}

TEST(HostOperations, ProgramStepsWalkTheBankFolders)
{
    // Folder A holds two items and B three; in the expectations below a logged id reads as folder
    // index times 100 plus item, so b2 is 102.
    const auto root = makeProbeBank("host-programs", {{"A", 2}, {"B", 3}});
    auto log = std::make_shared<ProbeLog>();
    auto c = makeClient(log);
    useProbeBank(*c, root);
    char name[kVstMaxProgNameLen];
    c->getProgramName(name);
    EXPECT_STREQ(name, "default");

    struct Step
    {
        VstInt32 program;
        int32_t position, current, id;
        const char* name;
    };
    const Step steps[] = {
        {1, 0, 1, 1, "a1"},                        // an item of the current folder
        {5, 1, 0, 100, "b0"},                      // past the folder's end: the next folder's first item
        {2, 1, 2, 102, "b2"},  {9, 0, 0, 0, "a0"}, // past the last folder: back to the first
        {-1, 1, 2, 102, "b2"},                     // step back from the first folder: the last folder's last item
    };
    // Each step must trigger exactly one load, and the name and folder shown must come from the
    // loaded item.
    for (const Step& s : steps)
    {
        const std::size_t reads = log->ids().size();
        c->setProgram(s.program);
        EXPECT_EQ(c->stateCodec().programBankPosition(), s.position) << s.program;
        EXPECT_EQ(c->getProgram(), s.current) << s.program;
        ASSERT_EQ(log->ids().size(), reads + 1) << s.program;
        EXPECT_EQ(log->ids().back(), s.id) << s.program;
        EXPECT_EQ(c->presetFiles().sectionPresetName[0], s.name) << s.program;
        EXPECT_EQ(c->presetFiles().sectionPresetFolder[0], s.position == 0 ? "A" : "B");
    }
    // The host's read: not quiet, and with the hold handshake.
    const ProbeLog::Read read = log->reads.back();
    EXPECT_FALSE(read.quiet || read.noWait);

    // The current number again does nothing, whatever the engine holds.
    c->presetFiles().sectionPresetName[0] = "edited";
    // Program 2 is already current, so no load happens: the log stays at five reads and the edited
    // name is kept.
    c->setProgram(2);
    EXPECT_EQ(log->ids().size(), 5u);
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "edited");

    c->getProgramName(name);
    EXPECT_STREQ(name, "b2");
    char indexed[kVstMaxProgNameLen];
    // Indexed names list the current folder's items; index 3 is past B's three items and reads
    // "empty".
    EXPECT_TRUE(c->getProgramNameIndexed(0, 1, indexed));
    EXPECT_STREQ(indexed, "b1");
    EXPECT_TRUE(c->getProgramNameIndexed(0, 3, indexed));
    EXPECT_STREQ(indexed, "empty");

    c->presetFiles().sectionPresetName[0] = "b1";
    int folder = -5, item = -5;
    // The search matches the current preset name exactly, writes its folder and item and returns
    // 1; a partial name returns 0 and leaves both outputs as they were.
    EXPECT_EQ(c->findProgramByName(&folder, &item), 1);
    EXPECT_EQ(folder, 1);
    EXPECT_EQ(item, 1);
    c->presetFiles().sectionPresetName[0] = "b";
    folder = item = -5;
    EXPECT_EQ(c->findProgramByName(&folder, &item), 0);
    EXPECT_EQ(folder, -5);
    EXPECT_EQ(item, -5);
}

TEST(HostOperations, StepBackIntoAnEmptyFolderLoadsNothing)
{
    const auto root = makeProbeBank("host-empty", {{"A", 2}, {"C", 0}});
    auto log = std::make_shared<ProbeLog>();
    auto c = makeClient(log);
    useProbeBank(*c, root);
    // Stepping back lands on the empty folder C: the position moves to it but nothing is loaded
    // and the name stays "default".
    c->setProgram(-1);
    EXPECT_EQ(c->stateCodec().programBankPosition(), 1);
    EXPECT_EQ(c->getProgram(), 0);
    EXPECT_TRUE(log->ids().empty());
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "default");
}

TEST(HostOperations, FailedProgramLoadKeepsNameAndFolder)
{
    const auto root = makeProbeBank("host-failed", {{"A", 3}});
    auto log = std::make_shared<ProbeLog>();
    // The load of item 2 fails; the program number still becomes 2, but the name and folder keep
    // their earlier values.
    log->failing = {2};
    auto c = makeClient(log);
    useProbeBank(*c, root);
    c->setProgram(1);
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "a1");
    c->presetFiles().sectionPresetFolder[0] = "kept";
    c->setProgram(2);
    EXPECT_EQ(c->getProgram(), 2);
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "a1");
    EXPECT_EQ(c->presetFiles().sectionPresetFolder[0], "kept");
}

TEST(HostOperations, WithoutABankProgramsChangeOnlyTheNumber)
{
    auto c = makeClient();
    // An empty preset path and a rebuilt list leave no bank, so setProgram only stores the number
    // and getProgramName reads "empty".
    writeRegistryValue("presetpath0", "");
    c->buildMidiProgramList();
    c->setProgram(4);
    EXPECT_EQ(c->getProgram(), 4);
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "default");
    int folder = 0, item = 0;
    EXPECT_EQ(c->findProgramByName(&folder, &item), 0);
    char name[kVstMaxProgNameLen];
    c->getProgramName(name);
    EXPECT_STREQ(name, "empty");
    // With nothing recorded, undo and redo are only required to return.
    c->undo(); // nothing recorded: nothing happens
    c->redo();
}

} // namespace KW_TEST_FILE_ID
