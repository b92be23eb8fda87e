#pragma once

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Analog four-stage ladder lowpass, one chain per channel: input x 0.25, a 30 Hz DC-blocking section, four
// one-pole stages (a zero at Nyquist, unity at DC) hard-clipped to -1..1, the last stage fed back to the ladder
// input through a high-pass-shaped path, another 30 Hz section and a resonance-dependent make-up gain x 4.
//
// The ladder feedback K follows both controls: K = k x P(c), k = 0.5 + 0.5 r from "Resonance" and the tuning
// polynomial P(c) = ((-0.6669 d + 1.30092) d - 2.01992) d + 2.6458 (d = c - 0.5089) from "Frequency", so that
// Resonance sharpens a peak at the cutoff rather than only changing the make-up gain. Each chain reads its own
// channel (left into chain 1, right into chain 2). The constructor applies no value: every coefficient and the
// output gain start at 0, so the filter is silent until both Frequency and Resonance have been set once.
class KwAnalogFilter : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwAnalogFilter";
    enum class Param : int
    {
        Frequency = 0,
        Resonance = 1,
        Count = 2
    };
    // Defaults are stored only: the constructor applies none.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Frequency"},
        {.name = "Resonance"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwAnalogFilter(std::uint32_t typeId, KwSystemInfo* info);
    ~KwAnalogFilter() override;

    // host thread: the sections' coefficients from the grids' first rows
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;

    struct Section
    {
        float f = 0.0f;
        float q = 0.0f;
        float band = 0.0f;
        float low = 0.0f;
        float high = 0.0f;

        float step(float s);
    };

    struct Chain
    {
        Section a{}, b{}, c{}, d{};
        float ladderInput = 0.0f;
        float state[4] = {};
        float y4 = 0.0f;

        float step(float input, float K, float cMinusOne, float g, float outputGain);
    };

    // Section coefficients (frequency f, damping q) of a corner in Hz at a rate.
    static void sectionCoefficients(float cornerHz, float sampleRate, float& f, float& q);
    // P(c), the cutoff-dependent part of the ladder feedback.
    static float tuning(float c);

    float stageCoefficient() const { return cMinusOne + 1.0f; }
    float stageGain() const { return g; }
    float outputGain() const { return gainOut; }
    float feedbackK() const { return K; }
    const Chain& chain(int i) const { return chains[i == 0 ? 0 : 1]; }

  private:
    void updateFeedback();

    float frequencyValue = 0.0f;
    float resonanceValue = 0.0f;
    float stageFactor = 0.0f;
    float cMinusOne = 0.0f;
    float g = 0.0f;
    float k = 0.0f;
    float K = 0.0f;
    float gainOut = 0.0f;
    Chain chains[2]{};
};
