#pragma once

#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Lofizer: per channel a driven soft clip, a rate reduction that takes a sample once per cycle of a phase
// (0 <= phase < 2), amplitude quantisation to "crush" levels, two 33 Hz DC blockers around an optional sine
// modulation ("sinize"), and an equal-power mix whose value glides over 22 ms. Not in the effect list.
class KwLofizer : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwLofizer";
    enum class Param : int
    {
        Reduct = 0,
        Crush = 1,
        Sinize = 2,
        Distort = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "reduct", .defaultValue = 0.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "crush", .defaultValue = 0.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "sinize", .defaultValue = 0.4398f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "distort", .defaultValue = 0.7798f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwLofizer(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread: half the rate and the blockers; the sine frequency waits for "sinize"
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread: the mix glide's target
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    float phaseIncrement() const { return increment; }
    float levels() const { return levelCount; }
    float drive() const { return driveGain; }
    float compensation() const { return levelCompensation; }
    float sineFrequency() const { return sineHz; }
    float blockerC0() const { return c0; }
    float blockerC1() const { return c1; }
    float mixCurrent() const { return mixGlide.current; }

  private:
    struct Channel
    {
        float shaped = 0.0f;
        float lastInteger = 0.0f;
        float held = 0.0f;
        float blocker[2] = {};
    };
    float block(float x, float& w) const;

    float reduct = 0.0f;
    float crush = 0.0f;
    float sinize = 0.4398f;
    float increment = 1.01f;
    float phase = 0.0f;
    float levelCount = 0.0f;
    float driveGain = 1.0f;
    float halfRate = 0.0f;
    float sineHz = 0.0f;
    float sineValue = 0.0f;
    float sinePhase = 0.0f;
    float levelCompensation = 0.0f;
    float c0 = 1.0f;
    float c1 = 0.0f;
    Channel channels[2];
    KwTickGlide mixGlide;
    float mixSmoothed = 0.0f;
    float mixIncrement = 0.0f;
};
