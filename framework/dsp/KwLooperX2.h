#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwLaneEffectCommon.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// X-Loop lane: captures from the trigger on and repeats the capture, each repetition possibly shorter or longer
// ("S.Chng"), faster or slower ("P.Chng") and gated to a slice ("Env").
class KwLooperX2 : public KwEffect
{
  public:
    enum class Param : int
    {
        Size = 0,
        Env = 1,
        SizeChange = 2,
        PitchChange = 3,
        Gate = 4,
        Count = 5
    };
    static constexpr int kParameterCount = static_cast<int>(Param::Count);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size", .defaultValue = 0.6f},
        {.name = "Env",
         .defaultValue = 1.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = KwLaneEffectCommon::formatPercent},
        {.name = "S.Chng",
         .minimum = -100.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = KwLaneEffectCommon::formatCentred},
        {.name = "P.Chng",
         .minimum = -100.0f,
         .maximum = 100.0f,
         .unit = "%",
         .display = KwLaneEffectCommon::formatCentred},
        {.name = "Gate"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr uint32_t kMinLoop = 322;
    static constexpr uint32_t kFadeFrames = 40;
    static constexpr float kFadeStep = 0.025f;
    static constexpr float kFadeOutStart = 0.999f;
    static constexpr float kFadeOutEnd = 0.0001f;
    static constexpr float kMinSpeed = 0.1f;
    static constexpr float kMaxSpeed = 4.0f;
    static constexpr uint32_t kSoftShrinkBelow = 1932;

    // Any thread that builds the plug-in.
    KwLooperX2(int typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwLooperX2() override;

    // Audio thread (step clock) or a host thread on a rate change; may grow the buffers.
    void tempoChanged() override;
    void prepare() override;
    void touchStatePages() override;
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
    int isBipolarParameter(int index) override
    {
        return index == static_cast<int>(Param::SizeChange) || index == static_cast<int>(Param::PitchChange) ? 1 : 0;
    }
    void getValueNames(int index, std::vector<std::string>& names) override;
    float getValueCount(int index) override;
    // Audio thread: starts, or restarts through a fade-out, a loop captured from now on.
    virtual int trigger();

    float mixLevel = 0.0f;
    float mixStep = 0.0f;
    uint32_t repeatCounter = 0;
    uint32_t playEnd = 0;
    uint32_t restartMark = 0;
    AlignedFloatBuffer loopLeft;
    AlignedFloatBuffer loopRight;
    bool fadingOut = false;
    float fadeOutGain = 0.0f;
    bool fadingIn = false;
    float fadeInGain = 0.0f;
    bool playing = false;
    bool waiting = false;
    float envelope = 0.1f + 0.899999f;
    float pitchChange = 1.0f;
    float sizeChange = 1.0f;
    uint32_t capacity = 0;
    uint32_t loopLength = 500;
    uint32_t baseLength = 0;
    int32_t recording = 0;
    uint32_t recordPos = 0;
    float readPos = 0.0f;
    float readSpeed = 1.0f;
    bool started = false;
    bool restartPending = false;
    float lastGate = 0.0f;

  private:
    void sizeBuffers();
    void startLength();
    void readFrame(float& l, float& r);
    void nextRepetition();

    float lastReadLeft = 0.0f;
    float lastReadRight = 0.0f;
};
