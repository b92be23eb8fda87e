#pragma once

#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/modulation/KwSweptPhaserCore.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>
#include <iterator>

// Stereo eight-stage all-pass phaser: left and right run through identical chains with shared coefficients that
// follow a slow sine LFO (0.05 .. 0.70 Hz) every sample. Sweep range and centre ramp per sample toward their set
// values; the mix moves a crossfade position over 22 ms and the dry and wet gains ramp after it.
class KwStereoPhaser : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Phaser";
    enum class Param : int
    {
        Rate = 0,
        Color = 1,
        Depth = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "F", .defaultValue = 0.249692f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "color", .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "depth", .defaultValue = 0.51f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kCrossfadeMs = 22.0f;

    KwStereoPhaser(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: a new crossfade target (half the mix) over 22 ms
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    float lfoRateHz() const { return lfoRate; }
    float halfRangeTarget() const { return halfRange; }
    float centreTarget() const { return centre; }
    const KwRampedValue<float>& halfRangeRamp() const { return ramps[0]; }
    const KwRampedValue<float>& centreRamp() const { return ramps[1]; }
    const KwRampedValue<float>& dryRamp() const { return ramps[2]; }
    const KwRampedValue<float>& wetRamp() const { return ramps[3]; }
    const KwTickGlide& crossfadePosition() const { return crossfade; }
    // The note the coefficients were last worked out for.
    float lastNote() const { return note; }

  private:
    struct Lane
    {
        float highPassState = 0.0f;
        float input[8] = {};
        float output[8] = {};
    };
    float runLane(Lane& lane, float x, float a, float b);

    float lfoRate = 0.2123f;
    float rawRate = 0.249692f, rawColor = 0.5f, rawDepth = 0.51f;
    float mixValue = 1.0f;
    float base = 0.0f, range = 0.0f;
    float requested = 0.0f;
    float halfRange = 0.0f;
    // half range, centre note, dry gain, wet gain
    KwRampedValue<float> ramps[4];
    float lfoValue = 0.0f, lfoPhase = 0.0f;
    float centre = 0.0f;
    float feedbackGain = 0.0f, highPass = 0.0f;
    float nyquist = 0.0f, piOverRate = 0.0f;
    KwTickGlide crossfade;
    float dryTarget = 0.0f, wetTarget = 0.0f;
    Lane lanes[2];
    float note = 0.0f;
};
