#include "tests/plugin/ProcessFixture.h"
#include "tests/plugin/StateTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

// An instance that loads a host's state goes on as the instance that saved it: the same host parameters and the
// same state, block after block, whatever the knob tables were doing when it was saved.
namespace
{
using namespace statetest;

constexpr int kBlock = 32;

struct Lcg
{
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }
    float unit() { return static_cast<float>(next() >> 8) / 16777215.0f; }
};

std::unique_ptr<KwUniClient> followingClient(bool everyLaneOpen)
{
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(44100.0f);
    c->setParameter(kParamRstMidi, 0.0f); // the sequencer follows the host's transport
    if (everyLaneOpen)
        for (int lane = 0; lane < kLaneCount; ++lane)
            addZone(*c, lane, 0, 31);
    return c;
}

// The host's save, as words.
Words hostSave(KwUniClient& c)
{
    void* data = nullptr;
    const VstInt32 bytes = c.getChunk(&data, false);
    const auto* words = static_cast<const uint32_t*>(data);
    return bytes > 0 && data != nullptr ? Words(words, words + bytes / 4) : Words{};
}

bool hostLoad(KwUniClient& c, Words words)
{
    c.setChunk(words.data(), static_cast<VstInt32>(words.size() * 4), false);
    return c.lastHostChunkVerdict() == 1;
}

void hostSet(KwUniClient& c, int index, float value)
{
    AEffect* effect = c.getAeffect();
    effect->setParameter(effect, index, value);
}

// One block at song position ppq: the host's clock stands at the block's start for every instance.
void playBlock(KwUniClient& c, double ppq, uint32_t noiseSeed)
{
    std::vector<float> left(kBlock), right(kBlock);
    Lcg noise{noiseSeed};
    for (int i = 0; i < kBlock; ++i)
        left[i] = right[i] = noise.unit() - 0.5f;
    hostTime.ppqPos = ppq;
    float* io[2] = {left.data(), right.data()};
    c.processReplacing(io, io, kBlock);
}

double blockBeats(KwUniClient& c)
{
    return static_cast<double>(kBlock) / static_cast<double>(c.systemInfo.samplesPerBeat);
}

// A and B play the same blocks from song position ppq; the first block after which their host parameters or
// their states differ, or -1.
int firstDivergence(KwUniClient& a, KwUniClient& b, double ppq, int blocks, std::string& what)
{
    for (int block = 0; block < blocks; ++block)
    {
        const double at = ppq + block * blockBeats(a);
        playBlock(a, at, 77u + static_cast<uint32_t>(block));
        playBlock(b, at, 77u + static_cast<uint32_t>(block));
        for (int index = 0; index < kHostParamCount; ++index)
            if (a.getParameter(index) != b.getParameter(index))
            {
                what = "host parameter " + std::to_string(index) + ": A " + std::to_string(a.getParameter(index)) +
                       ", B " + std::to_string(b.getParameter(index));
                return block;
            }
        const Words sa = bodyOf(hostSave(a));
        const Words sb = bodyOf(hostSave(b));
        if (sa != sb)
        {
            std::size_t word = 0;
            while (word < sa.size() && word < sb.size() && sa[word] == sb[word])
                ++word;
            what = "state word " + std::to_string(word + 5);
            return block;
        }
    }
    return -1;
}

struct Scenario
{
    const char* what;
    bool everyLaneOpen;
    bool randomTables;       // the knob tables get a new value on every step
    int setIndex;            // a host set after the first blocks (-1 none)
    uint32_t automationSeed; // ten random host parameters per block while A plays (0 none)
    int blocksBeforeSave;
};

void checkContinuation(const Scenario& k)
{
    SCOPED_TRACE(k.what);
    hostPlays(0.0);
    auto a = followingClient(k.everyLaneOpen);
    if (k.randomTables)
        for (KwKnobTableBlock& t : a->knobTables)
            for (KwKnobTableSide& side : t.side)
                side.table->randomize();
    Lcg random{k.automationSeed};
    double ppq = 0.0;
    for (int block = 0; block < k.blocksBeforeSave; ++block)
    {
        if (k.automationSeed != 0)
            for (int n = 0; n < 10; ++n)
                hostSet(*a, static_cast<int>(random.next() % kHostParamCount), random.unit());
        if (k.setIndex >= 0 && block == k.blocksBeforeSave - 4)
            hostSet(*a, k.setIndex, 0.3f);
        playBlock(*a, ppq, static_cast<uint32_t>(block));
        ppq += blockBeats(*a);
    }
    const Words saved = hostSave(*a);

    auto b = followingClient(false);
    ASSERT_TRUE(hostLoad(*b, saved));
    EXPECT_EQ(bodyOf(hostSave(*b)), bodyOf(saved)) << "the loaded state saves back otherwise";
    std::string what;
    EXPECT_EQ(firstDivergence(*a, *b, ppq, 400, what), -1) << what;
}
} // namespace

TEST(StateContinuation, AHostSetOfATableDrivenKnobSurvivesSaveAndLoad)
{
    // XloopPitchChng, XloopMix, ScratchSize and ReverseDecay are driven by the default program's tables.
    const Scenario cases[] = {
        {"XloopPitchChng", false, false, kParamXloopPitchChng, 0, 12},
        {"XloopMix", false, false, kParamXloopMix, 0, 12},
        {"ScratchSize", true, false, kParamScratchSize, 0, 12},
        {"ReverseDecay", true, true, kParamReverseDecay, 0, 40},
    };
    for (const Scenario& k : cases)
        checkContinuation(k);
}

TEST(StateContinuation, RandomAutomationAndGlidesInFlightContinue)
{
    const Scenario cases[] = {
        {"default program, automation", false, false, -1, 1u, 100},
        {"every lane, stepping tables, automation", true, true, -1, 2u, 100},
        {"every lane, stepping tables, a short run", true, true, -1, 3u, 7},
    };
    for (const Scenario& k : cases)
        checkContinuation(k);
}

} // namespace KW_TEST_FILE_ID
