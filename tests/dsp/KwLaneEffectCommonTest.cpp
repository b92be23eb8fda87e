#include "framework/dsp/KwLaneEffectCommon.h"
#include "tests/dsp/LaneEffectTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace KW_TEST_FILE_ID
{

using Lane = KwLaneEffectCommon;

namespace
{
struct Probe : KwEffect
{
    Probe(KwSystemInfo* info, KwTimeTableList* tables) : KwEffect(1, 1, info, tables) {}
};
} // namespace

TEST(KwLaneEffectCommon, SizeCountsFromTheEndOfTheFullTable)
{
    LaneContext ctx(48000.0f, 120.0); // 24000 frames per beat
    Probe group1(&ctx.info, getTimeTableList1());
    EXPECT_EQ(Lane::sizeFrames(group1, 1.0f), 96000u); // "bar"
    EXPECT_EQ(Lane::sizeFrames(group1, 0.6f), 12000u); // entry 6: "1/8"
    EXPECT_EQ(Lane::sizeFrames(group1, 0.0f), 499u);   // "1/128T": 0.02083333332 beats, truncated
    EXPECT_EQ(Lane::sizeFrames(group1, 0.5f), 6000u);  // entry trunc(7.5 + 0.5) = 8: "1/16"
    // Stray values are held to the table's ends.
    EXPECT_EQ(Lane::sizeFrames(group1, 7.0f), 96000u);
    EXPECT_EQ(Lane::sizeFrames(group1, -3.0f), 499u);
    EXPECT_EQ(Lane::sizeFrames(group1, std::numeric_limits<float>::quiet_NaN()), 499u);

    char text[KwEffect::kDisplayTextSize];
    Lane::formatSizeName(group1, 1.0f, text);
    EXPECT_STREQ(text, "bar");
    Lane::formatSizeName(group1, 0.6f, text);
    EXPECT_STREQ(text, "1/8");

    KwStringList names;
    Lane::valueNames(group1, names);
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "1/128T");
    EXPECT_EQ(names.back(), "bar");
    EXPECT_EQ(Lane::valueCount(group1), 16.0f);
}

TEST(KwLaneEffectCommon, GateActsOnChangesOnly)
{
    float last = 0.0f;
    EXPECT_EQ(Lane::gateChange(last, 0.0f), Lane::GateAction::none);
    EXPECT_EQ(Lane::gateChange(last, 0.7f), Lane::GateAction::trigger);
    EXPECT_EQ(Lane::gateChange(last, 0.7f), Lane::GateAction::none);
    EXPECT_EQ(Lane::gateChange(last, 1.0f), Lane::GateAction::trigger);
    EXPECT_EQ(Lane::gateChange(last, 0.0f), Lane::GateAction::release);
    EXPECT_EQ(Lane::gateChange(last, 0.0f), Lane::GateAction::none);
    // A NaN gate counts as closed rather than retriggering on every tick.
    EXPECT_EQ(Lane::gateChange(last, std::numeric_limits<float>::quiet_NaN()), Lane::GateAction::none);
}

TEST(KwLaneEffectCommon, MixSmoothingRampsOverOneTickAndSnapsInsideItsWindow)
{
    LaneContext ctx;
    Probe p(&ctx.info, nullptr);
    float level = 0.0f, step = 0.0f;
    Lane::setMixTarget(p, 1.0f);
    Lane::smoothMix(p, level, step, Lane::kSnapLowAsymmetric, Lane::kSnapHighAsymmetric);
    EXPECT_EQ(step, 1.0f / 64.0f);
    EXPECT_EQ(level, 0.0f);

    // The lopsided window: a rise of 5e-9 per tick is snapped, a fall of the same size is not.
    const float small = 5e-9f * 64.0f;
    level = 0.5f;
    Lane::setMixTarget(p, 0.5f + small);
    Lane::smoothMix(p, level, step, Lane::kSnapLowAsymmetric, Lane::kSnapHighAsymmetric);
    EXPECT_EQ(step, 0.0f);
    EXPECT_EQ(level, 0.5f + small);
    level = 0.5f;
    Lane::setMixTarget(p, 0.5f - 2e-8f * 64.0f);
    Lane::smoothMix(p, level, step, Lane::kSnapLowAsymmetric, Lane::kSnapHighAsymmetric);
    EXPECT_EQ(step, 0.0f);
    level = 0.5f;
    Lane::setMixTarget(p, 0.5f + 2e-8f * 64.0f);
    Lane::smoothMix(p, level, step, Lane::kSnapLowAsymmetric, Lane::kSnapHighAsymmetric);
    EXPECT_NE(step, 0.0f);
    Lane::smoothMix(p, level, step, -Lane::kSnapSymmetric, Lane::kSnapSymmetric);
    EXPECT_EQ(step, 0.0f);

    Lane::setMixTarget(p, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(p.wetGain, 0.0f);
    Lane::setMixTarget(p, 3.0f);
    EXPECT_EQ(p.wetGain, 1.0f);
}

TEST(KwLaneEffectCommon, EqualPowerRampRunsInBlockPlusOneSteps)
{
    Lane::Ramp ramp;
    float level = 0.25f;
    ramp.begin(level, 0.25f / 4.0f, 4); // 0.25 -> 0.5 over a block of 4
    EXPECT_EQ(level, 0.5f);
    const float wetStep = (std::sqrt(0.5f) - 0.5f) / 5.0f;
    float w = 0.5f;
    for (int i = 0; i < 4; ++i)
    {
        w += wetStep;
        EXPECT_FLOAT_EQ(ramp.nextWet(), w);
    }
    // Held to 0..1, and constant gains when nothing moves.
    level = 0.9f;
    ramp.begin(level, 0.1f, 64);
    EXPECT_EQ(level, 1.0f);
    level = 0.3f;
    ramp.begin(level, 0.0f, 64);
    EXPECT_EQ(ramp.nextWet(), std::sqrt(0.3f));
    EXPECT_EQ(ramp.nextDry(), std::sqrt(0.7f));
    EXPECT_EQ(ramp.nextDry(), std::sqrt(0.7f));
}

TEST(KwLaneEffectCommon, DisplayTexts)
{
    struct Case
    {
        float v;
        bool centred;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, false, "100 %"},     {0.5f, false, "50.0 %"}, {0.05f, false, "5.00 %"}, {0.0f, true, "-100 %"},
        {0.00005f, true, "-100 %"}, {1.0f, true, "100 %"},   {0.75f, true, "50.0 %"},  {0.25f, true, "-50.0 %"},
    };
    for (const Case& c : cases)
    {
        char text[KwEffect::kDisplayTextSize];
        if (c.centred)
            Lane::formatCentred(c.v, text);
        else
            Lane::formatPercent(c.v, text);
        EXPECT_STREQ(text, c.text) << c.v;
    }
}

