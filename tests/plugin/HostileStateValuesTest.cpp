#include "tests/plugin/ProcessFixture.h"
#include "tests/plugin/StateTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

// Values a state, a lane preset or a host's automation brings that the engine cannot play: a word that is no
// number refuses the whole chunk, a number outside what the engine plays is held to it, and what was accepted
// is saved back as it was held.
namespace
{
using namespace statetest;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Where a record's words start (after its size word) in a preset chunk's words; 0 when the chunk has no such
// record.
std::size_t recordWords(const Words& w, int32_t number)
{
    std::size_t at = 5 + 4; // header, position word, family, version, records marker
    while (at + 1 < w.size() && static_cast<int32_t>(w[at]) != -1)
    {
        const int32_t size = static_cast<int32_t>(w[at + 1]);
        if (static_cast<int32_t>(w[at]) == number)
            return at + 2;
        at += 2 + static_cast<std::size_t>(size);
    }
    return 0;
}

// Where the controller map starts: right after the record list's end mark.
std::size_t mapWords(const Words& w)
{
    std::size_t at = 5 + 4;
    while (at + 1 < w.size() && static_cast<int32_t>(w[at]) != -1)
        at += 2 + static_cast<std::size_t>(static_cast<int32_t>(w[at + 1]));
    return at + 1;
}

float wordFloat(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

std::unique_ptr<KwUniClient> playingClient()
{
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(44100.0f);
    c->setParameter(kParamRstMidi, 0.0f); // the sequencer follows the host's transport
    for (int lane = 0; lane < kLaneCount; ++lane)
        addZone(*c, lane, 0, 31);
    return c;
}

// Half a second of a loud square wave through every lane: the largest magnitude out, or infinity for a sample
// that is no number.
float peakOfHalfASecond(KwUniClient& c)
{
    hostPlays(0.0);
    constexpr int kBlock = 512;
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    float peak = 0.0f;
    for (int done = 0; done < 22050; done += kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
            inL[i] = inR[i] = ((done + i) / 50) % 2 == 0 ? 0.9f : -0.9f;
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        c.processReplacing(ins, outs, kBlock);
        for (int i = 0; i < kBlock; ++i)
            for (float x : {outL[i], outR[i]})
                peak = std::isfinite(x) ? std::max(peak, std::fabs(x)) : kInf;
        hostTime.ppqPos += static_cast<double>(kBlock) / static_cast<double>(c.systemInfo().samplesPerBeat);
    }
    return peak;
}

struct WordCase
{
    const char* what;
    int32_t record;
    std::size_t offset; // in the record's words
    float value;
    bool accepted;
    float held; // the word saved back when accepted
};

// One word of a state changed: refused (the instance keeps its state) or accepted with the value held, saved back
// held, stable over a further save and load, and played with finite output of a sane level.
void checkWordCase(const WordCase& k, int section)
{
    SCOPED_TRACE(k.what);
    auto c = playingClient();
    c->setParameter(kParamPowerLaw, 1.0f); // the power-law switch, where GlobalWet's law matters
    const Words before = stateWords(*c, section);
    const std::size_t at = recordWords(before, k.record);
    ASSERT_NE(at, 0u) << "no record " << k.record << " in section " << section;
    Words hostile = before;
    hostile[at + k.offset] = floatWord(k.value);

    ASSERT_EQ(readWords(*c, hostile, section, section == 0), k.accepted);
    const Words saved = stateWords(*c, section);
    if (!k.accepted)
    {
        EXPECT_EQ(bodyOf(saved), bodyOf(before)) << "a refused chunk changed the state";
        return;
    }
    ASSERT_EQ(recordWords(saved, k.record), at);
    EXPECT_EQ(wordFloat(saved[at + k.offset]), k.held);
    ASSERT_TRUE(readWords(*c, saved, section, section == 0));
    EXPECT_EQ(bodyOf(stateWords(*c, section)), bodyOf(saved)) << "save, load and save again differ";
    const float peak = peakOfHalfASecond(*c);
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 16.0f);
}
} // namespace

TEST(HostileStateValues, ValueRecordsRefuseNoNumberAndHoldTheRestToZeroToOne)
{
    const WordCase cases[] = {
        {"masterlevel 1e30", 216, 0, 1e30f, true, 1.0f},        {"FilterMix NaN", 200, 0, kNaN, false, 0.0f},
        {"TonalFeed -1e30", 85, 0, -1e30f, true, 0.0f},         {"GlobalWet 2, power law", 245, 0, 2.0f, true, 1.0f},
        {"GlobalWet -1, power law", 245, 0, -1.0f, true, 0.0f}, {"Swing +Inf", 246, 0, kInf, false, 0.0f},
        {"powerlaw -Inf", 243, 0, -kInf, false, 0.0f},          {"a mode list 3.4e38", 11, 0, 3.4e38f, true, 1.0f},
        {"XloopSize within range", 225, 0, 0.25f, true, 0.25f},
    };
    for (const WordCase& k : cases)
        checkWordCase(k, 0);
}

