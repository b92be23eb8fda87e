#pragma once

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// One-knob tone control: a 1160 Hz one-pole lowpass splits the left input into a low and a high part and
// "tone" crossfades from the low (0) to the high part (1), with a make-up gain of 1.6; both channels get the
// result. No mix (setMix does nothing).
class KwTone : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwTone";
    enum class Param : int
    {
        Tone = 0,
        Count = 1
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "tone", .defaultValue = 1.0f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwTone(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    void setMix(float) override {}
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    float lowpassA() const { return a; }
    // The two parts the crossfade reads (0 low, 1 high) and its fraction.
    int selectionA() const { return selectA; }
    int selectionB() const { return selectB; }
    float fraction() const { return blend; }

  private:
    float a = 0.0f;
    float low = 0.0f;
    // 0 low, 1 high, 2 high again (the table's third entry).
    int selectA = 0;
    int selectB = 0;
    float blend = 0.0f;
};
