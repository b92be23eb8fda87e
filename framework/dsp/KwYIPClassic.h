#pragma once

#include <cstdint>
#include <iterator>

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwTableSvf.h"

// Library sibling of the Filter lane: low-pass, band-pass and high-pass 24 dB chains run in parallel on one
// shared coefficient pair; a smoothed type position morphs between them and a smoothed mix position crossfades
// from the dry input to the morph. No glide, no saturator, no silence shortcut.
class KwYIPClassic : public KwEffect
{
  public:
    enum class Param : int
    {
        Cutoff = 0,
        Type = 1,
        Res = 2,
        Count = 3
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "f", .defaultValue = 1.0f},
        {.name = "typ10", .defaultValue = 1.0f},
        {.name = "res", .defaultValue = 1.0f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwYIPClassic(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables = nullptr);
    ~KwYIPClassic() override = default;
    KwYIPClassic(const KwYIPClassic&) = delete;
    KwYIPClassic& operator=(const KwYIPClassic&) = delete;

    // host thread, after a sample-rate change
    void prepare() override;
    // audio
    void process(float* left, float* right, int frames) override;
    // the engine's owner
    void setParameter(int index, float value) override;
    // audio, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio
    void setMix(float m) override { mixTarget = m; }
    void getParameterDisplay(int, float, char*) override {}

    static constexpr float kLowpassFirstDamping = 0.45f;

    float cutoffHz = 0.0f;
    float resonance = 0.0f;
    float typeTarget = 0.0f;
    float typeCurrent = 0.0f;
    float typeStep = 0.0f;
    float mixTarget = 1.0f;
    float mixCurrent = 0.0f;
    float mixStep = 0.0f;
    // Holds the shared column and row splits and the shared f, q; its own channel states are unused.
    KwTableSvf shared;
    // Per channel: low-pass L1, L2; band-pass B1, B2; high-pass H1, H2.
    KwTableSvf::ChannelState chains[2][6];
    float inLeft = 0.0f;
    float inRight = 0.0f;

  private:
    static float stableF(float f, float q);
    float runChannel(int channel, float x, float fLow, float f);
};
