// Exact figures and static curves of the dynamics family: KwCompMax, KwTCompMax and KwMaxim.
#include "framework/dsp/library/dynamics/KwCompMax.h"
#include "framework/dsp/library/dynamics/KwMaxim.h"
#include "framework/dsp/library/dynamics/KwTCompMax.h"
#include "tests/library/DelaysTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
std::vector<float> sine(std::size_t frames, float amplitude, float hz, float rate = 44100.0f)
{
    std::vector<float> v(frames);
    for (std::size_t k = 0; k < frames; ++k)
        v[k] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(k) / rate));
    return v;
}

float peakFrom(const std::vector<float>& v, std::size_t from)
{
    float p = 0.0f;
    for (std::size_t k = from; k < v.size(); ++k)
        p = std::max(p, std::fabs(v[k]));
    return p;
}

double db(double x)
{
    return 20.0 * std::log10(x);
}

TEST(KwCompMax, ReleaseIndicesBeatsAndNames)
{
    KwDelayRig rig;
    KwCompMax c(1, &rig.info, nullptr);
    struct Case
    {
        int index;
        float value;
        float beats;
        const char* name;
    };
    const Case cases[] = {
        {1, 0.7499f, 2.0f, "1/2"}, {1, 0.0f, 0.25f, "1/16"}, {1, 1.0f, 4.0f, "1/1"}, {1, 0.125f, 0.333333f, "1/8T"},
        {3, 0.5798f, 3.0f, "3/4"}, {3, 0.0f, 1.0f, "1/4"},   {3, 1.0f, 8.0f, "2/1"}, {3, 0.5f, 3.0f, "3/4"},
    };
    for (const Case& k : cases)
    {
        c.setParameter(k.index, k.value);
        const float beats = k.index == 1 ? c.releaseBeats() : c.maxReleaseBeats();
        EXPECT_FLOAT_EQ(beats, k.beats) << k.index << " " << k.value;
        // The decay factor is about 1 / release frames (22050 frames per beat).
        const float factor = k.index == 1 ? c.stage1DecayFactor() : c.stage2DecayFactor();
        EXPECT_NEAR(factor * k.beats * 22050.0f, 1.0f, 1e-4f);
        char text[KwEffect::kDisplayTextSize] = "unchanged";
        c.getParameterDisplay(k.index, k.value, text);
        EXPECT_STREQ(text, k.name);
    }
    // Outside the table the previous length stays; the display leaves the text as it was.
    c.setParameter(1, 2.0f);
    EXPECT_FLOAT_EQ(c.releaseBeats(), 0.333333f);
    char text[KwEffect::kDisplayTextSize] = "unchanged";
    c.getParameterDisplay(3, -1.0f, text);
    EXPECT_STREQ(text, "unchanged");
    c.getParameterDisplay(0, 0.7098f, text);
    EXPECT_STREQ(text, "71.0 %");
}

TEST(KwCompMax, ReleasesFollowTheTempoThroughTheEffectList)
{
    KwDelayRig rig;
    KwCompMax c(1, &rig.info, nullptr);
    ASSERT_EQ(rig.effects.size(), 1u);
    rig.info.setTempo(60.0);
    for (KwEffect* e : rig.effects)
        e->tempoChanged();
    // 2 beats at 44100 frames per beat.
    EXPECT_NEAR(c.stage1DecayFactor() * 88200.0f, 1.0f, 1e-4f);
}