TEST(KwLaneEffectCommon, GrowBufferKeepsContentsAndNeverShrinks)
{
    KwStateBufferList list;
    AlignedFloatBuffer b;
    b.allocate(4, true, true, &list);
    for (int i = 0; i < 4; ++i)
        b.data[i] = 1.0f + i;
    Lane::growBuffer(b, 8);
    EXPECT_EQ(b.capacity, 8u);
    EXPECT_EQ(b.data[3], 4.0f);
    EXPECT_EQ(b.data[7], 0.0f);
    EXPECT_EQ(list.countOf(b.data), 1u);
    float* block = b.data;
    Lane::growBuffer(b, 2);
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(b.capacity, 8u);
    EXPECT_EQ(b.size, 2u);
}

namespace
{
// The pages of a mapped block the process holds in memory, by index.
std::set<int64_t> residentPageSet(const AlignedFloatBuffer& b)
{
    const std::size_t page = KwPageBlock::pageBytes();
    const std::size_t pages = (static_cast<std::size_t>(b.capacity) * sizeof(float) + page - 1) / page;
    std::vector<unsigned char> in(pages);
    std::set<int64_t> resident;
    if (::mincore(b.data, pages * page, in.data()) != 0)
        return {-1};
    for (std::size_t i = 0; i < pages; ++i)
        if (in[i] & 1u)
            resident.insert(static_cast<int64_t>(i));
    return resident;
}
} // namespace

// The pages within kFirstPassFrames frames of a head, either side, wrapping inside the part in use (not the
// capacity) become resident in both blocks, and no others; a part in use shorter than the span is touched whole.
TEST(KwLaneEffectCommon, TouchAroundMakesThePagesNearAHeadResident)
{
    const int64_t perPage = static_cast<int64_t>(KwPageBlock::pageBytes() / sizeof(float));
    const int64_t w = Lane::kFirstPassFrames;
    constexpr uint64_t kCapacity = 400000;
    struct Case
    {
        double position;
        uint64_t length;
    };
    const Case cases[] = {
        {100000.0, 300000}, // inside
        {5.0, 300000},      // wraps below the start to the end of the part in use
        {299990.5, 300000}, // wraps past the end of the part in use to the start
        {-7.0, 300000},     // a position behind the start (a write head less a delay)
        {650000.0, 300000}, // a position past the end
        {1000.0, 20000},    // shorter than the span: all of it
        {std::numeric_limits<double>::quiet_NaN(), 300000},
        {123456.0, 900000}, // held to the capacity
    };
    for (const Case& c : cases)
    {
        AlignedFloatBuffer a, b;
        a.allocate(kCapacity, false, true, nullptr);
        b.allocate(kCapacity, false, true, nullptr);
        ASSERT_TRUE(a.mapsPages() && b.mapsPages());
        Lane::touchAround(a, b, c.position, c.length);

        const int64_t inUse = static_cast<int64_t>(c.length < kCapacity ? c.length : kCapacity);
        std::set<int64_t> expected;
        if (inUse <= 2 * w)
        {
            for (int64_t f = 0; f < inUse; ++f)
                expected.insert(f / perPage);
        }
        else
        {
            const int64_t at = std::isnan(c.position) ? 0 : static_cast<int64_t>(c.position);
            for (int64_t f = at - w; f < at + w; ++f)
                expected.insert((((f % inUse) + inUse) % inUse) / perPage);
        }
        EXPECT_EQ(residentPageSet(a), expected) << c.position << " in " << c.length;
        EXPECT_EQ(residentPageSet(b), expected) << c.position << " in " << c.length;
    }
}

} // namespace KW_TEST_FILE_ID
