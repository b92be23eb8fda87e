#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwLaneEffectCommon.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// Loop lane: captures from the trigger on and loops a tempo-division stretch of it at a rate of 0..1 through a
// low-pass that closes with the rate; each pass end crossfades into the audio that preceded the capture.
class KwLooperX : public KwEffect
{
  public:
    enum class Param : int
    {
        Size = 0,
        Direction = 1,
        XFade = 2,
        Decay = 3,
        Gate = 4,
        Count = 5
    };
    static constexpr int kParameterCount = static_cast<int>(Param::Count);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size", .defaultValue = 0.6f},
        {.name = "Direction",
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
        {.name = "Decay"},
        {.name = "Gate"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kDamping = 0.73f;
    static constexpr float kDenormalOffset = 0.000000000000000001f;
    static constexpr float kBlendFrames = 64.0f;
    static constexpr float kBlendStep = 0.015625f;
    static constexpr int32_t kSizeThreshold = 32;

    // Any thread that builds the plug-in.
    KwLooperX(int typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwLooperX() override;

    // Audio thread (step clock) or a host thread on a rate change; may grow the buffers.
    void tempoChanged() override;
    void prepare() override;
    void touchStatePages() override;
    void stateBuffersRefilled(const KwStateBufferList* list) override;
    // Audio thread.
    void process(float* left, float* right, int frames) override;
    // The engine's owner.
    void setParameter(int index, float value) override;
    void clear() override;
    void update() override;
    int activate() override;
    void release() override;
    int auxFlag() override { return 1; }
    void setMix(float mix) override;
    // UI thread.
    void getParameterDisplay(int index, float value, char* text) override;
    int isBipolarParameter(int index) override { return index == static_cast<int>(Param::Direction) ? 1 : 0; }
    void getValueNames(int index, std::vector<std::string>& names) override;
    float getValueCount(int index) override;
    // Audio thread: starts a capture; a fresh start also starts the loop, a retrigger blends into the new one.
    virtual int trigger();
    // Audio thread: the input step every block runs first (capture until its bound, history always).
    void recordInput(float* left, float* right, int frames);

    float mixLevel = 0.0f;
    float mixStep = 0.0f;
    float filterLeft[3] = {0.0f, 0.0f, 0.0f}; // high, band, low
    float filterRight[3] = {0.0f, 0.0f, 0.0f};
    AlignedFloatBuffer loopLeft;
    AlignedFloatBuffer loopRight;
    AlignedFloatBuffer historyLeft;
    AlignedFloatBuffer historyRight;
    AlignedFloatBuffer tailLeft;
    AlignedFloatBuffer tailRight;
    float declickCount = 0.0f;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    float decay = 1.0f;
    float decayGain = 1.0f;
    float decayStep = 0.0f;
    int32_t capacity = 0;
    int32_t loopLength = 0;
    int32_t pendingLength = 0;
    int32_t historyPos = 0;
    // Frames from these on have held zeros since the blocks were last zeroed (the ring's and the tail's).
    int64_t historyWritten = 0;
    int64_t tailWritten = 0;
    int32_t capturePos = 0;
    int32_t capturing = 0;
    float readPos = 0.0f;
    float readSpeed = 1.0f;
    float crossfadeLength = 0.0f;
    float crossfade = 0.2f;
    bool running = false;
    float lastGate = 0.0f;

  private:
    void sizeBuffers();
};
