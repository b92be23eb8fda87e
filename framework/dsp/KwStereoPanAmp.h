#pragma once

#include "framework/dsp/KwEffect.h"

#include <iterator>

// The Stutter lane's gain stage: left and right gains that glide to their targets over one control tick, so the
// lane can chop the signal in and out without clicks.
class KwStereoPanAmp : public KwEffect
{
  public:
    static constexpr std::uint32_t kTypeId = 183;
    enum class Param : int
    {
        Left = 0,
        Right = 1,
        Count = 2
    };
    // Defaults are stored only: the constructor applies none.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "L"},
        {.name = "R"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwStereoPanAmp(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables = nullptr);

    // audio thread
    void process(float* left, float* right, int frames) override;
    // the engine's owner: index 0 sets the left target, any other index the right one; 0.25 is unity, 1.0 a gain of 4
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }

    float targetLeft = 1.0f;
    float targetRight = 1.0f;
    float gainLeft = 1.0f;
    float stepLeft = 0.0f;
    float gainRight = 1.0f;
    float stepRight = 0.0f;
};
