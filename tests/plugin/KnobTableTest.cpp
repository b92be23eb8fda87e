#include "tests/plugin/ProcessFixture.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Logs the parameter applications that the knob tables make.
struct LoggingClient : KwUniClient
{
    LoggingClient() : KwUniClient(clockHost, 0, 0) { calls.reserve(1024); }
    void setParameter(VstInt32 index, float value) override
    {
        calls.emplace_back(index, value);
        KwUniClient::setParameter(index, value);
    }
    std::vector<std::pair<int, float>> calls;
};

const int kReverbBlock = kLaneDefs[kLaneReverb].block;
const int kPhaserBlock = kLaneDefs[kLanePhaser].block;
const int kDelayBlock = kLaneDefs[kLaneDelay].block;
const int kXLoopBlock = kLaneDefs[kLaneXLoop].block;

// 64000 Hz: one control tick per millisecond, so smoothing times count ticks exactly.
std::unique_ptr<LoggingClient> makeClient()
{
    hostStopped();
    auto c = std::make_unique<LoggingClient>();
    c->setSampleRate(64000.0f);
    // The stored smoothing times glide some tables over many ticks: jump instead, so that one tick settles them.
    for (KwKnobTableBlock& t : c->knobTables())
    {
        t.side[0].smoothMs.store(0.0f);
        t.side[1].smoothMs.store(0.0f);
    }
    // Let the first tick's glide and watches settle, then log afresh.
    c->transport().setCurrentStep(0.0f);
    c->runKnobTables();
    c->calls.clear();
    return c;
}

void selectKnob(KwKnobTableBlock& t, int which, int option)
{
    t.side[which].targetSelectInt = option;
    t.side[which].targetSelect.store(static_cast<float>(option));
}

void setStep(KwKnobTableBlock& t, int which, uint64_t column, float v)
{
    t.side[which].table->setValueAt(column, 0, v);
}

std::vector<int> indices(const std::vector<std::pair<int, float>>& calls)
{
    std::vector<int> out;
    for (const auto& call : calls)
        out.push_back(call.first);
    return out;
}
} // namespace

TEST(KnobTables, FollowTheStepsAndApplyOnlyChanges)
{
    auto c = makeClient();
    KwKnobTableBlock& t = c->knobTables().block(kReverbBlock);
    selectKnob(t, 0, 2); // ReverbRoom (67)
    t.side[0].smoothMs.store(0.0f);
    setStep(t, 0, 0, 0.2f);
    setStep(t, 0, 1, 0.2f);
    setStep(t, 0, 2, 0.75f);
    for (float step : {0.0f, 1.0f, 2.0f})
    {
        c->transport().setCurrentStep(step);
        c->runKnobTables();
    }
    EXPECT_EQ(c->calls, (std::vector<std::pair<int, float>>{{67, 0.2f}, {67, 0.75f}}));
    EXPECT_EQ(c->lanes()[kLaneReverb].knobs[67 - 67].value.load(), 0.75f);

    // Smoothing over four ticks, the first in the tick of the change.
    c->calls.clear();
    t.side[0].smoothMs.store(4.0f);
    setStep(t, 0, 3, 0.25f);
    c->transport().setCurrentStep(3.0f);
    for (int tick = 0; tick < 6; ++tick)
        c->runKnobTables();
    EXPECT_EQ(c->calls, (std::vector<std::pair<int, float>>{{67, 0.625f}, {67, 0.5f}, {67, 0.375f}, {67, 0.25f}}));

    // An output beyond 0..1 reaches the knob held to it, as the host's automation and a state's records do.
    c->calls.clear();
    t.side[0].smoothMs.store(0.0f);
    setStep(t, 0, 4, 1.7f);
    setStep(t, 0, 5, -0.5f);
    for (float step : {4.0f, 5.0f})
    {
        c->transport().setCurrentStep(step);
        c->runKnobTables();
    }
    EXPECT_EQ(c->calls, (std::vector<std::pair<int, float>>{{67, 1.0f}, {67, 0.0f}}));
    t.side[0].smoothMs.store(4.0f);

    // Holding (play mode 2): the target stays where it was.
    c->calls.clear();
    t.side[0].tableRow = 2.0f;
    c->transport().setCurrentStep(0.0f);
    for (int tick = 0; tick < 6; ++tick)
        c->runKnobTables();
    EXPECT_EQ(c->calls.size(), 4u); // the hold takes this step's value once more, then stays
    c->calls.clear();
    c->transport().setCurrentStep(2.0f);
    for (int tick = 0; tick < 6; ++tick)
        c->runKnobTables();
    EXPECT_TRUE(c->calls.empty());

    // No knob selected: nothing is applied; a column outside the table reads 0.
    auto d = makeClient();
    KwKnobTableBlock& u = d->knobTables().block(kReverbBlock);
    selectKnob(u, 0, 0);
    setStep(u, 0, 5, 0.9f);
    d->transport().setCurrentStep(5.0f);
    d->runKnobTables();
    EXPECT_TRUE(d->calls.empty());
    EXPECT_EQ(u.side[0].targetSlots[0].load(), 0.9f);
    for (float step : {-4.0f, 40.0f, 3.0e9f, NAN})
    {
        d->transport().setCurrentStep(step);
        d->runKnobTables();
        EXPECT_EQ(d->knobTables().stepValue(kReverbBlock, 0), 0.0f) << step;
    }
}