TEST(KwCompMax, DetectorSpeedsAndTheirClamps)
{
    KwDelayRig rig;
    KwCompMax c(1, &rig.info, nullptr);
    EXPECT_EQ(c.detectorSpeed(), 1);
    EXPECT_FLOAT_EQ(c.detectorFrequency(), 100.0f);
    struct Case
    {
        int value;
        int speed;
        float hz;
    };
    const Case cases[] = {
        {0, 0, 1000.0f},
        {3, 3, 10.0f},
        // 0 Hz is held at the lower bound, rate / 24576.
        {4, 4, 4.0690105e-05f * 44100.0f},
        {9, 4, 4.0690105e-05f * 44100.0f},
        // A negative speed is held at the table's first entry, never indexing before it.
        {-1, 0, 1000.0f},
        {-1000000, 0, 1000.0f},
    };
    for (const Case& k : cases)
    {
        c.setOption(KwCompMax::kOptionDetectorSpeed, k.value);
        EXPECT_EQ(c.detectorSpeed(), k.speed) << k.value;
        EXPECT_FLOAT_EQ(c.detectorFrequency(), k.hz) << k.value;
        const float x = k.hz * 3.14159f / 44100.0f;
        const float g = x + 0.333333f * x * x * x + 1.333333f * x * x * x * x * x;
        EXPECT_FLOAT_EQ(c.detectorCoefficientA(), (1.0f - g) / (1.0f + g));
        EXPECT_FLOAT_EQ(c.detectorCoefficientB(), g / (1.0f + g));
    }
    // A sample-rate change alone keeps the coefficients; the next setting uses the new rate.
    c.setOption(KwCompMax::kOptionDetectorSpeed, 1);
    const float a = c.detectorCoefficientA();
    rig.info.setSampleRate(96000.0f);
    c.prepare();
    EXPECT_EQ(c.detectorCoefficientA(), a);
    c.setOption(KwCompMax::kOptionDetectorSpeed, 1);
    EXPECT_NE(c.detectorCoefficientA(), a);
    c.setOption(KwCompMax::kOptionStageOrder, 5);
    EXPECT_EQ(c.stageOrder(), 1);
    c.setOption(KwCompMax::kOptionStageOrder, -3);
    EXPECT_EQ(c.stageOrder(), 0);
    KwStringList names;
    c.getOptionValueNames(0, names);
    c.getOptionValueNames(1, names);
    c.getOptionValueNames(2, names);
    EXPECT_EQ(names, (KwStringList{"Very Short", "Short", "Medium", "Long", "Very Long", "Parallel", "Serial"}));
}

TEST(KwCompMax, WetZeroPassesTheInputAndSilenceGetsTheMakeupAlone)
{
    KwDelayRig rig;
    KwCompMax c(1, &rig.info, nullptr);
    c.setMix(0.0f);
    std::vector<float> in = sine(4000, 0.5f, 440.0f), l, r;
    KwDelayRig::run(c, in, l, r);
    EXPECT_EQ(l, in);
    EXPECT_EQ(r, in);
    // Silence from construction: the maximizer target is +18 dB (u = 1 below -24 dB).
    KwCompMax quiet(2, &rig.info, nullptr);
    KwDelayRig::settle(quiet, 2);
    EXPECT_FLOAT_EQ(quiet.maximizerGainTarget(), 18.0f);
    EXPECT_FLOAT_EQ(c.slope(), std::sqrt(0.7481f * 0.7098f));
}

// Sine bursts into the compressor stage alone (mx 0, parallel): the output level rises by 1 - k dB per dB above
// the -20 dB threshold, k = sqrt(0.7481 x comp), and sits at the makeup 10 k dB over the input there.
TEST(KwCompMax, CompressorStaticCurveFollowsItsSlope)
{
    for (float comp : {0.3f, 0.7098f, 1.0f})
    {
        KwDelayRig rig;
        KwCompMax c(1, &rig.info, nullptr);
        c.setParameter(0, comp);
        c.setParameter(1, 0.0f); // a quarter beat of release
        c.setParameter(2, 0.0f);
        c.setMix(1.0f);
        const double k = std::sqrt(0.7481 * comp);
        std::vector<double> in, out;
        for (float amplitude : {0.08f, 0.16f, 0.32f, 0.64f})
        {
            std::vector<float> burst = sine(44100, amplitude, 441.0f), l, r;
            KwDelayRig::run(c, burst, l, r);
            in.push_back(db(amplitude));
            out.push_back(db(peakFrom(l, 33075)));
            // The detector hears L + R: 2 x amplitude; the gain is -k x over + 10 k dB.
            const double over = db(2.0 * amplitude) + 20.0;
            EXPECT_NEAR(out.back() - in.back(), -k * over + 10.0 * k, 0.1) << comp << " " << amplitude;
        }
        for (std::size_t i = 1; i < in.size(); ++i)
            EXPECT_NEAR((out[i] - out[i - 1]) / (in[i] - in[i - 1]), 1.0 - k, 0.02) << comp;
    }
}

