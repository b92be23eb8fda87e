#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwLaneEffectCommon.h"

#include <cstdint>
#include <iterator>

// Stretch lane: from the trigger on it captures the input (with the eighth of a second before the trigger in
// front) and plays it as overlapping grains whose start advances slower than real time, without a pitch change.
class KwBeatStretcher : public KwEffect
{
  public:
    enum class Param : int
    {
        Amount = 0,
        Grainsize = 1,
        XFade = 2,
        Gate = 3,
        Count = 4
    };
    static constexpr int kParameterCount = static_cast<int>(Param::Count);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Amount",
         .defaultValue = 0.6f,
         .maximum = 100.0f,
         .unit = "%",
         .display = KwLaneEffectCommon::formatPercent},
        {.name = "Grainsize",
         .defaultValue = 1.0f,
         .minimum = -100.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = KwLaneEffectCommon::formatCentred},
        {.name = "XFade",
         .defaultValue = 0.2f,
         .maximum = 100.0f,
         .unit = "%",
         .display = KwLaneEffectCommon::formatPercent},
        {.name = "Gate"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int32_t kMinGrain = 1760;
    static constexpr float kHistoryFrames = 5512.0f; // at 44100 Hz
    static constexpr int32_t kRetriggerBlend = 100;

    // Any thread that builds the plug-in.
    KwBeatStretcher(int typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwBeatStretcher() override;

    // Audio thread (step clock) or a host thread on a rate change; may grow the buffers.
    void tempoChanged() override;
    void prepare() override;
    void touchStatePages() override;
    // Audio thread.
    void process(float* left, float* right, int frames) override;
    // The engine's owner; an unknown index is reported, never shown from here.
    void setParameter(int index, float value) override;
    void clear() override;
    void update() override;
    int activate() override;
    void release() override;
    int auxFlag() override { return 1; }
    void setMix(float mix) override;
    // UI thread.
    void getParameterDisplay(int index, float value, char* text) override;
    // Audio thread: starts the capture and the grains; retriggering blends from the last output.
    virtual int trigger();
    // Audio thread: the input step every block runs first (capture until its bound, history always).
    void recordInput(float* left, float* right, int frames);

    float mixLevel = 0.0f;
    float mixStep = 0.0f;
    uint32_t startOffset = 0;
    uint32_t captureSpan = 0;
    uint32_t grainStart = 0;
    uint32_t nextGrainStart = 0;
    uint32_t grainPos = 0;
    float grainAmount = 0.0f;
    uint32_t grainLength = 0;
    uint32_t grainFade = 0;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    int32_t declickCount = 0;
    AlignedFloatBuffer captureLeft;
    AlignedFloatBuffer captureRight;
    AlignedFloatBuffer historyLeft;
    AlignedFloatBuffer historyRight;
    AlignedFloatBuffer workLeft;
    AlignedFloatBuffer workRight;
    float lastGate = 0.0f;
    float amount = 0.6f;
    float crossfade = 0.28f;
    uint32_t grainSize = 0;
    uint64_t historyLength = 0;
    int32_t span = 0;
    int32_t historyPos = 0;
    int32_t capturePos = 0;
    int32_t capturing = 0;
    bool active = false;

  private:
    void sizeBuffers();
    void startGrains(uint32_t from);
    float captureAt(const AlignedFloatBuffer& buffer, int64_t index) const;
    int64_t captureLast() const;
};
