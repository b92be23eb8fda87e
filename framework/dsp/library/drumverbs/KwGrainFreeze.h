#pragma once

#include "framework/core/KwAligned.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Waits for a positive excursion of the mono input above -12 dB, captures the next 5119 frames and replays them
// as 16 looping, sine-windowed grains whose speeds and lengths a jitter spreads. A trigger holds the freeze for
// 200 ms; "dec" sets how long the cloud lingers after. The output crossfades linearly, by the mix, from the dry
// input to the switched cloud. Everything, the capture included, lives in the object.
class KwGrainFreeze : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "GFreez";
    enum class Param : int
    {
        Speed = 0,
        Jitter = 1,
        Size = 2,
        Decay = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "spd", .defaultValue = 1.0f},
        {.name = "jttr", .defaultValue = 0.9899f},
        {.name = "siz", .defaultValue = 0.42f},
        {.name = "dec", .defaultValue = 0.25f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kGrains = 16;
    // The capture is written at 1..5118 after a start and read below the longest grain (5119); the buffers hold
    // 5120 frames and 32 more of silence, every index either description of the class reaches.
    static constexpr float kCaptureLimit = 5119.0f;
    static constexpr int kCaptureFrames = 5120 + 32;

    KwGrainFreeze(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread: the trigger threshold and the attack and fade coefficients only
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick: the mix ramp
    void update() override;
    // audio thread: stores the mix target (held to 0..1)
    void setMix(float m) override;
    int auxFlag() override { return 1; }
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    float speedBase() const { return baseSpeed; }
    float grainSpeed(int i) const { return speed[i]; }
    float grainLength(int i) const { return length[i]; }
    float grainPosition(int i) const { return position[i]; }
    float speedRandom(int i) const { return speedJitter[i]; }
    float lengthRandom(int i) const { return lengthJitter[i]; }
    float releaseCoef() const { return release; }
    float attackCoef() const { return attack; }
    float fadeCoef() const { return fade; }
    float gate() const { return gateOn; }
    float wetFade() const { return wet; }
    float writePosition() const { return writePos; }
    float mixCurrent() const { return mixNow; }
    const float* captureLeft() const { return bufferLeft; }

  private:
    void drawSet(float* set);
    void lengthChain();
    void speedChain();

    float speedValue = 1.0f, jitterValue = 0.9899f, sizeValue = 0.42f, decayValue = 0.25f;
    float mixTarget = 0.5999f, mixNow = 0.0f, mixStep = 0.0f;
    float threshold = 0.0f;
    float gateOn = 0.0f, lastDetector = 0.0f, hold = 0.0f, holdStep = 0.0f;
    float attack = 0.0f, release = 0.0f, envelope = 0.0f, fade = 0.0f, wet = 0.0f;
    float baseSpeed = 0.0f;
    float speedJitter[kGrains] = {};
    float lastSpeedJitter = 0.0f, jitterSquared = 0.0f;
    float speedOffset[kGrains] = {}, speed[kGrains] = {};
    float lengthJitterGain = 0.0f;
    float lengthBase = 0.0f;
    float lengthJitter[kGrains] = {};
    float lastLengthJitter = 0.0f;
    float lengthJitterScale = 0.0f;
    float length[kGrains] = {};
    float position[kGrains] = {};
    float grainGate[kGrains] = {};
    alignas(32) float bufferLeft[kCaptureFrames] = {};
    alignas(32) float bufferRight[kCaptureFrames] = {};
    float writePos = 0.0f, lastGate = 0.0f;
};
