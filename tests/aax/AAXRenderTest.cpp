/*
 * Tests the adapter's render path. Host MIDI packets become plug-in events, at most 256 per
 * render. Stereo and mono contexts both hand the plug-in two channel pointers, and mono points
 * both at one buffer. The master bypass copies input to output without processing but still
 * delivers MIDI. A context with an unset effect pointer is skipped, and a null one ends the call.
 * Each test builds a TestInstance, fills Buffers and renders through it.
 */
#include "tests/aax/AAXTestSupport.h"
#include "tests/common/KwAllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Two channels of n samples. The input is a fixed pattern in [-0.5, 0.5), for example (37 + 0) %
// 97 / 97 - 0.5 for sample 1 of channel 0. The output is prefilled with -7 so that untouched
// samples show.
struct Buffers
{
    std::vector<float> in[2];
    std::vector<float> out[2];
    // Raw pointers handed to render; they stay valid because the vectors are never resized after
    // construction.
    float* inputs[2];
    float* outputs[2];
    explicit Buffers(int n)
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize(static_cast<size_t>(n));
            out[c].assign(static_cast<size_t>(n), -7.0f);
            for (int i = 0; i < n; ++i)
                in[c][static_cast<size_t>(i)] = static_cast<float>((i * 37 + c * 11) % 97) / 97.0f - 0.5f;
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
};

// The fourth data byte is set to 0x7F so a test can see that it is not copied into the event.
AAX_CMidiPacket packet(uint32_t time, uint8_t a, uint8_t b, uint8_t c, uint32_t length = 3)
{
    AAX_CMidiPacket p;
    p.mTimestamp = time;
    p.mLength = length;
    p.mData[0] = a;
    p.mData[1] = b;
    p.mData[2] = c;
    p.mData[3] = 0x7F;
    return p;
}
} // namespace

TEST(AAXRender, MidiPacketsBecomeEventsOfAtMost256)
{
    TestInstance instance;
    Buffers b(64);
    // A packet whose length is 1 still arrives with all three data bytes, as the checks below
    // show.
    instance.setPackets({packet(17, 0x90, 0x3C, 0x64, 1)});
    instance.render(false, b.inputs, b.outputs, 64);
    KwTestPlugin& p = instance.plugin();
    ASSERT_EQ(p.processEventsCalls, 1);
    ASSERT_EQ(p.eventCount, 1);
    EXPECT_EQ(p.received[0].deltaFrames, 17);
    EXPECT_EQ(static_cast<uint8_t>(p.received[0].midiData[0]), 0x90);
    EXPECT_EQ(static_cast<uint8_t>(p.received[0].midiData[1]), 0x3C);
    EXPECT_EQ(static_cast<uint8_t>(p.received[0].midiData[2]), 0x64);
    EXPECT_EQ(p.received[0].midiData[3], 0); // the fourth byte is never copied
    EXPECT_EQ(p.received[0].type, 1);
    EXPECT_EQ(p.received[0].flags, 1);

    std::vector<AAX_CMidiPacket> many;
    // Data byte 1 is i & 0x7F and byte 2 is i >> 7, so event 255 carries 0x7F and 1. That shows
    // the first 256 packets are kept in order.
    for (uint32_t i = 0; i < 300; ++i)
        many.push_back(packet(i % 64, 0xB0, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(i >> 7)));
    instance.setPackets(many);
    instance.render(false, b.inputs, b.outputs, 64);
    ASSERT_EQ(p.processEventsCalls, 2);
    ASSERT_EQ(p.eventCount, 256);
    EXPECT_EQ(p.received[255].midiData[1], static_cast<char>(255 & 0x7F));
    EXPECT_EQ(p.received[255].midiData[2], 1);
    EXPECT_EQ(instance.adapter->getMidiIn().count, 0u);

    // An empty packet list and then a missing stream each still process audio but make no
    // processEvents call: four renders, two event calls.
    instance.setPackets({});
    instance.render(false, b.inputs, b.outputs, 64);
    instance.midi.noStream = true;
    instance.render(false, b.inputs, b.outputs, 64);
    EXPECT_EQ(p.processEventsCalls, 2);
    EXPECT_EQ(p.processCalls, 4);
}

