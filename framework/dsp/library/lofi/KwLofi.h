#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwStateVariableFilter.h"

#include <cstdint>
#include <iterator>
#include <memory>

// Lo-fi degrader: noise blended in, sample-and-hold rate reduction, amplitude quantisation by truncation and a
// distortion path (high-pass, soft clipper, low-pass) blended in by amount. process mixes with the dry input by
// the base's gains and draws its noise from the process-wide generator (KwRandom), so two instances never
// repeat each other; processAlternate is fully wet and draws from the C runtime's rand().
class KwLofi : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Lofi";
    enum class Param : int
    {
        Bit = 0,
        SampleRate = 1,
        Noise = 2,
        Distortion = 3,
        Count = 4
    };
    static void showBits(float value, char* text);
    // 0..100 without a unit.
    static void showNumber(float value, char* text);
    // Defaults are stored only: the constructor applies none.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Bit", .maximum = 32.0f, .unit = "bits", .display = showBits},
        {.name = "SampleRate", .display = showNumber},
        {.name = "Noise", .display = showNumber},
        {.name = "Distortion"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr double kHighPassCoefficient = static_cast<double>(0.011859f);
    static constexpr double kLowPassCoefficient = static_cast<double>(0.38f);

    KwLofi(std::uint32_t typeId, KwSystemInfo* info);
    ~KwLofi() override;

    // audio thread: nothing at all (the generator included) while the wet gain is 0
    void process(float* left, float* right, int frames) override;
    void processAlternate(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    void clear() override;
    void getParameterDisplay(int index, float value, char* text) override;

    float quantisationStep() const { return step; }
    std::int32_t holdLength() const { return hold; }
    float noiseAmount() const { return noise; }
    float distortionAmount() const { return distortion; }
    // The soft clipper of the distortion path.
    static float clip(float h);

  private:
    template <bool Alternate> void run(float* left, float* right, int frames);

    // high-pass left, high-pass right, low-pass left, low-pass right
    std::unique_ptr<KwStateVariableFilter> filters[4];
    float held[2] = {};
    std::int32_t countdown = 0;
    std::int32_t hold = 0;
    float step = 1.0f;
    float noise = 0.0f;
    float distortion = 0.5f;
};
