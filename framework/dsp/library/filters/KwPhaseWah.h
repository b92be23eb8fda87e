#pragma once

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/filters/KwWahFrontEnd.h"

#include <cstdint>
#include <iterator>

// Envelope phase-wah: a four-stage all-pass phaser whose notches rise with each attack of the input and sink
// back, briefly below their resting note, as the level falls. Reads the left input, writes both channels.
// Silent until setMix (both gains start at 0).
class KwPhaseWah : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwPhaseWah";
    enum class Param : int
    {
        Attack = 0,
        Color = 1,
        Depth = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "attack", .defaultValue = 0.1299f, .display = writeFixedDisplay},
        {.name = "color", .defaultValue = 1.0f, .display = writeFixedDisplay},
        {.name = "depth", .defaultValue = 0.3f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwPhaseWah(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick: the all-pass coefficient from the transient envelope
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: dry sin((1 - m/2) pi/2), wet sin(m/2 pi/2)
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    const KwWahFrontEnd& frontEnd() const { return front; }
    float allPassCoefficient() const { return coefficient; }
    float colourNote() const { return colour; }
    float depthGain() const { return depth; }
    float attackGain() const { return attack; }
    float gainDry() const { return dry; }
    float gainWet() const { return wet; }
    float feedbackLowPole() const { return a160; }
    float feedbackHighPole() const { return a4500; }

  private:
    KwWahFrontEnd front{};
    float attack = 0.0f;
    float colour = 0.0f;
    float depth = 0.0f;
    float a160 = 0.0f;
    float a4500 = 0.0f;
    float state160 = 0.0f;
    float state4500 = 0.0f;
    float nyquist = 0.0f;
    float piOverRate = 0.0f;
    float coefficient = 0.0f;
    float stageIn[4] = {};
    float stageOut[4] = {};
    float dry = 0.0f;
    float wet = 0.0f;
};
