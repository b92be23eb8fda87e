#pragma once

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// One-knob pedal wah: a two-pole resonator on the differentiated left input whose centre (450 to 2216 Hz),
// bandwidth and gain follow the pedal. Fully wet on both channels, one sample late; no mix.
class KwPedalWah : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwPedalWah";
    enum class Param : int
    {
        Wah = 0,
        Count = 1
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "wah", .defaultValue = 1.0f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwPedalWah(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwPedalWah() override;

    // host thread: pi / sample rate only; the coefficients follow at the next setting of "wah"
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    int auxFlag() override { return 1; }
    // audio thread: there is no dry path, so the mix does nothing
    void setMix(float) override {}
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    float inputGain() const { return g; }
    float feedback1() const { return twoRCos; }
    float feedback2() const { return minusRSquared; }

  private:
    float piOverRate = 0.0f;
    float g = 0.0f;
    float minusRSquared = 0.0f;
    float twoRCos = 0.0f;
    float previousInput = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
    float held = 0.0f;
};
