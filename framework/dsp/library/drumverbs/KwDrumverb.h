#pragma once

#include "framework/dsp/library/drumverbs/KwDrumverbFamily.h"

#include <iterator>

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
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "SZ", .defaultValue = 0.1296f},
        {.name = "tail_el", .defaultValue = 0.16f},
        {.name = "locut", .defaultValue = 0.0f},
        {.name = "hicut", .defaultValue = 1.0f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwDrumverb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;

  protected:
    void setOwnParameter(int index, float v) override;
};
