// The loop lanes' triggers copy only the ring frames written since the blocks were last zeroed. A twin whose
// written extents are pinned to "anything" copies and clears everything, as a trigger always did: over a script
// of blocks, triggers, refills and a refill of another list, the two keep the same buffers and the same output.
#include "framework/dsp/KwLooperX.h"
#include "framework/dsp/KwScratchLooper.h"
#include "tests/dsp/LaneEffectTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
enum class Step
{
    Run,
    Trigger,
    Refill,
    OtherRefill,
};

struct Action
{
    Step step;
    int frames = 0;
};

// Fresh ring, part of a ring, a ring written through, a retrigger, refills before and after writes.
const std::vector<Action> kScript = {
    {Step::Trigger},    {Step::Run, 3000},  {Step::Trigger}, {Step::Run, 640},    {Step::Trigger},
    {Step::Run, 25000}, {Step::Trigger},    {Step::Refill},  {Step::Trigger},     {Step::Run, 700},
    {Step::Trigger},    {Step::Run, 12000}, {Step::Refill},  {Step::Run, 64},     {Step::OtherRefill},
    {Step::Trigger},    {Step::Run, 2000},  {Step::Refill},  {Step::OtherRefill}, {Step::Run, 9000},
    {Step::Trigger},    {Step::Run, 4000},
};

bool sameBits(const AlignedFloatBuffer& a, const AlignedFloatBuffer& b)
{
    return a.capacity == b.capacity && std::memcmp(a.data, b.data, a.capacity * sizeof(float)) == 0;
}

template <typename Effect, typename Pin, typename Lines>
void followScript(int typeId, Pin pin, Lines lines, const char* name)
{
    LaneContext ctx(11050.0f, 240.0);
    KwStateBufferList other;
    Effect sparse(typeId, &ctx.info, nullptr);
    Effect full(typeId, &ctx.info, nullptr);
    for (Effect* e : {&sparse, &full})
    {
        e->setMix(1.0f);
        e->mixLevel = 1.0f;
        e->mixStep = 0.0f;
    }
    int at = 0;
    for (size_t k = 0; k < kScript.size(); ++k)
    {
        const Action& a = kScript[k];
        const std::string where = std::string(name) + " step " + std::to_string(k);
        switch (a.step)
        {
        case Step::Run:
        {
            Stereo one = Stereo::sine(a.frames, 0.013f + 0.001f * static_cast<float>(k));
            for (float& v : one.left)
                v += 0.25f;
            Stereo two = one;
            runBlocks(sparse, one, 0, a.frames);
            runBlocks(full, two, 0, a.frames);
            ASSERT_EQ(0, std::memcmp(one.left.data(), two.left.data(), one.left.size() * sizeof(float))) << where;
            ASSERT_EQ(0, std::memcmp(one.right.data(), two.right.data(), one.right.size() * sizeof(float))) << where;
            at += a.frames;
            break;
        }
        case Step::Trigger:
            pin(full);
            sparse.activate();
            full.activate();
            break;
        case Step::Refill:
            refillStateBuffers(&ctx.list);
            sparse.stateBuffersRefilled(&ctx.list);
            full.stateBuffersRefilled(&ctx.list);
            break;
        case Step::OtherRefill:
            sparse.stateBuffersRefilled(&other);
            full.stateBuffersRefilled(&other);
            break;
        }
        const auto mine = lines(sparse);
        const auto theirs = lines(full);
        for (size_t b = 0; b < mine.size(); ++b)
            ASSERT_TRUE(sameBits(*mine[b], *theirs[b])) << where << " buffer " << b;
    }
    EXPECT_GT(at, 0);
}
} // namespace

TEST(LaneRingUnroll, TriggersCopyOnlyWrittenFramesAndMatchTheFullCopy)
{
    followScript<KwLooperX>(
        176,
        [](KwLooperX& e)
        {
            e.historyWritten = INT64_MAX;
            e.tailWritten = INT64_MAX;
        },
        [](KwLooperX& e) {
            return std::vector<AlignedFloatBuffer*>{&e.historyLeft, &e.historyRight, &e.tailLeft, &e.tailRight};
        },
        "Loop");
    followScript<KwScratchLooper>(
        184,
        [](KwScratchLooper& e)
        {
            e.inputWritten = INT64_MAX;
            e.frozenWritten = INT64_MAX;
        },
        [](KwScratchLooper& e) {
            return std::vector<AlignedFloatBuffer*>{&e.inputLeft, &e.inputRight, &e.frozenLeft, &e.frozenRight};
        },
        "ScratchLoop");
}

} // namespace KW_TEST_FILE_ID
