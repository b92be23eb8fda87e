// The analog ladder filter: section and stage coefficients, the output gain law, clipping, silence until both
// controls are set, a feedback that follows both controls and one chain per channel.
#include "framework/dsp/library/filters/KwAnalogFilter.h"
#include "tests/library/FiltersTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Used for the sine phase of the stereo test and to turn a stage coefficient into a corner
// frequency in hertz.
constexpr double kPi = 3.141592653589793;

TEST(AnalogFilter, SectionCoefficientsFromTheGridsFirstRows)
{
    struct Case
    {
        float hz;
        float f, q;
    };
    // At 44100 Hz, 30 Hz gives f 0.0038339 and q 1.9961661, and 2000 Hz gives 0.2555918 and
    // 1.7444082; each pair sums to 2, which the third check holds.
    const Case cases[] = {{30.0f, 0.0038339f, 1.9961661f}, {2000.0f, 0.2555918f, 1.7444082f}};
    for (const Case& c : cases)
    {
        float f = 0.0f, q = 0.0f;
        KwAnalogFilter::sectionCoefficients(c.hz, 44100.0f, f, q);
        EXPECT_NEAR(f, c.f, 2e-7f) << c.hz;
        EXPECT_NEAR(q, c.q, 2e-7f) << c.hz;
        EXPECT_FLOAT_EQ(f + q, 2.0f) << "damping is 2 minus the frequency entry";
    }
    // Past the last column the weight is 0 and the last entries are read alone.
    float f = 0.0f, q = 0.0f;
    KwAnalogFilter::sectionCoefficients(30000.0f, 44100.0f, f, q);
    // Exact equality holds here because no blend of two columns takes place.
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(q, 1.0f);
}

TEST(AnalogFilter, StageCoefficientAndOutputGainLaws)
{
    KwProbeRig rig;
    KwAnalogFilter filter(1, &rig.info);
    struct FrequencyCase
    {
        float value;
        float c;
    };
    // The expected c follows 6.28319 x v^2 x 0.5 / 3 (about 1.0472 v^2): 0.5 gives 0.2618 and
    // 0.977205 gives 1.0. 0 and 0.07 both give 0.0051313, so small values are held at that floor.
    // 1.0 stays at 1, and NaN falls to the floor.
    const FrequencyCase frequencies[] = {{0.0f, 0.0051313f}, {0.07f, 0.0051313f}, {0.5f, 0.2617996f},
                                         {0.977205f, 1.0f},  {1.0f, 1.0f},        {NAN, 0.0051313f}};
    for (const FrequencyCase& c : frequencies)
    {
        filter.setParameter(0, c.value);
        EXPECT_NEAR(filter.stageCoefficient(), c.c, 2e-6f) << c.value;
        EXPECT_NEAR(filter.stageGain(), 0.5f * c.c, 1e-6f) << c.value;
    }
    struct ResonanceCase
    {
        float value;
        float gain;
    };
    // The gain is not monotonic in resonance: 0.65625 gives 1.3775, above both 0 (1.3182) and 1
    // (1.3612). A negative value reads like 0.
    const ResonanceCase resonances[] = {{0.0f, 1.3182f}, {1.0f, 1.3612f}, {0.65625f, 1.377459f}, {-3.0f, 1.3182f}};
    for (const ResonanceCase& c : resonances)
    {
        filter.setParameter(1, c.value);
        EXPECT_NEAR(filter.outputGain(), c.gain, 1e-4f) << c.value;
    }
    const float before = filter.outputGain();
    // Parameter 2 leaves the output gain untouched; exact equality checks that no recomputation
    // drifts it.
    filter.setParameter(2, 0.3f);
    EXPECT_EQ(filter.outputGain(), before);
    // The same fraction of every rate: c does not move with the sample rate.
    KwProbeRig fast(96000.0f);
    KwAnalogFilter other(1, &fast.info);
    other.setParameter(0, 0.5f);
    EXPECT_NEAR(other.stageCoefficient(), 0.2617996f, 2e-6f);
}

TEST(AnalogFilter, FeedbackFollowsResonanceAndTheTuningPolynomial)
{
    KwProbeRig rig;
    KwAnalogFilter filter(1, &rig.info);
    struct Case
    {
        float frequency, resonance;
    };
    const Case cases[] = {{0.3f, 0.0f}, {0.3f, 1.0f}, {0.8f, 0.5f}, {1.0f, 1.0f}};
    for (const Case& c : cases)
    {
        filter.setParameter(0, c.frequency);
        filter.setParameter(1, c.resonance);
        const double cc = filter.stageCoefficient(), d = cc - 0.5089;
        // p is a cubic in c centred on 0.5089. At c = 0.5089, p is 2.6458, so full resonance gives
        // K = 2.6458 and zero resonance gives half that.
        const double p = ((-0.6669 * d + 1.30092) * d - 2.01992) * d + 2.6458;
        EXPECT_NEAR(filter.feedbackK(), (0.5 + 0.5 * c.resonance) * p, 1e-5) << c.frequency << " " << c.resonance;
    }
}

