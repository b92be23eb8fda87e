#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwTempoLine.h"

#include <cstdint>
#include <iterator>

// Tempo-locked stereo delay whose left and right times are chosen independently in sixteenth-note steps (one to
// sixteen), with shared feedback, a soft saturation in the feedback path and a smoothed wet share.
//
// Lines are reserved for four beats (plus four frames) at the slowest tempo when built and prepared, so
// tempoChanged on the audio thread never allocates.
class KwDelay16 : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Delay16";
    enum class Param : int
    {
        DelayLeft = 0,
        DelayRight = 1,
        Feedback = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Delay_Left"},
        {.name = "Delay_Right"},
        {.name = "Feedback", .defaultValue = 0.78f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwDelay16(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwDelay16() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread: reserves the lines, then as tempoChanged
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: own mix target
    void setMix(float m) override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    std::uint32_t lineLength() const { return length; }
    double leftTargetFrames() const { return delayLeftTarget; }
    double rightTargetFrames() const { return delayRightTarget; }
    float currentLane(int lane) const { return current[lane]; }
    float feedbackValue() const { return feedback; }
    std::uint32_t writePositionFrames() const { return writePosition; }
    std::uint64_t lineCapacity() const { return leftLine.buffer.capacity; }

  private:
    double delayLeftTarget = 0.0;
    double delayRightTarget = 0.0;
    float feedback = 0.0f;
    float mixTarget = 0.0f;
    std::uint32_t writePosition = 0;
    std::uint32_t length = 0;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    // Lanes: mix, delay left, delay right, scratch.
    alignas(16) float current[4] = {};
    alignas(16) float increment[4] = {};
    KwTempoLine leftLine{4.0, 5};
    KwTempoLine rightLine{4.0, 5};
};
