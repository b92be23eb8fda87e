#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>
#include <iterator>

// High-gain guitar amplifier: drive gain, a fixed low cut, a 750 Hz mid band, a treble shelf, a soft clipper, a
// treble-linked 3600 Hz presence cut, a 240 Hz low band, an automatic output level and a 4500 Hz output
// low-pass, in that order. Mono: reads the left input and writes both outputs; no mix.
class KwMetalAmp : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "KwMetalAmp";
    enum class Param : int
    {
        Drive = 0,
        Low = 1,
        Mid = 2,
        Treble = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "DrvdB", .defaultValue = 1.0f},
        {.name = "L", .defaultValue = 0.1799f},
        {.name = "M", .defaultValue = 0.5999f},
        {.name = "T", .defaultValue = 1.0f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    // A peaking section: a unit-peak band-pass added with weight g^2 - 1 (gain g^2 at the corner).
    struct Band
    {
        float t = 0.0f, t2 = 0.0f, twoT2Minus1 = 0.0f;
        float k = 1.0f, a0 = 1.0f, c2 = 1.0f, feed = 0.0f;
        float u1 = 0.0f, u2 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        void setCorner(float tangent);
        // g = 1.05925^dB; k = numerator / (divisor x g) held to 0.01..100.
        void setGain(float db, float divisor, float numerator);
        float step(float u);
    };

    KwMetalAmp(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread: corners; the gain-dependent terms keep the old corners until the parameters are set
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    void clear() override {}
    void setMix(float) override {}
    // UI thread: "todo"
    void getParameterDisplay(int index, float value, char* text) override;

    // The soft clipper: u / (|u|^2.5 + 1)^0.4.
    static float clip(float u);

    float driveTarget() const { return drive.target; }
    float outputTarget() const { return level.target; }
    float trebleCorner() const { return shelfCorner; }
    float trebleGainSquaredMinusOne() const { return shelfFeed; }
    const Band& midBand() const { return mid; }
    const Band& presenceBand() const { return presence; }
    const Band& lowBand() const { return low; }

  private:
    void setOutputLevel();

    float lowDb = 0.0f;
    float levelBase = 0.0f;
    KwRampedValue<float> drive;
    KwRampedValue<float> level;
    // Low cut, treble shelf and output low-pass: t, 1 / (1 + t), t - 1, state.
    float cutT = 0.0f, cutInv = 1.0f, cutMinus = 0.0f, cutW = 0.0f;
    float shelfCorner = 0.0f, shelfFeed = 0.0f;
    float shelfInv = 1.0f, shelfMinus = 0.0f, shelfW = 0.0f;
    float outT = 0.0f, outInv = 1.0f, outMinus = 0.0f, outW = 0.0f;
    float prewarp = 0.0f;
    Band mid;
    Band presence;
    Band low;
};
