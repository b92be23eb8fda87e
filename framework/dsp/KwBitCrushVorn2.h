#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwStateVariableFilter.h"

#include <iterator>
#include <memory>

// The Crush lane's effect: blends in an overdriven, band-limited copy of the signal ("dist"), holds samples at a
// reduced rate ("srate", a share of 44100 Hz whatever the host rate) and quantises their amplitude ("bit"); the
// result is crossfaded linearly with the dry signal by the lane's mix.
class KwBitCrushVorn2 : public KwEffect
{
  public:
    static constexpr std::uint32_t kTypeId = 187;
    static constexpr double kHighPassCoefficient = static_cast<double>(0.011859f);
    static constexpr double kLowPassCoefficient = static_cast<double>(0.38f);
    enum class Param : int
    {
        Bit = 0,
        Srate = 1,
        Dist = 2,
        Count = 3
    };
    // The defaults stay the base's 0.5; the constructor starts from kStartValues instead.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "bit"},
        {.name = "srate"},
        {.name = "dist"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kStartValues[] = {0.0f, 0.22f, 0.22f};

    // No time-table list and no entry in the context's effect list.
    KwBitCrushVorn2(std::uint32_t typeId, KwSystemInfo* info);
    ~KwBitCrushVorn2() override;

    // host thread: the rate factor follows the sample rate; the hold step keeps its value until "srate" is set
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    // the engine's owner; indices outside 0..2 change nothing
    void setParameter(int index, float value) override;
    // set-up thread: filter states to 0 and their coefficients back to the drive settings
    void clear() override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: the mix target (kept in wetGain)
    void setMix(float m) override;
    // UI thread: writes nothing
    void getParameterDisplay(int index, float value, char* text) override;

    float mixLevel = 0.0f;
    float mixStep = 0.0f;
    float distLevel = 0.0f;
    float distStep = 0.0f;
    std::unique_ptr<KwStateVariableFilter> driveHighPass[2];
    std::unique_ptr<KwStateVariableFilter> driveLowPass[2];
    float distTarget = 0.0f;
    float bitValue = 0.0f;
    float srateValue = 0.0f;
    float quantStep = 0.0f;
    float rateValue = 0.0f;
    float rateFactor = 1.0f;
    float rateInverse = 1.0f;
    float holdStep = 0.0f;
    float holdPhase = 0.0f;
    float holdIndex = 0.0f;
    float lastHoldIndex = 0.0f;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    float outLeft = 0.0f;
    float outRight = 0.0f;

  private:
    void applyBit(float value);
    void applyRate(float value);
    float quantise(float x) const;
};
