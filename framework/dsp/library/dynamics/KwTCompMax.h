#pragma once

#include "framework/core/KwAligned.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>
#include <iterator>

// Two-band compressor: the input is split at 500 Hz; each band's mid level drives a soft-knee compressor stage
// and then, after a second split of the recombined signal, a maximizer stage. Equal-power dry/wet mix; silent
// until the first setMix has been ramped to.
class KwTCompMax : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Compressor";
    enum class Param : int
    {
        Comp = 0,
        Max = 1,
        Attack = 2,
        Release = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Comp", .defaultValue = 0.0f},
        {.name = "Max"},
        {.name = "Attack", .defaultValue = 0.5398f},
        {.name = "Release", .defaultValue = 0.37f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwTCompMax(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread: the split filter and the stage 2 attack; the parameter times keep their old rate
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread: equal-power dry and wet targets
    void setMix(float m) override;
    // UI thread: "todo"
    void getParameterDisplay(int index, float value, char* text) override;

    float threshold() const { return thresholdDb; }
    float slopeTarget() const { return slopeT; }
    float makeupTarget() const { return floorC; }
    float kneeWidth() const { return width; }
    float threshold2() const { return threshold2Db; }
    float kneeWidth2() const { return width2; }
    float attackCoefficient() const { return attackCoef; }
    float releaseCoefficient() const { return releaseCoef; }
    float attack2Coefficient() const { return attack2Coef; }
    float splitA() const { return splitCoefA; }
    float splitB() const { return splitCoefB; }

  private:
    enum Lane
    {
        kC = 0,
        kSlope,
        kDryLeft,
        kWetLeft,
        kDryRight,
        kWetRight,
        kLanes
    };
    // The knee: a smooth maximum of level and T with width 2W around T, less T (f x W).
    static float kneeShape(float level, float t, float w, float invW);

    float amount = 0.5f;
    float thresholdDb = 0.0f;
    float slopeT = 0.0f;
    float floorC = 0.0f;
    float width = 0.0f;
    float invWidth = 0.0f;
    float threshold2Db = 0.0f;
    float width2 = 1e-5f;
    float invWidth2 = 1e5f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float attack2Coef = 0.0f;
    float splitCoefA = 0.0f;
    float splitCoefB = 0.0f;
    float dryTarget = 0.0f;
    float wetTarget = 0.0f;
    // Per channel (left, right).
    float split1[2] = {};
    float split2[2] = {};
    // Per band (high, low), in dB.
    float level1[2] = {};
    float level2[2] = {};
    KwRampedValue<float> ramps[kLanes];
};
