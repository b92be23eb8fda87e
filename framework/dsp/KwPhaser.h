#pragma once

#include "framework/core/KwPercentText.h"
#include "framework/dsp/KwEffect.h"

#include <iterator>

// The Phaser lane's effect: up to eight first-order all-pass stages per channel with feedback, swept between
// 440 Hz and 1600 Hz by a sine LFO that moves once per control tick; the right LFO runs at a phase offset. The
// rate is free (one cycle per 1.0001 - value seconds) or tempo-synced through the selected time table.
class KwPhaser : public KwEffect
{
  public:
    static constexpr std::uint32_t kTypeId = 160;
    static constexpr int kMaxStages = 8;
    enum class Param : int
    {
        Rate = 0,
        Feedback = 1,
        Depth = 2,
        Stages = 3,
        Width = 4,
        Count = 5
    };
    static void showStages(float value, char* text);
    static constexpr const char* kStageNames[kMaxStages] = {"1 Stage", "2 Stage", "3 Stage", "4 Stage",
                                                            "5 Stage", "6 Stage", "7 Stage", "8 Stage"};
    // The defaults stay the base's 0.5; the constructor starts from kStartValues instead.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Rate"},
        {.name = "Feedback", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Depth", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Stages", .display = showStages, .valueNames = kStageNames},
        {.name = "Width", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kStartValues[] = {0.2f, 0.7f, 0.7f, 0.7f, 0.5f};

    // A null list selects tempo-division group 0.
    KwPhaser(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables = nullptr);
    ~KwPhaser() override;

    // audio thread (inside a tick): re-applies the rate so a synced LFO follows the tempo
    void tempoChanged() override;
    // host thread, after a sample-rate change
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    // audio thread: the chain without the mix and the silence test (nothing in the engine calls it)
    void processAlternate(float* left, float* right, int frames) override;
    // the engine's owner; indices outside 0..4 are ignored
    void setParameter(int index, float value) override;
    // set-up thread: option 0 is the sync mode (1 synced, else free); others are ignored
    void setOption(int which, int value) override;
    // set-up thread: zeroes the stage states, coefficients and feedback outputs
    void clear() override;
    // audio thread, once per control tick
    void update() override;
    // set-up thread: LFO to phase 0, clear, update
    int activate() override;
    int auxFlag() override { return 1; }
    // audio thread: the wet target
    void setMix(float m) override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;
    void getValueNames(int index, KwStringList& names) override;
    float getValueCount(int index) override;

    // Stage count for a normalised value, trunc(v x 6 + 1.5), held to the eight stages the arrays have.
    static int stagesFor(float value);

    float coefLeft[kMaxStages] = {};
    float stateLeft[kMaxStages] = {};
    float coefRight[kMaxStages] = {};
    float stateRight[kMaxStages] = {};
    float lowFreq = 0.0f;
    float highFreq = 0.0f;
    float feedback = 0.0f;
    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float depth = 0.0f;
    float width = 0.0f;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    std::uint32_t syncMode = 0;
    std::int32_t stages = 0;
    float mixCurrent = 0.0f;
    float mixStep = 0.0f;

  private:
    void applyRate(float value);
    template <bool withMix> void run(float* left, float* right, int frames);
};
