#include "platform/vst/AEffEditor.h"
#include "platform/vst/AudioEffectX.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
struct HostCall
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

// Every host call in order. hostTime is what audioMasterGetTime returns a pointer to.
std::vector<HostCall> hostCalls;
VstTimeInfo hostTime;

VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    hostCalls.push_back({opcode, index, value, opt});
    switch (opcode)
    {
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&hostTime);
    case audioMasterGetVendorString:
        // Writes into the caller's buffer, which the tests size with kVstMaxVendorStrLen.
        std::strcpy(static_cast<char*>(ptr), "TestVendor");
        return 1;
    case audioMasterCanDo:
        // The host claims only "sizeWindow".
        return std::strcmp(static_cast<char*>(ptr), "sizeWindow") == 0 ? 1 : 0;
    default:
        return 0;
    }
}

// A plug-in that records which of its operations the record and the dispatcher reached.
class ProbeEffect : public AudioEffectX
{
  public:
    // 128 programs and 117 parameters, which the record must report.
    explicit ProbeEffect(audioMasterCallback host) : AudioEffectX(host, 128, 117) {}

    void processReplacing(float** in, float** out, VstInt32 frames) override
    {
        for (VstInt32 i = 0; i < frames; ++i)
            out[0][i] = in[0][i] * 2.0f;
    }
    // index % 4 maps every non-negative index onto one of the four slots.
    void setParameter(VstInt32 index, float value) override { params[index % 4] = value; }
    float getParameter(VstInt32 index) override { return params[index % 4]; }
    void suspend() override { calls += "suspend;"; }
    void resume() override { calls += "resume;"; }
    void setSampleRate(float rate) override
    {
        // Calls the base so that getSampleRate reports the new rate.
        AudioEffect::setSampleRate(rate);
        calls += "rate;";
    }
    void undo() override { calls += "undo;"; }
    void redo() override { calls += "redo;"; }
    void notifyEditor() override { calls += "notify;"; }
    void openManual() override { calls += "manual;"; }
    VstIntPtr editorFlag() override { return 7; }
    // Only bit 130 reads as set.
    VstIntPtr testEditorBit(VstInt32 bit) override { return bit == 130 ? 1 : 0; }
    VstInt32 getChunk(void** data, bool) override
    {
        *data = chunk;
        // 12 bytes: the 11 characters plus the terminating NUL.
        return sizeof(chunk);
    }
    VstInt32 setChunk(void* data, VstInt32 size, bool) override
    {
        lastChunkSize = size;
        lastChunk = data;
        return 1;
    }
    // Returns the event count, so the dispatcher's answer shows the events arrived.
    VstInt32 processEvents(VstEvents* events) override { return events->numEvents; }
    VstInt32 canDo(char* text) override { return std::strcmp(text, "receiveVstEvents") == 0 ? 1 : -1; }

    std::string calls;
    float params[4] = {};
    char chunk[12] = "state-bytes";
    VstInt32 lastChunkSize = -1;
    void* lastChunk = nullptr;
};
} // namespace

TEST(VstStandIn, RecordCarriesIdentityAndTrampolines)
{
    ProbeEffect fx(recordingHost);
    AEffect* e = fx.getAeffect();
    EXPECT_EQ(e->magic, kVstFourCC('V', 's', 't', 'P'));
    EXPECT_EQ(e->uniqueID, kVstFourCC('N', 'o', 'E', 'f'));
    // The first character goes into the highest byte: 'k' 0x6B, 'w' 0x77, 's' 0x73, 't' 0x74.
    EXPECT_EQ(kVstFourCC('k', 'w', 's', 't'), 0x6B777374);
    EXPECT_EQ(e->numPrograms, 128);
    EXPECT_EQ(e->numParams, 117);
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 2);
    // Only the replacing flag is set, because no editor has been set yet.
    EXPECT_EQ(e->flags, effFlagsCanReplacing);
    // object points back at the C++ instance, which is how the record's functions find it.
    EXPECT_EQ(e->object, &fx);

    float inBuf[3] = {1, 2, 3}, outBuf[3] = {};
    float* in[] = {inBuf};
    float* out[] = {outBuf};
    // The call goes through the record's function pointer: 3 × 2 = 6.
    e->processReplacing(e, in, out, 3);
    EXPECT_EQ(outBuf[2], 6.0f);
    e->setParameter(e, 2, 0.25f);
    EXPECT_EQ(e->getParameter(e, 2), 0.25f);
}

TEST(VstStandIn, MakerCallbacksReachTheInsertedOperations)
{
    ProbeEffect fx(recordingHost);
    AEffect* e = fx.getAeffect();
    e->undo(e);
    e->redo(e);
    e->notifyEditor(e);
    e->openManual(e);
    e->makerHook(e);
    // makerHook is not overridden here, so it adds nothing to the log.
    EXPECT_EQ(fx.calls, "undo;redo;notify;manual;");
    EXPECT_EQ(e->editorFlag(e), 7);
    EXPECT_EQ(e->testEditorBit(e, 130), 1);
    EXPECT_EQ(e->testEditorBit(e, 3), 0);
}

