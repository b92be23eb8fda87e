#include "tests/plugin/ProcessFixture.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

// What a new instance sounds like before anything but its lanes' zones was touched: no sample rate and no tempo
// were set beyond what construction gives. The sequencer follows the host's transport rather than held notes.
namespace
{
constexpr int kRenderFrames = 44100 * 2; // four beats at 120 bpm

std::unique_ptr<KwUniClient> freshClient()
{
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setParameter(kParamRstMidi, 0.0f);
    return c;
}

// A decaying tone burst every beat over a low hum, so that loops, reversals and delays all have edges to move.
float testSignal(int frame, int channel)
{
    const float t = static_cast<float>(frame) / 44100.0f;
    const int beatFrame = frame % 22050;
    const float burst = std::exp(-static_cast<float>(beatFrame) / 2000.0f);
    const float tone = std::sin(6.2831853f * (channel == 0 ? 440.0f : 550.0f) * t);
    return 0.5f * burst * tone + 0.1f * std::sin(6.2831853f * 110.0f * t);
}

struct Rendered
{
    std::vector<float> left, right;
};

Rendered render(KwUniClient& c, int frames = kRenderFrames, int block = 256)
{
    hostPlays(0.0);
    Rendered r;
    r.left.resize(static_cast<std::size_t>(frames));
    r.right.resize(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        r.left[i] = testSignal(i, 0);
        r.right[i] = testSignal(i, 1);
    }
    for (int done = 0; done < frames; done += block)
    {
        const int n = frames - done < block ? frames - done : block;
        float* io[2] = {r.left.data() + done, r.right.data() + done};
        c.processReplacing(io, io, n);
        hostTime.ppqPos += static_cast<double>(n) / static_cast<double>(c.systemInfo().samplesPerBeat);
    }
    return r;
}

int countDiffering(const Rendered& a, const Rendered& b)
{
    int n = 0;
    for (std::size_t i = 0; i < a.left.size(); ++i)
        n += (a.left[i] != b.left[i]) + (a.right[i] != b.right[i]);
    return n;
}

bool sameSound(const Rendered& a, const Rendered& b)
{
    return a.left.size() == b.left.size() &&
           std::memcmp(a.left.data(), b.left.data(), sizeof(float) * a.left.size()) == 0 &&
           std::memcmp(a.right.data(), b.right.data(), sizeof(float) * a.right.size()) == 0;
}
} // namespace

TEST(FreshInstance, EveryLaneIsHeardWhenItsZoneOpens)
{
    auto reference = freshClient();
    const Rendered closed = render(*reference);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        auto c = freshClient();
        addZone(*c, lane, 0, 31);
        const Rendered open = render(*c);
        for (std::size_t i = 0; i < open.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(open.left[i]) && std::isfinite(open.right[i])) << lane << " " << i;
        // Heard over a good part of the render, not only in a click at the zone's edge.
        EXPECT_GT(countDiffering(open, closed), kRenderFrames / 4) << "lane " << lane;
    }
}

TEST(FreshInstance, TablesThatStartOnAKnobHoldItWhereItStands)
{
    // The lists that start on a knob: X-Loop A on PitchChng, X-Loop B on Mix, ScratchLoop A on Size, Reverse A on
    // Decay. Their tables play from the first tick, on whatever pattern is chosen.
    struct Knob
    {
        int index;
        float value;
    };
    const Knob knobs[] = {{5, 0.5f}, {6, 1.0f}, {12, 0.7f}, {20, 1.0f}};
    for (int pattern : {0, 3, 11})
    {
        auto c = freshClient();
        c->setParameter(kParamPatternKeys, static_cast<float>(pattern) / 12.0f);
        ASSERT_EQ(c->patternSelect().currentPattern, static_cast<float>(pattern));
        render(*c, 44100, 256);
        for (const Knob& k : knobs)
            EXPECT_EQ(c->getParameter(k.index), k.value) << "pattern " << pattern << " knob " << k.index;
    }
}

TEST(FreshInstance, TellingTheEffectsTheTempoAgainChangesNothing)
{
    // What a host's rate change ends with: every effect told the slowest tempo and then the present one.
    auto fresh = freshClient();
    auto told = freshClient();
    told->reserveTempoHeadroom();
    for (KwUniClient* c : {fresh.get(), told.get()})
        for (int lane = 0; lane < kLaneCount; ++lane)
            addZone(*c, lane, 2 * lane, 2 * lane + 3);
    EXPECT_TRUE(sameSound(render(*fresh), render(*told)));
}

TEST(FreshInstance, SoundsLikeOneGivenItsRateByTheHost)
{
    // A host sends its rate at start, which prepares the effects again: the restart blends the Stretch lane in
    // over the first tick and the DC blocker carries that on, fading. Past it the beat-timed lanes play the same
    // loops, grains and reverb. (The delays are left out: their feedback keeps the start-up difference ringing.)
    constexpr int kSettled = 8192;
    for (int lane : {kLaneXLoop, kLaneLoop, kLaneScratchLoop, kLaneReverse, kLaneStretch, kLaneReverb})
    {
        auto fresh = freshClient();
        auto prepared = freshClient();
        prepared->setSampleRate(44100.0f);
        for (KwUniClient* c : {fresh.get(), prepared.get()})
            addZone(*c, lane, 2, 9);
        const Rendered a = render(*fresh);
        const Rendered b = render(*prepared);
        float worst = 0.0f;
        for (std::size_t i = kSettled; i < a.left.size(); ++i)
            worst = std::max({worst, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
        EXPECT_LT(worst, 1.0e-6f) << "lane " << lane;
    }
}

TEST(FreshInstance, ReloadedStateSoundsLikeTheFreshInstance)
{
    // The saved state of a new instance, read back into another new one: nothing audible may change.
    auto original = freshClient();
    void* data = nullptr;
    const VstInt32 size = original->getChunk(&data);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

    auto reloaded = freshClient();
    KwChunk chunk;
    chunk.borrow(saved.data(), saved.size());
    ASSERT_TRUE(reloaded->applyPresetChunk(chunk, 0, true, true, false, false));
    for (KwUniClient* c : {original.get(), reloaded.get()})
        for (int lane = 0; lane < kLaneCount; ++lane)
            addZone(*c, lane, 4 + lane, 5 + lane);
    EXPECT_TRUE(sameSound(render(*original), render(*reloaded)));
}

} // namespace KW_TEST_FILE_ID
