// The direct filter: control mapping, grid coefficients, the comb's delay, glides over one block, and the limits
// that keep its reads inside the grids and the comb lines.
#include "framework/dsp/library/shared/KwDirectFilter.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Feeds the same sine to both channels and returns the left peak over the second half, after
// start-up transients, divided by the amplitude: the filter's gain at hz.
float sineLevel(KwDirectFilter& f, float rate, float hz, float amplitude = 0.5f, int frames = 8192)
{
    std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] =
            amplitude * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / rate);
    f.processStereo(l.data(), r.data(), frames);
    float peak = 0.0f;
    for (int i = frames / 2; i < frames; ++i)
        peak = std::max(peak, std::fabs(l[static_cast<std::size_t>(i)]));
    return peak / amplitude;
}

TEST(KwDirectFilter, ControlMapsOnACubicFrom20HzTo20kHz)
{
    struct Case
    {
        float control;
        float hz;
    };
    // For controls in [0, 1] the cutoff is 20000·(0.1 + 0.9c)³, so 0 gives 20 Hz and 0.5 gives
    // 20000·0.55³ ≈ 3327.5 Hz. A value above 1, such as 441, passes through as hertz.
    const Case cases[] = {{0.0f, 20.0f}, {1.0f, 20000.0f}, {0.5f, 20000.0f * 0.55f * 0.55f * 0.55f}, {441.0f, 441.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(KwDirectFilter::cutoffForControl(c.control), c.hz, c.hz * 1e-6f) << c.control;
    EXPECT_NEAR(KwDirectFilter::cutoffForControl(0.5f), 3327.5f, 0.1f);
}

TEST(KwDirectFilter, StartsAsA20HzHighPassWithSharedGrids)
{
    KwDelayRig rig;
    KwDirectFilter a(&rig.info), b(&rig.info);
    EXPECT_EQ(a.type(), KwDirectFilter::HighPass);
    EXPECT_EQ(a.cutoffHz(), 20.0f);
    EXPECT_EQ(a.resonanceValue(), 0.0f);
    EXPECT_EQ(a.cutoffGridPointer(), b.cutoffGridPointer()) << "the grids are read-only data";
    EXPECT_EQ(a.dampingGridPointer(), KwDirectFilter::kDampingGrid);
    EXPECT_EQ(a.glideA(), a.highPassF());
    EXPECT_EQ(a.combLineLength(), 1600u);
    // Each filter registers its two comb lines, so two filters give four entries.
    EXPECT_EQ(rig.list.size(), 4u) << "both comb lines of each filter in the state-buffer list";

    // After initDirectFilterState the type is 0, cutoff and resonance read −1 until set-up, and
    // the comb line keeps its length.
    initDirectFilterState(a);
    EXPECT_EQ(a.type(), 0);
    EXPECT_EQ(a.cutoffHz(), -1.0f) << "unset until set-up";
    EXPECT_EQ(a.resonanceValue(), -1.0f);
    EXPECT_EQ(a.combLineLength(), 1600u);
    EXPECT_EQ(a.highPassF(), 0.0f);
    EXPECT_EQ(a.cutoffGridPointer(), KwDirectFilter::kCutoffGrid);
}

TEST(KwDirectFilter, GridRowsMatchTheirClosedForms)
{
    // The grids are 11×11 row-major, so entries 110 to 119 are row 10; there they must equal
    // 2·sin(πj/20).
    for (int j = 0; j < 10; ++j)
        EXPECT_NEAR(KwDirectFilter::kCutoffGrid[110 + j], 2.0 * std::sin(3.14159265358979 * j / 20.0), 1e-5) << j;
    for (int j = 0; j < 11; ++j)
    {
        // In row 0 the two grids sum to 2 in every column, and column 10 (index 11j + 10) is 1 in
        // every row of both grids.
        EXPECT_NEAR(KwDirectFilter::kCutoffGrid[j] + KwDirectFilter::kDampingGrid[j], 2.0f, 1e-5f) << j;
        EXPECT_EQ(KwDirectFilter::kCutoffGrid[11 * j + 10], 1.0f);
        EXPECT_EQ(KwDirectFilter::kDampingGrid[11 * j + 10], 1.0f);
    }
}

TEST(KwDirectFilter, GridLookupAtTheEdgesStaysInsideTheGrid)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    struct Case
    {
        float cutoffHz;
        float r;
        float frequency; // expected cutoffGrid value
    };
    const Case cases[] = {
        {22050.0f, 0.0f, 1.0f}, // half the rate: xi 9, fx 1, column 10 alone
        {30000.0f, 0.0f, 1.0f}, // past 10.5: xi 10, fx 0
        // r 0.96 puts fy on rows 9 and 10; with column 10 the row-10 neighbour one past column 10 is cell 121,
        // past the grid: it carries weight 0 and must not be read.
        {30000.0f, 0.96f, 1.0f},
    };
    for (const Case& c : cases)
    {
        f.reset(KwDirectFilter::HighPass, c.cutoffHz, 0.0f);
        EXPECT_FLOAT_EQ(f.gridLookup(KwDirectFilter::kCutoffGrid, c.r), c.frequency) << c.cutoffHz;
        EXPECT_FLOAT_EQ(f.gridLookup(KwDirectFilter::kDampingGrid, c.r), 1.0f) << c.cutoffHz;
    }
    // x = 0.25 (x below 0.5: xi 0, fx = x): a quarter of the way to column 1.
    f.reset(KwDirectFilter::HighPass, 551.25f, 0.0f);
    // At x = 0.25 the lookup lies a quarter of the way from column 0 to column 1 of row 0. The
    // column-1 values, 0.28179 and 1.71821, also sum to 2, as row 0 requires.
    EXPECT_NEAR(f.highPassF(), 0.25f * 0.28179f, 1e-6f);
    EXPECT_NEAR(f.highPassQ(), 2.0f + 0.25f * (1.71821f - 2.0f), 1e-6f);
}

TEST(KwDirectFilter, CombAt441HzDelaysByFiftySamples)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    f.reset(KwDirectFilter::Comb, 441.0f, 0.0f);
    // The comb delays half a period: 44100 / 441 / 2 = 50 samples. With negative feedback it peaks
    // where the loop turns by an odd multiple of π, at 441, 1323 Hz and so on.
    EXPECT_NEAR(f.combDelay(), 50.0f, 1e-4f);
    EXPECT_EQ(f.combFeedbackValue(), 0.0f);
    std::vector<float> l(120, 0.0f), r(120, 0.0f);
    l[0] = r[0] = 2.0f; // clipped to 1, then saturated to 0.75
    f.processStereo(l.data(), r.data(), 120);
    auto first = [](const std::vector<float>& v)
    {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (std::fabs(v[i]) > 1e-6f)
                return i;
        return v.size();
    };
    EXPECT_EQ(first(l), 50u);
    EXPECT_EQ(first(r), 51u) << "the right line is written one position further on";

    f.reset(KwDirectFilter::Comb, 441.0f, 0.5f);
    // The comb feedback is the resonance raised to the power 0.9, with its sign flipped.
    EXPECT_FLOAT_EQ(f.combFeedbackValue(), -std::pow(0.5f, 0.9f));
}

