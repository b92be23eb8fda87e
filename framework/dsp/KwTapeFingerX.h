#pragma once

#include <cstdint>
#include <iterator>

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwLaneEffectCommon.h"

// Vinyl lane effect in lane mode 1, a tape stop: from the gate's opening the input is recorded and played back at
// a speed falling from 1 to 0 along a power curve over a tempo-division time, through a low-pass that darkens as
// the tape slows; the level fades over the last third of the curve.
class KwTapeFingerX : public KwEffect
{
  public:
    enum class Param : int
    {
        Time = 0,
        Slope = 1,
        Gate = 2,
        Count = 3
    };
    // The gate stays unnamed.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Time", .defaultValue = 0.0f},
        {.name = "Slope",
         .minimum = -100.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = KwLaneEffectCommon::formatCentred},
        {},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwTapeFingerX(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables = nullptr);
    ~KwTapeFingerX() override;

    // audio (inside a tick) or construction: re-applies "Time"
    void tempoChanged() override;
    // host thread: sizes the tapes for the rate and clears them
    void prepare() override;
    void touchStatePages() override;
    // audio
    void process(float* left, float* right, int frames) override;
    // the engine's owner; index 2 is the gate
    void setParameter(int index, float value) override;
    // set-up thread: option 0 is what the lane plays once the stop is complete
    void setOption(int which, int value) override;
    int getOption(int which) override;
    // audio, once per control tick
    void update() override;
    // audio (gate falls)
    void release() override { running = false; }
    int auxFlag() override { return 1; }
    // audio
    void setMix(float m) override { wetGain = m; }
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;
    int isBipolarParameter(int index) override { return index == static_cast<int>(Param::Slope) ? 1 : 0; }
    void getValueNames(int index, KwStringList& names) override;
    float getValueCount(int index) override;

    // Gate change to a non-zero value, and construction.
    void start();
    // Frames in each tape: the longest stop at the slowest tempo, and four ticks.
    uint32_t tapeFrames() const;

    struct FilterState
    {
        float high = 0.0f;
        float band = 0.0f;
        float low = 0.0f;
    };

    float mixStep = 0.0f;
    float mixLevel = 0.0f;
    float blendStep = 0.0f;
    float blendGain = 0.0f;
    float fadeStep = 0.0f;
    float fadeGain = 1.0f;
    float afterStop = 0.0f;
    float timeValue = 0.0f;
    float stopMs = 0.0f;
    uint32_t writePos = 0;
    float readPos = 0.0f;
    uint32_t tickCount = 0;
    float curvePos = 0.0f;
    float curveValue = 0.0f;
    float curveExponent = 1.0f;
    bool stopped = false;
    AlignedFloatBuffer tapeLeft;
    AlignedFloatBuffer tapeRight;
    FilterState filters[2];
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    float stopTicks = 0.0f;
    float lastGate = 0.0f;
    bool running = false;
    uint32_t tapeLength = 0;

  private:
    bool tapesUsable() const;
    void sizeTapes();
};
