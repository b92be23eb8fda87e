#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwPeakFollower.h"

#include <cstdint>
#include <iterator>

// Peak maximizer: a peak detector on the left channel sets one gain for both channels that lifts quiet passages
// by up to 30 dB, bends through a soft knee between -40 dB and 0 dB and holds peaks above 0 dB at 0 dB; "max"
// blends that gain with unity. It applies no mix, follows no tempo and keeps the release it was built with.
class KwMaxim : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "maxim";
    enum class Param : int
    {
        Release = 0,
        Max = 1,
        Count = 2
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "rel", .defaultValue = 0.0f},
        {.name = "max", .defaultValue = 0.6699f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwMaxim(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;

    // One eighth of a beat at the tempo of construction, in milliseconds.
    float baseReleaseMs() const { return baseRelease; }
    float decayFactor() const { return peak.releaseFactor; }
    // The gain for a held peak p at amount "max" = 1.
    static float gainForPeak(float p);

  private:
    float amount = 0.6699f;
    float baseRelease = 0.0f;
    KwPeakFollower peak;
};
