#pragma once

#include "framework/core/KwAligned.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"

#include <cstdint>
#include <iterator>

// Two-stage compressor: a wide-band stage whose peak detector releases over a tempo division, then a maximizer
// stage that lifts the level towards a 0 dB ceiling through a soft knee, blended in by "mx". The stages run in
// parallel (both hear the input) or in series; the wet ramp crossfades the input to the result linearly.
// Follows tempo and sample rate through the context's effect list.
class KwCompMax : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "kwcompmax";
    enum class Param : int
    {
        Comp = 0,
        Release = 1,
        Max = 2,
        MaxRelease = 3,
        Count = 4
    };
    // "rel": a beat name from 1/16 to 1/1; "rel_c": from 1/4 to 2/1.
    static void displayRelease(float value, char* text);
    static void displayMaxRelease(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "comp", .defaultValue = 0.7098f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "rel", .defaultValue = 0.7499f, .display = displayRelease},
        {.name = "mx", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "rel_c", .defaultValue = 0.5798f, .display = displayMaxRelease},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kOptionDetectorSpeed = 0;
    static constexpr int kOptionStageOrder = 2;
    static constexpr const char* kSpeedNames[] = {"Very Short", "Short", "Medium", "Long", "Very Long"};
    static constexpr const char* kStageOrderNames[] = {"Parallel", "Serial"};
    static constexpr KwOptionInfo kOptions[] = {
        {.which = kOptionDetectorSpeed, .valueNames = kSpeedNames},
        {.which = kOptionStageOrder, .valueNames = kStageOrderNames},
    };
    // Release lengths in beats, indexed by the release parameters.
    static constexpr float kBeats[13] = {0.25f, 0.333333f, 0.5f, 0.666666f, 1.0f,  1.333333f, 2.0f,
                                         3.0f,  4.0f,      6.0f, 8.0f,      12.0f, 16.0f};
    // Detector smoothing frequencies in Hz by detector speed.
    static constexpr float kDetectorHz[5] = {1000.0f, 100.0f, 50.0f, 10.0f, 0.0f};

    KwCompMax(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwCompMax() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread; keeps the detector filter's coefficients until the detector speed is set again
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: 0 detector speed 0..4, 2 stage order 0..1; other options do nothing
    void setOption(int which, int value) override;
    void getOptionValueNames(int which, KwStringList& names) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread: the wet target only
    void setMix(float m) override;

    float releaseBeats() const { return stage1Beats; }
    float maxReleaseBeats() const { return stage2Beats; }
    float stage1DecayFactor() const { return stage1.releaseFactor; }
    float stage2DecayFactor() const { return stage2.releaseFactor; }
    float slope() const { return slopeK; }
    float detectorCoefficientA() const { return coefA; }
    float detectorCoefficientB() const { return coefB; }
    float detectorFrequency() const { return clampedHz; }
    int detectorSpeed() const { return speedIndex; }
    int stageOrder() const { return serialOption; }
    float maximizerGainTarget() const { return maxGainTarget; }

  private:
    // Ramp lanes: serial switch, threshold (dB), maximizer gain (dB), wet, amount.
    enum Lane
    {
        kSerial = 0,
        kThreshold,
        kMaxGain,
        kWet,
        kAmount,
        kLanes
    };
    void applyRelease(float beats, KwPeakFollower& stage);
    void setDetectorFilter();

    float wetTarget = 1.0f;
    float msPerSample = 0.0f;
    float stage1Beats = 2.0f;
    float stage2Beats = 3.0f;
    int serialOption = 0;
    int speedIndex = 1;
    float upperHz = 0.0f;
    float lowerHz = 0.0f;
    float piOverRate = 0.0f;
    float clampedHz = 0.0f;
    float coefA = 0.0f;
    float coefB = 0.0f;
    float prevIn = 0.0f;
    float prevOut = 0.0f;
    float slopeK = 0.0f;
    float amountTarget = 1.0f;
    float maxGainTarget = 0.0f;
    // 1 / max(0.001, 24).
    float kneeReciprocal = 1.0f / 24.0f;
    KwPeakFollower stage1;
    KwPeakFollower stage2;
    KwRampedValue<float> ramps[kLanes];
};
