#pragma once

#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwFlushTiny.h"

#include <cstdint>
#include <iterator>

// Two-band peaking equaliser: each band adds a band-passed copy of its input scaled by k (A^2 - 1), so that its
// gain at the centre is A^2 (A = 1.059^dB, -18..+18 dB) and far from it 1; band 2 follows band 1. Frequencies
// on a note scale (24..120), widths in octave steps by options 1 and 3. Parameters and mix glide over 8 ms;
// the mix blends with squared weights.
class KwEZQ2 : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "EZQ2";
    enum class Param : int
    {
        F1 = 0,
        Level1 = 1,
        F2 = 2,
        Level2 = 3,
        Count = 4
    };
    // A level around its centre, -100..100 %.
    static void showLevel(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "F1",
         .defaultValue = 0.19f,
         .minimum = 24.0f,
         .maximum = 120.0f,
         .unit = "note",
         .display = formatPercent},
        {.name = "LvL1", .defaultValue = 1.0f, .minimum = -18.0f, .maximum = 18.0f, .unit = "dB", .display = showLevel},
        {.name = "F2",
         .defaultValue = 0.8297f,
         .minimum = 24.0f,
         .maximum = 120.0f,
         .unit = "note",
         .display = formatPercent},
        {.name = "lvl2",
         .defaultValue = 0.6799f,
         .minimum = -18.0f,
         .maximum = 18.0f,
         .unit = "dB",
         .display = showLevel},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kOptionWidth1 = 1;
    static constexpr int kOptionWidth2 = 3;
    static constexpr const char* kWidthNames[] = {"1 Oct", "2 Oct", "3 Oct", "4 Oct", "5 Oct", "6 Oct"};
    static constexpr KwOptionInfo kOptions[] = {
        {.which = kOptionWidth1, .valueNames = kWidthNames},
        {.which = kOptionWidth2, .valueNames = kWidthNames},
    };

    struct Band
    {
        float width = 2.0f;
        float r = 0.0f;
        float A = 1.0f;
        float gainTerm = 0.0f; // A^2 - 1
        float k = 0.0f;
        float g = 0.0f;
        float a0 = 1.0f, inverseA0 = 1.0f, a1 = 0.0f, a2 = 1.0f;

        // Level change (steps 1, 2 and 5) with the stored g; frequency change (3, 4 and 5) with the stored k.
        void setLevel(float levelValue);
        void setFrequency(const KwSystemInfo& info, float noteValue);
        void setWidth(float n);
        void finish();
    };

    struct BandState
    {
        float x1 = 0.0f, x2 = 0.0f, bp1 = 0.0f, bp2 = 0.0f;

        float step(const Band& b, float x)
        {
            // Flushed below the normal range: the band decays into subnormals on silence otherwise.
            const float bp = kwFlushTiny((b.g * (x - x2) - b.a2 * bp2 - b.a1 * bp1) * b.inverseA0);
            x2 = x1;
            x1 = x;
            bp2 = bp1;
            bp1 = bp;
            return x + b.k * b.gainTerm * bp;
        }
    };

    KwEZQ2(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    // host thread: pi / sample rate only; the bands keep their g until their frequency next moves
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: which 1 and 3 set the bands' widths (0..5 = 1 to 6 octaves)
    void setOption(int which, int value) override;
    // UI thread
    void getOptionValueNames(int which, KwStringList& names) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread: starts the mix glide
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    const Band& band(int i) const { return bands[i == 0 ? 0 : 1]; }
    float crossfadePosition() const { return position; }
    const KwTickGlide& glide(int i) const { return glides[i]; }

  private:
    // Glides in the order LvL1, lvl2, F1, F2, mix.
    enum Glide : int
    {
        level1 = 0,
        level2 = 1,
        frequency1 = 2,
        frequency2 = 3,
        mixGlide = 4
    };
    void applyGlide(int glideIndex);

    KwTickGlide glides[5]{};
    Band bands[2]{};
    BandState states[2][2]{}; // [channel][band]
    float position = 0.0f;
    float increment = 0.0f;
};