// The maximizer stage alone (comp 0, mx 1, parallel): +18 dB at -24 dB and below, then the knee, and a ceiling
// of 0 dB for any louder peak.
TEST(KwCompMax, MaximizerStageLiftsQuietSinesAndHoldsTheCeiling)
{
    struct Case
    {
        float amplitude;
        double outDb;
    };
    const Case cases[] = {
        {0.01f, -40.0 + 18.0}, {0.0631f, -6.0}, {0.5f, db(0.5) + 24.0 - 6.0 * std::pow((db(0.5) + 48.0) / 24.0, 2.0)},
        {1.0f, 0.0},           {2.0f, 0.0},     {4.0f, 0.0}};
    for (const Case& k : cases)
    {
        KwDelayRig rig;
        KwCompMax c(1, &rig.info, nullptr);
        c.setParameter(0, 0.0f);
        c.setParameter(2, 1.0f);
        c.setMix(1.0f);
        std::vector<float> burst = sine(44100, k.amplitude, 441.0f), l, r;
        KwDelayRig::run(c, burst, l, r);
        EXPECT_NEAR(db(peakFrom(l, 33075)), k.outDb, 0.15) << k.amplitude;
    }
}

// The maximizer's static curve: level + 24 - 24 f(u), u = (level + 48) / 24 above -24 dB, f the soft knee.
double maximizerOutDb(double levelDb)
{
    const double u = (std::min(120.0, std::max(0.0, levelDb + 24.0)) + 24.0) / 24.0;
    const double q = std::min(2.0, u) * 0.25;
    return levelDb + 24.0 - 24.0 * (u - 4.0 * (q - q * q));
}

// In series the maximizer hears the compressed signal; in parallel the input. Sine bursts at two levels.
TEST(KwCompMax, StageOrderChoosesWhatTheMaximizerHears)
{
    const double k = std::sqrt(0.7481 * 0.7098);
    for (int order : {0, 1})
    {
        for (float amplitude : {0.1f, 0.3f})
        {
            KwDelayRig rig;
            KwCompMax c(1, &rig.info, nullptr);
            c.setOption(KwCompMax::kOptionStageOrder, order);
            c.setParameter(1, 0.0f);
            // The onset's peak (the makeup before the detector has risen) is held by stage 2 for its release:
            // one beat here, and two beats of sine.
            c.setParameter(3, 0.0f);
            c.setMix(1.0f);
            std::vector<float> burst = sine(88200, amplitude, 441.0f), l, r;
            KwDelayRig::run(c, burst, l, r);
            const double g1 = -k * (db(2.0 * amplitude) + 20.0) + 10.0 * k;
            const double expected = order == 1 ? maximizerOutDb(db(amplitude) + g1) : maximizerOutDb(db(amplitude));
            EXPECT_NEAR(db(peakFrom(l, 77175)), expected, 0.15) << order << " " << amplitude;
        }
    }
}

TEST(KwCompMax, NegativeSignalsAreNotDetected)
{
    KwDelayRig rig;
    KwCompMax c(1, &rig.info, nullptr);
    c.setParameter(2, 0.0f);
    c.setMix(1.0f);
    std::vector<float> in(20000, -0.5f), l, r;
    KwDelayRig::run(c, in, l, r);
    // Only the makeup 10 k dB applies.
    const float k = std::sqrt(0.7481f * 0.7098f);
    EXPECT_NEAR(l.back(), -0.5f * std::pow(10.0f, k / 2.0f), 1e-5f);
}

TEST(KwTCompMax, CompSetsThresholdSlopeAndMakeup)
{
    KwDelayRig rig;
    KwTCompMax c(1, &rig.info, nullptr);
    struct Case
    {
        float v;
        float threshold, slope, makeup;
    };
    const Case cases[] = {
        {0.0f, -24.0f * std::sqrt(0.081f), 0.2f + 0.8f * (1.0f - std::exp2(-0.324f)), 0.0f},
        {1.0f, -24.0f * std::sqrt(1.081f), 0.2f + 0.8f * (1.0f - std::exp2(-4.324f)), -18.0f},
    };
    for (const Case& k : cases)
    {
        c.setParameter(0, k.v);
        EXPECT_FLOAT_EQ(c.threshold(), k.threshold);
        EXPECT_FLOAT_EQ(c.slopeTarget(), k.slope);
        const float makeup = k.makeup != 0.0f ? k.makeup : k.slope * k.threshold;
        EXPECT_FLOAT_EQ(c.makeupTarget(), makeup);
        EXPECT_FLOAT_EQ(c.kneeWidth(), -0.2f * k.threshold);
        EXPECT_FLOAT_EQ(c.threshold2(), 0.5f * makeup);
        EXPECT_FLOAT_EQ(c.kneeWidth2(), -0.1f * makeup);
    }
    // The telling figures: about -6.8 dB, 0.36 and -2.5 dB at 0; about -25 dB and 0.96 at 1.
    c.setParameter(0, 0.0f);
    EXPECT_NEAR(c.threshold(), -6.8f, 0.05f);
    EXPECT_NEAR(c.slopeTarget(), 0.36f, 0.005f);
    EXPECT_NEAR(c.makeupTarget(), -2.5f, 0.05f);
}

