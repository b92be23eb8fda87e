#pragma once

#include <cstdint>
#include <iterator>

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

// Delay lane effect: tempo-synced stereo delay with feedback and cross-feed through a soft saturator, a right
// channel offset of up to 64 samples, delay times that glide over 32 ms, and smoothed wet and dry levels.
class KwLevelDelay : public KwEffect
{
  public:
    enum class Param : int
    {
        Time = 0,
        Diff = 1,
        Feedback = 2,
        Width = 3,
        Dry = 4,
        Count = 5
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Time_Le", .defaultValue = 0.0f, .display = writeFixedDisplay},
        {.name = "diff", .defaultValue = 0.2699f, .display = writeFixedDisplay},
        {.name = "Feedbac", .defaultValue = 0.1499f, .display = writeFixedDisplay},
        {.name = "width", .defaultValue = 0.7198f, .display = writeFixedDisplay},
        {.name = "dry", .defaultValue = 0.0f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwLevelDelay(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables = nullptr);
    ~KwLevelDelay() override;

    // audio (inside a tick) or construction: lines of 4 beats + 65 samples
    void tempoChanged() override;
    // host thread, after a sample-rate change
    void prepare() override;
    void touchStatePages() override;
    // audio
    void process(float* left, float* right, int frames) override;
    // the engine's owner
    void setParameter(int index, float value) override;
    // audio, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio
    void setMix(float m) override { wetTarget = m; }
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    // One delay time: the target, a linear 32 ms glide per tick, and per-frame smoothing of the glided value.
    struct DelayTime
    {
        float target = 0.0f;
        float glideValue = 0.0f;
        float glideStep = 0.0f;
        float glideTarget = 0.0f;
        float glideTicksLeft = 0.0f;
        float smoothed = 0.0f;
        float frameStep = 0.0f;

        void jump()
        {
            glideValue = glideTarget = smoothed = target;
            glideStep = frameStep = 0.0f;
            glideTicksLeft = 0.0f;
        }
        void tick(float ticksPerMs, float rampFactor);
    };

    static const float notesPerBeatTable[16];

    float timeValue = 0.0f;
    float diffValue = 0.2699f;
    float feedbackValue = 0.1499f;
    float widthValue = 0.7198f;
    float dryTarget = 1.0f;
    float wetTarget = 0.0f;
    float notesPerBeat[16];
    int32_t notesPerBeatCount = 16;
    float selectedNotesPerBeat = 0.0f;
    DelayTime leftDelay;
    float feedback = 0.0f;
    float crossFeed = 0.0f;
    float timeFactor = 1.0f;
    float rightOffset = 0.0f;
    DelayTime rightDelay;
    float rightInput = 0.0f;
    float rightSaturated = 0.0f;
    float rightTap = 0.0f;
    int32_t writeIndex = 0;
    int32_t lineLength = 0;
    AlignedFloatBuffer rightLine;
    float leftInput = 0.0f;
    float leftSaturated = 0.0f;
    float leftTap = 0.0f;
    AlignedFloatBuffer leftLine;
    float wetCurrent = 0.0f;
    float wetStep = 0.0f;
    float dryCurrent = 1.0f;
    float dryStep = 0.0f;

  private:
    bool linesUsable() const;
    float read(const float* line, float delay) const;
};
