#pragma once

#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwBiquad.h"

#include <cstdint>
#include <iterator>

// Tempo-synced stereo echo over two lines, each with a main tap at a note value and a groove tap at a swing
// ratio of it. The main taps feed back through a rotation (crossed ping-pong at 0, straight at 1) after
// quantisation to 1/2048 steps with dither; a low-shelf tone filter and a 35 Hz DC blocker sit before each line.
// Only the groove taps are heard, through a sine spread law and an equal-power dry/wet crossfade.
class KwGrooveDelay : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Macro";
    enum class Param : int
    {
        Echoes = 0,
        Rotate = 1,
        Tone = 2,
        Stereo = 3,
        Count = 4
    };
    // "echoes": value x 999 + 1, whole.
    static void displayEchoes(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "echoes", .defaultValue = 1.0f, .display = displayEchoes},
        {.name = "rotate", .defaultValue = 0.35f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "tone", .defaultValue = 0.7798f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
        {.name = "stereo", .defaultValue = 1.0f, .maximum = 100.0f, .unit = "%", .display = formatPercent},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kLengthCount = 15;
    static constexpr int kRatioCount = 10;
    static constexpr float kNoteLengths[kLengthCount] = {0.5f,   0.75f, 0.666f, 1.0f,   1.5f, 1.333f, 2.0f, 3.0f,
                                                         2.666f, 4.0f,  6.0f,   5.333f, 8.0f, 12.0f,  16.0f};
    static constexpr float kGrooveRatios[kRatioCount] = {0.5f,   0.666f, 0.75f,  1.0f,  1.25f,
                                                         1.333f, 1.5f,   1.666f, 1.75f, 2.0f};
    // The option value names (getOptionValueNames).
    static constexpr const char* kLengthNames[kLengthCount] = {"1/32", "1/32.", "1/16T", "1/16", "1/16.",
                                                               "1/8T", "1/8",   "1/8.",  "1/4T", "1/4",
                                                               "1/4.", "1/2T",  "1/2",   "1/2.", "1/1"};
    static constexpr const char* kRatioNames[kRatioCount] = {".5",   ".67", ".75",  "1",    "1.25",
                                                             "1.33", "1.5", "1.67", "1.75", "2"};
    static constexpr KwOptionInfo kOptions[] = {
        {.which = 0, .valueNames = kLengthNames, .label = "left length"},
        {.which = 1, .valueNames = kLengthNames, .label = "right length"},
        {.which = 2, .valueNames = kRatioNames, .label = "left groove ratio"},
        {.which = 3, .valueNames = kRatioNames, .label = "right groove ratio"},
    };

    struct Line
    {
        KwBiquadState shelf;
        float dcPrevious = 0.0f, dcOne = 0.0f, dcTwo = 0.0f;
        KwTickGlide mainGlide;
        float mainDelay = 1.0f, mainIncrement = 0.0f;
        float mainOut = 0.0f;
        float mainHistory[2] = {};
        std::uint32_t writePosition = 0;
        std::uint32_t length = 0;
        AlignedFloatBuffer line;
        KwTickGlide grooveGlide;
        float grooveDelay = 1.0f, grooveIncrement = 0.0f;
        float grooveOut = 0.0f, grooveOutPrevious = 0.0f;
    };

    KwGrooveDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwGrooveDelay() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread
    void setOption(int which, int value) override;
    // UI thread
    void getOptionValueNames(int which, KwStringList& names) override;
    // audio thread, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio thread: mix value m, target m x m
    void setMix(float m) override;
    // UI thread: "echoes" as a whole count, every other index (one outside the table too) as a percent.
    void getParameterDisplay(int index, float value, char* text) override;

    const Line& leftState() const { return leftLine; }
    const Line& rightState() const { return rightLine; }
    float feedbackGainLeft() const { return feedbackLeft; }
    float postGainValue() const { return postGain; }
    const KwBiquadCoefficients& shelfCoefficients() const { return shelf; }
    float mixTargetValue() const { return mixTarget; }
    float stereoTargetValue() const { return stereoTarget; }
    float leftSeconds() const { return leftTime; }

  private:
    void applyLength(KwTickGlide& glide, float raw);
    void recomputeFeedback();
    float mainRaw(float noteLength) const;
    void runLine(Line& l, float x);

    float echoes = 1.0f, rotate = 0.35f, tone = 0.7798f, stereo = 1.0f, mixValue = 0.0f;
    float beatsPerSecond = 2.0f, sixteenthsPerSecond = 8.0f, secondsPerSixteenth = 0.125f;
    std::int32_t leftLengthIndex = 6, rightLengthIndex = 6;
    float leftNoteLength = 2.0f, leftTime = 0.25f;
    float rightNoteLength = 2.0f, rightTime = 0.25f;
    float decayDb = 60.0f, decayFactor = 1000.0f;
    std::int32_t leftRatioIndex = 5, rightRatioIndex = 5;
    float leftRatio = 1.333f, rightRatio = 1.333f;
    float stereoTarget = 1.0f, mixTarget = 0.0f;
    float stereoCurrent = 0.5f, stereoIncrement = 0.0f;
    float mixCurrent = 0.0f, mixIncrement = 0.0f;
    float feedbackLeft = 0.0f, feedbackRight = 0.0f;
    float postGain = 1.0f;
    KwBiquadCoefficients shelf;
    float dcA = 0.0f, dcB = 0.0f;
    float maxDelay = 44097.0f;
    Line rightLine;
    float sine = 0.0f, cosine = 1.0f, cross = 0.0f;
    Line leftLine;
};
