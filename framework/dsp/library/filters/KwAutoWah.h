#pragma once

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/filters/KwWahFrontEnd.h"

#include <cstdint>
#include <iterator>

// Envelope auto-wah: a band-pass taken from a four-stage one-pole ladder (one stage saturating through tanh),
// run twice per sample on an input interpolated to twice the rate, sweeping from its base frequency up to
// 2700 Hz with the attacks of the input. Reads the left input, writes both channels; silent until setMix.
class KwAutoWah : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwAutoWah";
    enum class Param : int
    {
        Attack = 0,
        Base = 1,
        Depth = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "attack", .defaultValue = 0.4899f, .display = writeFixedDisplay},
        {.name = "base", .defaultValue = 0.22f, .display = writeFixedDisplay},
        {.name = "depth", .defaultValue = 0.7899f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwAutoWah(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwAutoWah() override;

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick: the sweep
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: dry sin((1 - m) pi/2), wet sin(m pi/2)
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    // tanh(y) as (1 - p) / (1 + p), p = e^(-2y); |y| is held to 20, where the quotient is already +-1 in
    // single precision, so that p never overflows into inf / inf.
    static float tanhByExp(float y);

    const KwWahFrontEnd& frontEnd() const { return front; }
    float baseHz() const { return f0; }
    float octaveSpan() const { return span; }
    float depthGain() const { return depth; }
    float sweepHz() const { return frequency; }
    float resonance() const { return r; }
    float stageK() const { return k; }
    float stageG() const { return g; }
    float feedbackF() const { return feedback; }
    float inputGain() const { return gainIn; }

  private:
    KwWahFrontEnd front{};
    float attack = 0.0f;
    float depth = 0.0f;
    float f0 = 0.0f;
    float span = 0.0f;
    float frequency = 0.0f;
    float r = 0.0f;
    float k = 0.0f;
    float g = 0.0f;
    float feedback = 0.0f;
    float gainIn = 0.0f;
    float v0 = 0.0f, v1 = 0.0f, v2 = 0.0f, v3 = 0.0f;
    float c = 0.0f, u = 0.0f, a = 0.0f, b = 0.0f;
    float previousU[2] = {};
    float dry = 0.0f;
    float wet = 0.0f;
};
