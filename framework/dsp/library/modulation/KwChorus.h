#pragma once

#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// LFO shapes of the chorus: phase in radians (0 .. 2 pi), result -1 .. 1.
float lfoShapeSine(float p);
float lfoShapeTriangle(float p);
float lfoShapeCubic(float p);
float lfoShapeCubic1(float p);
using KwLfoShape = float (*)(float);

// Stereo chorus over two 512-frame lines read at one modulated, interpolated position each; the right LFO runs
// up to half a cycle from the left. Free LFO up to 40 Hz (cubic law) or tempo-synced rows; four shapes, and a
// shape change moves the phase so the LFO value does not jump. The base mix law; only the wet gain is used, ramped
// over one block.
class KwChorus : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Chorus";
    enum class Param : int
    {
        Rate = 0,
        Depth = 1,
        LfoType = 2,
        Width = 3,
        Count = 4
    };
    // 0..100 without a unit.
    static void showNumber(float value, char* text);
    static void showLfoType(float value, char* text);
    // 0..180.
    static void showWidth(float value, char* text);
    // Defaults are stored only: the constructor applies none.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Rate"},
        {.name = "Depth", .display = showNumber},
        {.name = "Lfo Type", .display = showLfoType},
        {.name = "Width", .display = showWidth},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr const char* kRateModeNames[] = {"free", "synced"};
    static constexpr KwOptionInfo kOptions[] = {{.which = 0, .valueNames = kRateModeNames, .label = "rate"}};
    static constexpr int kLineLength = 512;
    static constexpr std::int32_t kMask = kLineLength - 1;

    KwChorus(std::uint32_t typeId, KwSystemInfo* info);
    ~KwChorus() override;

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void processAlternate(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: which 0 is the sync flag
    void setOption(int which, int value) override;
    int getOption(int which) override { return which == 0 ? syncFlag : 0; }
    void clear() override;
    int activate() override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    float lfoPhase() const { return phase; }
    float lfoIncrement() const { return increment; }
    KwLfoShape shape() const { return currentShape; }
    // Delay of each channel's read behind its newest frame at the current phase, in frames.
    float leftReadDelay() const;

  private:
    // One frame of the LFO and both reads; w is the next write position.
    void readFrame(float& wetL, float& wetR);

    float lineLeft[kLineLength] = {};
    float lineRight[kLineLength] = {};
    float phase = 0.0f;
    float increment = 0.0f;
    float depth = 0.0f, depthStep = 0.0f;
    float width = 0.0f, widthStep = 0.0f;
    float previousWet = 0.0f;
    KwLfoShape currentShape = lfoShapeSine;
    std::int32_t syncFlag = 0;
    std::int32_t writePosition = 0;
    float freeRateFactor = 0.0f;
};
