#pragma once

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/modulation/KwSweptPhaserCore.h"

#include <cstdint>
#include <iterator>

// Mono eight-stage all-pass phaser with a band-limited feedback path. A sine LFO (8 v^3 Hz) moves the notches on
// a note scale; LFO and coefficients are worked out once per control tick. Reads the left input, writes the result
// to both outputs; silent until the first setMix.
class KwPhaser2 : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwPhaser2";
    enum class Param : int
    {
        Rate = 0,
        Color = 1,
        Depth = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "F", .defaultValue = 0.6299f, .display = writeFixedDisplay},
        {.name = "color", .defaultValue = 0.4499f, .display = writeFixedDisplay},
        {.name = "depth", .defaultValue = 0.49f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwPhaser2(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: sine law on half the mix
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    float lfoRateHz() const { return lfoRate; }
    float currentNote() const { return note; }
    float centreNote() const { return centre; }
    float halfRangeNotes() const { return halfRange; }
    float coefficientA() const { return coefficientGroupA; }
    float coefficientB() const { return coefficientGroupB; }
    float dry() const { return dryOut; }
    float wet() const { return wetOut; }

  private:
    float rawRate = 0.6299f, rawColor = 0.4499f, rawDepth = 0.49f;
    float base = 0.0f, range = 0.0f, halfRange = 0.0f;
    float lfoRate = 0.0f, lfoValue = 0.0f, lfoPhase = 0.0f;
    float centre = 0.0f, note = 0.0f;
    float feedbackGain = 0.0f, highPass = 0.0f, highPassState = 0.0f, clampedFeedback = 0.0f;
    float nyquist = 0.0f, piOverRate = 0.0f;
    float tA = 0.0f;
    float coefficientGroupA = 0.0f;
    KwAllpassStage groupA[4];
    float coefficientGroupB = 0.0f;
    KwAllpassStage groupB[4];
    float dryOut = 0.0f, wetOut = 0.0f;
};
