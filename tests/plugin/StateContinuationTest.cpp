#include "tests/plugin/ProcessFixture.h"
#include "tests/plugin/StateTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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
constexpr double kRate = 44100.0;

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

// One block of `frames` frames at song position ppq: the host's clock stands at the block's start for every
// instance.
void playBlock(KwUniClient& c, double ppq, uint32_t noiseSeed, int frames = kBlock)
{
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    Lcg noise{noiseSeed};
    for (int i = 0; i < frames; ++i)
        left[i] = right[i] = noise.unit() - 0.5f;
    hostTime.ppqPos = ppq;
    float* io[2] = {left.data(), right.data()};
    c.processReplacing(io, io, frames);
}

double blockBeats(KwUniClient& c)
{
    return static_cast<double>(kBlock) / static_cast<double>(c.systemInfo().samplesPerBeat);
}

// The beats a block of `frames` frames lasts by the host's own clock.
double hostBlockBeats(double tempo, int frames)
{
    return static_cast<double>(frames) / kRate * tempo / 60.0;
}

// The first word in which two states differ, header included, as text.
std::string stateDifference(const Words& a, const Words& b)
{
    std::size_t word = 0;
    while (word < a.size() && word < b.size() && a[word] == b[word])
        ++word;
    std::string text = "state word " + std::to_string(word);
    if (word == 2)
        text += " (the tempo)";
    return text + " of " + std::to_string(a.size()) + "/" + std::to_string(b.size());
}

