#pragma once

#include "framework/core/KwAligned.h"
#include "framework/core/KwDelayLine.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Small tempo-synced send echo: the mix scales the input into two lines, the output is the delayed signal alone
// scaled by a level, and each line feeds its own output back through a soft saturator. Length changes glide over
// 32 ms of control ticks.
class KwMoxDelay : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Macro";
    enum class Param : int
    {
        Time = 0,
        Feedback = 1,
        Level = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "t", .defaultValue = 0.3599f},
        {.name = "fb", .defaultValue = 0.6498f},
        {.name = "lvl", .defaultValue = 0.83f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kDivisors[16] = {48.0f, 32.0f, 24.0f,   16.0f, 12.0f,    8.0f, 6.0f,     4.0f,
                                            3.0f,  2.0f,  1.6666f, 1.0f,  0.66666f, 0.5f, 0.33333f, 0.25f};

    struct Line : KwDelayLine
    {
        float tap = 0.0f;
    };

    KwMoxDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwMoxDelay() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: own mix target (the send into the lines)
    void setMix(float m) override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    float delayTargetFrames() const { return delayTarget; }
    float divisorValue() const { return divisor; }
    const KwTickGlide& delayGlide() const { return glide; }
    float currentDelay() const { return current[0]; }
    const Line& leftState() const { return leftLine; }

  private:
    float time = 0.3599f, feedbackTarget = 0.6498f, levelTarget = 0.83f, mixTarget = 1.0f;
    float timeScaled = 0.0f;
    std::int32_t timeIndex = 0;
    float divisor = 8.0f, delayTarget = 0.0f;
    KwTickGlide glide;
    // Lanes: delay, feedback, level, mix.
    float increment[4] = {};
    float current[4] = {};
    Line leftLine;
    Line rightLine;
};