TEST(KwDirectFilter, CombResonatesAtItsCutoffAndOddMultiples)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    f.reset(KwDirectFilter::Comb, 441.0f, 0.99f);
    // A quiet sine, below the loop's saturation.
    const float at = sineLevel(f, 44100.0f, 441.0f, 0.05f);
    f.reset(KwDirectFilter::Comb, 441.0f, 0.99f);
    const float between = sineLevel(f, 44100.0f, 882.0f, 0.05f);
    f.reset(KwDirectFilter::Comb, 441.0f, 0.99f);
    const float third = sineLevel(f, 44100.0f, 1323.0f, 0.05f);
    // 882 Hz falls between two resonances, so it must come through well below both 441 Hz and 1323
    // Hz.
    EXPECT_GT(at, 4.0f * between);
    EXPECT_GT(third, 2.0f * between);
}

TEST(KwDirectFilter, ACombLongerThanItsLineReadsInsideIt)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    // 5 Hz asks for 44100 / 5 / 2 = 4410 samples, nearly three times the 1600-sample line. Stereo
    // and mono runs must both read inside the line and stay finite.
    f.reset(KwDirectFilter::Comb, 5.0f, 0.5f); // 4410 samples asked of a 1600-sample line
    EXPECT_GT(f.combDelay(), 1600.0f);
    std::vector<float> l(5000, 0.3f), r(5000, -0.3f);
    f.processStereo(l.data(), r.data(), 5000);
    f.processMono(l.data(), 5000);
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(KwDirectFilter, CoefficientsGlideOverExactlyTheBlock)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    f.reset(KwDirectFilter::LowPass, 0.2f, 0.5f);
    const float fromA = f.lowPassF();
    // Asks for a glide over 10 frames. The coefficient starts at its old value and steps by a
    // tenth of the change each frame.
    f.setCutoff(KwDirectFilter::LowPass, 0.6f, 0.5f, 10);
    const float toA = f.lowPassF(), toB = f.lowPassQ();
    EXPECT_EQ(f.glideA(), fromA);
    EXPECT_FLOAT_EQ(f.stepOfA(), (toA - fromA) / 10.0f);
    std::vector<float> l(10, 0.1f), r(10, 0.1f);
    {
        // The guard checks that processing, glide steps included, allocates no memory.
        KwAllocationGuard guard;
        f.processStereo(l.data(), r.data(), 10);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_NEAR(f.glideA(), toA, 1e-5f);
    EXPECT_NEAR(f.glideB(), toB, 1e-5f);

    f.setCutoff(KwDirectFilter::LowPass, 0.6f, 0.5f, 10);
    EXPECT_EQ(f.stepOfA(), 0.0f) << "unchanged values hold the coefficients";
    EXPECT_EQ(f.stepOfB(), 0.0f);
    EXPECT_EQ(f.glideA(), toA);

    // The resonator and the ladder switch at once.
    f.setCutoff(KwDirectFilter::Ladder, 0.3f, 0.2f, 10);
    EXPECT_EQ(f.stepOfA(), 0.0f);
    EXPECT_EQ(f.glideA(), 0.0f);
}

