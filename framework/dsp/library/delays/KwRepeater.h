#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwTempoLine.h"

#include <cstdint>
#include <iterator>

// Gated beat repeater: when the gate opens it records a slice of the input whose length is a tempo division,
// then plays the slice again and again on top of the dry-scaled input, each repeat quieter by "Feedback".
// "Repeats" sets how many repeats a new slice gets (1 to 16) and "Dry" the level of the input while running.
//
// Lines are reserved for four beats at the slowest tempo when built and prepared, so tempoChanged on the audio
// thread never allocates and a tempo change keeps the recorded slice.
class KwRepeater : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwRepeater";
    enum class Param : int
    {
        Size = 0,
        Repeats = 1,
        Feedback = 2,
        Dry = 3,
        Gate = 4,
        Count = 5
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size", .defaultValue = 0.6f},
        {.name = "Repeats", .defaultValue = 1.0f, .minimum = 1.0f, .maximum = 16.0f, .unit = "repeats"},
        {.name = "Feedback", .defaultValue = 0.2f},
        {.name = "Dry"},
        {.name = "Gate"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr std::uint32_t kMaxRepeats = 16;

    KwRepeater(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwRepeater() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread: reserves the lines, then as tempoChanged, and zeroes them
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread
    void clear() override;
    int activate() override;
    // audio thread, when the gate falls
    void release() override;
    int auxFlag() override { return 1; }
    // audio thread: wet gain only (process reads none of the base gains)
    void setMix(float m) override;
    // UI thread: nothing to show for any index, an empty text
    void getParameterDisplay(int index, float value, char* text) override;
    int isBipolarParameter(int index) override { return static_cast<Param>(index) == Param::Repeats ? 1 : 0; }
    // audio thread: opens the gate; a new slice when not running, else only the repeat gain restarts. Answers 1.
    virtual int trigger();

    // Repeats a new slice gets for a "Repeats" value.
    static std::uint32_t repeatsFor(float value);

    bool running() const { return isRunning; }
    bool capturing() const { return isCapturing; }
    std::uint32_t sliceFrames() const { return sliceLength; }
    std::uint32_t repeatsLeft() const { return repeats; }
    std::uint32_t playbackPosition() const { return playback; }
    float repeatGain() const { return gainOfRepeat; }
    float dryLevel() const { return dryGain; }
    std::uint64_t lineSize() const { return leftLine.buffer.size; }
    const float* leftData() const { return leftLine.buffer.data; }

  private:
    KwTempoLine leftLine{4.0, 0};
    KwTempoLine rightLine{4.0, 0};
    float gateValue = 0.0f;
    float gainOfRepeat = 1.0f;
    std::uint32_t capturePosition = 0;
    std::uint32_t sliceLength = 1;
    std::uint32_t repeats = 0;
    std::uint32_t playback = 0;
    float dryGain = 0.0f;
    bool isRunning = false;
    bool isCapturing = false;
};
