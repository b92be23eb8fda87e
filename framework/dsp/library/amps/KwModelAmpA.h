#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>
#include <iterator>

// One-knob guitar amplifier: a fixed low cut, two table-tuned state-variable filters, a limited drive gain,
// four-times oversampled asymmetric saturation on a fast exponential, decimation, an output level that falls
// as the drive rises, a low boost, a top-end low-pass and a DC blocker that also removes the half-rate
// component. Mono: reads the left input and writes both outputs; no mix.
class KwModelAmpA : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwModelAmpA";
    enum class Param : int
    {
        Drive = 0,
        Count = 1
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Drv01", .defaultValue = 0.56f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    // Row 4 of the four filter tables, columns 0..5: the only entries the amp reads (the column position is
    // 100000 / sample rate, at most 4.9, so the line through columns c and c + 1 never reaches column 6).
    static constexpr float kTableRow[4][6] = {
        {0.0f, 0.214647f, 0.416183f, 0.604836f, 0.781283f, 0.946391f},
        {0.516692f, 0.499962f, 0.478721f, 0.454108f, 0.42664f, 0.396649f},
        {0.000001f, 0.693767f, 1.19351f, 1.5076f, 1.5076f, 1.5076f},
        {2.01375f, 1.31212f, 0.808731f, 0.493237f, 0.493237f, 0.493237f},
    };

    KwModelAmpA(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    // No state to clear and no mix.
    void clear() override {}
    void setMix(float) override {}
    // UI thread: "todo"
    void getParameterDisplay(int index, float value, char* text) override;

    // The fast exponential: x x 1485963 + 1072632447 as the high word of a double.
    static float fastExp(float x);
    // The saturation curve of the oversampled stage.
    static float saturate(float o);

    float coefficient(int k) const { return k >= 0 && k < 4 ? coefficients[k] : 0.0f; }
    float tablePosition() const { return position; }
    float driveTarget() const { return drive.target; }
    float outputTarget() const { return level.target; }

  private:
    struct OnePole
    {
        float t = 0.0f;
        float inverse = 1.0f; // 1 / (1 + t)
        float tMinus = 0.0f;  // t - 1
        float w = 0.0f;
        float lowPass(float x)
        {
            const float fresh = (x - tMinus * w) * inverse;
            const float y = t * (fresh + w);
            w = fresh;
            return y;
        }
        void set(float tangent)
        {
            t = tangent;
            inverse = 1.0f / (1.0f + t);
            tMinus = t - 1.0f;
        }
    };

    KwRampedValue<float> drive;
    KwRampedValue<float> level;
    OnePole lowCut;
    OnePole lowBoost;
    OnePole top;
    float position = 0.0f;
    float coefficients[4] = {};
    // First filter: band, low, combined feedback, previous input; second filter: band, low, previous low.
    float band1 = 0.0f, low1 = 0.0f, feedback1 = 0.0f, previousInput = 0.0f;
    float band2 = 0.0f, low2 = 0.0f, previousLow = 0.0f;
    // Drive-stage outputs, newest first.
    float history[4] = {};
    // The last 16 saturated values, newest first.
    float stream[16] = {};
    float dcState[2] = {}; // two samples back, current
    float dcPrevious = 0.0f;
    float k130 = 0.0f;
};
