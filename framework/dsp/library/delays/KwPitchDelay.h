#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwWindowTables.h"
#include "framework/dsp/library/shared/KwTempoLine.h"

#include <cstdint>
#include <iterator>

// Pitch shifter with two read heads sweeping through an eighth-of-a-beat line at a constant rate relative to the
// write head, each weighted by a window of its place in the line. The shifted signal is fed back through a
// band-limiting pair (70 Hz to 5 kHz), so each repeat is shifted again. Shares its effect and parameter names
// with KwDelay16; parameter 0 is the pitch, 1 the window shape, 2 the feedback.
//
// Lines are reserved for an eighth of a beat at the slowest tempo when built and prepared, so tempoChanged on
// the audio thread never allocates.
class KwPitchDelay : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Delay16";
    enum class Param : int
    {
        Pitch = 0,
        Window = 1,
        Feedback = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Delay_Left"},
        {.name = "Delay_Right"},
        {.name = "Feedback", .defaultValue = 0.78f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    // One-pole low-pass of the feedback path: state += coefficient x (input - state).
    struct OnePole
    {
        float coefficient = 0.0f;
        float previous = 0.0f;
        float state = 0.0f;
        KwSystemInfo* systemInfo = nullptr;
    };

    KwPitchDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwPitchDelay() override;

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
    double rateTarget() const { return rate; }
    float headOne() const { return p1; }
    float headTwo() const { return p2; }
    std::uint32_t writePositionFrames() const { return writePosition; }
    const float* windowTable() const { return window.window; }
    float filterCoefficient(int unit) const { return filters[unit].coefficient; }
    float feedbackValue() const { return feedback; }
    double currentMix() const { return mixCurrent; }

  private:
    double rate = 0.0;
    float feedback = 0.0f;
    float mixTarget = 0.0f;
    std::uint32_t writePosition = 0;
    std::uint32_t length = 0;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    double mixCurrent = 0.0;
    double mixIncrement = 0.0;
    float p1 = 0.0f;
    float p2 = 0.0f;
    KwTempoLine leftLine{0.125, 2};
    KwTempoLine rightLine{0.125, 2};
    KwWindowUnit window;
    // A and B (left), C and D (right); A and C at 5000 Hz, B and D at 70 Hz.
    OnePole filters[4];
};
