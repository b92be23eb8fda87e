#pragma once

#include <cstdint>
#include <iterator>

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwPercentText.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwStateVariableFilter.h"

// Tonal-Delay lane effect: a stereo feedback delay one period of a note long, ringing at that pitch; note changes
// glide the read head. The delayed signal is high-passed, spread by "Width", mixed with its own dry level and
// soft-clipped.
class KwTonalDelay : public KwEffect
{
  public:
    static constexpr uint32_t kLineLength = 21576;
    enum class Param : int
    {
        Delay = 0,
        Feedback = 1,
        Width = 2,
        Cutoff = 3,
        Level = 4,
        Count = 5
    };
    // The note name of "Delay".
    static void showNote(float value, char* text);
    // Defaults are stored only: the constructor applies none.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Delay", .display = showNote},
        {.name = "Feedback", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Width", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Cutoff", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Level"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwTonalDelay(uint32_t typeId, KwSystemInfo* info);
    ~KwTonalDelay() override;

    // host thread
    void prepare() override { clear(); }
    void touchStatePages() override;
    // audio
    void process(float* left, float* right, int frames) override;
    // the engine's owner
    void setParameter(int index, float value) override;
    // set-up thread: option -1 switches the note glide
    void setOption(int which, int value) override;
    // set-up thread
    void clear() override;
    // audio, once per control tick
    void update() override;
    // set-up thread
    int activate() override;
    int auxFlag() override { return 1; }
    // audio
    void setMix(float m) override { wetGain = m; }
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;
    float getValueCount(int index) override { return index == static_cast<int>(Param::Delay) ? 127.0f : 0.0f; }

    // The note period in frames, folded down by octaves while it does not fit the line.
    int32_t delayForNote(int note) const;

    float mixLevel = 0.0f;
    float mixStep = 0.0f;
    float dryLevel = 1.0f;
    float dryStep = 0.0f;
    uint32_t lineLength = kLineLength;
    int32_t targetDelay = 0;
    int32_t writePos = 0;
    int32_t glide = 1;
    float crossGain = 0.0f;
    float directGain = 1.0f;
    float feedback = 0.5f;
    float readPos = 0.0f;
    float readStep = 1.0f;
    float dryTarget = 1.0f;
    AlignedFloatBuffer lineLeft;
    AlignedFloatBuffer lineRight;
    KwStateVariableFilter* highPassLeft = nullptr;
    KwStateVariableFilter* highPassRight = nullptr;

  private:
    bool usable() const;
};