TEST(KwDirectFilter, ResonanceIsScaledByType)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    struct Case
    {
        std::int32_t type;
        float resonance;
    };
    // The full resonance of 1 is scaled per type index: ×0.9 for 0, ×0.75 for 2, unchanged for the
    // others.
    const Case cases[] = {{0, 0.9f}, {1, 1.0f}, {2, 0.75f}, {3, 1.0f}, {4, 1.0f}};
    for (const Case& c : cases)
    {
        f.reset(c.type, 0.5f, 1.0f);
        EXPECT_FLOAT_EQ(f.resonanceValue(), c.resonance) << c.type;
    }
}

TEST(KwDirectFilter, TypesShapeTheSpectrum)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    // Inverts the cubic mapping: (cbrt(1000 / 20000) − 0.1) / 0.9 gives a control whose cutoff is
    // 1 kHz.
    const float control = std::cbrt(1000.0f / 20000.0f) / 0.9f - 0.1f / 0.9f; // 1 kHz
    struct Case
    {
        std::int32_t type;
        float lowHz, highHz; // the first passes, the second is cut by more than half
    };
    const Case cases[] = {
        {KwDirectFilter::LowPass, 100.0f, 8000.0f},
        {KwDirectFilter::HighPass, 8000.0f, 100.0f},
        {KwDirectFilter::Ladder, 100.0f, 8000.0f},
    };
    for (const Case& c : cases)
    {
        f.reset(c.type, control, 0.0f);
        const float pass = sineLevel(f, 44100.0f, c.lowHz);
        f.reset(c.type, control, 0.0f);
        const float cut = sineLevel(f, 44100.0f, c.highHz);
        EXPECT_GT(pass, 0.7f) << c.type;
        EXPECT_LT(cut, 0.5f * pass) << c.type;
    }
    // The resonator peaks at its cutoff.
    f.reset(KwDirectFilter::Resonator, control, 0.9f);
    const float peak = sineLevel(f, 44100.0f, 1000.0f);
    f.reset(KwDirectFilter::Resonator, control, 0.9f);
    // At resonance 0.9 the resonator's gain at 1 kHz must be more than three times its gain at 4
    // kHz.
    EXPECT_GT(peak, 3.0f * sineLevel(f, 44100.0f, 4000.0f));
}

TEST(KwDirectFilter, ResetKeepsTheResonatorsHistory)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    f.reset(KwDirectFilter::Resonator, 0.5f, 0.5f);
    std::vector<float> l(16, 0.5f), r(16, 0.5f);
    f.processStereo(l.data(), r.data(), 16);
    const float kept = f.resonatorHistory();
    ASSERT_NE(kept, 0.0f);
    // A reset with the same settings must leave the stored resonator state exactly as it was.
    f.reset(KwDirectFilter::Resonator, 0.5f, 0.5f);
    EXPECT_EQ(f.resonatorHistory(), kept);
}

TEST(KwDirectFilter, PrepareFollowsTheSampleRate)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    rig.info.setSampleRate(96000.0f);
    f.prepare();
    // The comb line scales with the rate: 96000 / 44100·1600 truncates to 3482 samples.
    EXPECT_EQ(f.combLineLength(), static_cast<std::uint32_t>(96000.0f / 44100.0f * 1600.0f));
    f.reset(KwDirectFilter::Comb, 441.0f, 0.0f);
    // Again half a period: 96000 / 441 / 2 ≈ 108.84 samples, written as 500/441·96.
    EXPECT_NEAR(f.combDelay(), 500.0f / 441.0f * 96.0f, 1e-3f);
    f.reset(KwDirectFilter::HighPass, 48000.0f, 0.0f);
    EXPECT_FLOAT_EQ(f.highPassF(), 1.0f) << "half of 96 kHz lands on column 10";
}

TEST(KwDirectFilter, AnUnknownTypeLeavesBlocksUnchanged)
{
    KwDelayRig rig;
    KwDirectFilter f(&rig.info);
    // Type 7 matches no filter, so both process paths must leave the blocks as they were.
    f.setCutoff(7, 0.5f, 0.5f, 4);
    float l[4] = {1, 2, 3, 4}, r[4] = {5, 6, 7, 8};
    f.processStereo(l, r, 4);
    f.processMono(l, 4);
    EXPECT_EQ(l[3], 4.0f);
    EXPECT_EQ(r[0], 5.0f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
