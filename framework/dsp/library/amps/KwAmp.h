#pragma once

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// A stereo gain stage: a ramped linear gain ("Amp"), an equal-power pan ("Pan", 0 full left, 1 full right, as the
// display names them) and a noise gate ("Gate") on a level that the owner keeps up to date. The output is the
// input times the stage gain plus the input times the base mix's dry gain. The gate logic runs in setParameter(2),
// which the owner calls regularly (once per control tick) with the current threshold.
class KwAmp : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Amp";
    enum class Param : int
    {
        Amp = 0,
        Pan = 1,
        Gate = 2,
        Count = 3
    };
    // "Amp": decibels, 12 per unit above the middle and 192 below it.
    static void displayAmp(float value, char* text);
    // "Pan": "L" or "R" with the distance from the middle (0 to 100), "Center" near it.
    static void displayPan(float value, char* text);
    // "Gate": "%3.2f" of value x 100.
    static void displayGate(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Amp", .minimum = -96.0f, .maximum = 6.0f, .unit = "dB", .display = displayAmp},
        {.name = "Pan", .display = displayPan},
        {.name = "Gate", .display = displayGate},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    // level: a float owned by the caller that outlives the effect.
    KwAmp(std::uint32_t typeId, const float* level, KwSystemInfo* info);
    // The level source is a constant 1.0.
    KwAmp(std::uint32_t typeId, KwSystemInfo* info);

    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    void clear() override;
    // audio thread, once per control tick: the pan gains from the pan and the wet gain
    void update() override;
    int isBipolarParameter(int index) override { return static_cast<Param>(index) == Param::Pan ? 1 : 0; }

    float leftGainValue() const { return leftGain; }
    float rightGainValue() const { return rightGain; }
    float ampLevel() const { return amp; }
    float panValue() const { return pan; }
    float gateGain() const { return gate; }
    bool gateOpen() const { return open != 0; }
    std::int32_t holdCount() const { return hold; }
    float followedLevel() const { return follower; }

  private:
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    float amp = 0.0f;
    float ampStep = 0.0f;
    float ampTarget = 0.0f;
    float pan = 0.5f;
    float gate = 1.0f;
    std::int32_t open = 1;
    std::int32_t hold = 0;
    float follower = 1.0f;
    const float* levelSource = nullptr;
};
