#pragma once

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Two-tap pitch shifter: a 1025-frame ring of recent input read by two taps one 512-frame window apart that move
// against the write position and crossfade by an equal-power law; the taps read at 1 + speed frames per frame.
// The one parameter sets the speed from -0.5 (an octave down) to 1 (an octave up); the base's dry and wet gains
// mix the result with the input.
class KwPitcher : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Pitcher";
    enum class Param : int
    {
        Pitch = 0,
        Count = 1
    };
    static void showPitch(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Pitch", .minimum = -12.0f, .maximum = 12.0f, .unit = "semitones", .display = showPitch},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kRingLength = 1025;
    static constexpr int kWindow = 512;

    // The smallest constructor the rest implies: one parameter ("Pitch", default and value 0.5, no shift), both
    // rings in the state-buffer list, and the state clear sets.
    KwPitcher(std::uint32_t typeId, KwSystemInfo* info);
    ~KwPitcher() override;

    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: the option flag, which processing does not read
    void setOption(int which, int value) override;
    void clear() override;
    int isBipolarParameter(int index) override { return index == static_cast<int>(Param::Pitch) ? 1 : 0; }

    float speedValue() const { return speed; }
    float readOffset() const { return offset; }
    std::int32_t writeIndex() const { return write; }
    bool optionFlag() const { return option != 0; }

  private:
    float ring[2][kRingLength] = {};
    std::int32_t window = kWindow;
    float speed = 0.0f;
    float offset = 0.0f;
    std::int32_t write = kWindow;
    std::uint8_t option = 0;
};
