#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwPercentText.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Tempo-synced stereo feedback delay heard through a resonant state-variable filter that fades from low-pass to
// high-pass with "Tone". The feedback path is unfiltered. The length is an entry of the selected time table, or
// a bar divided by one of sixteen divisions without one; the class follows the tempo once per control tick
// inside process. Coefficients come from the direct filter's grids, by a column from "Tone" and a row from
// "Resonance".
class KwFilterDelayVorn : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "filterdelay";
    enum class Param : int
    {
        Size = 0,
        Feedback = 1,
        Tone = 2,
        Resonance = 3,
        Count = 4
    };
    // "%3.2f %%" of value x 100.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size"},
        {.name = "Feedback", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Tone", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "Resonance", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kDivisionCount = 16;
    static const float kDivisions[kDivisionCount];
    static constexpr std::uint32_t kLineFramesAt44k = 641456;

    KwFilterDelayVorn(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwFilterDelayVorn() override;

    // host thread: sizes the lines for the sample rate
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread: the mix fades from the input (0) to the tone output (1)
    void setMix(float m) override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;
    void getValueNames(int index, KwStringList& names) override;
    float getValueCount(int index) override;

    float delayTarget() const { return target; }
    float delayCurrent() const { return current; }
    float division() const { return currentDivision; }
    std::uint32_t lineFrames() const { return lineLength; }
    float frequencyCoefficient() const { return g; }
    float dampingCoefficient() const { return r; }
    float toneCurve() const { return t; }
    int column() const { return columnIndex; }
    float columnFraction() const { return columnWeight; }
    int row() const { return rowIndex; }
    float rowFraction() const { return rowWeight; }

  private:
    // A crossfade between two of three sources: first + (second - first) x fraction.
    struct Selector
    {
        const float* sources[3] = {};
        const float* first = nullptr;
        const float* second = nullptr;
        float fraction = 0.0f;

        void point(float position);
        float value() const { return *first + (*second - *first) * fraction; }
    };

    void applySize();
    void recomputeWeights();
    float interpolateFirstRow(const float* table) const;
    float interpolateSecondRow(const float* table) const;

    std::uint32_t tickCounter = 0;
    float mixValue = 1.0f;
    float t = 0.0f;
    float currentDivision = 0.0f;
    float target = 0.0f;
    float current = 0.0f;
    float increment = 0.0f;
    float feedbackGain = 0.0f;
    float tapLeft = 0.0f;
    float tapRight = 0.0f;
    std::uint32_t writePos = 0;
    std::uint32_t lineLength = kLineFramesAt44k;
    double lineLengthD = kLineFramesAt44k;
    AlignedFloatBuffer leftLine;
    AlignedFloatBuffer rightLine;
    float rateFactor = 1.0f;
    int columnIndex = 0;
    float columnWeight = 0.0f;
    int rowIndex = 0;
    float rowWeight = 0.0f;
    int base = 0;
    float w00 = 1.0f, w01 = 0.0f, w10 = 0.0f, w11 = 0.0f;
    float g = 0.0f;
    float rFirstRow = 0.0f;
    float r = 0.0f;
    // Left and right filters: band, band state, low, low state, high.
    float bandL = 0.0f, bandStateL = 0.0f, lowL = 0.0f, lowStateL = 0.0f, highL = 0.0f;
    float bandR = 0.0f, bandStateR = 0.0f, lowR = 0.0f, lowStateR = 0.0f, highR = 0.0f;
    float toneLeft = 0.0f;
    float toneRight = 0.0f;
    Selector toneSelectLeft, mixSelectLeft, toneSelectRight, mixSelectRight;
    float inLeft = 0.0f;
    float inRight = 0.0f;
};
