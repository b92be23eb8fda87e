#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// A resonating body: the mono sum, freed of its lowest frequencies and given a high shelf, excites four tuned
// lanes in a ring (each lane's output, scaled by its loop gain, enters the next lane one frame later). Each lane
// is a second-order allpass centred by "materia" (the material's dispersion) and a line one period of the lane's
// pitch long less the allpass's phase delay, so the path stays one period whatever the dispersion. "size" sets
// the base pitch, "shape" the spacing between the lanes, "tail" the decay. The shelf-filtered sum of the lanes is
// taken out of every lane's input.
class KwCorpus : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "corpus";
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Shape = 2,
        Materia = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "size", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "tail", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "shape", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "materia", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwCorpus(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwCorpus() override;

    // host thread: rate constants and grow-only power-of-two lines; the tuning keeps its samples until a
    // size, shape or materia change runs it again
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: the mix target, reached within one control tick
    void setMix(float m) override;
    // UI thread: the percent text for every index, inside the table or not
    void getParameterDisplay(int, float value, char* text) override
    {
        if (text != nullptr)
            formatPercent(value, text);
    }

    // cos(2 pi y) by the class's polynomial; the sine of 2 pi y is cosCycles(y - 0.25).
    static float cosCycles(float y);
    // The class's arctangent polynomial, folded through 1/z above 1 and at or below -1.
    static float atanPoly(float z);

    float sizeValue = 1.0f;
    float tailValue = 1.0f;
    float shapeValue = 1.0f;
    float materiaValue = 1.0f;
    float mixTarget = 1.0f;
    float sizeInverted = 0.0f;
    KwTickGlide sizeGlide;
    float baseNote = 0.0f;
    KwTickGlide shapeGlide;
    float noteSpread = 0.0f;
    KwTickGlide materiaGlide;
    float laneOffsets[4] = {};
    float laneNotes[4] = {};
    float laneFrequencies[4] = {};
    float tailRatio = 0.0f;
    float decayCycles = 0.0f;
    float baseFrequency = 0.0f;
    float decaySeconds = 0.0f;
    float noteZeroFrequency = 0.0f;
    float inharmonicityLog[4] = {};
    float dispersionOffset[4] = {};
    float dispersionSlope[4] = {};
    float keyOffsets[4] = {};
    float sampleRateOverTwoPi = 0.0f;
    float dcLowpassA = 0.0f;
    float dcLowpassB = 0.0f;
    float dcLowpassOlder = 0.0f;
    float dcLowpassIn = 0.0f;
    float dcLowpassOut = 0.0f;
    float shelfFrequency = 0.0f;
    float maxFrequency = 0.0f;
    float minFrequency = 0.0f;
    float twoPiOverSampleRate = 0.0f;
    float shelfB0 = 0.0f, shelfB1 = 0.0f, shelfB2 = 0.0f, shelfNegA1 = 0.0f, shelfNegA2 = 0.0f;
    // x1, x2, y1, y2
    float inputShelf[4] = {};
    float couplingShelf[4] = {};
    float minPeriodFrequency = 0.0f;
    float lanePeriods[4] = {};
    float dispersionFrequency[4] = {};
    float allpassC0[4] = {}, allpassC1[4] = {}, allpassC2[4] = {};
    float inverseSampleRate = 0.0f;
    float laneCycleStep[4] = {};
    float laneSin1[4] = {}, laneCos1[4] = {}, laneSin2[4] = {}, laneCos2[4] = {};
    float lanePhase[4] = {};
    // Per lane: x1, x2, y1, y2.
    float allpassState[4][4] = {};
    KwTickGlide delayGlide[4];
    float readDelay[4] = {8.0f, 8.0f, 8.0f, 8.0f};
    float readDelayStep[4] = {};
    float laneOutputs[4] = {};
    std::uint32_t writeIndex = 0;
    std::uint32_t lineLength = 44103;
    std::uint32_t lineMask = 0;
    AlignedFloatBuffer delayLines[4];
    float laneDecayCycles[4] = {};
    float laneGains[4] = {};
    float laneFeedback[4] = {};
    float mixCurrent = 0.0f;
    float mixStep = 0.0f;

  private:
    void spreadStage();
    void baseStage();
    void noteStage();
    void shelfStage();
    void periodStage();
    void decayBaseStage();
    void inharmonicityStage();
    void allpassStage();
    void phaseStage();
    void delayStage();
    void laneDecayStage();
    void sizeStages();
    void shapeStages();
    void materiaStages();
};