TEST(KwTCompMax, TimesAndSplitCoefficients)
{
    KwDelayRig rig;
    KwTCompMax c(1, &rig.info, nullptr);
    struct Case
    {
        int index;
        float v;
        float seconds;
    };
    const Case cases[] = {{2, 0.0f, 0.001f}, {2, 1.0f, 0.1f}, {3, 1.0f, 1.0f}, {3, 0.0f, 0.0447f}};
    for (const Case& k : cases)
    {
        c.setParameter(k.index, k.v);
        const float coef = k.index == 2 ? c.attackCoefficient() : c.releaseCoefficient();
        EXPECT_NEAR(0.693147f / coef / 44100.0f, k.seconds, k.seconds * 0.01f) << k.index << " " << k.v;
    }
    EXPECT_NEAR(0.693147f / c.attack2Coefficient() / 44100.0f, 0.0011219266f, 1e-6f);
    const float x = 3.14159f / 44100.0f * 500.0f;
    const float g = x + x * x * x * (1.333333f * x * x + 0.333333f);
    EXPECT_FLOAT_EQ(c.splitA(), (1.0f - g) / (1.0f + g));
    EXPECT_FLOAT_EQ(c.splitB(), g / (1.0f + g));
    // A sample-rate change alone keeps the parameter times.
    const float attack = c.attackCoefficient();
    rig.info.setSampleRate(96000.0f);
    c.prepare();
    EXPECT_EQ(c.attackCoefficient(), attack);
}

TEST(KwTCompMax, SilentUntilTheMixRampsInThenEqualPower)
{
    KwDelayRig rig;
    KwTCompMax c(1, &rig.info, nullptr);
    std::vector<float> in = sine(2000, 0.5f, 440.0f), l, r;
    KwDelayRig::run(c, in, l, r);
    EXPECT_EQ(peakFrom(l, 0), 0.0f);
    EXPECT_EQ(peakFrom(r, 0), 0.0f);
    // Mix 0 after the ramps: the input alone.
    c.setMix(0.0f);
    KwDelayRig::settle(c, 2);
    KwDelayRig::run(c, in, l, r);
    for (std::size_t k = 0; k < in.size(); ++k)
        ASSERT_FLOAT_EQ(l[k], in[k]);
}

// Input at or past the shaping curve's peak (|x| = 1) is held there, fully wet: a +-2 square (+6 dBFS), a +-5 and
// a +-1e6 one come out exactly as a full-scale square does, never as silence.
TEST(KwTCompMax, HotSquaresComeOutAsAFullScaleOne)
{
    auto wet = [](float peak)
    {
        KwDelayRig rig;
        KwTCompMax c(1, &rig.info, nullptr);
        c.setMix(1.0f);
        KwDelayRig::settle(c, 10);
        std::vector<float> in(8000), l, r;
        for (std::size_t k = 0; k < in.size(); ++k)
            in[k] = std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(k) / 44100.0) >= 0.0 ? peak : -peak;
        KwDelayRig::run(c, in, l, r);
        return l;
    };
    const std::vector<float> fullScale = wet(1.0f);
    EXPECT_GT(peakFrom(fullScale, 4000), 0.1f);
    for (const float peak : {2.0f, 5.0f, 1e6f})
    {
        const std::vector<float> heard = wet(peak);
        EXPECT_TRUE(heard == fullScale) << peak << ": loudest " << peakFrom(heard, 0);
    }
}