TEST(AnalogFilter, SilentUntilBothParametersAreSet)
{
    // Nothing is applied at construction: the stage gain and the output gain start at 0.
    struct Case
    {
        const char* what;
        bool frequency, resonance;
        bool sounds;
    };
    const Case cases[] = {{"nothing set", false, false, false},
                          {"only Frequency", true, false, false},
                          {"only Resonance", false, true, false},
                          {"both", true, true, true}};
    for (const Case& c : cases)
    {
        KwProbeRig rig;
        KwAnalogFilter filter(1, &rig.info);
        // Constructing the filter registers it once in the rig's effect list.
        EXPECT_EQ(rig.effects.size(), 1u);
        EXPECT_FLOAT_EQ(filter.getDefaultValue(0), 0.5f);
        if (c.frequency)
            filter.setParameter(0, 0.3f);
        if (c.resonance)
            filter.setParameter(1, 0.5f);
        const double g = KwProbeRig::gain(filter, 44100.0f, 200.0, 8000, 4000);
        if (c.sounds)
            EXPECT_GT(g, 0.2) << c.what;
        else
            EXPECT_EQ(g, 0.0) << c.what;
    }
}

TEST(AnalogFilter, EachChainReadsItsOwnChannel)
{
    KwProbeRig rig;
    KwAnalogFilter filter(1, &rig.info);
    filter.setParameter(0, 0.4f);
    filter.setParameter(1, 0.5f);
    std::vector<float> l(200), r(200);
    double leftEnergy = 0.0, rightEnergy = 0.0;
    // There are 40 blocks of 200 frames. The phase uses t x 200 + i, so the 300 Hz sine runs on
    // unbroken across block edges.
    for (int t = 0; t < 40; ++t)
    {
        for (int i = 0; i < 200; ++i)
        {
            l[static_cast<std::size_t>(i)] = 0.0f;
            r[static_cast<std::size_t>(i)] =
                0.2f * static_cast<float>(std::sin(2.0 * kPi * 300.0 * (t * 200 + i) / 44100.0));
        }
        filter.process(l.data(), r.data(), 200);
        for (int i = 0; i < 200; ++i)
        {
            leftEnergy += l[static_cast<std::size_t>(i)] * l[static_cast<std::size_t>(i)];
            rightEnergy += r[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(i)];
        }
    }
    // Exact zero shows that nothing from the driven right chain leaks into the left output.
    EXPECT_EQ(leftEnergy, 0.0) << "a silent left input stays silent";
    EXPECT_GT(rightEnergy, 1.0);
    // The two chains are alike: the same tone on both sides gives the same output.
    KwAnalogFilter twin(1, &rig.info);
    twin.setParameter(0, 0.4f);
    twin.setParameter(1, 0.5f);
    // The twin starts fresh while the filter carries state from the run above. Both must give the
    // same gain to within 1e-3.
    EXPECT_NEAR(KwProbeRig::gain(twin, 44100.0f, 300.0, 8000, 4000),
                KwProbeRig::gain(filter, 44100.0f, 300.0, 8000, 4000, 0.1, true), 1e-3);
}

TEST(AnalogFilter, ResonatesAtTheLaddersCutoff)
{
    // The ladder's cutoff is the stages' corner c x rate / (2 pi) (a third of the nominal v^2 x rate / 2).
    // Full resonance puts a peak there, well above the response without resonance.
    for (float frequency : {0.2f, 0.3f, 0.5f})
    {
        auto sweep = [&](float resonance, double& peakHz)
        {
            double best = 0.0;
            // Frequencies step up by 3% from 50 Hz to just under 8000 Hz, about 172 points. A new
            // rig and filter at each point keeps state from carrying over between tones.
            for (double hz = 50.0; hz < 8000.0; hz *= 1.03)
            {
                KwProbeRig rig;
                KwAnalogFilter filter(1, &rig.info);
                filter.setParameter(0, frequency);
                filter.setParameter(1, resonance);
                const double g = KwProbeRig::gain(filter, 44100.0f, hz, 8000, 4000, 0.05);
                if (g > best)
                {
                    best = g;
                    peakHz = hz;
                }
            }
            return best;
        };
        double peakHz = 0.0, flatHz = 0.0;
        const double resonant = sweep(1.0f, peakHz);
        const double flat = sweep(0.0f, flatHz);
        // For frequency 0.3: c = 6.28319 x 0.09 x 0.5 / 3 = 0.09425, and 0.09425 x 44100 / (2 pi)
        // is about 661 Hz. The peak must fall within 15% of that.
        const double corner = 6.28319 * frequency * frequency * 0.5 / 3.0 * 44100.0 / (2.0 * kPi);
        EXPECT_NEAR(peakHz, corner, 0.15 * corner) << frequency;
        // The resonant peak must be more than 2.5 times the highest gain of the same sweep at zero
        // resonance.
        EXPECT_GT(resonant, 2.5 * flat) << frequency;
    }
}

TEST(AnalogFilter, StagesStayInsideTheClipWhateverTheLevel)
{
    KwProbeRig rig;
    KwAnalogFilter filter(1, &rig.info);
    // Both controls are at their maximum, giving the largest c and the strongest feedback.
    filter.setParameter(0, 1.0f);
    filter.setParameter(1, 1.0f);
    std::vector<float> l(200), r(200);
    for (int t = 0; t < 50; ++t)
    {
        for (int i = 0; i < 200; ++i)
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = (i / 10) % 2 ? 1000.0f : -1000.0f;
        filter.process(l.data(), r.data(), 200);
        for (int ch = 0; ch < 2; ++ch)
        {
            // ASSERT stops at the first block that breaks a bound. Each chain's last stage output
            // must stay within +-1, and every stage state must stay finite.
            ASSERT_LE(std::fabs(filter.chain(ch).y4), 1.0f);
            for (float s : filter.chain(ch).state)
                ASSERT_TRUE(std::isfinite(s));
        }
        for (float x : l)
            ASSERT_TRUE(std::isfinite(x));
    }
}
} // namespace

} // namespace KW_TEST_FILE_ID