TEST(AAXRender, StereoAndMonoHandThePluginTwoChannels)
{
    TestInstance instance;
    KwTestPlugin& p = instance.plugin();
    p.values[0] = 0.25f; // gain 0.75
    Buffers b(100);
    instance.render(false, b.inputs, b.outputs, 100);
    EXPECT_EQ(p.lastInputs[0], b.inputs[0]);
    EXPECT_EQ(p.lastInputs[1], b.inputs[1]);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(b.out[1][static_cast<size_t>(i)], b.in[1][static_cast<size_t>(i)] * 0.75f);

    Buffers m(100);
    // In mono, both input pointers and both output pointers handed to the plug-in are channel 0's.
    instance.render(true, m.inputs, m.outputs, 100);
    EXPECT_EQ(p.lastInputs[0], m.inputs[0]);
    EXPECT_EQ(p.lastInputs[1], m.inputs[0]);
    EXPECT_EQ(p.lastOutputs[0], m.outputs[0]);
    EXPECT_EQ(p.lastOutputs[1], m.outputs[0]);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(m.out[0][static_cast<size_t>(i)], m.in[0][static_cast<size_t>(i)] * 0.75f);
    EXPECT_EQ(m.out[1][0], -7.0f); // the mono procedure has one channel only
}

TEST(AAXRender, BypassCopiesBitExactAndStillDeliversMidi)
{
    for (bool mono : {false, true})
    {
        TestInstance instance;
        // The bypass set here only reaches the render once GenerateCoefficients posts it as the
        // bypass word.
        instance.adapter->SetParameterNormalizedValue(instance.adapter->masterBypassID(), 1.0);
        instance.adapter->GenerateCoefficients();
        ASSERT_EQ(instance.controller.bypassWord, 1);
        Buffers b(333);
        b.in[0][5] = 1e-39f; // a denormal survives the copy as it is
        instance.setPackets({packet(3, 0x90, 60, 100)});
        instance.render(mono, b.inputs, b.outputs, 333);
        EXPECT_EQ(instance.plugin().processCalls, 0);
        EXPECT_EQ(instance.plugin().processEventsCalls, 1);
        // memcmp compares bytes, so the copy must be bit-exact, the denormal included.
        for (int c = 0; c < (mono ? 1 : 2); ++c)
            EXPECT_EQ(std::memcmp(b.out[c].data(), b.in[c].data(), 333 * sizeof(float)), 0);
    }
}

TEST(AAXRender, ContextsWithoutAdapterAreNotProcessed)
{
    TestInstance first;
    TestInstance second;
    Buffers b(16);
    for (TestInstance* t : {&first, &second})
    {
        t->inputs[0] = b.inputs[0];
        t->inputs[1] = b.inputs[1];
        t->outputs[0] = b.outputs[0];
        t->outputs[1] = b.outputs[1];
        t->frames = 16;
    }
    // A set field-6 pointer whose address has not arrived: skipped, later contexts run.
    KwAAXWrapperParameters* none = nullptr;
    first.context.effect = &none;
    void* contexts[2] = {&first.context, &second.context};
    // The contexts are passed as a begin and end pointer pair.
    renderAudioStereo(contexts, contexts + 2);
    EXPECT_EQ(first.plugin().processCalls, 0);
    EXPECT_EQ(second.plugin().processCalls, 1);
    // A null field-6 pointer ends the call.
    first.context.effect = nullptr;
    renderAudioStereo(contexts, contexts + 2);
    EXPECT_EQ(second.plugin().processCalls, 1);
}

TEST(AAXRender, NoAllocationInTheRenderProcedure)
{
    TestInstance instance;
    Buffers b(512);
    std::vector<AAX_CMidiPacket> many;
    for (uint32_t i = 0; i < 300; ++i)
        many.push_back(packet(i, 0x90, 60, 1));
    instance.setPackets(many);
    // The guard counts allocations while it lives; the rounds alternate stereo and mono, with 300
    // packets pending.
    KwAllocationGuard guard;
    for (int round = 0; round < 10; ++round)
        instance.render(round % 2 == 0, b.inputs, b.outputs, 512);
    EXPECT_EQ(guard.count(), 0u);
}

} // namespace KW_TEST_FILE_ID