TEST(HostileStateValues, ObjectRecordsRefuseNoNumberAndHoldTheRestToTheirRange)
{
    // Record 101 is the Stutter lane's event table (magic, version, maximum, minimum, columns, rows, cells), 10 a
    // knob table of the same layout, 217 the step-length area (version, count, values).
    const WordCase cases[] = {
        {"event table cell 3.4e38", 101, 6, 3.4e38f, true, 1.0f},
        {"event table cell -1e30", 101, 7, -1e30f, true, 0.0f},
        {"event table cell NaN", 101, 6, kNaN, false, 0.0f},
        {"event table maximum 3.4e38 keeps 0..1", 101, 2, 3.4e38f, true, 1.0f},
        {"event table minimum -1e30 keeps 0..1", 101, 3, -1e30f, true, 0.0f},
        {"event table maximum +Inf", 101, 2, kInf, false, 0.0f},
        {"knob table cell 1e30", 10, 9, 1e30f, true, 1.0f},
        {"knob table cell -Inf", 10, 9, -kInf, false, 0.0f},
        {"step-length area 7", 217, 2, 7.0f, true, 1.0f},
        {"step-length area NaN", 217, 2, kNaN, false, 0.0f},
        {"step-length area's last slot -Inf", 217, 7, -kInf, false, 0.0f},
    };
    for (const WordCase& k : cases)
        checkWordCase(k, 0);
}

TEST(HostileStateValues, LanePresetsAreHeldTheSameWay)
{
    // Section 13 is the Reverb lane: its knobs and its table records.
    const WordCase cases[] = {
        {"ReverbMix NaN", 6, 0, kNaN, false, 0.0f},
        {"ReverbRoom 1e30", 3, 0, 1e30f, true, 1.0f},
        {"ReverbDamp -3.4e38", 5, 0, -3.4e38f, true, 0.0f},
    };
    for (const WordCase& k : cases)
        checkWordCase(k, 13);
}

TEST(HostileStateValues, HostAutomationIsHeldToZeroToOneAndNoNumberIsIgnored)
{
    struct Case
    {
        float value;
        float stored; // from 0.5
    };
    const Case cases[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {1e30f, 1.0f}, {-3.4e38f, 0.0f},
                          {kNaN, 0.5f}, {kInf, 0.5f},  {-kInf, 0.5f}, {0.25f, 0.25f}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.value);
        auto c = playingClient();
        AEffect* effect = c->getAeffect();
        effect->setParameter(effect, 1, 0.5f);   // master level
        effect->setParameter(effect, 101, 0.5f); // GlobalWet
        effect->setParameter(effect, 420, 1.0f); // power law
        effect->setParameter(effect, 1, k.value);
        effect->setParameter(effect, 101, k.value);
        EXPECT_EQ(c->globalMix().masterLevelValue.load(), k.stored);
        EXPECT_EQ(c->globalMix().globalWetValue.load(), k.stored);
        const float peak = peakOfHalfASecond(*c);
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_LT(peak, 16.0f);
    }
}

TEST(HostileStateValues, GlobalWetUnderThePowerLawIsFiniteOverItsWholeRange)
{
    KwGlobalMix mix;
    for (int step = 0; step <= 1000; ++step)
    {
        const float v = static_cast<float>(step) / 1000.0f;
        mix.setGlobalWet(v, true);
        ASSERT_TRUE(std::isfinite(mix.wetGain) && std::isfinite(mix.dryGain)) << v;
        ASSERT_TRUE(mix.wetGain >= 0.0f && mix.wetGain <= 1.0f && mix.dryGain >= 0.0f && mix.dryGain <= 1.0f) << v;
    }
}

TEST(HostileStateValues, ControllerTagsBeyondSixteenBitsAreRefusedAndTheWidestRoundTrip)
{
    auto c = makeClient();
    c->ccMap().slots[5] = {{7, 1}, {100, 9}};
    c->ccMap().extra = {{40, 2}};
    const Words before = stateWords(*c);
    const std::size_t map = mapWords(before);
    ASSERT_EQ(static_cast<int32_t>(before[map]), 5);

    // slot 5: tag 7, sub 1, tag 100, sub 9, end; ... the extra list follows the names and program words.
    struct Case
    {
        const char* what;
        std::size_t offset;
        int32_t word;
        bool accepted;
    };
    const Case cases[] = {
        {"tag 65534, the end mark's low half", 1, 65534, false},
        {"tag 65536", 1, 65536, false},
        {"sub -32769", 2, -32769, false},
        {"tag 32767 and sub -32768", 1, 32767, true},
        {"sub -32768", 2, -32768, true},
        {"tag -3, the map's end mark, as a tag", 3, -3, true},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Words hostile = before;
        hostile[map + k.offset] = static_cast<uint32_t>(k.word);
        ASSERT_TRUE(readWords(*c, before));
        EXPECT_EQ(readWords(*c, hostile), k.accepted);
        const Words saved = stateWords(*c);
        if (!k.accepted)
        {
            EXPECT_EQ(bodyOf(saved), bodyOf(before));
            continue;
        }
        EXPECT_EQ(bodyOf(saved), bodyOf(hostile));
        ASSERT_TRUE(readWords(*c, saved));
        EXPECT_EQ(bodyOf(stateWords(*c)), bodyOf(saved));
    }

    // The extra list is counted, not marked: a tag beyond 16 bits is refused there too.
    std::size_t at = map;
    while (at + 3 < before.size() && !(before[at] == 1u && before[at + 1] == 40u && before[at + 2] == 2u &&
                                       static_cast<int32_t>(before[at + 3]) == -4))
        ++at;
    ASSERT_LT(at + 3, before.size());
    Words extra = before;
    extra[at + 1] = 70000u;
    ASSERT_TRUE(readWords(*c, before));
    EXPECT_FALSE(readWords(*c, extra));
}

} // namespace KW_TEST_FILE_ID
