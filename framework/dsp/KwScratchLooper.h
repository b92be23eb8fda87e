#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwLaneEffectCommon.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// ScratchLoop lane: keeps two beats of input; a gate freezes them and swings a read head back and forth over the
// newest stretch, with separate rate and shape for the forward and the backward half of the motion.
class KwScratchLooper : public KwEffect
{
  public:
    enum class Param : int
    {
        Size = 0,
        FwdSpin = 1,
        FwdSlope = 2,
        BwdSpin = 3,
        BwdSlope = 4,
        Gate = 5,
        Count = 6
    };
    static constexpr int kParameterCount = static_cast<int>(Param::Count);
    // The gate's display (a fixed text).
    static void showGate(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size", .defaultValue = 1.0f},
        {.name = "Fwd Spin",
         .minimum = -100.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = KwLaneEffectCommon::formatCentred},
        {.name = "Fwd Slope", .maximum = 100.0f, .unit = "%", .display = KwLaneEffectCommon::formatPercent},
        {.name = "Bwd Spin",
         .minimum = -100.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = KwLaneEffectCommon::formatCentred},
        {.name = "Bwd Slope", .maximum = 100.0f, .unit = "%", .display = KwLaneEffectCommon::formatPercent},
        {.name = "Gate", .defaultValue = 0.0f, .display = showGate},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int32_t kMinRing = 1024;
    static constexpr int32_t kChangeBlend = 1024;
    static constexpr int32_t kNewestFade = 800;
    static constexpr float kOldestFadeStep = 0.001953125f; // over 512 frames
    static constexpr float kStartRateFactor = 3.75f;
    static constexpr float kChangeRateFactor = 3.0f;

    // Any thread that builds the plug-in.
    KwScratchLooper(int typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwScratchLooper() override;

    // Audio thread (step clock) or a host thread on a rate change; may grow the buffers.
    void tempoChanged() override;
    void prepare() override;
    void touchStatePages() override;
    void stateBuffersRefilled(const KwStateBufferList* list) override;
    // Audio thread.
    void process(float* left, float* right, int frames) override;
    // The engine's owner; an unknown index is reported, never shown from here.
    void setParameter(int index, float value) override;
    void update() override;
    int activate() override;
    void release() override;
    int auxFlag() override { return 1; }
    void setMix(float mix) override;
    // UI thread.
    void getParameterDisplay(int index, float value, char* text) override;
    int isBipolarParameter(int index) override
    {
        return index == static_cast<int>(Param::FwdSpin) || index == static_cast<int>(Param::BwdSpin) ? 1 : 0;
    }
    void getValueNames(int index, std::vector<std::string>& names) override;
    float getValueCount(int index) override;

    // Frames of the ring that every buffer can hold with its two guard frames.
    int32_t usableRing() const;

    float mixLevel = 0.0f;
    float mixStep = 0.0f;
    AlignedFloatBuffer inputLeft;
    AlignedFloatBuffer inputRight;
    AlignedFloatBuffer frozenLeft;
    AlignedFloatBuffer frozenRight;
    int32_t inputPos = 0;
    // Frames from these on have held zeros since the blocks were last zeroed (the ring's and the frozen copy's).
    int64_t inputWritten = 0;
    int64_t frozenWritten = 0;
    int32_t ringLength = 0;
    uint32_t segmentLength = 0;
    uint32_t pendingSegment = 0;
    float phase = 0.0f;
    float lastGate = 0.0f;
    float motion[4] = {0.5f, 0.5f, 0.5f, 0.5f};       // forward spin, forward slope, backward spin, backward slope
    float motionValues[4] = {0.5f, 0.5f, 0.5f, 0.5f}; // as last set
    float forwardIncrement = 0.0f;
    float backwardIncrement = 0.0f;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    int32_t blendCount = 0;
    bool running = false;
    bool changed = false;

  private:
    void sizeBuffers();
    void start();
    void takeMotion(float factor);
    void freeze();
};
