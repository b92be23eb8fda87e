#pragma once

#include <cstdint>
#include <iterator>

#include "framework/dsp/KwCombStage.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwTableSvf.h"

// Filter lane effect: a stereo multimode filter with a plain bank (every type at one cutoff) and a formant bank
// (each type at a pair F1, F2 moving along a nine-point path), a 24 ms cutoff glide, a per-tick crossfade with
// the input and an output saturator.
class KwYIPFilter : public KwEffect
{
  public:
    enum class Param : int
    {
        Cut = 0,
        Res = 1,
        Type = 2,
        Bank = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "cut", .defaultValue = 0.0f},
        {.name = "res", .defaultValue = 1.0f},
        {.name = "ft10", .defaultValue = 0.11f},
        {.name = "vm", .defaultValue = 0.1499f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwYIPFilter(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables = nullptr);
    ~KwYIPFilter() override;

    // host thread, after a sample-rate change
    void prepare() override;
    // audio
    void process(float* left, float* right, int frames) override;
    // audio (lane engine) or any host thread (parameter application)
    void setParameter(int index, float value) override;
    // audio, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio
    void setMix(float m) override { mixTarget = m; }
    void getParameterDisplay(int, float, char*) override {}

    static const float inputGainCurve[10];
    static const float formantPairTable[2][9];

    struct PlainSet
    {
        KwTableSvf stage[2];
        KwSampleHold hold;
    };
    struct FormantSet
    {
        KwTableSvf stage[4];
        KwSampleHold hold[2];
    };

    int32_t filterType = 1;
    int32_t formantBank = 0;
    float cutValue = 0.0f;
    float mixTarget = 1.0f;
    float mixCurrent = 0.0f;
    float mixStep = 0.0f;
    KwLinearGlide cutoff;
    float cutoffHz = 0.0f;
    float formant1Hz = 0.0f;
    float formant2Hz = 0.0f;
    float resonance = 1.0f;
    float inputGainTarget = 0.0f;
    float inputGainCurrent = 0.0f;
    float inputGainStep = 0.0f;
    PlainSet plainStages[10];
    KwCombStage plainComb;
    FormantSet formantStages[10];
    KwCombStage formantComb[2];
    float wetLeft = 0.0f;
    float wetRight = 0.0f;
    float clipLimit = 2.0f;
    float clipFactor = 0.25f;

  private:
    void tuneAll();
    template <int Type> void processPlain(float* left, float* right, int frames);
    template <int Type> void processFormant(float* left, float* right, int frames);
};
