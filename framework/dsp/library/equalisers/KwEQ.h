#pragma once

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Three-band equaliser: per channel two state-variable stages in series (525 Hz, then 1050 Hz) split their
// input into high, band and low parts and recombine them with the low, mid and high gains (0.125..1.875, 1 at
// 0.5). With every gain at its centre the stages give back their input exactly. Keeps the base's name, the
// unnamed parameters and the base's square-root mix law.
class KwEQ : public KwEffect
{
  public:
    enum class Param : int
    {
        Low = 0,
        Mid = 1,
        High = 2,
        Count = 3
    };
    // Unnamed on purpose: the host sees "no name set".
    static constexpr KwParameterInfo kParameters[] = {{}, {}, {}};
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwEQ(std::uint32_t typeId, KwSystemInfo* info);

    // host thread: the stage coefficients, then clear
    void prepare() override;
    // audio thread: wet gain x equalised + dry gain x input
    void process(float* left, float* right, int frames) override;
    // audio thread: the equalised signal alone
    void processAlternate(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread
    void clear() override;
    int activate() override;
    // UI thread: nothing to show for any index, an empty text
    void getParameterDisplay(int, float, char* text) override
    {
        if (text != nullptr)
            text[0] = '\0';
    }
    int isBipolarParameter(int) override { return 1; }

    float coefficient1() const { return c1; }
    float coefficient2() const { return c2; }
    float lowGain() const { return low; }
    float midWeight() const { return mid; }
    float highGain() const { return high; }

  private:
    struct Stage
    {
        float band = 0.0f;
        float low = 0.0f;
    };
    template <bool Mixed> void run(float* left, float* right, int frames);

    float c1 = 0.0f;
    float c2 = 0.0f;
    float low = 1.0f;
    float mid = 2.0f;
    float high = 1.0f;
    Stage stages[2][2]{}; // [channel][stage]
};