TEST(KnobTables, TableBWinsOnlyWhenBothChanged)
{
    auto c = makeClient();
    KwKnobTableBlock& t = c->knobTables().block(kReverbBlock);
    selectKnob(t, 0, 2);
    selectKnob(t, 1, 2);
    setStep(t, 0, 1, 0.2f);
    setStep(t, 1, 1, 0.7f);
    c->transport().setCurrentStep(1.0f);
    c->runKnobTables();
    EXPECT_EQ(c->lanes()[kLaneReverb].knobs[0].value.load(), 0.7f);
    setStep(t, 0, 2, 0.3f);
    setStep(t, 1, 2, 0.7f);
    c->transport().setCurrentStep(2.0f);
    c->runKnobTables();
    EXPECT_EQ(c->lanes()[kLaneReverb].knobs[0].value.load(), 0.3f);
    // A table change that leaves the knob's value as last sent makes no call.
    c->calls.clear();
    t.side[0].targetSlots[2].store(0.5f);
    t.side[1].targetSlots[2].store(0.3f);
    c->applyKnobWatches(kReverbBlock);
    EXPECT_TRUE(c->calls.empty());
}

TEST(KnobTables, KnobsAreResolvedInTheLaneCallOrder)
{
    auto c = makeClient();
    // Values no knob holds yet, so that every slot makes a call.
    for (int option = 1; option <= 5; ++option)
    {
        c->knobTables()
            .block(kPhaserBlock)
            .side[0]
            .targetSlots[option]
            .store(0.1f * static_cast<float>(option) + 0.01f);
        c->knobTables().block(kXLoopBlock).side[0].targetSlots[option].store(0.1f * static_cast<float>(option) + 0.01f);
    }
    c->applyKnobWatches(kPhaserBlock);
    // Mix, Rate, Feed, Width, Depth.
    EXPECT_EQ(indices(c->calls), (std::vector<int>{55, 50, 53, 54, 52}));
    c->calls.clear();
    c->applyKnobWatches(kXLoopBlock);
    // Size, Envelope, Sizechng, PitchChng, Mix.
    EXPECT_EQ(indices(c->calls), (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST(KnobTables, RecordingWritesTheKnobIntoEachNewStep)
{
    auto c = makeClient();
    c->patternSelect().currentPattern = 0.0f;
    for (int block : {kReverbBlock, kDelayBlock})
    {
        KwKnobTableBlock& t = c->knobTables().block(block);
        t.side[0].tableTarget = 3.0f; // active, armed and the knob held
        t.side[0].tableRow = 2.0f;    // recording tables hold their output
        t.side[0].targetValue = 0.6f;
        for (float step : {4.0f, 4.0f, 5.0f})
        {
            c->transport().setCurrentStep(step);
            c->runKnobTables();
        }
        EXPECT_EQ(t.side[0].table->getValueAt(4, 0), 0.6f) << block;
        EXPECT_EQ(t.side[0].table->getValueAt(5, 0), 0.6f) << block;
        // Recording stops: the present step is written once more.
        t.side[0].targetValue = 0.8f;
        t.side[0].tableTarget = 1.0f;
        c->transport().setCurrentStep(6.0f);
        c->runKnobTables();
        EXPECT_EQ(t.side[0].table->getValueAt(6, 0), 0.8f) << block;
        c->transport().setCurrentStep(7.0f);
        c->runKnobTables();
        EXPECT_NE(t.side[0].table->getValueAt(7, 0), 0.8f) << block;
    }
}

// A knob table plays the row of the selected pattern and nothing else: whatever the next pattern's row holds
// (a non-finite value from a damaged state, or just another number), the step value is the playing row's word.
TEST(KnobTables, PlayOnlyTheSelectedPatternsRow)
{
    struct Case
    {
        float playing;
        float nextRow;
    };
    const Case cases[] = {
        {0.3f, INFINITY}, {0.3f, -INFINITY}, {0.3f, NAN}, {-0.0f, 0.5f}, {1.0f, 0.0f},
    };
    for (const Case& k : cases)
    {
        auto c = makeClient();
        KwKnobTableBlock& t = c->knobTables().block(kReverbBlock);
        selectKnob(t, 0, 2); // ReverbRoom (67)
        t.side[0].table->setValueAt(0, 0, k.playing);
        t.side[0].table->setValueAt(0, 1, k.nextRow);
        c->transport().setCurrentStep(0.0f);
        c->runKnobTables();
        float read = c->knobTables().stepValue(kReverbBlock, 0);
        EXPECT_EQ(std::memcmp(&read, &k.playing, sizeof(float)), 0) << k.playing << " " << k.nextRow;
        EXPECT_TRUE(std::isfinite(c->lanes()[kLaneReverb].knobs[0].value.load())) << k.nextRow;

        // Selecting the next pattern plays its row.
        t.side[0].table->setCurrentRow(1);
        c->runKnobTables();
        read = c->knobTables().stepValue(kReverbBlock, 0);
        EXPECT_EQ(std::memcmp(&read, &k.nextRow, sizeof(float)), 0) << k.playing << " " << k.nextRow;
    }
}

// A tick reads every table before any table records: a step recorded in this tick plays from the next one on, for
// tables that record into the selected pattern's row and into the current row alike, whichever block comes first.
TEST(KnobTables, ATickPlaysTheStepAsItWasBeforeItsRecording)
{
    for (int block : {kReverbBlock, kDelayBlock, kXLoopBlock})
    {
        auto c = makeClient();
        c->patternSelect().currentPattern = 0.0f;
        KwKnobTableBlock& t = c->knobTables().block(block);
        setStep(t, 0, 4, 0.2f);
        t.side[0].tableTarget = 3.0f; // active, armed and the knob held
        t.side[0].tableRow = 0.0f;    // following the steps
        t.side[0].targetValue = 0.6f;
        c->transport().setCurrentStep(4.0f);
        c->runKnobTables();
        EXPECT_EQ(c->knobTables().stepValue(block, 0), 0.2f) << block;
        EXPECT_EQ(t.side[0].table->getValueAt(4, 0), 0.6f) << block;
        c->runKnobTables();
        EXPECT_EQ(c->knobTables().stepValue(block, 0), 0.6f) << block;
    }
}

} // namespace KW_TEST_FILE_ID
