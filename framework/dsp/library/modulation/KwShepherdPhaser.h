#pragma once

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwFirstOrderAllpass.h"

#include <cstdint>
#include <iterator>

// Endless phaser by frequency shifting: input plus band-limited feedback passes four 900 Hz all-pass stages and a
// Hilbert pair of two six-stage all-pass chains; a quadrature oscillator at the shift rate makes one sideband, which
// is the wet signal and the feedback source. Mixed with the dry input its notches drift for ever, up or down by
// "Dir". Reads the left input and writes the result to both outputs; silent until the first setMix.
class KwShepherdPhaser : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwShepherdPhaser_";
    enum class Param : int
    {
        Rate = 0,
        Direction = 1,
        Count = 2
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "F", .defaultValue = 1.0f, .display = writeFixedDisplay},
        {.name = "Dir", .defaultValue = 1.0f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kChainStages = 6;
    static constexpr float kPhaserHz = 900.0f;
    static constexpr float kChainIHz[kChainStages] = {5.4135f, 41.118f, 167.359f, 671.372f, 2694.36f, 11976.9f};
    static constexpr float kChainQHz[kChainStages] = {18.786f, 83.5065f, 335.134f, 1344.41f, 5471.87f, 41551.7f};
    static constexpr float kFeedbackAmount = 0.69296467f;
    static constexpr float kHighPassHz = 120.0f;

    // The sideband table: entry 0 the sum product, entries 1 and 2 the difference product.
    enum class Sideband : int
    {
        Sum = 0,
        Difference = 1,
        DifferenceAgain = 2
    };

    KwShepherdPhaser(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    int auxFlag() override { return 1; }
    // audio thread: sine law on sqrt(m / 4)
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    float phaseStep() const { return step; }
    float oscillatorPhase() const { return phase; }
    int sidebandIndex() const { return selected; }
    float chainICoefficient(int k) const { return coefficientI[k]; }
    float chainQCoefficient(int k) const { return coefficientQ[k]; }
    float phaserCoefficient() const { return coefficientPhaser; }
    float dry() const { return dryOut; }
    float wet() const { return wetOut; }

  private:
    float feedbackAmount = 0.0f, previousFeedback = 0.0f;
    float highPass = 0.0f, highPassState = 0.0f;
    float nyquist = 0.0f, piOverRate = 0.0f;
    float coefficientPhaser = 0.0f;
    KwAllpassStage phaser[4];
    float coefficientI[kChainStages] = {};
    KwAllpassStage chainI[kChainStages];
    float coefficientQ[kChainStages] = {};
    KwAllpassStage chainQ[kChainStages];
    float quarterTurn = 0.0f, fullTurn = 0.0f;
    float phase = 0.0f, step = 0.0f;
    int selected = static_cast<int>(Sideband::Sum);
    float lastWet = 0.0f;
    float dryOut = 0.0f, wetOut = 0.0f;
};
