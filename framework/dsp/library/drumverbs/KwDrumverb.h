#pragma once

#include "framework/dsp/library/drumverbs/KwDrumverbFamily.h"

// The head of the drum-reverb family: the body alone, with a low shelf ("locut") and a one-pole damping
// ("hicut") on the tank inputs. Mid on the left, side on the right, each with the dry input.
class KwDrumverb : public KwDrumverbFamily
{
  public:
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Locut = 2,
        Hicut = 3,
        Count = 4
    };
    static constexpr float kDefaults[4] = {0.1296f, 0.16f, 0.0f, 1.0f};

    KwDrumverb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;

  protected:
    void setOwnParameter(int index, float v) override;
};