TEST(VstStandIn, DispatcherRoutesHostRequests)
{
    ProbeEffect fx(recordingHost);
    AEffect* e = fx.getAeffect();

    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(fx.getSampleRate(), 48000.0f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    // A value of 0 suspends and a value of 1 resumes.
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(fx.calls, "rate;suspend;resume;");

    void* data = nullptr;
    // Returns the chunk size and writes the chunk's address through ptr.
    EXPECT_EQ(e->dispatcher(e, effGetChunk, 0, 0, &data, 0.0f), 12);
    EXPECT_EQ(data, fx.chunk);
    char bytes[8] = {};
    e->dispatcher(e, effSetChunk, 0, 8, bytes, 0.0f);
    EXPECT_EQ(fx.lastChunkSize, 8);
    EXPECT_EQ(fx.lastChunk, bytes);

    VstEvents events;
    events.numEvents = 3;
    EXPECT_EQ(e->dispatcher(e, effProcessEvents, 0, 0, &events, 0.0f), 3);
    char can[] = "receiveVstEvents";
    char cannot[] = "sendVstEvents";
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, can, 0.0f), 1);
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, cannot, 0.0f), -1);
    EXPECT_EQ(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0.0f), 2400);
    // Requests that carry a buffer are refused without one instead of writing through null.
    EXPECT_EQ(e->dispatcher(e, effGetChunk, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, nullptr, 0.0f), 0);
    // An unknown opcode answers 0.
    EXPECT_EQ(e->dispatcher(e, 9999, 0, 0, nullptr, 0.0f), 0);
}

TEST(VstStandIn, HostQueriesUseTheCallback)
{
    hostCalls.clear();
    ProbeEffect fx(recordingHost);
    hostTime.tempo = 133.0;
    // The flags reach the host as the call's value.
    VstTimeInfo* t = fx.getTimeInfo(0x1E02);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tempo, 133.0);
    ASSERT_FALSE(hostCalls.empty());
    EXPECT_EQ(hostCalls.back().opcode, audioMasterGetTime);
    EXPECT_EQ(hostCalls.back().value, 0x1E02);

    char vendor[kVstMaxVendorStrLen];
    EXPECT_TRUE(fx.getHostVendorString(vendor));
    EXPECT_STREQ(vendor, "TestVendor");

    char sizeWindow[] = "sizeWindow";
    char other[] = "offline";
    EXPECT_TRUE(fx.canHostDo(sizeWindow));
    EXPECT_FALSE(fx.canHostDo(other));

    // Sets the parameter and reports it to the host, with the index as index and the value in opt.
    fx.setParameterAutomated(1, 0.75f);
    EXPECT_EQ(fx.getParameter(1), 0.75f);
    EXPECT_EQ(hostCalls.back().opcode, audioMasterAutomate);
    EXPECT_EQ(hostCalls.back().index, 1);
    EXPECT_EQ(hostCalls.back().opt, 0.75f);

    fx.beginEdit(5);
    EXPECT_EQ(hostCalls.back().opcode, audioMasterBeginEdit);
    fx.endEdit(5);
    EXPECT_EQ(hostCalls.back().opcode, audioMasterEndEdit);
}

TEST(VstStandIn, NoHostCallbackAnswersNothing)
{
    ProbeEffect fx(nullptr);
    EXPECT_EQ(fx.getTimeInfo(0), nullptr);
    char vendor[kVstMaxVendorStrLen] = "junk";
    EXPECT_FALSE(fx.getHostVendorString(vendor));
    // On failure the buffer is set to an empty string.
    EXPECT_STREQ(vendor, "");
    EXPECT_FALSE(fx.updateDisplay());
    // Without a host, the version reported is 1.
    EXPECT_EQ(fx.getMasterVersion(), 1);
}

TEST(VstStandIn, EditorFlagFollowsSetEditor)
{
    ProbeEffect fx(recordingHost);
    auto* editor = new AEffEditor(&fx);
    fx.setEditor(editor);
    // setEditor also sets effFlagsHasEditor in the record.
    EXPECT_TRUE(fx.getAeffect()->flags & effFlagsHasEditor);
    int parent = 0;
    AEffect* e = fx.getAeffect();
    // Opening passes a parent pointer; closing needs none.
    e->dispatcher(e, effEditOpen, 0, 0, &parent, 0.0f);
    EXPECT_TRUE(editor->isOpen());
    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(editor->isOpen());
}

} // namespace KW_TEST_FILE_ID