// A and B play the same blocks of `frames` frames from song position ppq, the host's clock at `beats` per block
// (by default A's samples per beat); the first block after which their host parameters or their states differ,
// or -1.
int firstDivergence(KwUniClient& a, KwUniClient& b, double ppq, int blocks, std::string& what, int frames = kBlock,
                    double beats = 0.0)
{
    const double perBlock = beats > 0.0 ? beats : blockBeats(a);
    for (int block = 0; block < blocks; ++block)
    {
        const double at = ppq + block * perBlock;
        playBlock(a, at, 77u + static_cast<uint32_t>(block), frames);
        playBlock(b, at, 77u + static_cast<uint32_t>(block), frames);
        for (int index = 0; index < kHostParamCount; ++index)
            if (a.getParameter(index) != b.getParameter(index))
            {
                what = "host parameter " + std::to_string(index) + ": A " + std::to_string(a.getParameter(index)) +
                       ", B " + std::to_string(b.getParameter(index));
                return block;
            }
        // Whole states: the header's tempo is the one the instance plays at.
        const Words sa = hostSave(a);
        const Words sb = hostSave(b);
        if (sa != sb)
        {
            what = stateDifference(sa, sb);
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
    double tempo;
    int frames; // per host block
};

void checkContinuation(const Scenario& k)
{
    SCOPED_TRACE(k.what);
    hostPlays(0.0, k.tempo);
    auto a = followingClient(k.everyLaneOpen);
    if (k.randomTables)
        for (KwKnobTableBlock& t : a->knobTables())
            for (KwKnobTableSide& side : t.side)
                side.table->randomize();
    Lcg random{k.automationSeed};
    const double beats = hostBlockBeats(k.tempo, k.frames);
    double ppq = 0.0;
    for (int block = 0; block < k.blocksBeforeSave; ++block)
    {
        if (k.automationSeed != 0)
            for (int n = 0; n < 10; ++n)
                hostSet(*a, static_cast<int>(random.next() % kHostParamCount), random.unit());
        if (k.setIndex >= 0 && block == k.blocksBeforeSave - 4)
            hostSet(*a, k.setIndex, 0.3f);
        playBlock(*a, ppq, static_cast<uint32_t>(block), k.frames);
        ppq += beats;
    }
    const Words saved = hostSave(*a);

    auto b = followingClient(false);
    ASSERT_TRUE(hostLoad(*b, saved));
    // Before its first block B has not read the host's tempo: its header holds its own, the rest what it loaded.
    const Words loaded = hostSave(*b);
    EXPECT_EQ(bodyOf(loaded), bodyOf(saved))
        << "the loaded state saves back otherwise: " << stateDifference(loaded, saved);
    // About a tenth of a second after the load, and at least a dozen blocks.
    const int after = std::max(12, 160 * kBlock / k.frames);
    std::string what;
    EXPECT_EQ(firstDivergence(*a, *b, ppq, after, what, k.frames, beats), -1) << what;
}

// The state of an instance that played with automation: every lane open with stepping tables, or the program as it
// is.
Words playedState(bool everyLane, uint32_t seed)
{
    hostPlays(0.0);
    auto c = followingClient(everyLane);
    if (everyLane)
        for (KwKnobTableBlock& t : c->knobTables())
            for (KwKnobTableSide& side : t.side)
                side.table->randomize();
    Lcg random{seed};
    for (int block = 0; block < 60; ++block)
    {
        for (int n = 0; n < 10; ++n)
            hostSet(*c, static_cast<int>(random.next() % kHostParamCount), random.unit());
        playBlock(*c, block * blockBeats(*c), static_cast<uint32_t>(block));
    }
    return hostSave(*c);
}

std::filesystem::path fixture(const char* name)
{
    return std::filesystem::path(__FILE__).parent_path() / "fixtures" / name;
}
} // namespace

TEST(StateContinuation, AHostSetOfATableDrivenKnobSurvivesSaveAndLoad)
{
    // XloopPitchChng, XloopMix, ScratchSize and ReverseDecay are driven by the default program's tables.
    const Scenario cases[] = {
        {"XloopPitchChng", false, false, kParamXloopPitchChng, 0, 12, 120.0, kBlock},
        {"XloopMix", false, false, kParamXloopMix, 0, 12, 120.0, kBlock},
        {"ScratchSize", true, false, kParamScratchSize, 0, 12, 120.0, kBlock},
        {"ReverseDecay", true, true, kParamReverseDecay, 0, 40, 120.0, kBlock},
    };
    for (const Scenario& k : cases)
        checkContinuation(k);
}

TEST(StateContinuation, RandomAutomationAndGlidesInFlightContinue)
{
    const Scenario cases[] = {
        {"default program, automation", false, false, -1, 1u, 100, 120.0, kBlock},
        {"every lane, stepping tables, automation", true, true, -1, 2u, 100, 120.0, kBlock},
        {"every lane, stepping tables, a short run", true, true, -1, 3u, 7, 120.0, kBlock},
    };
    for (const Scenario& k : cases)
        checkContinuation(k);
}

// The state of an instance that never played carries the play state too (it is what tells a saved state from a
// program file): loaded, it goes on as the fresh instance that saved it, and saves back the same words.
TEST(StateContinuation, AStateSavedBeforeAnyBlockContinues)
{
    const Scenario cases[] = {
        {"default program", false, false, -1, 0u, 0, 120.0, kBlock},
        {"every lane, stepping tables, 100 frames", true, true, -1, 0u, 0, 82.85, 100},
    };
    for (const Scenario& k : cases)
        checkContinuation(k);
}

// The host's tempo and block size are the host's business: at any of them the instance that loads goes on as the
// one that saved, from its first block. A load leaves the tick phase where the saver's was, so the first block
// after it may end before any tick; it still plays at the host's tempo, and its song position moves as the
// saver's did. Most of the block counts before the save leave the tick phase inside a tick.
TEST(StateContinuation, TheFirstBlockAfterALoadPlaysAtTheHostsTempo)
{
    const Scenario cases[] = {
        {"82.85 bpm, 32 frames", false, false, -1, 0u, 121, 82.85, 32},
        {"200 bpm, 32 frames", false, false, -1, 0u, 121, 200.0, 32},
        {"82.85 bpm, 100 frames, automation", false, false, -1, 4u, 39, 82.85, 100},
        {"200 bpm, 100 frames, every lane", true, true, -1, 5u, 39, 200.0, 100},
        {"60 bpm, 1024 frames, automation", false, false, -1, 6u, 5, 60.0, 1024},
        {"174 bpm, 48 frames, every lane", true, true, -1, 7u, 70, 174.0, 48},
    };
    for (const Scenario& k : cases)
        checkContinuation(k);
}

// States that older versions saved carry no play state: they load as before, and what is saved after playing
// them goes on. The state was saved after a tenth of a second of random automation.
TEST(StateContinuation, AnOlderStateLoadsAndWhatItPlaysGoesOn)
{
    const Words older = fileWords(fixture("state-automation-s1.kwst"));
    ASSERT_GT(older.size(), 1000u);
    hostPlays(0.0);
    auto a = followingClient(false);
    ASSERT_TRUE(hostLoad(*a, older));
    double ppq = 0.0;
    for (int block = 0; block < 40; ++block, ppq += blockBeats(*a))
        playBlock(*a, ppq, static_cast<uint32_t>(block));
    auto b = followingClient(false);
    ASSERT_TRUE(hostLoad(*b, hostSave(*a)));
    std::string what;
    EXPECT_EQ(firstDivergence(*a, *b, ppq, 200, what), -1) << what;
}

// A host set made before the first block is the knob's value until the first control tick, where the knob tables
// apply their step values, as at every tick that finds a new target; what is saved then continues.
TEST(StateContinuation, TheFirstTickAppliesTheTablesOverAnEarlierHostSet)
{
    hostPlays(0.0);
    auto a = followingClient(true);
    auto untouched = followingClient(true);
    const int indices[] = {kParamXloopPitchChng, kParamXloopMix, kParamReverseDecay};
    for (const int index : indices)
        hostSet(*a, index, 0.3f);
    EXPECT_EQ(a->getParameter(kParamXloopMix), 0.3f);
    playBlock(*a, 0.0, 1u);
    playBlock(*untouched, 0.0, 1u);
    for (const int index : indices)
    {
        EXPECT_NE(untouched->getParameter(index), 0.3f) << index;
        EXPECT_EQ(a->getParameter(index), untouched->getParameter(index)) << index;
    }
    auto b = followingClient(false);
    ASSERT_TRUE(hostLoad(*b, hostSave(*a)));
    std::string what;
    EXPECT_EQ(firstDivergence(*a, *b, blockBeats(*a), 100, what), -1) << what;
}

// Mutated states: words of saved states changed at random; every state the instance accepts is loaded into A,
// played, saved and loaded into B, and A and B go on alike. KW_CONTINUATION_MUTATIONS sets the number of states
// (a few thousand for a campaign; a handful by default).
TEST(StateContinuation, MutatedStatesThatAreAcceptedContinue)
{
    const char* count = std::getenv("KW_CONTINUATION_MUTATIONS");
    const int mutations = count ? std::atoi(count) : 8;
    const Words bases[] = {playedState(false, 11u), playedState(true, 12u),
                           fileWords(fixture("state-automation-s1.kwst"))};
    Lcg random{2024u};
    int accepted = 0, differing = 0;
    for (int m = 0; m < mutations; ++m)
    {
        Words words = bases[random.next() % 3];
        const int changes = 1 + static_cast<int>(random.next() % 3);
        for (int n = 0; n < changes; ++n)
        {
            const std::size_t at = 5 + random.next() % (words.size() - 5);
            switch (random.next() % 4)
            {
            case 0:
                words[at] = random.next();
                break;
            case 1:
                words[at] = floatWord(random.unit() * 4.0f - 2.0f);
                break;
            case 2:
                words[at] = static_cast<uint32_t>(static_cast<int32_t>(random.next() % 80) - 8);
                break;
            default:
                words[at] ^= 1u << (random.next() % 32);
                break;
            }
        }
        hostPlays(0.0);
        auto a = followingClient(false);
        if (!hostLoad(*a, words))
            continue;
        ++accepted;
        double ppq = 0.0;
        for (int block = 0; block < 12; ++block, ppq += blockBeats(*a))
            playBlock(*a, ppq, static_cast<uint32_t>(block));
        auto b = followingClient(false);
        std::string what;
        if (!hostLoad(*b, hostSave(*a)))
            what = "B refused what A saved";
        else if (firstDivergence(*a, *b, ppq, 60, what) < 0)
            continue;
        ++differing;
        ADD_FAILURE() << "mutation " << m << ": " << what;
    }
    std::printf("mutated states: %d, accepted: %d, accepted states whose continuation differs: %d\n", mutations,
                accepted, differing);
    EXPECT_EQ(differing, 0);
}

} // namespace KW_TEST_FILE_ID
