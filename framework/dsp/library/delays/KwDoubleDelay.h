#pragma once

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Stereo delay with two tempo-synced times from sixteen straight and dotted note values, a small extra offset on
// the right time ("Width"), feedback, and two-stage smoothing of the times: a 32 ms linear glide between values,
// then the per-frame ramp. Each output is read with the other side's time. The lines hold 250000 frames at
// 44100 Hz (about 5.67 s) at every rate.
class KwDoubleDelay : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Doubledelay";
    enum class Param : int
    {
        TimeLeft = 0,
        TimeRight = 1,
        Diff = 2,
        Feedback = 3,
        Width = 4,
        Count = 5
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Time_Left", .defaultValue = 0.7697f}, {.name = "Time_Right", .defaultValue = 0.6498f},
        {.name = "Diff", .defaultValue = 1.0f},         {.name = "Feedback", .defaultValue = 0.64f},
        {.name = "Width", .defaultValue = 1.0f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kDivisions[16] = {128.0f / 3.0f, 32.0f, 64.0f / 3.0f, 16.0f, 32.0f / 3.0f, 8.0f,
                                             16.0f / 3.0f,  4.0f,  8.0f / 3.0f,  2.0f,  4.0f / 3.0f,  1.0f,
                                             2.0f / 3.0f,   0.5f,  1.0f / 3.0f,  0.25f};

    KwDoubleDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwDoubleDelay() override;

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
    // audio thread: own mix target
    void setMix(float m) override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    std::uint32_t lineLength() const { return length; }
    float leftTargetTime() const { return leftTarget; }
    float rightTargetTime() const { return rightTarget; }
    float leftGlideValue() const { return leftGlide; }
    float leftSmoothedTime() const { return leftSmoothed; }
    float feedbackValue() const { return feedback; }
    float currentMix() const { return mixCurrent; }

  private:
    static int divisionIndex(float v);

    float mixTarget = 0.48f;
    float mixCurrent = 0.0f;
    float mixIncrement = 0.0f;
    float leftTarget = 0.0f, leftGlide = 0.0f, leftGlideStep = 0.0f, leftLastTarget = 0.0f, leftTicks = 0.0f;
    float leftSmoothed = 0.0f, leftIncrement = 0.0f;
    float feedback = 0.0f;
    float diff = 0.0f;
    float rightBase = 0.0f, widthOffset = 0.0f, rightTarget = 0.0f;
    float rightGlide = 0.0f, rightGlideStep = 0.0f, rightLastTarget = 0.0f, rightTicks = 0.0f;
    double rightSmoothed = 0.0, rightIncrement = 0.0;
    float lastLeft = 0.0f;
    AlignedFloatBuffer leftLine;
    float lastRight = 0.0f;
    std::uint32_t writePosition = 0;
    std::uint32_t length = 0;
    AlignedFloatBuffer rightLine;
};