// Constant bursts (a DC level split half and half into the two bands) through stage 1 alone ("Max" 0, mix 1):
// above the knee each band's gain falls by t dB per dB of its level, G = exp(0.1151292 (C - t x level)), and the
// output is G (2 - G) times the shaped input x (2 - |x|).
TEST(KwTCompMax, StageOneStaticCurveFollowsItsSlope)
{
    for (float comp : {0.5f, 0.75f, 1.0f})
    {
        KwDelayRig rig;
        KwTCompMax c(1, &rig.info, nullptr);
        c.setParameter(0, comp);
        c.setParameter(1, 0.0f);
        c.setMix(1.0f);
        const float t = c.slopeTarget(), threshold = c.threshold(), width = c.kneeWidth(), makeup = c.makeupTarget();
        std::vector<double> levels, gains;
        for (float x : {0.9f, 0.7f, 0.5f, 0.3f, 0.2f, 0.1f})
        {
            const double s = x * (2.0 - x);
            const double level = db(s / 2.0);
            if (level < threshold + width + 0.5)
                continue;
            std::vector<float> in(44100, x), l, r;
            KwDelayRig::run(c, in, l, r);
            const double m = l.back() / s;
            ASSERT_LT(m, 1.0) << comp << " " << x;
            const double g = 1.0 - std::sqrt(1.0 - m);
            EXPECT_NEAR(db(g), makeup - t * level, 0.05) << comp << " " << x;
            levels.push_back(level);
            gains.push_back(db(g));
        }
        ASSERT_GE(levels.size(), 4u) << comp;
        // Over the whole span (more than 5 dB) the gain falls by t dB per dB.
        EXPECT_NEAR((gains.back() - gains.front()) / (levels.back() - levels.front()), -t, 0.01) << comp;
    }
}

TEST(KwMaxim, BaseReleaseAndDecayFactor)
{
    KwDelayRig rig;
    KwMaxim m(1, &rig.info, nullptr);
    // One eighth of a beat at 120 BPM: 62.5 ms.
    EXPECT_NEAR(m.baseReleaseMs(), 62.5f, 1e-3f);
    EXPECT_NEAR(1.0f / m.decayFactor(), 2756.25f, 0.01f);
    m.setParameter(0, 1.0f);
    EXPECT_NEAR(1.0f / m.decayFactor(), 22050.0f, 0.1f);
    // Later tempo changes do not reach it.
    rig.info.setTempo(60.0);
    m.setParameter(0, 0.0f);
    EXPECT_NEAR(1.0f / m.decayFactor(), 2756.25f, 0.01f);
}

TEST(KwMaxim, GainCurve)
{
    struct Case
    {
        float peak;
        float gain;
    };
    const Case cases[] = {
        {0.0f, std::pow(10.0f, 1.5f)},          {0.01f, std::pow(10.0f, 1.5f)}, {1.0f, 1.0f}, {2.0f, 0.5f},
        {0.1f, std::pow(10.0f, 17.5f / 20.0f)},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(KwMaxim::gainForPeak(k.peak), k.gain, k.gain * 1e-4f) << k.peak;
}

TEST(KwMaxim, SilenceQuietAndLoudLeftChannel)
{
    KwDelayRig rig;
    KwMaxim m(1, &rig.info, nullptr);
    m.setParameter(1, 1.0f);
    // A quiet sine at -40 dB comes out 30 dB louder.
    std::vector<float> in = sine(20000, 0.01f, 441.0f), l, r;
    KwDelayRig::run(m, in, l, r);
    EXPECT_NEAR(peakFrom(l, 10000), 0.01f * std::pow(10.0f, 1.5f), 1e-4f);
    // "max" 0 leaves the signal unchanged.
    m.setParameter(1, 0.0f);
    KwDelayRig::run(m, in, l, r);
    EXPECT_EQ(l, in);
}

// Sine bursts of rising and falling level, with peaks beyond full scale: the left output never passes 0 dB.
TEST(KwMaxim, NoPeakPassesTheCeiling)
{
    for (float release : {0.0f, 1.0f})
    {
        KwDelayRig rig;
        KwMaxim m(1, &rig.info, nullptr);
        m.setParameter(0, release);
        m.setParameter(1, 1.0f);
        std::vector<float> in;
        for (float amplitude : {0.001f, 0.05f, 0.5f, 1.0f, 3.0f, 0.2f, 8.0f, 0.01f, 1.5f})
            for (float x : sine(7000, amplitude, 137.0f))
                in.push_back(x);
        std::vector<float> l, r;
        KwDelayRig::run(m, in, l, r);
        EXPECT_LE(peakFrom(l, 0), 1.0f + 1e-5f) << release;
        EXPECT_GT(peakFrom(l, 0), 0.99f);
    }
}

TEST(KwMaxim, TheRightChannelIsNotDetected)
{
    KwDelayRig rig;
    KwMaxim m(1, &rig.info, nullptr);
    m.setParameter(1, 1.0f);
    std::vector<float> left(1000, 0.0f), right(1000, 0.5f);
    m.process(left.data(), right.data(), 1000);
    EXPECT_NEAR(right.back(), 0.5f * std::pow(10.0f, 1.5f), 1e-3f);
}
} // namespace

} // namespace KW_TEST_FILE_ID
